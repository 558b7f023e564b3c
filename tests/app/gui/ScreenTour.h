// A tour of the terminal's screens with the generated artwork: each screen is
// put on the display as the main loop shows it and handed to a taker (the
// screenshot program saves it, the comparison test sums its pixels).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "ScreensWorld.h"
#include "framework/Seams.h"
#include "gui/comp/MessageBox.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/menu/PowerMenuPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"
#include "gui/setup/SetupBase.h"
#include "gui/setup/SetupPanel.h"

namespace screentour {

// Answers 0 when the screen was taken, else 1.
using TTaker = std::function<int(const std::string& name, SDL_Surface* display)>;

inline int Put(screensworld::World& w, const std::string& name, const TTaker& take) {
    w.Frame();
    SDL_Surface* screen = SDL_GetVideoSurface();
    SDL_BlitSurface(w.TopSurface(), nullptr, screen, nullptr);
    SDL_Flip(screen);
    return take(name, screen);
}

// The chips, lights and the fade of lost chips on both views of the board.
inline int BoardScreens(screensworld::World& w, const std::string& tag, const TTaker& take) {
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
    failures += Put(w, "16_board_chips" + tag, take);
    b.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);  // the racetrack
    failures += Put(w, "17_racetrack_chips" + tag, take);
    b.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);  // the table
    // A result: one chip won, the others lost and half faded.
    b.drawWon(2, 1, 36);
    for (const auto& c : chips)
        if (c.x != 2)
            b.drawLost(c.x, c.y, c.value);
    for (int i : {17, 41})
        if (TBoardButton* button = b.GetTableButton(i))
            button->setWon();
    failures += Put(w, "18_board_result" + tag, take);
    if (SDL_Surface* fade = b.GetFadeLayer()) {
        SDL_SetAlpha(fade, SDL_SRCALPHA, 255 - 12 * 9);
        failures += Put(w, "19_board_fading" + tag, take);
        b.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);  // the racetrack
        failures += Put(w, "20_racetrack_fading" + tag, take);
        b.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
    }
    b.clearButtons();
    b.clearChips();
    b.setCurrent(-1, -1);
    return failures;
}

inline int Run(const TTaker& take) {
    velmo::FakeClock clock(100000);
    clock.Install();
    // The date on the pages follows the fake clock: every tour shows the same.
    velmo::SetNowSource([&clock] { return (time_t)2100000000 + (time_t)(clock.Now() / 1000); });
    struct TNowBack {
        ~TNowBack() { velmo::ResetNowSource(); }
    } nowBack;
    int failures = 0;
    {
        screensworld::World w(60);
        if (!w.gui.pMsgBox || !w.history.pMySurface) {
            fprintf(stderr, "screen tour: the screens did not load\n");
            return 1;
        }
        // 0. the game-history viewer before any game
        w.history.Show();
        failures += Put(w, "0_history_no_game", take);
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
        failures += Put(w, "1_player_screen_locked", take);
        w.client.Lock = 0;
        w.app.GenerateAction("OnClientUnlock");
        w.app.Poll();
        clock.Advance(1500);
        w.Frame();

        // 2. the help, on its second page
        w.app.GenerateAction("ShowHelp");
        w.app.Poll();
        w.help.NextHelp();
        failures += Put(w, "2_help", take);
        w.help.Hide();

        // 3. the screen saver: nobody plays and the idle time has passed
        w.client.PlayerPresent = 0;
        w.client.PlayCredit = 0;
        clock.Advance(61000);
        failures += Put(w, "3_screen_saver", take);
        SDL_Event touch;
        touch.type = SDL_MOUSEBUTTONUP;
        w.saver.Ioctl(1, reinterpret_cast<unsigned long>(&touch));
        w.saver.Poll();

        // 4. the game-history viewer on the newest picture
        w.client.PlayerPresent = 1;
        w.history.Show();
        failures += Put(w, "4_history_viewer", take);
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
            fprintf(stderr, "screen tour: no bottom bar\n");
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
        // Twenty games so far: the last numbers and the statistics.
        for (int n : {7, 32, 15, 0, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10})
            bar->OnCalculateWins("SACalculateWinsCreate", reinterpret_cast<void*>((intptr_t)n), nullptr);
        clock.Advance(5000);
        failures += Put(w, "5_player_screen_bets_open" + tag, take);

        // The statistics window.
        bar->pStatistics->show();
        failures += Put(w, "6_statistics" + tag, take);
        bar->pStatistics->hide();

        // A message of the screen's box, then one of the bar's own.
        w.app.GenerateAction("ClientNotEnoughCreditNoneGiven");
        w.app.Poll();
        failures += Put(w, "7_message_box" + tag, take);
        w.gui.HideMessage();
        w.client.Coefficient = 5;
        w.app.GenerateAction("OnVirtualCreditCoefficientSet", reinterpret_cast<void*>(5));
        w.app.Poll();
        failures += Put(w, "8_bar_message" + tag, take);
        bar->pMessageBox->HideMessage();
        w.client.Coefficient = 1;

        // The denomination selector, open.
        if (bar->pDenomiSelect) {
            bar->pDenomiSelect->setVisible(true);
            bar->pDenomiSelect->requestMoveToTop();
            failures += Put(w, "9_denomination_selector" + tag, take);
            bar->pDenomiSelect->setVisible(false);
        }
        // The operator menu, then the cash-out page.
        if (w.gui.pAdminMenu) {
            w.gui.pAdminMenu->Show();
            failures += Put(w, "13_operator_menu" + tag, take);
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
                failures += Put(w, p.name + tag, take);
                p.page->Hide();
            }
            // The setup menu and one of its pages.
            if (TSetupPanel* setup = w.gui.pAdminMenu->pSetupPanel) {
                setup->Show();
                failures += Put(w, "21_setup_menu" + tag, take);
                if (setup->pGameConfig) {
                    setup->pGameConfig->Show();
                    failures += Put(w, "22_game_setup" + tag, take);
                    setup->pGameConfig->Hide();
                }
                setup->Hide();
            }
            w.gui.pAdminMenu->Hide();
        }
        if (bar->pPayoutPage) {
            bar->pPayoutPage->Show();
            failures += Put(w, "14_cash_out" + tag, take);
            if (auto* payout = dynamic_cast<TPayoutPanel*>(bar->pPayoutPage); payout && payout->pPayoutEnd) {
                payout->pPayoutEnd->Show();
                failures += Put(w, "15_cash_out_end" + tag, take);
                payout->pPayoutEnd->Hide();
            }
            bar->pPayoutPage->Hide();
        }
        // A jackpot won: the picture comes after the box's first seconds.
        bar->OnJackpotWon("JackpotWon", reinterpret_cast<void*>((intptr_t)250000), nullptr);
        clock.Advance(3100);
        w.app.ProcessTasks();
        failures += Put(w, "23_jackpot_won" + tag, take);
        clock.Advance(15000);
        w.app.ProcessTasks();
        failures += BoardScreens(w, tag, take);
        TBottomPanel::Sources() = TBottomBarSources();
    }
    return failures;
}

}  // namespace screentour
