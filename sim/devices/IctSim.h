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
    // A note of this channel reaches escrow right after the acceptor answers
    // the next status request: 0x81 and its type byte follow that answer at
    // once, before the acceptor reads what the driver sends next.
    void InsertNoteAfterNextStatus(int channel);
    // The byte answered to a status request while no error is set: 0x3E ready, 0x5E inhibited.
    uint8_t Condition();
    void SetError(uint8_t code);  // 0x20..0x29 answered to status requests until cleared (0)
    // A power cut and its return: the next status request is answered with
    // the power-up report 0x80, followed by 0x10 when the note held went on
    // into the stacker or 0x11 when it was handed back (0: no note).
    void PowerUp(uint8_t where);
    // As PowerUp, but the acceptor repeats its power-up report to every
    // status request until the host answers the report with an accept (0x02).
    // whereLater: the report is 0x80 alone; once it is answered the acceptor
    // is busy with the note it held and answers nothing until FinishPowerUp,
    // which sends where (0x10 stacked, 0x11 handed back; 0: nothing).
    void PowerUpUntilAccepted(uint8_t where, bool whereLater = false);
    void FinishPowerUp();
    bool ReportingPowerUp();  // the power-up report is still waiting for its answer
    bool Enabled();
    // The acceptor hands the note in escrow back on its own (its escrow
    // time-out): 0x11.  False when no note is in escrow.
    bool ReturnNote();
    // The next accept (0x02) for a note in escrow fails: the note is handed
    // back (0x11) instead of stacked.
    void FailNextStack();
    // While on, an accept (0x02) takes the note in escrow on its way to the
    // stacker without reporting it (no 0x10 yet), as when power goes in the
    // middle.  Stacking() tells that a note is on its way.
    void SetHoldStack(bool on);
    bool Stacking();
    // Channels of the notes sent on to the stacker (an accept taken), in order.
    std::vector<int> StackedChannels();
    // While set (not 0), the acceptor sends this byte on and on, as fast as
    // the line takes it (a faulty acceptor); 0 stops it.
    void SetStreaming(uint8_t byte);

protected:
    size_t OnInput(const uint8_t* in, size_t len) override;
    void OnTick() override;

private:
    bool enabled_ = false;
    bool escrow_ = false;
    bool announced_ = false;  // 0x81 sent: the next type byte names the note in escrow
    int escrowChannel_ = 0;
    int noteAfterStatus_ = 0;  // channel of the note announced after the next status answer
    std::vector<int> stacked_;
    bool whereLater_ = false;
    bool busy_ = false;  // answers no status request
    bool failStack_ = false;
    bool holdStack_ = false;
    bool stacking_ = false;
    uint8_t error_ = 0;
    bool poweredUp_ = false;
    bool untilAccepted_ = false;
    bool powerUpSent_ = false;
    uint8_t powerUpWhere_ = 0;
    uint8_t stream_ = 0;
};

}  // namespace simdev
