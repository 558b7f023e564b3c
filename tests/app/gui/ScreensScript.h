// Every screen of the terminal in turn, as the main loop shows it: the player
// screen with a lock banner, the help, the screen saver and the game-history
// viewer; then, in English and in German, the player screen while bets are
// open (last numbers, jackpot, chip keys), the statistics window, a message
// box, the bar's message, the denomination selector, the operator menu and
// its pages (the power page with its boxes too), the setup menu and a setup
// page, the cash-out pages, a jackpot won and the board with chips, lights
// and the fade on both views.  `put` is called with the world and the
// picture's name when a screen is up (it draws the frame and takes the
// picture) and answers 0 or a failure count; the world's Named holds the
// keys that the box on show names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ScreensWorld.h"
#include "TextFit.h"
#include "framework/Seams.h"
#include "gui/comp/MessageBox.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/menu/PowerMenuPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/SetupBase.h"
#include "gui/setup/SetupPanel.h"

namespace screensworld {

// The chips, lights and the fade of lost chips on both views of the board.
inline int BoardScreens(World& w, const std::string& tag, const std::function<int(World&, const std::string&)>& put) {
    int failures = 0;
    TBoardGraphics& b = w.board;
    const struct {
        int x, y, value;
    } chips[] = {{2, 1, 1}, {4, 3, 5}, {6, 5, 10}, {8, 1, 25}, {10, 3, 100}, {12, 5, 1000}, {14, 1, 25000}, {3, 2, 7}};
    for (const auto& c : chips)
        b.drawBet(c.x, c.y, c.value);
    b.markRaised(3, 2);
    b.drawBet(3, 2, 7);
    if (TBoardButton* button = b.GetTableButton(17))
        button->setHigh();
    b.setCurrent(4, 3);
    failures += put(w, "16_board_chips" + tag);
    b.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);  // the racetrack
    failures += put(w, "17_racetrack_chips" + tag);
    b.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);  // the table
    // A result: one chip won, the others lost and half faded.
    b.drawWon(2, 1, 36);
    for (const auto& c : chips)
        if (c.x != 2)
            b.drawLost(c.x, c.y, c.value);
    for (int i : {17, 41})
        if (TBoardButton* button = b.GetTableButton(i))
            button->setWon();
    failures += put(w, "18_board_result" + tag);
    if (SDL_Surface* fade = b.GetFadeLayer()) {
        SDL_SetAlpha(fade, SDL_SRCALPHA, 255 - 12 * 9);
        failures += put(w, "19_board_fading" + tag);
        b.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);  // the racetrack
        failures += put(w, "20_racetrack_fading" + tag);
        b.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
    }
    b.clearButtons();
    b.clearChips();
    b.setCurrent(-1, -1);
    return failures;
}

inline bool Shown(gcn::Widget* w) {
    if (!w)
        return false;
    for (; w; w = w->getParent())
        if (!w->isVisible())
            return false;
    return true;
}

// The pixels of the surface within a widget's place, row by row.
inline std::vector<uint8_t> PixelsUnder(SDL_Surface* s, gcn::Widget* w) {
    int x = 0, y = 0;
    w->getAbsolutePosition(x, y);
    std::vector<uint8_t> out;
    if (SDL_MUSTLOCK(s))
        SDL_LockSurface(s);
    const int bpp = s->format->BytesPerPixel;
    for (int row = y; row < y + w->getHeight(); ++row)
        for (int col = x; col < x + w->getWidth(); ++col)
            for (int b = 0; b < bpp; ++b)
                out.push_back(row >= 0 && row < s->h && col >= 0 && col < s->w
                                  ? static_cast<const uint8_t*>(s->pixels)[(size_t)row * s->pitch + col * bpp + b]
                                  : 0);
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    return out;
}

// How wide the part of a widget's place is where two pictures of it differ
// (0: nowhere).
inline int DifferingWidth(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, gcn::Widget* w, int bpp) {
    int x0 = w->getWidth(), x1 = -1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            const int col = static_cast<int>(i / bpp) % w->getWidth();
            x0 = std::min(x0, col);
            x1 = std::max(x1, col);
        }
    return x1 < x0 ? 0 : x1 - x0 + 1;
}

