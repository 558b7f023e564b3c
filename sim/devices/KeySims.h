// Key device simulators: the player keyboard (answers polls, key reader
// built in), the ELBET panel (key bytes out, frames in), the QUBO and ACORN
// RFID readers and a DS2401 key behind a 1-Wire adapter.  A pseudo-terminal
// carries no speed change, so the 1-Wire adapter tells a reset from a slot
// by the byte's value.
#pragma once

#include <array>
#include <deque>

#include "sim/devices/SimDevice.h"

namespace simdev {

class TKeyboardSim : public TSimDevice {
public:
    ~TKeyboardSim() override { Stop(); }
    // A key press and/or release of the key number, reported at the next poll.
    void Key(uint8_t number, bool press, bool release);
    // A key in the reader (7 code bytes as sent: answer bytes 2 to 8), or none.
    void InsertKey(const std::array<uint8_t, 7>& code);
    void RemoveKey();
    // Commands received (command bytes, polls included) and the data of beeps.
    std::vector<uint8_t> Commands();
    std::vector<uint8_t> BeepKinds();
    int Polls();
    // Answers with a broken CRC when on.
    bool BadCrc = false;
    // Answers a poll with a status frame too short to carry its fields.
    bool ShortStatus = false;

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    void Answer(uint8_t command, const std::vector<uint8_t>& data);
    std::vector<uint8_t> pending_;
    std::deque<std::pair<uint8_t, uint8_t>> keys_;  // flags, number
    bool keyIn_ = false;
    std::array<uint8_t, 7> code_{};
    std::vector<uint8_t> commands_, beeps_;
    int polls_ = 0;
};

class TElbetSim : public TSimDevice {
public:
    ~TElbetSim() override { Stop(); }
    void Key(uint8_t number) { Send({number}); }

protected:
    void OnBytes(const uint8_t*, int) override {}
};

class TQuboSim : public TSimDevice {
public:
    ~TQuboSim() override { Stop(); }
    // The card the reader sees (8 data bytes), or none (all 0xFF).
    void SetCard(const std::array<uint8_t, 8>& data);
    void NoCard();
    // Command byte of the frames it sends (0 or 1 are read; others ignored).
    void SetCommand(uint8_t command);
    // A frame every period ms.
    int PeriodMs = 100;
    static std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& data);

protected:
    void OnBytes(const uint8_t*, int) override {}
    void OnTick() override;

private:
    std::array<uint8_t, 8> data_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t command_ = 0;
    int sinceMs_ = 0;
};

class TAcornSim : public TSimDevice {
public:
    ~TAcornSim() override { Stop(); }
    // The card on the reader: 7 code bytes (the eighth is never sent whole).
    void SetCard(const std::array<uint8_t, 7>& code);
    void NoCard();
    int Polls();

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    std::vector<uint8_t> pending_;
    bool card_ = false;
    std::array<uint8_t, 7> code_{};
    int polls_ = 0;
};

class TOneWireSim : public TSimDevice {
public:
    ~TOneWireSim() override { Stop(); }
    // The key's ROM: family, six serial bytes, CRC.  No key: nothing answers.
    void SetKey(const std::array<uint8_t, 8>& rom);
    void NoKey();
    int Reads();

protected:
    void OnBytes(const uint8_t* data, int n) override;

private:
    bool key_ = false;
    std::array<uint8_t, 8> rom_{};
    int slot_ = 0;
    int reads_ = 0;
};

}  // namespace simdev
