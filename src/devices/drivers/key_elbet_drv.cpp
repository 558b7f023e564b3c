// ELBET button-panel driver.
#include "devices/drivers/key_elbet_drv.h"

#include <cstring>
#include <deque>
#include <vector>

#include "devices/wire/elbet_wire.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace key_elbet_drv {

namespace {

struct TSettings {
    int EvPress = 0, EvRelease = 0, EvCommErr = 0;
};

// Queued frame for the panel: the first Length bytes of Bytes are written.
struct TMyMessage {
    uint8_t Bytes[kMaxFrame];
    uint16_t Length;
};

struct TMyData : devcore::TDriverCore, TSettings {
    explicit TMyData(const TSettings& s) : TSettings(s) {}
    uint8_t LedBytes[kLedBytes] = {};  // main thread only
    std::mutex CommandsMutex;
    // API calls fill the queue under CommandsMutex. The state function takes one frame per turn.
    std::deque<TMyMessage> Commands;
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// Each turn either writes one queued frame or reads one key byte. Queued frames therefore always
// go before key reads, and a long queue delays key presses.
void stateStatusRequest(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn())
        d.SetStatus("key_elbet_drv: running");
    TMyMessage m;
    bool have = false;
    {
        std::lock_guard<std::mutex> g(d.CommandsMutex);
        if (!d.Commands.empty()) {
            m = d.Commands.front();
            d.Commands.pop_front();
            have = true;
        }
    }
    if (have) {
        // Dropped when it cannot be written; the panel reports nothing back.
        d.Port.Write(m.Bytes, m.Length, 50);
        d.Refresh();
        return;
    }
    uint8_t key = 0;
    if (d.Port.Read(&key, 1) == 1) {
        // The key byte is used directly as an index into KeyboardKeyCodes, and the row's two
        // values go with the press event.
        const keyboard_drv::TKeyRow& row = KeyboardKeyCodes[key];
        d.Post(d.EvPress, row[0], row[1]);
    }
}

// The panel's line: 9600 baud, 8 data bits, no parity, 1 stop bit.
const serial::TPortSettings kSettings{};
const devcore::TDriverSpec kSpec = {"key_elbet_drv", nullptr, stateStatusRequest, 1000, false, &kSettings};

// Builds a frame under the commands lock and appends it.
template <class F>
int Queue(void* h, F build) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d)
        return -1;
    TMyMessage m{};
    std::lock_guard<std::mutex> g(d->CommandsMutex);
    // build runs while the commands lock is held. A negative length means no frame: the call
    // returns -1 and nothing is queued.
    const int n = build(*d, m.Bytes);
    if (n < 0)
        return -1;
    m.Length = static_cast<uint16_t>(n);
    d->Commands.push_back(m);
    return 0;
}

}  // namespace

void* Init(const char* port, int evKeyPress, int evKeyRelease, int evCommError) {
    if (!port)
        return nullptr;
    TSettings st{evKeyPress, evKeyRelease, evCommError};
    // The first two frames queued are the current LED state and a full progress bar. If Start
    // returned null, both Queue calls return -1 and h is returned as null.
    void* h = devcore::Start<TMyData>(kSpec, port, st);
    LedsUpdate(h);
    ProgressBarUpdate(h, 100);
    return h;
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int SetLed(void* h, int led, int16_t v1, int16_t v2, int16_t v3) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d)
        return -1;
    // This only changes LedBytes. Nothing reaches the panel until LedsUpdate queues a frame.
    return SetLedBits(d->LedBytes, led, v1, v2, v3);
}

int LedsUpdate(void* h) {
    return Queue(h, [](TMyData& d, uint8_t* out) { return BuildLedFrame(d.LedBytes, out); });
}

int ProgressBarUpdate(void* h, int percent) {
    if (percent < 0 || percent > 100)
        return -1;
    return Queue(h, [percent](TMyData&, uint8_t* out) { return BuildProgressFrame(percent, out); });
}

int SetSelectedChip(void* h, int chip) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d || chip < 0 || chip > 3)
        return -1;
    // LEDs 58 to 61 stand for chips 0 to 3. For chip 2, LED 60 is set to (1,1,0) and LEDs 58, 59
    // and 61 to (0,0,0), and then the whole LED state is queued.
    for (int i = 0; i < 4; i++) {
        if (i == chip)
            SetLedBits(d->LedBytes, 58 + i, 1, 1, 0);
        else
            SetLedBits(d->LedBytes, 58 + i, 0, 0, 0);
    }
    LedsUpdate(h);
    return 0;
}

int Motor1Command(void* h) {
    return Queue(h, [](TMyData&, uint8_t* out) { return BuildMotorFrame(1, out); });
}
int Motor2Command(void* h) {
    return Queue(h, [](TMyData&, uint8_t* out) { return BuildMotorFrame(2, out); });
}
int Led1Command(void* h) {
    return Queue(h, [](TMyData&, uint8_t* out) { return BuildLampFrame(out); });
}

}  // namespace key_elbet_drv