// Each amount of the bar (balance, max win, bet, last bet, win, last win) and
// the jackpot strip's pot read on the screen as it stands: the label is on
// show with its value, and its text reaches the display (the screen differs
// within its place once the label is taken away). Answers the failures.
inline int AmountsRead(World& w, const std::string& screen) {
    int failures = 0;
    TBottomPanel* bar = w.gui.pBottomPanel;
    static const char* const kNames[6] = {"balance", "win", "bet", "last bet", "last win", "max win"};
    std::vector<std::pair<std::string, TStyleLabel*>> labels;
    for (int i = 0; i < 6; ++i)
        labels.push_back({kNames[i], bar->pValues[i]});
    TStyleLabel* pot = Shown(bar->pJackpotPanel)      ? bar->pPotLabel
                       : Shown(bar->pJackpotOffPanel) ? bar->pPotOffLabel
                                                      : nullptr;
    if (!pot) {
        fprintf(stderr, "screens: %s: no jackpot strip with its pot on show\n", screen.c_str());
        ++failures;
    } else {
        labels.push_back({"jackpot pot", pot});
    }
    if (bar->pValues[0] && bar->pValues[0]->getCaption() != bar->FormatAmount(w.client.PlayCredit)) {
        fprintf(stderr, "screens: %s: the balance reads \"%s\"\n", screen.c_str(),
                bar->pValues[0]->getCaption().c_str());
        ++failures;
    }
    for (auto& [name, label] : labels) {
        if (!label || !Shown(label) || label->getCaption().empty()) {
            fprintf(stderr, "screens: %s: the %s is not on show\n", screen.c_str(), name.c_str());
            ++failures;
            continue;
        }
        w.Frame();
        const std::vector<uint8_t> with = PixelsUnder(w.TopSurface(), label);
        label->setVisible(false);
        w.Frame();
        const std::vector<uint8_t> without = PixelsUnder(w.TopSurface(), label);
        label->setVisible(true);
        w.Frame();
        // The whole text reaches the display: the screen changes across its ink.
        const textfit::Box ink = textfit::Ink(label->getFont(), label->getCaption());
        const int seen = DifferingWidth(with, without, label, w.TopSurface()->format->BytesPerPixel);
        if (seen < ink.x1 - ink.x0 - 2) {
            fprintf(stderr, "screens: %s: the %s \"%s\" reaches the screen over %d of its %d pixels\n",
                    screen.c_str(), name.c_str(), label->getCaption().c_str(), seen, ink.x1 - ink.x0);
            ++failures;
        }
    }
    return failures;
}

// The locked screens: the host's lock (a door open), the hand-pay and the
// out-of-order lock, on the table and on the racetrack, and the operator menu
// opened over a locked station; on each the player reads his amounts and the
// pot (the lucky number is hidden under a lock).
inline int LockedScreens(World& w, velmo::FakeClock& clock, const std::function<int(World&, const std::string&)>& put) {
    int failures = 0;
    TBottomPanel* bar = w.gui.pBottomPanel;
    auto turn = [&w, &clock](uint32_t ms) {
        clock.Advance(ms);
        w.app.Poll();
        w.Frame();
    };
    w.client.LastBet = 300;
    w.client.LastWin = 1800;
    w.client.WinCredit = 700;
    w.client.MaxWin = 3600;
    w.jackpot.JackpotEnabled = true;
    w.jackpot.Connected = true;
    w.jackpot.LuckyNumberVisible = false;
    w.jackpot.LastPotValueCents = 123456;
    const struct {
        int lock;
        const char* name;
    } locks[] = {{1, "27_locked_door"}, {3, "27_locked_handpay"}, {4, "27_locked_out_of_order"}};
    for (const auto& l : locks) {
        w.client.Lock = l.lock;
        w.app.GenerateAction("OnClientLock");
        turn(10);
        failures += put(w, l.name);
        failures += AmountsRead(w, l.name);
        w.board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);  // the racetrack
        turn(10);
        const std::string track = std::string(l.name) + "_racetrack";
        failures += put(w, track);
        failures += AmountsRead(w, track);
        w.board.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
        turn(10);
    }
    // The operator menu over the out-of-order station: the lock picture waits, the amounts read.
    if (w.gui.pAdminMenu) {
        w.gui.pAdminMenu->Show();
        turn(10);
        failures += put(w, "27_locked_operator_menu");
        failures += AmountsRead(w, "27_locked_operator_menu");
        w.gui.pAdminMenu->Hide();
        turn(10);
        if (!Shown(bar->pLockPicture)) {
            fprintf(stderr, "screens: the lock picture did not come back after the operator menu\n");
            ++failures;
        }
    }
    w.client.Lock = 0;
    w.app.GenerateAction("OnClientUnlock");
    turn(1100);
    w.jackpot.JackpotEnabled = false;
    w.jackpot.Connected = false;
    return failures;
}

