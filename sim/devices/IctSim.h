// ICT bill acceptor simulator: single bytes both ways, unsolicited reports scripted by the test.
#pragma once

#include "sim/devices/SimBase.h"

namespace simdev {

class TIctSim : public TSimBase {
public:
    TIctSim() = default;
    ~TIctSim() override { Stop(); }  // the serving thread calls into this class
    // Sends bytes on the acceptor's own initiative (0x81 then 0x42: a note of channel 3 in escrow).
    void Emit(const std::vector<uint8_t>& bytes);
    void InsertNote(int channel) { Emit({0x81, static_cast<uint8_t>(0x3F + channel)}); }
    // The byte answered to a status request while no error is set: 0x3E ready, 0x5E inhibited.
    uint8_t Condition();
    void SetError(uint8_t code);  // 0x20..0x29 answered to status requests until cleared (0)
    // A power cut and its return: the next status request is answered with
    // the power-up report 0x80, followed by 0x10 when the note held went on
    // into the stacker or 0x11 when it was handed back (0: no note).
    void PowerUp(uint8_t where);
    bool Enabled();
    // The acceptor hands the note in escrow back on its own (its escrow
    // time-out): 0x11.  False when no note is in escrow.
    bool ReturnNote();
    // The next accept (0x02) for a note in escrow fails: the note is handed
    // back (0x11) instead of stacked.
    void FailNextStack();

protected:
    size_t OnInput(const uint8_t* in, size_t len) override;

private:
    bool enabled_ = false;
    bool escrow_ = false;
    bool failStack_ = false;
    uint8_t error_ = 0;
    bool poweredUp_ = false;
    uint8_t powerUpWhere_ = 0;
};

}  // namespace simdev
