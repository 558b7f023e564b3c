// The meters page.
#include "gui/menu/CountersPanel.h"

#include <climits>
#include <ctime>

#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/TotalsAllLog.h"

namespace {

// The title row uses message 902, falling back to the English text.
const menu::TLabelRow kTitle = {902, "Custom Counters", 25, 22, 253, 23, 1};
const menu::TKey kReset = {"btnRepeat", 714, "Reset", "[ RPT ]", 113, 361, "menu_validate.wav"};
const menu::TKey kExit = {"btnClear", 608, "Exit", "[ CLR ]", 25, 361, "menu_back.wav"};
const menu::TKey kMore = {"btnPay", 0, "More..", "[ PAY ]", 201, 361, "menu_select.wav"};
// The fifth caption is empty because each block supplies its own profit caption in the
// constructor.
const char* const kRowCaptions[5] = {"Total Payin:", "Total Payout:", "Total Bets:", "Total Wins:", ""};
// The station block rows; the profit row sits 30 px below the wins row, not 20.
const int kStationY[5] = {65, 85, 105, 125, 155};
const int kTableY[5] = {198, 218, 238, 258, 288};
// Captions and values side by side, each column wide enough for its longest
// text at the page's font ("Roulette Profit:", "+9999999999.00").
const int kCaptionX = 8, kCaptionW = 138, kValueX = 147, kValueW = 141;
// A sentinel no meter holds: a table read that leaves the value untouched counts as failed.
const long long kUnread = LLONG_MIN;

// buf starts zeroed, so if strftime cannot fit the text into 50 bytes it writes nothing and an
// empty string is returned.
std::string LocalTime(const char* format) {
    char buf[50] = {0};
    const time_t now = velmo::Now();
    struct tm t;
    localtime_r(&now, &t);
    strftime(buf, sizeof buf, format, &t);
    return buf;
}

}  // namespace

// In lifetime mode both blocks start at 51 for counter id 2 or ids of 6 and above, otherwise at 1,
// and there is nothing to reset. Otherwise the counter id picks the block. For example, id 3 falls
// to the default: station meters 101 to 104, table meters 105 to 108, reset 101 to 104.
TCountersPanel::TMeterIds TCountersPanel::MeterIds(int mode, int counterId) {
    if (mode == 2) {
        const int first = (counterId == 2 || counterId >= 6) ? 51 : 1;
        return {first, first, 0};
    }
    switch (counterId) {
        case 5:
            return {201, 201, 201};
        case 6:
            return {205, 205, 205};
        case 2:
            return {105, 105, 105};
        case 1:
            return {101, 101, 101};
        default:
            return {101, 105, 101};
    }
}

std::string TCountersPanel::Amount(long long credits, bool ok) {
    if (!ok)
        return "n/a";
    TGameClient* c = pClient;
    static_assert(sizeof(long) == sizeof(long long), "meters pass to the game client in 64 bits");
    // Without a game client, the raw credit count is formatted as money. The static_assert
    // guarantees the cast to long cannot truncate.
    return MyUtils::CurrencyToString(c ? c->CreditToMoney(static_cast<long>(credits)) : static_cast<double>(credits));
}

std::string TCountersPanel::Profit(long long bets, long long wins, bool ok) {
    if (!ok)
        return "n/a";
    // Profit is taken from the house side: bets 500 and wins 300 give "+" followed by the amount
    // of 200. Zero gets no sign, and a negative value gets no "+".
    const long long d = bets - wins;
    return (d > 0 ? "+" : "") + Amount(d, true);
}

TCountersPanel::TCountersPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TMenuPanelBase(parent, x, y, w, h) {
    pTitleLabel = menu::AddLabelRow(this, kTitle);
    pResetButton = menu::AddKey(this, kReset);
    pExitButton = menu::AddKey(this, kExit);
    pMoreButton = menu::AddKey(this, kMore);
    // Builds five caption and five value labels for one block, with the block's own profit caption
    // in row 4. The value labels start with a wide placeholder text.
    auto rows = [&](TStyleLabel** captions, TStyleLabel** values, const int* ys, const char* profit) {
        for (int i = 0; i < 5; ++i)
            captions[i] = menu::AddLabelRow(this, {0, i == 4 ? profit : kRowCaptions[i], kCaptionX, ys[i], kCaptionW, 15, 2});
        for (int i = 0; i < 5; ++i)
            values[i] = menu::AddLabelRow(this, {0, "9999999999.00", kValueX, ys[i], kValueW, 15, 2});
    };
    rows(pStationCaptions, pStationValues, kStationY, "Station Profit:");
    rows(pTableCaptions, pTableValues, kTableY, "Roulette Profit:");
    pResetTimeLabel = menu::AddLabelRow(this, {719, "Last reset at:", 10, 315, w - 20, 23, 1});
    pTimeLabel = menu::AddLabelRow(this, {0, "Current Time: 1.1.2000 00:00:00", 10, 337, w - 20, 23, 1});
}

// Removes every queued timed task that still targets the totals page before freeing it, so no
// delayed Show runs on a deleted object.
TCountersPanel::~TCountersPanel() {
    if (velmo::pApp)
        while (velmo::TTimedTaskHandler* t = velmo::pApp->GetTimedTask(pTotalsAllLog))
            velmo::pApp->RemoveTimedTask(t, true);
    delete pTotalsAllLog;
}