// The banner at start on a busy machine: the first frame comes seven seconds
// after the call, and the banner shows for its ten seconds from that frame.
inline int LateStartScreens(World& w, velmo::FakeClock& clock,
                            const std::function<int(World&, const std::string&)>& put) {
    int failures = 0;
    auto turn = [&w, &clock](uint32_t ms) {
        clock.Advance(ms);
        w.app.Poll();
        w.Frame();
    };
    w.gui.ShowStartBanner("ROULETTE", "ver.: C-7.18a build on 2026-12-13", "Player terminal", 10000);
    clock.Advance(7000);  // no frame meanwhile
    failures += put(w, "28_start_banner_late_first_frame");
    turn(9800);
    if (!w.gui.pMsgBox->isVisible()) {
        fprintf(stderr, "screens: the start banner went before its ten seconds on the screen\n");
        ++failures;
    }
    failures += put(w, "28_start_banner_late_still_shown");
    turn(300);
    if (w.gui.pMsgBox->isVisible()) {
        fprintf(stderr, "screens: the start banner stayed past its ten seconds\n");
        ++failures;
    }
    return failures;
}

// The player screen in each lock, message and denomination-choice state: one
// modal panel at a time, what waits coming back once the panel above it goes.
inline int PlayerPanelScreens(World& w, velmo::FakeClock& clock,
                              const std::function<int(World&, const std::string&)>& put) {
    int failures = 0;
    TBottomPanel* bar = w.gui.pBottomPanel;
    auto turn = [&w, &clock](uint32_t ms) {
        clock.Advance(ms);
        w.app.Poll();
        w.Frame();
    };
    // A choice of denomination open, a message of the bill acceptor over it.
    if (bar->pDenomiSelect) {
        bar->pDenomiSelect->setVisible(true);
        bar->pDenomiSelect->requestMoveToTop();
    }
    bar->pMessageBox->ShowMessage("Bill acceptor message:", "", "JAM IN ACCEPTOR", 20000, 0, 0, 0);
    turn(10);
    failures += put(w, "24_message_over_choice");
    // Each lock over both: the lock picture with its banner, nothing else.
    static const char* const kLocks[5] = {"", "24_lock_locked", "24_lock_transaction", "24_lock_handpay",
                                          "24_lock_out_of_order"};
    for (int lock = 1; lock <= 4; ++lock) {
        w.client.Lock = lock;
        w.app.GenerateAction("OnClientLock");
        turn(10);
        failures += put(w, kLocks[lock]);
    }
    // The cash-out page asked for before the lock came waits with the rest.
    w.client.Lock = 0;
    w.app.GenerateAction("OnClientUnlock");
    turn(1100);  // the banner's second runs out
    failures += put(w, "25_unlocked_message_back");
    bar->pMessageBox->HideMessage();
    turn(10);
    failures += put(w, "25_choice_back");
    // CASH OUT while the choice is open: the first touch opens the cash-out page.
    const int bet = w.client.BetCredit;
    w.client.BetCredit = 0;
    bar->action("btnPay", nullptr);
    turn(10);
    failures += put(w, "25_cash_out_over_choice");
    if (bar->pPayoutPage)
        bar->pPayoutPage->Hide();
    w.client.BetCredit = bet;
    // The start-up banner, then the denomination message: one after the other.
    w.gui.ShowMessage("ROULETTE", "ver.: C-7.18a build on 2026-12-13", "", 10000, 0, 0, 0);
    turn(10);
    failures += put(w, "26_start_banner");
    w.client.Coefficient = 5;
    w.app.GenerateAction("OnVirtualCreditCoefficientSet", reinterpret_cast<void*>(5));
    turn(10);
    failures += put(w, "26_denomination_message_first");
    turn(2100);
    failures += put(w, "26_start_banner_back");
    w.client.Coefficient = 1;
    w.gui.HideMessage();
    turn(10);
    return failures;
}

