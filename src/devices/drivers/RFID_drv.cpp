// ACORN RFID reader driver.
#include "devices/drivers/RFID_drv.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/KeyReaderCommon.h"
#include "devices/wire/rfid_wire.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace RFID_drv {

namespace {

// The values Init is given, copied into the record once and then read by the driver thread.
// CardTable holds ten 8-byte codes and is handed to CardIndex only when HasTable is set.
struct TSettings {
    int EvKeyIn = 0, EvKeyOut = 0, EvCommErr = 0;
    bool HasTable = false;
    uint8_t CardTable[10][8] = {};
};

struct TMyData : devcore::TDriverCore, TSettings {
    explicit TMyData(const TSettings& s) : TSettings(s) {}
    // Buffer holds one answer, filled from byte 0 by ReadFromDevice. KeyIndex is -1 while no card
    // is known; otherwise it is the index posted with the card's key-in, and KeyCode was stored
    // with it under KeyMutex. LastKeyIndex is the driver thread's copy of KeyIndex, taken at each
    // answer.
    uint8_t Buffer[256] = {};
    std::mutex KeyMutex;
    int16_t KeyIndex = -1;  // under KeyMutex
    uint8_t KeyCode[8] = {};
    int16_t LastKeyIndex = -1;
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

int PollDevice(TMyData& d) {
    return d.Port.Write(kPoll, sizeof kPoll, 100) == static_cast<int>(sizeof kPoll) ? 0 : -1;
}

// One answer into Buffer (cleared first, so that nothing of an earlier
// answer is taken for this one).  0, or -3 when the start byte or the rest
// does not come within seven waits of up to a second each.
int ReadFromDevice(TMyData& d) {
    std::memset(d.Buffer, 0, sizeof d.Buffer);
    bool started = false;
    // The start byte is looked for first, and other bytes are dropped. Seven reads of up to 1000
    // ms each bound the wait.
    for (int wait = 0; wait < 7 && !started; wait++) {
        uint8_t b = 0;
        const int r = d.Port.ReadFor(&b, 1, 1000);
        if (r < 0 || d.StopRequested())
            return -3;
        started = r == 1 && b == kAnswerStart;
    }
    if (!started)
        return -3;
    d.Buffer[0] = kAnswerStart;
    int have = 1;
    // Each read asks only for the bytes still missing, so have never passes kAnswerLength. A read
    // that brings the last byte returns 0 before the stop check runs.
    for (int wait = 0; wait < 7; wait++) {
        const int r = d.Port.ReadFor(d.Buffer + have, kAnswerLength - have, 1000);
        if (r > 0)
            have += r;
        if (have >= kAnswerLength)
            return 0;
        if (r < 0 || d.StopRequested())
            return -3;
    }
    return -3;
}

void stateGetReaderInfo(devcore::TDriverCore& c);
void stateCommunicationError(devcore::TDriverCore& c);

void stateStatusRequest(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn())
        d.SetStatus("rfid_drv: polling");
    if (PollDevice(d) == 0) {
        velmo::Delay(100);
        if (ReadFromDevice(d) == 0) {
            {
                std::lock_guard<std::mutex> g(d.KeyMutex);
                d.LastKeyIndex = d.KeyIndex;
            }
            uint8_t code[8] = {};
            const uint8_t status = DecodeAnswer(d.Buffer, kAnswerLength, code);
            // A shown card ('1') is taken only when none was known. The key-in is posted outside
            // the lock, and only if KeyIndex was still free when the code was stored.
            if (status == '1' && d.LastKeyIndex == -1) {
                const int index = CardIndex(d.HasTable ? d.CardTable : nullptr, code);
                bool post = false;
                {
                    std::lock_guard<std::mutex> g(d.KeyMutex);
                    if (d.KeyIndex < 0) {
                        std::memcpy(d.KeyCode, code, 8);
                        d.KeyIndex = static_cast<int16_t>(index);
                        post = true;
                    }
                }
                if (post)
                    d.Post(d.EvKeyIn, index);
            } else if (status == '0' && d.LastKeyIndex >= 0) {
                std::lock_guard<std::mutex> g(d.KeyMutex);
                if (d.KeyIndex >= 0)
                    d.Post(d.EvKeyOut, d.KeyIndex);
                d.KeyIndex = -1;
            }
            d.Refresh();
        }
    }
    // Polls that get no complete answer never reach Refresh. Once Elapsed passes 15000 ms, the
    // state turns to the communication error.
    if (d.Elapsed() > 15000)
        d.SetNextState(stateCommunicationError);
}

void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("rfid_drv: communication error");
        // EvCommErr is posted once on entry, with 0 as its data. After 100 ms the walk restarts
        // through stateGetReaderInfo, which goes straight back to polling.
        d.Post(d.EvCommErr, 0);
    }
    velmo::Delay(100);
    d.SetNextState(stateGetReaderInfo);
}

void stateGetReaderInfo(devcore::TDriverCore& c) {
    c.FirstTurn();
    c.SetNextState(stateStatusRequest);
}

const devcore::TDriverSpec kSpec = {"rfid_drv", nullptr, stateGetReaderInfo, 100000};

}  // namespace

void* Init(const char* port, int evKeyIn, int evKeyOut, int evCommError, const unsigned char (*cardTable)[8]) {
    if (!port)
        return nullptr;
    TSettings st;
    st.EvKeyIn = evKeyIn;
    st.EvKeyOut = evKeyOut;
    st.EvCommErr = evCommError;
    // With a table, all ten 8-byte rows are copied, so the caller's table must have ten rows.
    // Without one, HasTable stays false.
    if (cardTable) {
        st.HasTable = true;
        std::memcpy(st.CardTable, cardTable, sizeof st.CardTable);
    }
    void* h = devcore::Start<TMyData>(kSpec, port, st);
    if (h)
        std::printf("rfid_drv: Thread started on %s.\n", port);
    else
        std::printf("rfid_drv: Error opening %s communication port\n", port);
    return h;
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int GetKeyCode(void* h, short* index, unsigned char* code) {
    return keyreadercommon::GetKeyCode<TMyData>(h, index, code);
}

}  // namespace RFID_drv
