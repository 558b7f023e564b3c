// The power page.
#include "gui/menu/PowerMenuPanel.h"

#include <SDL.h>

#include "gui/comp/GuiBridge.h"
#include "gui/menu/MenuPorts.h"

namespace {

// Each row becomes one key, added in this order; its id is the event string action() compares, and
// the constructor picks btn7, btn3 and btnRepeat out of the rows by id to keep their pointers.
const menu::TKey kKeys[] = {
    {"btn3", 0, "This Playb.", "[ 3 ]", 45, 90, "menu_select.wav"},
    {"btn2", 0, "All Playb.", "[ 2 ]", 45, 165, "menu_select.wav"},
    {"btn1", 0, "Roulette", "[ 1 ]", 45, 240, "menu_select.wav"},
    {"btn7", 0, "Start", "[ 7 ]", 180, 90, "menu_select.wav"},
    {"btn8", 0, "Roulette", "[ 8 ]", 180, 240, "menu_select.wav"},
    {"btnClear", 608, "Exit", "[ CLR ]", 25, 361, "menu_back.wav"},
    {"btnRepeat", 655, "PWR Undo", "[ RPT ]", 200, 361, "menu_validate.wav"},
};
const menu::TLabelRow kTitle = {927, "Roulette power menu", 25, 22, 253, 23, 1};
const menu::TLabelRow kUptimeCaption = {771, "UPTIME:", 25, 320, 110, 23, 2};
// Starts at "0"; logic() rewrites it with UptimeText on every visible frame.
const menu::TLabelRow kUptime = {0, "0", 140, 320, 120, 23, 0};
const menu::TLabelRow kHeadings[] = {{0, "Restart", 45, 70, 80, 23, 1}, {0, "Power OFF", 180, 220, 80, 23, 1}};
const menu::TLabelRow kMoneyCollect = {0, "Money Collect", 170, 70, 100, 23, 1};

// The commands of the keys [2], [1] and [8]: value sent and log line.
struct TCommand {
    const char* id;
    int state;
    const char* log;
};
// Keys [2], [1] and [8] share one path in action(): the state goes out through Send, the line is
// logged only when it was queued, and the undo hint may follow.
const TCommand kCommands[] = {
    {"btn2", 107, "POWER_RESTART_PLAYBOARDS_HARD signal sent to rotavia."},
    {"btn1", 100, "POWER_RESTART signal sent to rotavia."},
    {"btn8", 106, "POWER_SHUTDOWN signal sent to rotavia."},
};
// kCollect is both the state sent to start a money collection and the game phase at which logic()
// relabels the collect key "Finished."; kCancel is sent both by the undo key and by a cancelled
// collection.
const int kCollect = 120;
const int kCancel = 20;

// Without a GamePhase port the phase is -1, which passes both the "at most 49" checks for the
// hints and the 51 to 119 refusal of money collection.
int Phase() {
    return menu::Ports().GamePhase ? menu::Ports().GamePhase() : -1;
}

// Fallback for the restart key when no Shutdown port is set: a synthetic Escape key-down is queued
// with SDL_PushEvent for the event loop to deliver.
void PushEscape() {
    SDL_Event e;
    e.type = SDL_KEYDOWN;
    e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.keysym.mod = KMOD_NONE;
    e.key.keysym.unicode = 27;
    e.key.keysym.scancode = 0;
    SDL_PushEvent(&e);
}

}  // namespace

TPowerMenuPanel::TPowerMenuPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TMenuPanelBase(parent, x, y, w, h) {
    pTitleLabel = menu::AddLabelRow(this, kTitle);
    menu::AddLabelRow(this, kUptimeCaption);
    pUptimeLabel = menu::AddLabelRow(this, kUptime);
    for (const menu::TLabelRow& r : kHeadings)
        menu::AddLabelRow(this, r);
    pMoneyCollectLabel = menu::AddLabelRow(this, kMoneyCollect);
    for (const menu::TKey& k : kKeys) {
        TStyleButton2* b = menu::AddKey(this, k);
        if (std::string(k.id) == "btn7")
            pMoneyCollectButton = b;
        else if (std::string(k.id) == "btn3")
            pRestartButton = b;
        else if (std::string(k.id) == "btnRepeat")
            pUndoButton = b;
    }
    // Stamped at construction, so a press of [3] within RestartWindowMs of building the panel
    // already counts as the second press.
    RestartPressedAt = guicomp::Ticks();
}

TPowerMenuPanel::~TPowerMenuPanel() = default;

// Hours are not wrapped at 24; e.g. 3725000 ms gives 1h, 3725000 / 60000 = 62 % 60 = 2m and 3725 %
// 60 = 5s, so "1h 2m 5s ".
std::string TPowerMenuPanel::UptimeText(uint32_t t) {
    return std::to_string(t / 3600000) + "h " + std::to_string(t / 60000 % 60) + "m " + std::to_string(t / 1000 % 60) +
           "s ";
}

