// What the ticket printer drivers share: the parameters and log lines they write, and raw exchanges without framing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/DevCore.h"

namespace printercommon {

// How a printer driver reaches the station's parameters and the log.  The
// framework's parameter manager and log are used unless a host is installed.
struct TPrinterHost {
    std::function<std::string(const std::string& name)> GetParam;
    std::function<void(const std::string& name, const std::string& value)> SetParam;  // persistent, quiet
    std::function<void(unsigned type, const std::string& text)> Log;
};
void SetPrinterHost(TPrinterHost host);
void ResetPrinterHost();
std::string GetParam(const std::string& name);
void SetParam(const std::string& name, const std::string& value);
void Log(unsigned type, const std::string& text);

// Writes the bytes.  Count written, or -2 when a write failed or nothing went out.
int SendRaw(devcore::TDriverCore& c, const void* bytes, int n);
// Collects what the device sends: stops gapMs after the last byte (counted
// from the start while nothing came), when budgetMs is used up, or when cap
// bytes are in.  The bytes (possibly none).
std::vector<uint8_t> ReceiveRaw(devcore::TDriverCore& c, unsigned budgetMs, unsigned gapMs, size_t cap);
// Up to tries times: discard stale input, send, nap delayMs, receive.  True with the answer when at least one byte
// came.
bool SendReceiveRaw(devcore::TDriverCore& c, const void* bytes, int n, int tries, unsigned delayMs, unsigned budgetMs,
                    unsigned gapMs, size_t cap, std::vector<uint8_t>& answer);

// Port settings of the printers: raw, 8 data bits, no parity, the rate (9600 for a rate it does not know).
unsigned PrinterBaud(int baud);

}  // namespace printercommon
