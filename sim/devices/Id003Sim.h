// ID003 bill and ticket acceptor simulator: answers the driver's frames as the acceptor does, scripted by the test.
#pragma once

#include <functional>
#include <string>

#include "sim/devices/SimBase.h"

namespace simdev {

class TId003Sim : public TSimBase {
public:
    // Status the acceptor reports after power-up (0x40, or 0x41 / 0x42 with an item inside).
    explicit TId003Sim(uint8_t powerUpStatus = 0x40);
    ~TId003Sim() override { Stop(); }  // the serving thread calls into this class

    void InsertNote(int channel);                            // escrow code 0x60 + channel
    void InsertTicket(const std::string& barcode);           // escrow code 0x6F and the characters
    void InsertRaw(const std::vector<uint8_t>& escrowData);  // an escrow status with exactly these data bytes
    void Reject(uint8_t reason);                             // one rejecting status with the reason
    void SetError(uint8_t status);                           // stacker full/open, jams, failure ... until ClearError
    void ClearError();
    void SetStatus(uint8_t status);  // any plain status until changed
    // A power cut and its return: the item in escrow or on its way to the
    // stacker is where status says (0x40 none, 0x41 in the acceptor, 0x42 at
    // the stacker), reported until the host resets the acceptor.
    void PowerUp(uint8_t status);
    // How long the acceptor holds an item in escrow for the host's decision:
    // when neither a hold, a stack nor a return comes within this time of the
    // item's arrival or of the last hold, it hands the item back on its own
    // and takes the next one.  0 (the start): held until the host decides.
    void SetEscrowHoldMs(int ms);
    // An acceptor that reports its hold: from the first hold (0x44) of an
    // item in escrow it answers "holding" (0x19, no data) until a stack or a
    // return comes, and hands the item back on its own when no hold comes
    // within the hold time.  Off (the start): escrow (0x13) while held.
    void SetReportsHolding(bool on);
    // The next hold finds the item in escrow gone (handed back on its own, as
    // when no hold reached the acceptor for its hold time) and this item
    // taken meanwhile: the hold holds the new one.
    void SwapOnNextHold(const std::vector<uint8_t>& escrowData);
    int HandedBack();         // items handed back on their own so far
    int ReturnedByCommand();  // items handed back by a return command (0x43) so far
    // Escrow data of every item sent on to the stacker (a stack command taken), in order.
    std::vector<std::vector<uint8_t>> StackedItems();
    // Called on the serving thread with each command code of a good frame, before its answer.
    void SetCommandHook(std::function<void(uint8_t)> hook);
    // Holds a stacked item in "stacking" (as when power goes in the middle):
    // no vend valid until released.
    void SetHoldStacking(bool on);
    bool Stacking();  // an item is on its way to the stacker
    // The next n good frames get no answer and do nothing (an acceptor still
    // starting up); they are recorded.
    void SetUnanswered(int n);
    void SetCorruptAnswers(bool on);
    void SetVendValidAcksNeeded(
        int n);  // acknowledges the host must send before the note counts as stacked  // answers with a wrong CRC
    uint8_t Status();
    bool Inhibited();
    int VendValidAcks();
    // When the first vend-valid answer of the last stack went out (steady clock, microseconds; 0 none yet).
    long long VendValidSentUs();
    // Frame helpers: a full host frame for a command and data, with its CRC.
    static std::vector<uint8_t> Frame(uint8_t cmd, const std::vector<uint8_t>& data = {});

protected:
    size_t OnInput(const uint8_t* in, size_t len) override;
    void OnTick() override;

private:
    void Answer(uint8_t cmd, const std::vector<uint8_t>& data = {});
    void StatusAnswer();
    bool Held() const;  // an item waits in escrow (reported as escrow or holding) for the host's decision
    uint8_t status_;
    std::vector<uint8_t> statusData_;
    uint8_t error_ = 0;
    bool inhibited_ = false;
    bool corrupt_ = false;
    int unanswered_ = 0;
    std::vector<uint8_t> escrow_;   // data of the item in escrow (empty: none)
    std::vector<uint8_t> waiting_;  // an item inserted before the acceptor was set up
    int vendAcks_ = 0;
    int vendAcksNeeded_ = 1;
    int vendAcksThisNote_ = 0;
    long long vendSentUs_ = 0;
    bool vendReported_ = false;
    bool holdStacking_ = false;
    int stackPhase_ = 0;  // 1 stacking, 2 vend valid, 3 stacked
    bool returning_ = false;
    bool rejectPending_ = false;
    uint8_t rejectReason_ = 0;
    int holdMs_ = 0;
    bool reportsHolding_ = false;
    std::vector<uint8_t> swapOnHold_;
    int returnedByCommand_ = 0;
    long long heldSinceUs_ = 0;  // the item's arrival in escrow or the last hold
    int handedBack_ = 0;
    std::vector<std::vector<uint8_t>> stacked_;
    std::function<void(uint8_t)> commandHook_;
};

}  // namespace simdev