void TPowerMenuPanel::logic() {
    if (!isVisible())
        return;
    menu::SetText(pUptimeLabel, UptimeText(guicomp::Ticks()));
    menu::TAttendantKeys* keys = menu::Keys();
    menu::TAttendantMoney* money = menu::Money();
    // The money-collect key and its label show only when the key object reports permission (10, 0)
    // equal to 1 and a bill acceptor is connected; a missing keys or money object hides them.
    const bool collect = keys && keys->KeyHasPermissionFor(10, 0) == 1 && money && money->IsBillAcceptorConnected();
    pMoneyCollectButton->setVisible(collect);
    pMoneyCollectLabel->setVisible(collect);
    // The caption is set while the phase equals kCollect, and nothing in logic() sets it back.
    if (Phase() == kCollect)
        pMoneyCollectButton->setCaption("Finished.");
    logicChildren();
}

bool TPowerMenuPanel::Send(int state, uint32_t logType, const std::string& logText) {
    // A missing SetAfterGameFinishState port counts as r = -1; -2 is reported as "queue full" and
    // any other nonzero value as "no connection".
    const int r = menu::Ports().SetAfterGameFinishState ? menu::Ports().SetAfterGameFinishState(state) : -1;
    if (r != 0) {
        // Nothing reached the central server: say so, in the log and on screen.
        menu::Log(menu::kLogFailure, "Command " + std::to_string(state) + " was not sent to rotavia (" +
                                         (r == -2 ? std::string("queue full") : std::string("no connection")) + ").");
        menu::Show3("ERROR", "The command was not sent.", "The roulette server can not be reached.", 5000);
        return false;
    }
    menu::Log(logType, logText);
    return true;
}

void TPowerMenuPanel::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    if (eventId == "btn3") {
        const uint32_t now = guicomp::Ticks();
        // Two presses: e.g. stamp 10000 and a press at 11500 gives 11500 <= 12000, so the station
        // restarts; a press at 12500 only shows the prompt and re-arms the window.
        if (now <= RestartPressedAt + RestartWindowMs) {
            // Clearing the stamp makes the next press a first press again once the tick count
            // passes RestartWindowMs.
            RestartPressedAt = 0;
            menu::Log(menu::kLogCommand, "Restarting playboard...");
            if (menu::Ports().Shutdown)
                menu::Ports().Shutdown();
            else
                PushEscape();
        } else {
            menu::Show3ClearOf({pRestartButton}, "", menu::Msg(727, "Press RESTART AGAIN to restart..."), "", 2000);
            RestartPressedAt = now;
        }
        return;
    }
    for (const TCommand& c : kCommands)
        if (eventId == c.id) {
            // The undo hint appears only when the command was queued and the phase is at most 49,
            // or -1 without a phase port.
            if (Send(c.state, menu::kLogCommand, c.log) && Phase() <= 49)
                menu::Show3ClearOf(
                    {pUndoButton}, "OK",
                    menu::Msg(769, "The command will be executed after the current game is finished."),
                    menu::Msg(770, "You can undo your action by pressing ") + "'" + menu::Msg(655, "PWR Undo") + "'",
                    5000);
            return;
        }
    if (eventId == "btn7") {
        if (!pMoneyCollectButton->isVisible())
            return;
        // "Wait.X." marks a requested collection: a press now cancels it, and the caption returns
        // to "Start" only if the cancel was queued.
        if (pMoneyCollectButton->getCaption() == "Wait.X.") {
            if (Send(kCancel, menu::kLogCancel, "POWER_CANCEL signal sent to rotavia."))
                pMoneyCollectButton->setCaption("Start");
            return;
        }
        const int p = Phase();
        // Collection is refused in phases 51 to 119; e.g. phase 50 or -1 passes on to the send.
        if (p >= 51 && p <= 119) {
            menu::Show3("ERROR", "Can not start money collect mode now.",
                        "The roulette must be working to use money collect function.", 5000);
            return;
        }
        if (!Send(kCollect, menu::kLogCommand, "MONEY_COLLECT signal sent to rotavia."))
            return;
        // The caption switches to "Wait.X." only after the collect state was queued, so a failed
        // send leaves the key reading as before.
        pMoneyCollectButton->setCaption("Wait.X.");
        if (Phase() <= 49)
            menu::Show3ClearOf({pMoneyCollectButton}, "OK", "Please wait for this game to finish",
                               "When done, press 'Finished.' or 'Wait.X.' to cancel.", 5000);
        return;
    }
    if (eventId == "btnRepeat") {
        // The panel is left only when the cancel went out; on failure it stays, with Send's error
        // box shown.
        if (Send(kCancel, menu::kLogCancel, "POWER_CANCEL signal sent to rotavia."))
            Exit();
        return;
    }
    if (eventId == "btnClear")
        Hide();
}