// The power page's boxes, each with the key it names (for the check that no
// box covers it): the second press of the station's restart, then the undo
// of a command that waits for the end of the game.
inline int PowerBoxScreens(World& w, TPowerMenuPanel& page, const std::string& tag,
                           const std::function<int(World&, const std::string&)>& put) {
    int failures = 0;
    TMessageBox* box = TMenuPanelBase::pMessageBox;
    if (!box)
        return 1;
    const menu::TMenuPorts ports = menu::Ports();
    menu::Ports().Shutdown = [] {};  // a second press would end the program
    menu::Ports().GamePhase = [] { return 22; };
    menu::Ports().SetAfterGameFinishState = [](int) { return 0; };
    const struct {
        const char* key;  // pressed once
        TStyleButton2* named;
        const char* name;
    } boxes[] = {{"btn3", page.pRestartButton, "13_operator_power_restart"},
                 {"btn1", page.pUndoButton, "13_operator_power_undo"}};  // [1]: the roulette's restart
    for (const auto& b : boxes) {
        page.action(b.key, nullptr);
        if (!box->isVisible()) {
            fprintf(stderr, "screens: no box after %s on the power page\n", b.key);
            ++failures;
        }
        w.Named = {b.named};
        failures += put(w, b.name + tag);
    }
    // The money collection: refused while the roulette is not working, then
    // started (the box leaves the key free that cancels it).
    if (page.pMoneyCollectButton && page.pMoneyCollectButton->isVisible()) {
        menu::Ports().GamePhase = [] { return 60; };
        page.action("btn7", nullptr);
        failures += put(w, "13_operator_power_collect_refused" + tag);
        menu::Ports().GamePhase = [] { return 22; };
        page.action("btn7", nullptr);
        w.Named = {page.pMoneyCollectButton};
        failures += put(w, "13_operator_power_collect" + tag);
        page.action("btn7", nullptr);  // Wait.X.: cancelled
    } else {
        fprintf(stderr, "screens: no money collection key on the power page\n");
        ++failures;
    }
    w.Named.clear();
    box->HideMessage();
    menu::Ports() = ports;
    return failures;
}

// An operator's key with every right, and the money module of a station
// whose printer is ready and whose bill acceptor is kept inhibited.
struct EveryRight : menu::TAttendantKeys {
    int KeyHasPermissionFor(short, int) override { return 1; }
    long GetCurrentKeyNumber() override { return 2; }
    long GetCurrentKeyCounterID() override { return 0; }
    std::string GetCurrentKeyDescription() override { return "Technician"; }
    long GetPayoutCredit() override { return 0; }
    long GetPayoutCreditC() override { return 0; }
    long GetPayoutCreditP() override { return 0; }
    int ClearPayoutCredit() override { return 0; }
    int IncPayoutCredit(long) override { return 0; }
    int PreparePayoutCredit() override { return 0; }
    int PayoutCommit() override { return 0; }
    int PayoutCancel() override { return 0; }
    double GetPayinMoneyValue() override { return 0; }
    int ClearPayinMoneyValue() override { return 0; }
    int IncPayinMoneyValue(double) override { return 0; }
    int PayinCommit() override { return 0; }
};
struct InhibitedAcceptor : menu::TAttendantMoney {
    int IsTicketPrinterConnected() override { return 1; }
    int IsTicketPrinterReady() override { return 1; }
    int IsTicketHeadUp() override { return 0; }
    int IsTicketChasisOpen() override { return 0; }
    int IsTicketPaperJam() override { return 0; }
    int IsTicketLow() override { return 0; }
    int IsTicketPaperLoaded() override { return 1; }
    bool IsBillAcceptorConnected() override { return true; }
    bool IsAcceptorEnabled() override { return false; }
    std::string BillStatusText() override { return "Inhibited"; }
    int PrintLastTicket() override { return 0; }
};

