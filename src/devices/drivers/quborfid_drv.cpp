// QUBO RFID reader driver.
#include "devices/drivers/quborfid_drv.h"

#include <cstring>
#include <deque>

#include "devices/drivers/KeyReaderCommon.h"
#include "devices/wire/quborfidserial.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace quborfid_drv {

namespace {

struct TEventQueueEntry {
    int code;
    unsigned long data1, data2;
};

struct TSettings {
    int EvKeyIn = 0, EvKeyOut = 0, EvCommErr = 0;
};

struct TMyData : devcore::TDriverCore, TSettings {
    explicit TMyData(const TSettings& s) : TSettings(s) {}
    std::mutex EventQueueMutex;
    std::deque<TEventQueueEntry> EventQueue;
    std::mutex KeyMutex;
    int16_t KeyIndex = -1;  // under KeyMutex
    uint8_t KeyCode[7] = {};
    int16_t LastKeyIndex = -1;
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// One frame: true for a good frame of command 0 or 1 (a sign of life).
bool ReceiveGood(TMyData& d) {
    if (!d.Port.IsOpen())
        return false;
    // Nothing waiting: no frame this turn.  Once a frame has begun, all of
    // it must be in within 1000 ms.
    uint8_t first = 0;
    if (d.Port.Read(&first, 1) != 1)
        return false;
    d.Port.Unread(&first, 1);
    d.Msg.Set(0x10);
    const int r = d.Receive(1000);
    if (r <= 0 || d.Msg.command > 1)
        return false;
    // The reader repeats its frame: what followed this one is stale.
    d.Port.Flush(true, true);
    return true;
}

void stateCommunicationError(devcore::TDriverCore& c);

void stateStatusRequest(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("quborfid_drv: receiving");
        d.LastKeyIndex = -1;
    }
    if (ReceiveGood(d)) {
        {
            std::lock_guard<std::mutex> g(d.KeyMutex);
            d.LastKeyIndex = d.KeyIndex;
        }
        uint8_t code[7];
        const auto kind = quborfidserial::DecodeCard(d.Msg.data, d.Msg.length, code);
        if (kind == quborfidserial::kCardEmpty && d.LastKeyIndex == 0) {
            // The card is gone before anyone hears of it, so that a listener
            // asking for the code on the key-out event finds none.
            {
                std::lock_guard<std::mutex> g(d.KeyMutex);
                d.KeyIndex = -1;
            }
            d.Post(d.EvKeyOut, -1);
        } else if (kind == quborfidserial::kCardPresent && d.LastKeyIndex == -1) {
            {
                std::lock_guard<std::mutex> g(d.KeyMutex);
                std::memcpy(d.KeyCode, code, 7);
                d.KeyIndex = 0;
            }
            d.Post(d.EvKeyIn, 0);
        }
        d.Refresh();
    }
    if (d.Elapsed() > 2000)
        d.SetNextState(stateCommunicationError);
}

void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("quborfid_drv: communication error");
        d.Post(d.EvCommErr, 0);
    }
    // The port is opened again every turn; only a change of its state is
    // printed (the first failure, the open after failures).
    d.Port.Close();
    velmo::Delay(10);
    d.ReopenPortReported();
    velmo::Delay(100);
    // The frame that ends the silence is not examined for a card.
    if (ReceiveGood(d))
        d.SetPreviousState();
}

const devcore::TDriverSpec kSpec = {"quborfid_drv", &quborfidserial::kWire, stateStatusRequest, 120000, false};

}  // namespace

void* Init(const char* port, int evKeyIn, int evKeyOut, int evCommError) {
    if (!port)
        return nullptr;
    return devcore::Start<TMyData>(kSpec, port, TSettings{evKeyIn, evKeyOut, evCommError});
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int GetKeyCode(void* h, short* index, unsigned char* code) {
    return keyreadercommon::GetKeyCode<TMyData>(h, index, code);
}

int PushEvent(void* h, int code, unsigned long data1, unsigned long data2) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d || code == 0)
        return -1;
    std::lock_guard<std::mutex> g(d->EventQueueMutex);
    d->EventQueue.push_back({code, data1, data2});
    return 0;
}

int PopEvent(void* h, unsigned long* data1, unsigned long* data2) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->EventQueueMutex);
    if (d->EventQueue.empty())
        return 0;
    const TEventQueueEntry e = d->EventQueue.front();
    d->EventQueue.pop_front();
    if (data1)
        *data1 = e.data1;
    if (data2)
        *data2 = e.data2;
    return e.code;
}

}  // namespace quborfid_drv
