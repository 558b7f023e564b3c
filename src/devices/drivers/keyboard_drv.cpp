// Player keyboard driver (TKP1, AGT, AIK).
#include "devices/drivers/keyboard_drv.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "devices/drivers/KeyReaderCommon.h"
#include "devices/wire/keasyserial.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace keyboard_drv {

namespace {

constexpr uint8_t kPoll = 0x11, kStatus = 0x12, kReset = 0xC0, kAutoBeepOn = 0xE0, kAutoBeepOff = 0xD0, kBeep = 0xB0;

// Entry i of KnownKeys that matches a key in the reader gives that key index i+1. Only the first 6
// of its 7 bytes are compared.
struct TSettings {
    const TKeyRow* KeyTable = nullptr;
    uint8_t KnownKeys[10][7];
    int EvPress = 0, EvRelease = 0, EvCommErr = 0, EvKeyIn = 0, EvKeyOut = 0;
};

struct TMyData : devcore::TDriverCore, TSettings {
    explicit TMyData(const TSettings& s) : TSettings(s) {}
    std::mutex CommandsMutex;
    std::deque<serial::TMessage> Commands;
    std::mutex KeyMutex;
    // -1 means no key is in the reader, 0 an unknown key, and 1 to 10 a known key. GetKeyCode
    // reads it through keyreadercommon.
    int16_t KeyIndex = -1;  // under KeyMutex
    int16_t KeyCode[7] = {};
    // Copy of KeyIndex taken under the lock at each status. The driver thread uses it to tell a
    // key's arrival from its removal.
    int16_t LastKeyIndex = 0;
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// Sends Msg and reads the answer into it: 0 when an answer frame came.
int SendReceive(TMyData& d, int attempts, unsigned waitMs) {
    // Receive overwrites Msg, so the request is kept and restored before each attempt. With 3
    // attempts and waitMs 1, a frame that never gets an answer is sent three times, with 1 ms
    // pauses and receive limits of 41 ms.
    const serial::TMessage request = d.Msg;
    for (int i = 0; i < attempts; i++) {
        d.Msg = request;
        if (d.Send() > 0) {
            velmo::Delay(waitMs);
            if (d.Receive(waitMs + 40) > 0)
                return 0;
        }
        velmo::Delay(waitMs);
    }
    return -1;
}

void stateStatusRequest(devcore::TDriverCore& c);
void stateCommunicationError(devcore::TDriverCore& c);

// Sends reset on every turn, 100 ms apart. Only an answer with command 'P' moves the driver to
// polling. After 5000 ms in this state, it goes to the communication error state.
void stateResetKeyboard(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn())
        d.SetStatus("keyboard1: reset");
    velmo::Delay(100);
    d.Msg.Set(kReset);
    if (SendReceive(d, 1, 1) == 0 && d.Msg.command == 'P') {
        d.SetNextState(stateStatusRequest);
        return;
    }
    if (d.Elapsed() > 5000)
        d.SetNextState(stateCommunicationError);
}

void KeyStatus(TMyData& d) {
    const uint8_t* a = d.Msg.data;
    const int n = d.Msg.length;
    // Byte 0 holds flags: bit 0 press, bit 1 release, bit 2 key in reader. Byte 1 is the row in
    // KeyTable, and bytes 2 to 8 hold the reader's key code.
    if (n < 2)
        return;  // too short for flags and key number: not a status
    const bool inReader = (a[0] & 4) != 0;
    if (inReader && n < 9)
        return;  // a key announced without its code: not a status
    const TKeyRow& row = d.KeyTable[a[1]];
    if (a[0] & 1)
        d.Post(d.EvPress, row[0], row[1]);
    if (a[0] & 2)
        d.Post(d.EvRelease, row[0], row[1]);
    {
        std::lock_guard<std::mutex> g(d.KeyMutex);
        d.LastKeyIndex = d.KeyIndex;
    }
    // When a key arrives, its index is looked up first, then rechecked under the lock. The code is
    // stored reversed: a[8] goes into KeyCode[0] and a[2] into KeyCode[6]. EvKeyIn is posted only
    // by the turn that set KeyIndex.
    if (inReader && d.LastKeyIndex < 0) {
        int index = 0;
        for (int i = 0; i < 10; i++) {
            if (std::memcmp(d.KnownKeys[i], a + 2, 6) == 0) {
                index = i + 1;
                break;
            }
        }
        bool posted = false;
        int16_t now = -1;
        {
            std::lock_guard<std::mutex> g(d.KeyMutex);
            if (d.KeyIndex < 0) {
                for (int i = 0; i < 7; i++)
                    d.KeyCode[i] = static_cast<int8_t>(a[8 - i]);
                d.KeyIndex = static_cast<int16_t>(index);
                now = d.KeyIndex;
                posted = true;
            }
        }
        if (posted)
            d.Post(d.EvKeyIn, now);
    } else if (!inReader && d.LastKeyIndex >= 0) {
        std::lock_guard<std::mutex> g(d.KeyMutex);
        if (d.KeyIndex >= 0)
            d.Post(d.EvKeyOut, d.KeyIndex);
        d.KeyIndex = -1;
    }
    d.Refresh();
}

void stateStatusRequest(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("keyboard1: polling");
        d.LastKeyIndex = 0;
    }
    serial::TMessage command;
    bool have = false;
    {
        std::lock_guard<std::mutex> g(d.CommandsMutex);
        if (!d.Commands.empty()) {
            command = d.Commands.front();
            d.Commands.pop_front();
            have = true;
        }
    }
    // A queued command takes the place of that turn's poll and gets up to 3 attempts. Its answer
    // is not examined.
    if (have) {
        d.Msg = command;
        SendReceive(d, 3, 1);
        d.Refresh();
    } else {
        d.Msg.Set(kPoll);
        if (SendReceive(d, 1, 1) == 0 && d.Msg.command == kStatus)
            KeyStatus(d);
    }
    if (d.Elapsed() > 5000)
        d.SetNextState(stateCommunicationError);
}

