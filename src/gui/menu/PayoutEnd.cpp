// The pay-out confirmation page.
#include "gui/menu/PayoutEnd.h"

#include "gui/comp/GuiBridge.h"
#include "gui/menu/MenuPorts.h"

namespace {

// The captions ask for messages 721 to 725 in the current language, using these English texts as
// the defaults.
const menu::TLabelRow kTitle = {721, "Confirm PayOUT", 25, 22, 253, 23, 1};
// Caption and value of the four lines: cashable credit, cashable money,
// playable credit, playable money.
// The captions take the room the short amounts leave, so that the longer
// translations keep a readable size.
const menu::TLabelRow kLines[] = {
    {722, "Cashable credit", 27, 60, 160, 20, 0},  {0, "0", 187, 60, 91, 20, 2},
    {723, "Cashable money", 27, 85, 160, 20, 0},   {0, "0", 187, 85, 91, 20, 2},
    {724, "Playable credit", 27, 120, 160, 20, 0}, {0, "0", 187, 120, 91, 20, 2},
    {725, "Playable money", 27, 145, 160, 20, 0},  {0, "0", 187, 145, 91, 20, 2},
};
const menu::TKey kOK = {"btnRepeat", 609, "OK", "[ RPT ]", 200, 361, "menu_validate.wav"};
const menu::TKey kCancel = {"btn0", 612, "Cancel", "[ 0 ]", 25, 361, "menu_back.wav"};

}  // namespace

// The label pointers are listed in the same order as kLines, so each caption and value row lands
// in its member.
TPayoutEnd::TPayoutEnd(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    pTitleLabel = menu::AddLabelRow(this, kTitle);
    TStyleLabel** lines[] = {&pCashableCreditCaptionLabel, &pCashableCreditLabel,        &pCashableMoneyCaptionLabel,
                             &pCashableMoneyLabel,         &pPlayableCreditCaptionLabel, &pPlayableCreditLabel,
                             &pPlayableMoneyCaptionLabel,  &pPlayableMoneyLabel};
    for (size_t i = 0; i < 8; ++i)
        *lines[i] = menu::AddLabelRow(this, kLines[i]);
    pOKButton = menu::AddKey(this, kOK);
    pCancelButton = menu::AddKey(this, kCancel);
}

// Preparing splits the pending pay-out into the cashable and playable parts that logic then shows.
int TPayoutEnd::OnShow() {
    if (menu::TAttendantKeys* keys = menu::Keys())
        keys->PreparePayoutCredit();
    return 0;
}

void TPayoutEnd::logic() {
    if (!isVisible())
        return;
    // The betting keyboard's keys come to this page while it is open.
    if (_getFocusHandler() && !isFocused())
        requestFocus();
    menu::TAttendantKeys* keys = menu::Keys();
    const long c = keys ? keys->GetPayoutCreditC() : 0;
    const long p = keys ? keys->GetPayoutCreditP() : 0;
    menu::SetText(pCashableCreditLabel, menu::CreditText(c));
    menu::SetText(pCashableMoneyLabel, menu::MoneyText(c));
    menu::SetText(pPlayableCreditLabel, menu::CreditText(p));
    menu::SetText(pPlayableMoneyLabel, menu::MoneyText(p));
    // While an outcome is pending, the commit is asked again at most once per 1000 ticks. The time
    // is stamped before the call, and unsigned subtraction keeps the check working when the tick
    // counter wraps.
    if (outcomePending_ && keys && guicomp::Ticks() - outcomeAskedAt_ >= 1000) {
        outcomeAskedAt_ = guicomp::Ticks();
        if (showCommit(keys->PayoutCommit())) {
            Exit();
            return;
        }
    }
    logicChildren();
}

// Trace: the first -4 logs and shows "PLEASE WAIT" with no time limit; further -4 answers add
// nothing; a later 0 shows "booked" and returns true. Another negative logs a failure and keeps
// the page open. A 0 with nothing pending closes the page silently.
bool TPayoutEnd::showCommit(int result) {
    menu::TAttendantKeys* keys = menu::Keys();
    const bool wasPending = outcomePending_;
    // Only kPayoutNotKnownYet makes the outcome pending; any other answer ends a pending state.
    outcomePending_ = result == menu::TAttendantKeys::kPayoutNotKnownYet;
    if (outcomePending_) {
        if (!wasPending) {
            menu::Log(menu::kLogFailure, "Attendant pay-out of " + std::to_string(keys ? keys->GetPayoutCredit() : 0) +
                                             " credits got no answer; its outcome is not known yet.");
            menu::Show3("PLEASE WAIT:", "Pay-out outcome", "not known yet.", 0);
        }
        return false;
    }
    if (result < 0) {
        // A booking that failed leaves the amount pending: say so and stay.
        menu::Log(menu::kLogFailure, "Attendant pay-out of " + std::to_string(keys ? keys->GetPayoutCredit() : 0) +
                                         " credits was not booked.");
        menu::Show3("ERROR:", "Pay-out was not booked.", "", 4000);
        return false;
    }
    if (wasPending)
        menu::Show3("PAY-OUT:", "Pay-out was booked.", "", 4000);
    return true;
}

// While an outcome is pending, every key is ignored, including Cancel.
void TPayoutEnd::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    menu::TAttendantKeys* keys = menu::Keys();
    if (outcomePending_)
        return;  // the outcome of the pay-out under way ends the page
    if (eventId == "btnRepeat") {
        // When the commit does not close the page, the time is stamped so logic's next ask comes a
        // second later. Without a key system, the page simply closes.
        if (keys && !showCommit(keys->PayoutCommit())) {
            outcomeAskedAt_ = guicomp::Ticks();
            return;
        }
        Exit();
    } else if (eventId == "btn0" || eventId == "btnClear") {
        if (keys)
            keys->PayoutCancel();
        Exit();
    }
}
