// DS2401 key reader over a 1-Wire adapter on a serial line.
#include "devices/drivers/ds2401drv.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "devices/wire/owos_wire.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

// The 1-Wire bus on the serial port: slots made of single bytes at two speeds.
namespace owos {

namespace {
// Only the rate differs between the two speeds; every other setting keeps its TPortSettings
// default.
serial::TPortSettings Speed(bool fast) {
    serial::TPortSettings s;
    s.baud = fast ? 115200 : 9600;
    return s;
}

// Writes one byte and waits for its echo: the echo, or `initial` when none came.
uint8_t Slot(serial::TSerialPort& port, uint8_t out, uint8_t initial, bool* written = nullptr) {
    const bool ok = port.Write(&out, 1, 50) == 1;
    if (written)
        *written = ok;
    uint8_t echo = initial;
    if (!ok)
        return echo;
    // The echo is polled up to 500 times with a microsecond nap between reads, so the wait stays
    // bounded. A missing echo leaves initial, which each caller picks as its no-answer value.
    for (int poll = 0; poll < 500; poll++) {
        uint8_t b = 0;
        if (port.Read(&b, 1) == 1) {
            echo = b;
            break;
        }
        ::usleep(1);
    }
    return echo;
}
}  // namespace

int SetSpeed(serial::TSerialPort& port, bool fast) {
    const int r = port.Apply(Speed(fast));
    // Pending bytes in both directions are dropped after the change, so nothing from the old rate
    // is read as a slot's echo.
    port.Flush(true, true);
    return r;
}

// Ten 0 bytes at the current speed (the reader itself does not use it).
int ResetPower(serial::TSerialPort& port) {
    const uint8_t zeros[10] = {};
    port.Write(zeros, sizeof zeros, 100);
    return 0;
}

int IsDevicePresent(serial::TSerialPort& port) {
    SetSpeed(port, false);
    // Presence is probed at the slow speed with up to five reset slots. Echo carries over between
    // tries, so a try with no echo keeps the last one, and a failed write ends the tries.
    uint8_t echo = kResetByte;
    for (int tries = 0; tries < 5; tries++) {
        bool written = false;
        echo = Slot(port, kResetByte, echo, &written);
        if (!written)
            break;
        if (IsPresenceEcho(echo))
            break;
    }
    return IsPresenceEcho(echo) ? 1 : 0;
}

int WriteBit(serial::TSerialPort& port, bool value) {
    Slot(port, WriteSlotByte(value), 0);
    // Flushing after each slot lets the next slot's read see only its own echo.
    port.Flush(true, true);
    return 0;
}

int WriteByte(serial::TSerialPort& port, uint8_t value) {
    SetSpeed(port, true);
    // Bits go out lowest first, at the fast speed set here.
    for (int bit = 0; bit < 8; bit++)
        WriteBit(port, (value >> bit) & 1);
    return 0;
}

int ReadBit(serial::TSerialPort& port) {
    const uint8_t echo = Slot(port, kOneSlot, 0xFF);
    port.Flush(true, true);
    return ReadSlotBit(echo);
}

int ReadByte(serial::TSerialPort& port, uint8_t* byte) {
    SetSpeed(port, true);
    // Each bit is added and then shifted, so the first bit read ends in bit 7: bits
    // 1,0,0,0,0,0,0,1 give 0x81. *byte must start at 0, as it does in ReadData.
    for (int slot = 0; slot < 8; slot++) {
        if (ReadBit(port))
            *byte = static_cast<uint8_t>(*byte + 1);
        if (slot < 7)
            *byte = static_cast<uint8_t>(*byte << 1);
    }
    return 0;
}

}  // namespace owos

namespace ds2401drv {

namespace {

struct TSettings {
    int EvKeyIn = 0, EvKeyOut = 0;
};

struct TMyData : devcore::TDriverCore, TSettings {
    explicit TMyData(const TSettings& s) : TSettings(s) {}
    uint8_t RomData[8] = {};
    std::mutex CodeMutex;
    uint8_t KeyCode[7] = {};  // under CodeMutex
    std::mutex KeyMutex;
    int16_t KeyIndex = -1;  // under KeyMutex
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

int ReadData(TMyData& d) {
    // Eight bytes follow the read-ROM command, each passed through Reverse. Only a 0 from CheckRom
    // lets the first seven become KeyCode, under CodeMutex because GetKeyCode reads it from other
    // threads.
    owos::WriteByte(d.Port, owos::kReadRom);
    std::memset(d.RomData, 0, sizeof d.RomData);
    for (int i = 0; i < 8; i++) {
        uint8_t b = 0;
        owos::ReadByte(d.Port, &b);
        d.RomData[i] = Reverse(b);
    }
    const int check = CheckRom(d.RomData);
    if (check == -1)
        std::printf("ShortCircuit - read only zeros\n");
    if (check != 0)
        return -1;
    std::lock_guard<std::mutex> g(d.CodeMutex);
    std::memcpy(d.KeyCode, d.RomData, 7);
    return 0;
}

// One turn of the polling loop (the core pauses 50 ms after it).
void statePoll(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    d.FirstTurn();
    if (owos::IsDevicePresent(d.Port)) {
        // KeyMutex is held through the whole read, so GetKeyCode sees KeyIndex 0 only after
        // KeyCode has been written.
        std::lock_guard<std::mutex> g(d.KeyMutex);
        // A present key is read only once. A failed read leaves KeyIndex at -1, so the next turn
        // reads again.
        if (d.KeyIndex == -1) {
            std::printf("Reading...");
            velmo::Delay(80);
            if (ReadData(d) != 0) {
                std::printf("ERROR\n");
            } else {
                std::printf("OK.\n");
                d.KeyIndex = 0;
                d.Post(d.EvKeyIn, 0);
            }
            std::fflush(stdout);
        }
    } else {
        std::lock_guard<std::mutex> g(d.KeyMutex);
        // With no key on the bus, a key known before is reported gone with its index and KeyIndex
        // is freed.
        if (d.KeyIndex >= 0) {
            d.Post(d.EvKeyOut, d.KeyIndex);
            d.KeyIndex = -1;
        }
    }
}

const devcore::TDriverSpec kSpec = {"ds2401drv", nullptr, statePoll, 50000};

}  // namespace

int Init(void** handle, TDS2401InitData* init) {
    if (!handle || !init)
        return 1;
    char port[500];
    // The last byte is zeroed, so a name without a terminator is cut to 499 characters.
    std::memcpy(port, init->PortName, sizeof port);
    port[sizeof port - 1] = 0;
    *handle = devcore::Start<TMyData>(kSpec, port, TSettings{init->EventKeyIn, init->EventKeyOut});
    if (!*handle)
        return -1;
    std::printf("owos: Device file opened successfuly.\n");
    return 0;
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int GetKeyCode(void* h, short* index, unsigned char* code) {
    TMyData* d = devcore::Handle<TMyData>(h);
    // -1 for a bad handle or when neither output is asked for; 1 while no key is present, leaving
    // the outputs untouched. Otherwise each non-null output is filled.
    if (!d || (!index && !code))
        return -1;
    short i = -1;
    {
        std::lock_guard<std::mutex> g(d->KeyMutex);
        i = d->KeyIndex;
    }
    if (i < 0)
        return 1;
    if (index)
        *index = i;
    if (code) {
        std::lock_guard<std::mutex> g(d->CodeMutex);
        KeyCodeFromRom(d->KeyCode, code);
    }
    return 0;
}

}  // namespace ds2401drv
