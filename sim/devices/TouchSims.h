// Touch controller simulators: MicroTouch (ASCII commands, 5-byte
// format-tablet reports), Elo (10-byte packets) and eGalax (reports of 11 to
// 14 bits and 0x0A command frames).
#pragma once

#include <map>
#include <string>

#include "sim/devices/SimDevice.h"

namespace simdev {

class TMicroTouchSim : public TSimDevice {
public:
    ~TMicroTouchSim() override { Stop(); }
    // Reply to each command (letters without SOH and CR); a command not in
    // the map gets no reply.
    std::map<std::string, std::string> Replies = {{"FT", "0"}, {"Z", "0"}, {"R", "0"}, {"OI", "Q21234"}};
    // One report at the raw position: touching (0xD8) or lift-off (0x98).
    void Report(int rawX, int rawY, bool touching);
    // Commands received so far, in order.
    std::vector<std::string> Commands();
    // Sends a one-character reply at once (controller calibration answers).
    void Reply(const std::string& text);

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    std::string pending_;
    std::vector<std::string> commands_;
};

class TEloSim : public TSimDevice {
public:
    ~TEloSim() override { Stop(); }
    // One touch packet ("T") with the status bits (1 first touch, 2 continues, 4 untouch).
    void Report(int rawX, int rawY, uint8_t status);
    int ResetsReceived();

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    std::vector<uint8_t> pending_;
    int resets_ = 0;
};

class TGalaxSim : public TSimDevice {
public:
    ~TGalaxSim() override { Stop(); }
    std::string Version = "eGalax 5.13";
    // A report in `bits` resolution (11 to 14); six bytes when `sixBytes`.
    void Report(int rawX, int rawY, bool touching, int bits = 11, bool sixBytes = false);
    // Commands received ('A', 'D').
    std::string Commands();

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    std::vector<uint8_t> pending_;
    std::string commands_;
};

}  // namespace simdev