inline int PlayScreens(const std::function<int(World&, const std::string&)>& put) {
    velmo::FakeClock clock(100000);
    clock.Install();
    int failures = 0;
    {
        screensworld::World w(60);
        if (!w.gui.pMsgBox || !w.boardLoaded) {
            fprintf(stderr, "screens: the screens did not load\n");
            return 1;
        }
        // 0. the game-history viewer before any game
        w.history.Show();
        failures += put(w, "0_history_no_game");
        w.history.Hide();

        // A game at the station, so that the history has a picture to show.
        w.client.RegisteredGameID = 4711;
        w.client.PlayCredit = 250;
        for (const char* step : {"ClientAfterBet", "SACalculateWinsExit"}) {
            w.app.GenerateAction(step);
            w.app.Poll();
            clock.Advance(4000);  // the delayed save
            w.app.Poll();
        }
        w.history.WaitForWrites();

        // 1. the player screen of a locked station
        w.client.Lock = 1;
        w.app.GenerateAction("OnClientLock");
        w.app.Poll();
        failures += put(w, "1_player_screen_locked");
        w.client.Lock = 0;
        w.app.GenerateAction("OnClientUnlock");
        w.app.Poll();
        clock.Advance(1500);
        w.Frame();

        // 2. the help, on its second page
        w.app.GenerateAction("ShowHelp");
        w.app.Poll();
        w.help.NextHelp();
        failures += put(w, "2_help");
        w.help.Hide();

        // 3. the screen saver: nobody plays and the idle time has passed
        w.client.PlayerPresent = 0;
        w.client.PlayCredit = 0;
        clock.Advance(61000);
        failures += put(w, "3_screen_saver");
        SDL_Event touch;
        touch.type = SDL_MOUSEBUTTONUP;
        w.saver.Ioctl(1, reinterpret_cast<unsigned long>(&touch));
        w.saver.Poll();

        // 4. the game-history viewer on the newest picture
        w.client.PlayerPresent = 1;
        w.history.Show();
        failures += put(w, "4_history_viewer");
        w.history.Hide();
    }
    for (int language : {11, 12}) {
        const std::string tag = language == 11 ? "_en" : "_de";
        // The bar's cash-out page as the terminal makes it.
        TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w,
                                                     int h) -> TPanelBase* {
            return new TPayoutPanel(parent, x, y, w, h);
        };
        screensworld::World w(0, language);
        TBottomPanel* bar = w.gui.pBottomPanel;
        if (!bar) {
            fprintf(stderr, "screens: no bottom bar\n");
            return 1;
        }
        TBottomPanel::Sources().GamePhase = [] { return 22; };
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().TimeLeftPercent = [] { return 60; };
        w.client.MoneyPerCredit = 0.01;
        w.client.PlayCredit = 12345;
        w.client.BetCredit = 41;
        w.client.RegisteredGameID = 4712;
        w.jackpot.JackpotEnabled = true;
        w.jackpot.Connected = true;
        w.jackpot.LuckyNumberVisible = true;
        w.jackpot.LastPotValueCents = 123456;
        // Twenty-two games so far: the last numbers and the statistics (the
        // database counts them for the hot and cold rows: 7 and 32 came
        // twice, the rest once, 17 numbers never).
        const int games[] = {7, 32, 15, 0, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 7, 32};
        w.db.HotColdList = {15, 0, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 7, 32};
        for (int n : games)
            bar->OnCalculateWins("SACalculateWinsCreate", reinterpret_cast<void*>((intptr_t)n), nullptr);
        clock.Advance(5000);
        failures += put(w, "5_player_screen_bets_open" + tag);
        // The jackpot on, its lucky number hidden: the pot alone, no "OFF";
        // then the jackpot switched off: "OFF" alone.
        w.jackpot.LuckyNumberVisible = false;
        failures += put(w, "5_jackpot_lucky_hidden" + tag);
        if (!Shown(bar->pJackpotOffPanel) || Shown(bar->pJackpotSwitchedOffPanel) || Shown(bar->pJackpotPanel)) {
            fprintf(stderr, "screens: the jackpot counts, its lucky number hidden: not the pot's strip alone\n");
            ++failures;
        }
        w.jackpot.JackpotEnabled = false;
        failures += put(w, "5_jackpot_switched_off" + tag);
        if (!Shown(bar->pJackpotSwitchedOffPanel) || Shown(bar->pJackpotOffPanel) || Shown(bar->pJackpotPanel)) {
            fprintf(stderr, "screens: the jackpot switched off: not the \"OFF\" strip alone\n");
            ++failures;
        }
        w.jackpot.JackpotEnabled = true;
        w.jackpot.LuckyNumberVisible = true;

        // The statistics window.
        bar->pStatistics->show();
        failures += put(w, "6_statistics" + tag);
        bar->pStatistics->hide();

        // A message of the screen's box, then one of the bar's own.
        w.app.GenerateAction("ClientNotEnoughCreditNoneGiven");
        w.app.Poll();
        failures += put(w, "7_message_box" + tag);
        w.gui.HideMessage();
        w.client.Coefficient = 5;
        w.app.GenerateAction("OnVirtualCreditCoefficientSet", reinterpret_cast<void*>(5));
        w.app.Poll();
        failures += put(w, "8_bar_message" + tag);
        bar->pMessageBox->HideMessage();
        w.client.Coefficient = 1;

        // The denomination selector, open.
        if (bar->pDenomiSelect) {
            bar->pDenomiSelect->setVisible(true);
            bar->pDenomiSelect->requestMoveToTop();
            failures += put(w, "9_denomination_selector" + tag);
            bar->pDenomiSelect->setVisible(false);
        }
        // The operator menu (a technician's key; the printer ready, the bill
        // acceptor inhibited), then the cash-out page.
        EveryRight technician;
        InhibitedAcceptor inhibited;
        const menu::TMenuPorts menuPorts = menu::Ports();
        menu::Ports().Keys = &technician;
        menu::Ports().Money = &inhibited;
        if (w.gui.pAdminMenu) {
            w.gui.pAdminMenu->Show();
            failures += put(w, "13_operator_menu" + tag);
            // Its power and meters pages.
            struct {
                TPanelBase* page;
                const char* name;
            } pages[] = {{w.gui.pAdminMenu->pPowerMenuPanel, "13_operator_power"},
                         {w.gui.pAdminMenu->pCountersPanel, "13_operator_counters"}};
            for (const auto& p : pages) {
                if (!p.page)
                    continue;
                p.page->Show();
                failures += put(w, p.name + tag);
                if (p.page == w.gui.pAdminMenu->pPowerMenuPanel)
                    failures += PowerBoxScreens(w, *w.gui.pAdminMenu->pPowerMenuPanel, tag, put);
                p.page->Hide();
            }
            // The setup menu and one of its pages.
            if (TSetupPanel* setup = w.gui.pAdminMenu->pSetupPanel) {
                setup->Show();
                failures += put(w, "21_setup_menu" + tag);
                if (setup->pGameConfig) {
                    setup->pGameConfig->Show();
                    failures += put(w, "22_game_setup" + tag);
                    setup->pGameConfig->Hide();
                }
                // The wheel page's Reset SA: its prompt names the key as captioned, and leaves it free.
                if (TCylinderControl* wheel = setup->pCylinderControl) {
                    wheel->Show();
                    wheel->action("btn20", nullptr);
                    TMessageBox* box = TMenuPanelBase::pMessageBox;
                    const std::string asked = box ? box->GetCell(0, 2)->getCaption() : std::string();
                    const std::string key = wheel->Key("btn20")->getCaption();
                    if (!box || !box->isVisible() || asked.find(key) == std::string::npos) {
                        fprintf(stderr, "screens: the wheel page's prompt \"%s\" does not name its key \"%s\"\n",
                                asked.c_str(), key.c_str());
                        ++failures;
                    }
                    w.Named = {wheel->Key("btn20")};
                    failures += put(w, "22_wheel_reset_sa" + tag);
                    w.Named.clear();
                    if (box)
                        box->HideMessage();
                    wheel->Hide();
                }
                setup->Hide();
            }
            w.gui.pAdminMenu->Hide();
        }
        menu::Ports() = menuPorts;
        if (bar->pPayoutPage) {
            bar->pPayoutPage->Show();
            failures += put(w, "14_cash_out" + tag);
            if (auto* payout = dynamic_cast<TPayoutPanel*>(bar->pPayoutPage); payout && payout->pPayoutEnd) {
                payout->pPayoutEnd->Show();
                failures += put(w, "15_cash_out_end" + tag);
                payout->pPayoutEnd->Hide();
            }
            bar->pPayoutPage->Hide();
        }
        // A jackpot won: the picture comes after the box's first seconds.
        bar->OnJackpotWon("JackpotWon", reinterpret_cast<void*>((intptr_t)250000), nullptr);
        clock.Advance(3100);
        w.app.ProcessTasks();
        failures += put(w, "23_jackpot_won" + tag);
        clock.Advance(15000);
        w.app.ProcessTasks();
        failures += BoardScreens(w, tag, put);
        TBottomPanel::Sources() = TBottomBarSources();
    }
    {
        // Last, the player screen's lock, message and choice states.
        TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w,
                                                     int h) -> TPanelBase* {
            return new TPayoutPanel(parent, x, y, w, h);
        };
        TBottomPanel::Sources().GamePhase = [] { return 22; };
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().TimeLeftPercent = [] { return 60; };
        screensworld::World w(0, 11);
        w.client.MoneyPerCredit = 0.01;
        w.client.PlayCredit = 12345;
        w.client.BetCredit = 41;
        w.client.RegisteredGameID = 4713;
        clock.Advance(5000);  // the bar's first messages have gone
        w.app.Poll();
        if (w.gui.pBottomPanel) {
            failures += PlayerPanelScreens(w, clock, put);
            failures += LockedScreens(w, clock, put);
            failures += LateStartScreens(w, clock, put);
        }
        TBottomPanel::Sources() = TBottomBarSources();
    }
    return failures;
}

}  // namespace screensworld
