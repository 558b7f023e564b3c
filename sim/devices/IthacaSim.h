// Ithaca 950 printer simulator: status answers, reset and error probe, tickets recorded as they arrive.
#pragma once

#include "sim/devices/SimBase.h"

namespace simdev {

class TIthacaSim : public TSimBase {
public:
    TIthacaSim() = default;
    ~TIthacaSim() override { Stop(); }

    void SetReady(bool on);          // status byte 3 bit 0
    void SetHeadUp(bool on);         // byte 3 bit 3
    void SetChassisOpen(bool on);    // byte 3 bit 4
    void SetPaperLow(bool on);       // byte 4 bit 0
    void SetPaperOut(bool on);       // byte 4 bit 1 clear
    void SetJam(bool on);            // byte 4 bit 7
    void SetTicketPrinted(bool on);  // byte 4 bits 4 and 5 (a ticket printed before a crash)
    void SetTicketTaken();           // byte 4 bit 6 cleared
    void SetShortAnswers(bool on);   // status answers of three bytes
    void SetPrints(bool on);         // a ticket sets the printed bits (off: the print is lost)
    void SetAnswersReset(bool on);   // the reset exchange is answered
    void SetMarkKeptUntilTaken(bool on);  // ESC "*" leaves the printed marks while a ticket waits (bit 6)
    void SetTakenAfter(unsigned ms);      // a printed ticket is taken ms after its frame came (0: by SetTicketTaken)
    std::vector<std::vector<uint8_t>> Tickets();

protected:
    size_t OnInput(const uint8_t* in, size_t len) override;
    void OnTick() override;

private:
    uint8_t b3_ = 0x01;
    uint8_t b4_ = 0x02;
    bool short_ = false;
    bool prints_ = true;
    bool answersReset_ = true;
    bool keepMark_ = false;
    unsigned takenAfter_ = 0;
    long long takeDue_ = 0;
    void TakeLocked();
    std::vector<std::vector<uint8_t>> tickets_;
};

}  // namespace simdev