int TCountersPanel::ShowData() {
    const TMeterIds ids = MeterIds(Mode, CounterID);
    // Only modes 1 and 2 read meters; any other mode updates just the clock line.
    if (Mode == 1 || Mode == 2) {
        const std::string head = Mode == 2 ? menu::Msg(901, "Lifetime Counters") : menu::Msg(902, "Custom Counters");
        menu::SetText(pTitleLabel, head + " [values are in " + Currency + "]");
        std::string from;
        // Every block starts from unread values: a read that fails shows "n/a",
        // never a value of the other block.
        long long v[4];
        bool ok[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = -1;
            ok[i] = false;
            if (pCounterSys) {
                // A read counts only when it returns 0 and changed the -1 start value. Only the
                // resettable mode asks for the reset time text in from.
                ok[i] = pCounterSys->GetCounter(ids.station + i, &v[i], Mode == 1 ? &from : nullptr, true) == 0 &&
                        v[i] != -1;
            }
        }
        auto write = [&](TStyleLabel** labels) {
            for (int i = 0; i < 4; ++i)
                menu::SetText(labels[i], Amount(v[i], ok[i]));
            // The profit needs both the bets and the wins read, otherwise it shows "n/a".
            menu::SetText(labels[4], Profit(v[2], v[3], ok[2] && ok[3]));
        };
        write(pStationValues);
        // Copied before the table reads, which get the same from string and may overwrite it.
        const std::string stationFrom = from;
        // The table block is read from the source named by the RouletteIP parameter.
        const std::string table = velmo::pApp ? velmo::pApp->GetParam("RouletteIP", false)->AsString() : std::string();
        for (int i = 0; i < 4; ++i) {
            v[i] = kUnread;
            ok[i] = pDBSrv && pDBSrv->GetCounter(table, ids.table + i, &v[i], Mode == 1 ? &from : nullptr) == 0 &&
                    v[i] != kUnread;
        }
        write(pTableValues);
        if (Mode == 2) {
            menu::SetText(pResetTimeLabel, "");
        } else {
            // The stored time is cut to 16 characters, and an empty text shows NOW.
            const std::string when = stationFrom.substr(0, 16);
            menu::SetText(pResetTimeLabel, menu::Msg(719, "Last reset at:") + " " + (when.empty() ? " NOW " : when));
        }
    }
    menu::SetText(pTimeLabel, "Current Time: " + LocalTime("%F %R"));
    return 0;
}

int TCountersPanel::OnShow() {
    guicomp::RaiseAction("DigitalCountersShow", nullptr);
    // Opening the page always starts with the reset disarmed.
    ResetArmed = 0;
    ShowData();
    return 0;
}

int TCountersPanel::OnHide() {
    if (isVisible())
        guicomp::RaiseAction("DigitalCountersHide", nullptr);
    return 0;
}

void TCountersPanel::logic() {
    if (!isVisible())
        return;
    const uint32_t now = guicomp::Ticks();
    // Unsigned subtraction stays correct across tick wraparound. For example, armed at 10000, the
    // arm is dropped at 14001. While unarmed, the stamp is simply refreshed every 4000 ms.
    if (now - ResetArmedAt > ResetWindowMs) {
        ResetArmed = 0;
        ResetArmedAt = now;
    }
    menu::TAttendantKeys* keys = menu::Keys();
    // The reset key appears only in resettable mode and when the key grants permission at position
    // 6; "More.." appears in every other mode.
    pResetButton->setVisible(Mode == 1 && keys && keys->KeyHasPermissionFor(6, 0) == 1);
    pMoreButton->setVisible(Mode != 1);
    logicChildren();
}

void TCountersPanel::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    if (eventId == "btnClear") {
        Hide();
    } else if (eventId == "btnRepeat") {
        // A reset event is ignored while its key is hidden, so it cannot act outside resettable
        // mode or without permission.
        if (!pResetButton->isVisible())
            return;
        // The first press only arms the reset and shows a prompt for 4000 ms, matching
        // ResetWindowMs. A second press before logic drops the arm performs the reset.
        if (ResetArmed == 0) {
            menu::Show3ClearOf({pResetButton}, "", menu::Msg(720, "Press RESET again to reset counters"), "", 4000);
            ResetArmed = 1;
            ResetArmedAt = guicomp::Ticks();
            return;
        }
        if (pMessageBox)
            pMessageBox->HideMessage();
        if (Mode == 1) {
            // Resets the four meters starting at the reset id, then redisplays and disarms.
            const TMeterIds ids = MeterIds(Mode, CounterID);
            for (int i = 0; i < 4; ++i)
                if (pCounterSys)
                    pCounterSys->ResetCounter(ids.reset + i);
        }
        ShowData();
        ResetArmedAt = 0;
        ResetArmed = 0;
    } else if (eventId == "btnPay") {
        // Only while "More.." is offered: not in the resettable mode.
        if (pMoreButton->isVisible())
            OpenTotals();
    }
}

// Hides this page and builds the totals page once, on the same parent. If building throws, the
// pointer stays null, so the next press tries again. Show is queued to run once after a delay of
// 30, while a short "Please wait" message is shown.
void TCountersPanel::OpenTotals() {
    Hide();
    if (!pTotalsAllLog) {
        try {
            pTotalsAllLog = new TTotalsAllLog(dynamic_cast<gcn::Container*>(getParent()), 0, 0, 820, 710);
        } catch (const std::exception& e) {
            pTotalsAllLog = nullptr;
            menu::Log(menu::kLogFailure, std::string("Totals page not built: ") + e.what());
            menu::Show3("ERROR:", "", e.what(), 4000);
            return;
        }
    }
    if (velmo::pApp)
        velmo::pApp->AddTimedTask(
            new velmo::TtthMember<TTotalsAllLog, int>(pTotalsAllLog, &TTotalsAllLog::Show, 30, velmo::EXECUTE_ONCE));
    menu::Show3("", menu::Msg(787, "Please wait..."), "", 100);
}
