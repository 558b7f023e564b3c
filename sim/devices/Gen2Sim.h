// GEN2 printer simulator: status answers to ENQ, the ASCII commands recorded one per message, prints confirmed.
#pragma once

#include <string>

#include "sim/devices/SimBase.h"

namespace simdev {

class TGen2Sim : public TSimBase {
public:
    TGen2Sim() = default;
    ~TGen2Sim() override { Stop(); }

    // Status characters 1 to 5 (each 0x40 plus its bits).
    void SetBit(int character, int bit, bool on);
    void SetPaperOut(bool on) { SetBit(1, 2, on); }
    void SetHeadUp(bool on) { SetBit(1, 3, on); }
    void SetPaperLow(bool on) { SetBit(4, 0, on); }
    void SetJam(bool on) { SetBit(4, 1, on); }
    void SetChassisOpen(bool on) { SetBit(5, 2, on); }
    void SetTicketPrinted(bool on) { SetBit(5, 5, on); }  // also a ticket printed before a crash
    void SetPrints(bool on);                              // a print command sets the printed bit
    void SetPrintTime(unsigned ms);                       // a ticket comes out (and is reported) ms after its command
    void SetMarkKeptUntilTaken(bool on);                  // "^C|^" leaves the printed mark while a ticket waits
    // "^C|^" never clears the printed mark: it stays until a reset ("^r|^") or
    // until the next print starts (the ticket taken or not).
    void SetMarkKeptUntilResetOrPrint(bool on);
    // Also a reset leaves the printed mark: only the next print clears it.
    void SetMarkKeptOverReset(bool on);
    void TakeTicket();                                    // the ticket in the mouth is taken (a kept mark goes too)
    void SetTakenAfter(unsigned ms);                      // a ticket is taken ms after it came out (0: by TakeTicket)
    int Resets();                                         // "^r|^" commands so far
    int Papers();                                         // tickets that came out
    void SetShortAnswers(bool on);                        // answers cut right after the separator
    void SetCutAnswers(size_t bytes);                     // answers cut after that many bytes (0: whole)
    void SetLateBytes(const std::string& bytes);          // sent 200 ms after every status answer, after the reception
    std::vector<std::string> Commands();                  // every "^" message, in order
    std::vector<std::string> Prints();                    // the "^P|" messages

protected:
    size_t OnInput(const uint8_t* in, size_t len) override;
    void OnTick() override;

private:
    void Handle(const std::string& cmd);
    uint8_t c_[6] = {0, 0x40, 0x40, 0x40, 0x40, 0x40};
    bool prints_ = true;
    bool keepMark_ = false;
    bool keepUntilReset_ = false;
    bool keepOverReset_ = false;
    int resets_ = 0;
    unsigned takenAfter_ = 0;
    long long takeDue_ = 0;
    void TakeLocked();
    unsigned printMs_ = 0;
    long long printDue_ = 0;  // a ticket being printed comes out then
    int papers_ = 0;
    size_t cut_ = 0;
    size_t lastLen_ = 0;
    long long lastGrow_ = 0;
    std::vector<std::string> commands_;
    std::string late_;
    long long lateDue_ = 0;
};

}  // namespace simdev