// Closes the port, waits 1 s, reopens it and sends a poll. Any answer at all moves the driver to
// the reset state. The stop check between the waits lets a stop end the loop before the reopen.
void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("keyboard1: communication error");
        d.Post(d.EvCommErr, 0, 0);
        std::printf("keyboard1: Communication error!\n");
    }
    d.Port.Close();
    velmo::Delay(1000);
    if (d.StopRequested())
        return;
    d.ReopenPort();
    velmo::Delay(1000);
    d.Msg.Set(kPoll);
    if (SendReceive(d, 1, 1) == 0)
        d.SetNextState(stateResetKeyboard);
}

const devcore::TDriverSpec kSpec = {"keyboard_drv", &keasyserial::kKeyboardWire, stateResetKeyboard, 4000, false};

// Queues a command frame with up to n data bytes. The polling state sends it in place of a poll.
int Append(void* h, uint8_t command, const uint8_t* data = nullptr, int n = 0) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d)
        return -1;
    serial::TMessage m;
    m.Set(command, data, n);
    std::lock_guard<std::mutex> g(d->CommandsMutex);
    d->Commands.push_back(m);
    return 0;
}

}  // namespace

void* Init(const char* port, const TKeyRow* keyTable, int evKeyPress, int evKeyRelease, int evCommError, int evKeyIn,
           int evKeyOut, const char (*knownKeys)[7]) {
    if (!port || !keyTable)
        return nullptr;
    TSettings st;
    st.KeyTable = keyTable;
    // Without knownKeys, every entry is 0xFF, and a key matches only if its 6 bytes are all 0xFF.
    if (knownKeys)
        std::memcpy(st.KnownKeys, knownKeys, sizeof st.KnownKeys);
    else
        std::memset(st.KnownKeys, 0xFF, sizeof st.KnownKeys);
    st.EvPress = evKeyPress;
    st.EvRelease = evKeyRelease;
    st.EvCommErr = evCommError;
    st.EvKeyIn = evKeyIn;
    st.EvKeyOut = evKeyOut;
    return devcore::Start<TMyData>(kSpec, port, st);
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int Reset(void* h) {
    return Append(h, kReset);
}
int EnableAutoBeep(void* h) {
    return Append(h, kAutoBeepOn);
}
int DisableAutoBeep(void* h) {
    return Append(h, kAutoBeepOff);
}
int Beep(void* h, int kind) {
    // Only the low byte of kind is sent, so 0x1F3 and 0xF3 give the same beep.
    const uint8_t b = static_cast<uint8_t>(kind & 0xFF);
    return Append(h, kBeep, &b, 1);
}

int GetKeyCode(void* h, short* index, unsigned char* code) {
    return keyreadercommon::GetKeyCode<TMyData>(h, index, code);
}

}  // namespace keyboard_drv
