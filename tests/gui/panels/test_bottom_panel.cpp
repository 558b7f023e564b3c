// The bottom bar: construction, per-frame display rules, keys, jackpot
// display, player messages and the winning-number history.
#include "PanelFixture.h"

#include <algorithm>
#include <set>

#include "framework/MyUtils.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/NumberBar.h"
#include "board/BoardLayout.h"
#include "gui/comp/NumberBlock.h"
#include "gui/comp/TimeBar.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"

using namespace paneltest;

namespace {

// 105 cents at 2 places gives "EUR 1.05", keeping the leading zero of the cents. At 0 and at 3
// places the pot shows whole units, "EUR 123", and 1000000 cents shows "10000.00" without the
// currency.
TEST(BottomBarTexts, PotJackpotWinLuckyAndWholeCredits) {
    using namespace bottombar;
    struct {
        int cents, places;
        const char* text;
    } pots[] = {
        {1000000, 2, "10000.00"}, {999999, 2, "EUR 9999.99"}, {150, 2, "EUR 1.50"},
        {105, 2, "EUR 1.05"},     {12345, 0, "EUR 123"},      {12345, 3, "EUR 123"},
    };
    for (const auto& p : pots)
        EXPECT_EQ(p.text, PotText(p.cents, p.places, "EUR")) << p.cents;
    EXPECT_EQ("EUR 0.05", JackpotWinText(5, "EUR"));
    EXPECT_EQ("EUR 1.00", JackpotWinText(100, "EUR"));
    EXPECT_EQ("EUR 1.50", JackpotWinText(150, "EUR"));
    // One money format on the screen: the pot reads as the bar's amounts do.
    EXPECT_EQ("EUR " + MyUtils::CurrencyToString(123.45), PotText(12345, 2, "EUR"));
    EXPECT_EQ("EUR " + MyUtils::CurrencyToString(0.07), JackpotWinText(7, "EUR"));
    // 37 is shown as "00"; -1 gives "?" when the fourth argument is true and "" otherwise; a first
    // argument of 0 gives only the currency.
    EXPECT_EQ("00", LuckyText(1, true, 37, false, "EUR"));
    EXPECT_EQ("17", LuckyText(1, true, 17, false, "EUR"));
    EXPECT_EQ("?", LuckyText(1, true, -1, true, "EUR"));
    EXPECT_EQ("", LuckyText(1, true, -1, false, "EUR"));
    EXPECT_EQ("EUR", LuckyText(0, true, 5, false, "EUR"));
    // Division truncates toward zero: 7 / 2 gives 3, and 4 / 5 gives 0.
    EXPECT_EQ(3, WholeVirtualCredits(7, 2));  // not -1
    EXPECT_EQ(20, WholeVirtualCredits(20, 1));
    EXPECT_EQ(0, WholeVirtualCredits(4, 5));
}

// Build points the Sources lambdas at this fixture's fields, so tests steer the bar by assigning
// linkOK, phase, otherStart, printer, ticketLow and ticketWaiting, and starts counts GameStart
// calls.
class BottomBarTest : public PanelFixture {
protected:
    void Build() {
        bar.reset(new TBottomPanel(&screen, 0, 0, 1280, 1024));
        bar->setVisible(true);
        TBottomPanel::Sources().ServerOK = [this] { return linkOK; };
        TBottomPanel::Sources().GamePhase = [this] { return phase; };
        TBottomPanel::Sources().TimeLeftPercent = [] { return 50; };
        TBottomPanel::Sources().StartPressedByOther = [this] { return otherStart; };
        TBottomPanel::Sources().GameStart = [this] {
            ++starts;
            return 0;
        };
        TBottomPanel::Sources().BillStatus = [] { return std::string("Ready"); };
        TBottomPanel::Sources().TicketStatus = [this] { return printer; };
        TBottomPanel::Sources().TicketLow = [this] { return ticketLow; };
        TBottomPanel::Sources().TicketReadyToBeTaken = [this] { return ticketWaiting; };
    }
    // The bar goes first, then Sources are reset, because its lambdas capture this and would
    // dangle in the next test; the base cleanup runs last.
    void TearDown() override {
        bar.reset();
        TBottomPanel::Sources() = TBottomBarSources();
        PanelFixture::TearDown();
    }
    // Slot 0 is the balance, 1 the win and 2 the bet, as the tests below read them.
    std::string Value(int slot) { return bar->pValues[slot]->getCaption(); }
    bool BoxShown() { return bar->pMessageBox->isVisible(); }

    std::unique_ptr<TBottomPanel> bar;
    bool linkOK = true;
    int phase = 0;
    int otherStart = 0;
    int starts = 0;
    std::string printer = "Ready";
    bool ticketLow = false, ticketWaiting = false;
};

// After construction, chip index 1 (value 5) is staked and the fifth chip key does not exist.
// Seven database parameters are registered in exactly this order, and the pot's decimal places are
// written as "2".
TEST_F(BottomBarTest, ConstructionReadsParametersAndSelectsTheSecondChip) {
    TBottomPanel::Sources().VersionText = [] { return std::string("ver.: C-7.18a"); };
    Build();
    // the version text of the program at the right of the status line, on the screen
    auto* version = dynamic_cast<gcn::Label*>(screen.getWidgetAt(1125, 1008));
    ASSERT_NE(nullptr, version);
    EXPECT_EQ("ver.: C-7.18a", version->getCaption());
    EXPECT_EQ(bar.get(), pPanelBottomGlobal);
    EXPECT_EQ(5, client.ChipValue);
    EXPECT_EQ(1, bar->ChipIndex);
    EXPECT_TRUE(bar->pChipKeys[1]->isMarked());
    EXPECT_EQ(nullptr, bar->pChipKeys[4]);
    EXPECT_TRUE(bar->pNeighbWideKeys[1]->isMarked());
    EXPECT_EQ(2, bar->NeighbourWidth);
    EXPECT_FALSE(bar->pStartKey->Enabled);
    EXPECT_EQ(4, bar->LateralBetMaxWidth);
    EXPECT_EQ(
        (std::vector<std::string>{"ALLOW_DENOMINATION_SELECT_WHILE_PLAYING", "VIRTUAL_CREDIT_COEFF_1",
                                  "VIRTUAL_CREDIT_COEFF_2", "VIRTUAL_CREDIT_COEFF_3", "SHOW_MAIN_BALANCE_IN_CREDIT",
                                  "ALLOW_MAIN_BALANCE_TOGGLE", "LATERAL_BET_MAX_WIDTH"}),
        db.Added);
    EXPECT_EQ("2", app.GetParam("192.168.0.0", "JACKPOT_POT_VALUE_DECIMAL_PLACES", false)->AsString());
    EXPECT_EQ("EUR", bar->pCaptions[0]->getCaption());  // money display: the currency unchanged
    EXPECT_EQ("BOARD: 7", bar->pBoardLabel->getCaption());
    EXPECT_FALSE(bar->pLockPicture->isVisible());
    EXPECT_FALSE(bar->pStatistics->isVisible());
}

// With no parent, the bar builds nothing, leaves pMessageBox null and does not register itself as
// the global.
TEST(BottomBarNoParent, StaysEmpty) {
    TPanelBase::ResetModuleStatics();
    pPanelBottomGlobal = nullptr;
    TBottomPanel bar(nullptr, 0, 0, 1280, 1024);
    EXPECT_EQ(nullptr, pPanelBottomGlobal);
    EXPECT_EQ(nullptr, bar.pMessageBox);
}

// The bet shown stays 20 after BetCredit drops to 0, and a win of 40 holds through a 0. After bets
// open, both are still held at 2910 ms and cleared by 3110 ms, so they clear at about 3000 ms.
TEST_F(BottomBarTest, BetAndWinStayUntilThreeSecondsAfterTheNextBetsOpen) {
    db.Params["SHOW_MAIN_BALANCE_IN_CREDIT"] = 1;
    Build();
    client.BetCredit = 20;
    client.PlayCredit = 80;
    bar->logic();
    EXPECT_EQ("20", Value(2));
    client.BetCredit = 0;  // moved to the wheel at bets close
    client.WinCredit = 40;
    bar->logic();
    EXPECT_EQ("20", Value(2));
    EXPECT_EQ("40", Value(1));
    client.WinCredit = 0;  // a win of 0 does not clear
    bar->logic();
    EXPECT_EQ("40", Value(1));
    app.GenerateAction("SAOpenBetsEnter", nullptr);
    Turn(1, 10);
    EXPECT_TRUE(bar->pStartKey->Enabled);
    Turn(1, 2900);
    bar->logic();
    EXPECT_EQ("20", Value(2));
    Turn(2, 100);
    bar->logic();
    EXPECT_EQ("0", Value(2));
    EXPECT_EQ("0", Value(1));
}

// With Coefficient 2, 7 credits show as 3 whole virtual credits; the toggle switches the value and
// caption from CREDIT to money.
TEST_F(BottomBarTest, AmountsInCreditsOrMoney) {
    db.Params["SHOW_MAIN_BALANCE_IN_CREDIT"] = 1;
    Build();
    client.Coefficient = 2;
    client.PlayCredit = 7;  // not a multiple of the coefficient
    bar->logic();
    EXPECT_EQ("3", Value(0));
    EXPECT_EQ("CREDIT", bar->pCaptions[0]->getCaption());
    bar->action("btnCreditDisplayToggle", nullptr);
    bar->logic();
    EXPECT_EQ("0.35", Value(0));
    EXPECT_EQ("EUR", bar->pCaptions[0]->getCaption());
    EXPECT_EQ("EUR 0.10", bar->pDenomiLabel->getCaption());
}

// Pay is enabled only with credit, no lock and nothing bet; each of the four rows breaks one of
// these.
TEST_F(BottomBarTest, KeyEnablingRules) {
    db.Params["VIRTUAL_CREDIT_COEFF_2"] = 10;
    db.Params["VIRTUAL_CREDIT_COEFF_3"] = 100;
    Build();
    struct {
        int credit, lock, bet;
        bool pay;
    } pay[] = {{10, 0, 0, true}, {0, 0, 0, false}, {10, 1, 0, false}, {10, 0, 5, false}};
    for (const auto& c : pay) {
        client.PlayCredit = c.credit;
        client.Lock = c.lock;
        client.BetCredit = c.bet;
        bar->logic();
        EXPECT_EQ(c.pay, bar->pPayKey->Enabled) << c.credit << c.lock << c.bet;
    }
    client.Lock = 0;
    client.BetCredit = 0;
    client.Coefficient = 1;  // the first denomination: only plus
    bar->logic();
    EXPECT_TRUE(bar->pDenomiPlus->Enabled);
    EXPECT_FALSE(bar->pDenomiMinus->Enabled);
    client.BetCredit = 5;  // credit on the table: neither
    bar->logic();
    EXPECT_FALSE(bar->pDenomiPlus->Enabled);
    EXPECT_FALSE(bar->pDenomiMinus->Enabled);
    EXPECT_TRUE(bar->pRepeatTrackKey->isVisible());
    EXPECT_FALSE(bar->pRepeatKey->isVisible());

    // With bets not allowed, a last bet and Compat 3, the track, clear and repeat-track keys go
    // off; with Compat 1 the track key stays off, but the track-track key comes on.
    client.BetsAllowed = false;
    client.LastBet = 10;
    client.Compat = 3;
    bar->logic();
    EXPECT_FALSE(bar->pTrackKey->Enabled);
    EXPECT_FALSE(bar->pClearKey->isEnabled());
    EXPECT_FALSE(bar->pRepeatTrackKey->Enabled);
    client.LastBet = 0;
    client.Compat = 1;
    bar->logic();
    EXPECT_FALSE(bar->pTrackKey->Enabled);  // the racetrack cannot show the bets
    EXPECT_TRUE(bar->pTrackTrackKey->Enabled);

    // The neighbour key depends on the current cell: cell (12,3) has Type 1 and enables it, and
    // moving to x 13 disables it again.
    bets.Cells[12][3]->Type = 1;
    client.CurrentX = 12;
    client.CurrentY = 3;
    bar->logic();
    EXPECT_TRUE(bar->pNeighbKey->Enabled);
    client.CurrentX = 13;
    bar->logic();
    EXPECT_FALSE(bar->pNeighbKey->Enabled);
}

TEST_F(BottomBarTest, StatusLineAndMessageLine) {
    Build();
    phase = 0;
    bar->logic();
    EXPECT_EQ("", bar->pMessageLine->getCaption());
    EXPECT_EQ("LINK OK.", bar->pNetworkLabel->getCaption());
    EXPECT_EQ("BILL: READY", bar->pBillLabel->getCaption());
    EXPECT_EQ("TICKET: READY", bar->pTicketLabel->getCaption());
    ticketLow = true;
    bar->logic();
    EXPECT_EQ("TICKET: TICKET LOW", bar->pTicketLabel->getCaption());
    ticketLow = false;
    ticketWaiting = true;
    printer = "Busy";
    bar->logic();
    EXPECT_EQ("TICKET: TAKE TICKET", bar->pTicketLabel->getCaption());
    // The game label stays empty until a game id other than 0 has been seen.
    EXPECT_EQ("", bar->pGameLabel->getCaption());  // no game yet: no "GAME: 0"
    client.RegisteredGameID = 4711;
    linkOK = false;
    bar->logic();
    EXPECT_EQ("NETWORK ERROR!", bar->pNetworkLabel->getCaption());
    EXPECT_EQ("GAME: 4711", bar->pGameLabel->getCaption());
    EXPECT_TRUE(BoxShown());
    client.RegisteredGameID = 0;  // between games: the last real game stays
    bar->logic();
    EXPECT_EQ("GAME: 4711", bar->pGameLabel->getCaption());
}

// The status line at the foot: each text within its own stretch at the font
// it is drawn in, no two stretches overlapping; the ticket status only where
// a printer is configured.
TEST_F(BottomBarTest, StatusLineTextsStayApartAndTheTicketNeedsAPrinter) {
    Build();
    const struct {
        const char* bill;
        const char* ticket;
    } cases[] = {
        {"JAM IN ACCEPTOR", "Not ready"},
        {"Can not load driver", "Can not load ITHACA driver"},
        {"STACKER OPEN", "TICKET RETURNED"},
        {"TICKET RETURNED", "Printing..."},
    };
    // The four cases pair long bill and ticket texts to push the status-line widths.
    bool configured = true;
    TBottomPanel::Sources().PrinterConfigured = [&configured] { return configured; };
    for (const auto& c : cases) {
        const std::string bill = c.bill, ticket = c.ticket;
        TBottomPanel::Sources().BillStatus = [bill] { return bill; };
        printer = ticket;
        bar->logic();
        SCOPED_TRACE(bill + " / " + ticket);
        std::vector<TStyleLabel*> line = {bar->pNetworkLabel, bar->pBillLabel, bar->pTicketLabel, bar->pGameLabel,
                                          bar->pBoardLabel};
        // Each caption is measured with that label's own font and must fit its width.
        for (TStyleLabel* l : line) {
            ASSERT_NE(nullptr, l->getFont());
            EXPECT_LE(l->getFont()->getWidth(l->getCaption()), l->getWidth()) << l->getCaption();
        }
        // Every pair of the five labels is checked, so no two stretches may overlap.
        for (size_t i = 0; i < line.size(); ++i)
            for (size_t j = i + 1; j < line.size(); ++j)
                EXPECT_FALSE(line[i]->getDimension().isIntersecting(line[j]->getDimension()))
                    << line[i]->getCaption() << " and " << line[j]->getCaption();
        EXPECT_TRUE(bar->pTicketLabel->isVisible());
    }
    // Without a configured printer only the ticket label is hidden; the bill label stays.
    configured = false;
    bar->logic();
    EXPECT_FALSE(bar->pTicketLabel->isVisible());
    EXPECT_TRUE(bar->pBillLabel->isVisible());
}

// The betting-time bar fills only while bets are open (phases 21 to 24): the
// share of the bar drawn full, in percent, for the phase and the time left.
TEST_F(BottomBarTest, TimeBarFillsOnlyWhileBetsAreOpen) {
    // Inside phases 21 to 24 the full share is 100 minus the percent left, clamped: phase 22 with
    // 60 left fills 40 %, -1 fills 100 % and 140 fills 0 %. Outside those phases nothing fills.
    Build();
    int left = 0;
    TBottomPanel::Sources().TimeLeftPercent = [&left] { return left; };
    const struct {
        int phase, left, full;
    } cases[] = {{20, 0, 0},  {21, 100, 0}, {22, 60, 40}, {24, 5, 95},  {30, 0, 0},
                 {31, 0, 0},  {71, 0, 0},   {0, 0, 0},    {22, -1, 100}, {23, 140, 0}};
    for (const auto& c : cases) {
        phase = c.phase;
        left = c.left;
        bar->logic();
        // The full part is measured as the width right of SplitAt, with one pixel of tolerance.
        const int w = bar->pTimeBar->getWidth();
        EXPECT_NEAR(c.full * w / 100.0, w - bar->pTimeBar->SplitAt(), 1.0)
            << "phase " << c.phase << ", " << c.left << " % left";
    }
}

// Under a lock no key of the bar acts, and none looks as if it would; when
// the lock goes, the keys are as before.
TEST_F(BottomBarTest, KeysLookDisabledUnderALock) {
    // Credit is set before Build, and OnBetsOpen enables START, so every key is known to be on
    // before the lock.
    client.PlayCredit = 100;
    Build();
    bar->OnBetsOpen();
    bar->logic();
    ASSERT_TRUE(bar->pStartKey->Enabled);
    ASSERT_TRUE(bar->pPayKey->Enabled);
    ASSERT_TRUE(bar->pChipKeys[0]->isEnabled());
    ASSERT_TRUE(bar->pStatisticsKey->Enabled);
    client.Lock = 1;
    bar->OnClientLock();
    bar->logic();
    // All eight keys and the four chip keys must be off, by Enabled or by isEnabled.
    for (TStyleButton2* k : {bar->pStartKey, bar->pPayKey, bar->pStatisticsKey, bar->pZeroGameKey, bar->pRepeatKey,
                             bar->pTrackKey, bar->pDenomiPlus, bar->pDenomiMinus})
        EXPECT_FALSE(k->Enabled) << k->getActionEventId();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(bar->pChipKeys[i]->isEnabled()) << i;
    client.Lock = 0;
    bar->OnClientUnlock();
    bar->logic();
    EXPECT_TRUE(bar->pStartKey->Enabled);
    EXPECT_TRUE(bar->pPayKey->Enabled);
    EXPECT_TRUE(bar->pStatisticsKey->Enabled);
    EXPECT_TRUE(bar->pChipKeys[0]->isEnabled());
    bar->OnBetsClosed();
    bar->logic();
    EXPECT_FALSE(bar->pStartKey->Enabled);  // closed bets keep START off after a lock too
}

// The jackpot strip and the phase line lie on no field of either table and
// apart from the chip keys; the phase line keeps clear of the gold divider
// under the board (y 784 to 787).
TEST_F(BottomBarTest, JackpotAndPhaseLineLeaveTheFieldsFree) {
    // The normal jackpot strip and the off strip share one origin, so whichever is shown occupies
    // the same place.
    Build();
    const gcn::Rectangle jackpot = bar->pJackpotPanel->getDimension();
    const gcn::Rectangle phaseLine = bar->pMessageLine->getDimension();
    EXPECT_EQ(jackpot.x, bar->pJackpotOffPanel->getX());
    EXPECT_EQ(jackpot.y, bar->pJackpotOffPanel->getY());
    EXPECT_FALSE(jackpot.isIntersecting(phaseLine));
    EXPECT_LE(phaseLine.y + phaseLine.height, 784);
    for (bool doubleZero : {false, true})
        for (const auto& b : boardlayout::TableButtons(doubleZero)) {
            // The field box is the button rectangle grown to take in each of its polygon points,
            // then moved down 176 in y.
            int x0 = b.X, y0 = b.Y, x1 = b.X + b.W, y1 = b.Y + b.H;
            for (const auto& p : b.Points) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            const gcn::Rectangle field(x0, y0 + 176, x1 - x0, y1 - y0);
            EXPECT_FALSE(jackpot.isIntersecting(field)) << "field " << b.Index << (doubleZero ? " (00)" : "");
            EXPECT_FALSE(phaseLine.isIntersecting(field)) << "field " << b.Index << (doubleZero ? " (00)" : "");
        }
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(jackpot.isIntersecting(bar->pChipKeys[i]->getDimension())) << "chip key " << i;
}

// Both toggle values leave the message line at y 744. Switching with 1 sends one SetWideBet 0
// call, and btnTrack hides the line and queues one ToggleTrackMode.
TEST_F(BottomBarTest, ViewToggleKeepsTheMessageLineAboveTheDivider) {
    Build();
    bar->OnTableTrackToggle("", reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(744, bar->pMessageLine->getY());
    EXPECT_TRUE(bar->pTrackTrackKey->isVisible());
    EXPECT_FALSE(bar->pTrackKey->isVisible());
    client.Calls.clear();
    bar->OnTableTrackToggle("", reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(744, bar->pMessageLine->getY());
    EXPECT_EQ(std::vector<std::string>{"SetWideBet 0"}, client.Calls);
    bar->action("btnTrack", nullptr);
    EXPECT_FALSE(bar->pMessageLine->isVisible());
    app.Poll();
    EXPECT_EQ(1, Count("ToggleTrackMode"));
}

// With Lock 1, none of the five keys reaches the client, btnLock included.
TEST_F(BottomBarTest, LockedStationIgnoresEveryKey) {
    Build();
    client.PlayCredit = 50;
    client.Lock = 1;
    client.Calls.clear();
    for (const char* k : {"btnRepeat", "btnClear", "btnChip1", "btnZerroGame", "btnLock"})
        bar->action(k, nullptr);
    EXPECT_TRUE(client.Calls.empty());
}

// At zero credit the help key both shows the warning box and still queues ShowHelp.
TEST_F(BottomBarTest, NoCreditWarningThenTheKeyActs) {
    Build();
    client.PlayCredit = 0;
    client.BetCredit = 0;
    bar->pMessageBox->HideMessage();
    bar->action("btnHelp", nullptr);
    EXPECT_TRUE(BoxShown());
    app.Poll();
    EXPECT_EQ(1, Count("ShowHelp"));
}

// btnChip4 stakes 25. btnChip cycles, skipping the two empty slots, back to index 0 with value 1,
// and btnChip6 is the eraser at 0.
TEST_F(BottomBarTest, ChipKeys) {
    Build();
    bar->action("btnChip4", nullptr);
    EXPECT_EQ(25, client.ChipValue);
    bar->action("btnChip", nullptr);  // skips the two empty slots
    EXPECT_EQ(0, bar->ChipIndex);
    EXPECT_EQ(1, client.ChipValue);
    bar->action("btnChip6", nullptr);
    EXPECT_EQ(0, client.ChipValue);  // the eraser
}

// The screensaver restores index 1 and value 5, and the mark moves with it from key 4 to key 2.
TEST_F(BottomBarTest, ScreenSaverReturnsToTheSecondChipWithItsMark) {
    Build();
    bar->action("btnChip4", nullptr);
    ASSERT_TRUE(bar->pChipKeys[3]->isMarked());
    bar->OnScreensaverShow();
    EXPECT_EQ(1, bar->ChipIndex);
    EXPECT_EQ(5, client.ChipValue);
    // The marked key is the chip that is staked.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i == 1, bar->pChipKeys[i]->isMarked()) << "key " << i + 1;
}

// With no credit, nothing is pending. With credit, the first press prompts, and 4100 ms later the
// prompt has lapsed. A new prompt followed by a press 1000 ms later locks and clears the pending
// state.
TEST_F(BottomBarTest, LockNeedsTwoPressesWithinFourSeconds) {
    Build();
    client.PlayCredit = 0;
    client.BetCredit = 0;
    bar->action("btnLock", nullptr);
    EXPECT_FALSE(bar->LockPending);  // nothing to protect
    client.PlayCredit = 100;
    bar->action("btnLock", nullptr);
    EXPECT_TRUE(bar->LockPending);
    EXPECT_EQ(0, client.Lock);
    Turn(41, 100);  // more than 4000 ms
    EXPECT_FALSE(bar->LockPending);
    bar->action("btnLock", nullptr);  // the prompt again
    EXPECT_EQ(0, client.Lock);
    Turn(1, 1000);
    bar->action("btnLock", nullptr);
    EXPECT_EQ(1, client.Lock);
    EXPECT_FALSE(bar->LockPending);
}

TEST_F(BottomBarTest, StartKeyBlinksOnlyForAnotherStationsStartAndAPlayer) {
    Build();
    // Four samples 501 ms apart: the key alternates dimmed and normal only while another station
    // started and the player has credit.
    auto dimmedOverTime = [this] {
        std::vector<bool> v;
        for (int i = 0; i < 4; ++i) {
            Turn(1, 501);
            v.push_back(bar->pStartKey->Dimmed);
        }
        return v;
    };
    client.PlayCredit = 10;
    otherStart = 1;
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), dimmedOverTime());
    otherStart = 0;
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), dimmedOverTime());
    otherStart = 1;
    client.PlayCredit = 0;
    client.BetCredit = 0;
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), dimmedOverTime());

    // START is forced on, and the two presses give one GameStart because the first press disables
    // the key.
    bar->pStartKey->setEnabled(true);
    bar->action("btnStart", nullptr);
    bar->action("btnStart", nullptr);  // disabled after the first press
    EXPECT_EQ(1, starts);
}

// A marked clear key acts as the eraser and stakes 0. The keyboard's clear key first restores the
// staked chip, 5, then clears the bets.
TEST_F(BottomBarTest, ClearKeyTouchedOrFromTheKeyboard) {
    Build();
    client.PlayCredit = 10;
    bar->pClearKey->setMarked(true);  // touched
    bar->action("btnClear", nullptr);
    EXPECT_EQ(0, client.ChipValue);
    client.Calls.clear();
    bar->pClearKey->setMarked(false);  // the keyboard's clear key
    bar->action("btnClear", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Chip 5", "ClrBets"}), client.Calls);
}

// Closing bets drops the eraser and the clear key's mark and restores chip index 0 with value 1.
// When slot 0 is worth 0, OnBetsClosed falls back to index 1 with value 5.
TEST_F(BottomBarTest, BetsCloseRestoresTheChipAndDisablesStart) {
    Build();
    client.PlayCredit = 10;
    bar->OnBetsOpen();
    EXPECT_TRUE(bar->pStartKey->Enabled);
    bar->action("btnChip1", nullptr);
    bar->pClearKey->setMarked(true);
    bar->action("btnClear", nullptr);  // the eraser
    EXPECT_EQ(0, client.ChipValue);
    app.GenerateAction("SACloseBetsEnter", nullptr);
    app.Poll();
    EXPECT_FALSE(bar->pStartKey->Enabled);
    EXPECT_FALSE(bar->pClearKey->isMarked());
    EXPECT_EQ(1, client.ChipValue);  // the selected chip again
    EXPECT_EQ(0, bar->ChipIndex);
    // a first slot worth nothing falls back to the second chip
    bar->ChipValues[0] = 0;
    bar->OnBetsClosed();
    EXPECT_EQ(1, bar->ChipIndex);
    EXPECT_EQ(5, client.ChipValue);
    EXPECT_TRUE(bar->pChipKeys[1]->isMarked());
}

// With setting 2, pay opens the denomination choice, and the coefficient moves from 1 to 10.
TEST_F(BottomBarTest, PayKeyOpensTheDenominationChoiceWhenConfigured) {
    db.Params["ALLOW_DENOMINATION_SELECT_WHILE_PLAYING"] = 2;
    db.Params["VIRTUAL_CREDIT_COEFF_2"] = 10;
    Build();
    client.PlayCredit = 100;
    client.Coefficient = 1;
    bar->action("btnPay", nullptr);
    EXPECT_EQ(10, client.Coefficient);
}

// At 0.25 money per credit, pots are shown rounded down to 25 cents (1010 gives 10.00, 1099 gives
// 10.75). The jackpot bet is the threshold in credits rounded up: 50 gives 2, 51 gives 3, and 0
// still gives 1.
TEST_F(BottomBarTest, JackpotDisplay) {
    Build();
    TPanelBase::Currency = "EUR";
    jackpot.Connected = true;
    jackpot.JackpotEnabled = true;
    jackpot.JackpotMode = 1;
    jackpot.LuckyNumberVisible = true;
    jackpot.LuckyNumber = 37;
    client.MoneyPerCredit = 0.25;
    struct {
        int pot, threshold;
        const char* text;
        const char* bet;
    } cases[] = {
        {1010, 50, "EUR 10.00", "JACKPOT BET: 2 CREDIT"},
        {1060, 51, "EUR 10.50", "JACKPOT BET: 3 CREDIT"},
        {1099, 0, "EUR 10.75", "JACKPOT BET: 1 CREDIT"},
    };
    for (const auto& c : cases) {
        jackpot.LastPotValueCents = c.pot;
        jackpot.LuckyBetTresholdCents = c.threshold;
        bar->logic();
        EXPECT_EQ(c.text, bar->pPotLabel->getCaption());
        EXPECT_EQ(c.text, bar->pPotOffLabel->getCaption());
        EXPECT_EQ(c.bet, bar->pJackpotBetLabel->getCaption());
    }
    EXPECT_EQ("00", bar->pLuckyLabel->getCaption());
    EXPECT_TRUE(bar->pJackpotPanel->isVisible());
    EXPECT_FALSE(bar->pJackpotOffPanel->isVisible());
    // When the lucky number is hidden but the jackpot is enabled, the off strip shows without the
    // switched-off panel, and the lucky label empties.
    jackpot.LuckyNumberVisible = false;
    bar->logic();
    EXPECT_FALSE(bar->pJackpotPanel->isVisible());
    EXPECT_TRUE(bar->pJackpotOffPanel->isVisible());
    EXPECT_FALSE(bar->pJackpotSwitchedOffPanel->isVisible());  // it counts: no "OFF"
    EXPECT_EQ("", bar->pLuckyLabel->getCaption());
    // Switched off for the table: the strip that says so, alone.
    for (bool lucky : {false, true}) {
        jackpot.LuckyNumberVisible = lucky;
        jackpot.JackpotEnabled = false;
        bar->logic();
        EXPECT_TRUE(bar->pJackpotSwitchedOffPanel->isVisible());
        EXPECT_FALSE(bar->pJackpotPanel->isVisible());
        EXPECT_FALSE(bar->pJackpotOffPanel->isVisible());
    }
    // Without the link, both the off strip and the switched-off strip are hidden.
    jackpot.Connected = false;
    bar->logic();
    EXPECT_FALSE(bar->pJackpotOffPanel->isVisible());
    EXPECT_FALSE(bar->pJackpotSwitchedOffPanel->isVisible());  // nothing known without the link
}

// A 150-cent win shows "EUR 1.50". isReadyForNewGame gives 1 at 10 ms, 0 from about 3020 ms, and 1
// again by 15120 ms; keys pressed while it is 0 reach no client.
TEST_F(BottomBarTest, JackpotWinPageHoldsTheNextGame) {
    Build();
    TPanelBase::Currency = "EUR";
    app.GenerateAction("JackpotWon", reinterpret_cast<void*>(150));
    Turn(1, 10);
    EXPECT_EQ("EUR 1.50", bar->pJackpotWinLabel->getCaption());
    EXPECT_EQ(1, bar->isReadyForNewGame());
    Turn(1, 3010);
    EXPECT_EQ(0, bar->isReadyForNewGame());
    client.PlayCredit = 10;
    client.Calls.clear();
    bar->action("btnRepeat", nullptr);  // keys are ignored meanwhile
    EXPECT_TRUE(client.Calls.empty());
    Turn(1, 12100);
    EXPECT_EQ(1, bar->isReadyForNewGame());
}

// ShowBillMessage with null data and a recover-bets action for game 0 show nothing, a record shows
// the box, and HideAFTMessage hides it.
TEST_F(BottomBarTest, PlayerMessages) {
    Build();
    TPanelBase::Currency = "EUR";
    struct Record {
        std::string Text;
        int ShowTimeMs;
    } rec{"Bill rejected", 1100};
    bar->pMessageBox->HideMessage();
    app.GenerateAction("ShowBillMessage", nullptr);
    app.Poll();
    EXPECT_FALSE(BoxShown());
    app.GenerateAction("SAPrepareClientRecoverBets", nullptr);  // game id 0
    app.Poll();
    EXPECT_FALSE(BoxShown());
    app.GenerateAction("ShowBillMessage", &rec);
    app.Poll();
    EXPECT_TRUE(BoxShown());
    app.GenerateAction("HideAFTMessage", nullptr);
    app.Poll();
    EXPECT_FALSE(BoxShown());
}

// The history lists the newest number first: database order {5,17,32} puts 32 at index 0, and 100
// games are asked for the hot and cold rows.
TEST_F(BottomBarTest, WinningNumberHistoryAndHotColdRows) {
    db.LastNumbers = {5, 17, 32};
    // least frequent first: 1 came least, 36 most; 0 and 13 to 29 never came
    db.HotColdList = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 31, 32, 33, 34, 35, 36};
    Build();
    EXPECT_EQ(32, bar->pNumberBar->Numbers[0].Number);
    EXPECT_EQ(5, bar->pNumberBar->Numbers[2].Number);
    EXPECT_EQ(100, db.HotColdGames);
    TStyleNumberBlock* hot = bar->pStatistics->GetHotNumbers();
    TStyleNumberBlock* cold = bar->pStatistics->GetColdNumbers();
    // Only slots holding a number of 0 or more are collected, up to ten.
    const auto row = [](TStyleNumberBlock* b) {
        std::vector<int> v;
        for (int i = 0; i < 10; ++i)
            if (b->Numbers[i].Number >= 0)
                v.push_back(b->Numbers[i].Number);
        return v;
    };
    EXPECT_EQ((std::vector<int>{36, 35, 34, 33, 32, 31, 30, 12, 11, 10}), row(hot));  // most frequent in front
    EXPECT_EQ((std::vector<int>{0, 13, 14, 15, 16, 17, 18, 19, 20, 21}), row(cold));  // never came in front
    // Fed anew after the next game: the same rows, each number once.
    app.GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(37));
    app.Poll();
    EXPECT_EQ(37, bar->pNumberBar->Numbers[0].Number);
    EXPECT_EQ((std::vector<int>{36, 35, 34, 33, 32, 31, 30, 12, 11, 10}), row(hot));
    EXPECT_EQ((std::vector<int>{0, 13, 14, 15, 16, 17, 18, 19, 20, 21}), row(cold));
    app.GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(38));
    app.Poll();
    EXPECT_EQ(37, bar->pNumberBar->Numbers[0].Number);
}

// The rows against the numbers that came (as the database lists them, fewest
// hits first): hot are the most frequent; cold are the numbers that never came,
// then the least frequent, never a number shown as hot.
TEST(BottomBarRows, HotAndColdFromTheNumbersDrawn) {
    // byCount lists fewest hits first. Hot is the last ten in reverse; cold starts with numbers
    // never drawn, in ascending order, then the fewest drawn. The wheel size bounds what counts:
    // {5,17,32} on 37 gives hot {32,17,5}, and cold 0 to 10 without 5.
    const struct {
        const char* what;
        std::vector<int> byCount;
        int wheel;
        std::vector<int> hot, cold;
    } cases[] = {
        {"nothing drawn yet", {}, 37, {}, {}},
        {"three drawn once", {5, 17, 32}, 37, {32, 17, 5}, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}},
        {"twelve drawn, 25 never came: cold are those never drawn",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         37,
         {12, 11, 10, 9, 8, 7, 6, 5, 4, 3},
         {0, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"every number came: the ten fewest are cold",
         {36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
          17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         37,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {36, 35, 34, 33, 32, 31, 30, 29, 28, 27}},
        {"00 on the double-zero wheel; out-of-range entries ignored",
         {37, 40, -1, 36},
         38,
         {36, 37},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"00 on a single-zero wheel is no number", {37}, 37, {}, {}},
    };
    for (const auto& c : cases) {
        const bottombar::THotCold rows = bottombar::HotAndCold(c.byCount, c.wheel, 10);
        EXPECT_EQ(c.hot, rows.Hot) << c.what;
        EXPECT_EQ(c.cold, rows.Cold) << c.what;
    }
}

// The bar's tasks, 3000 ms after bets open, 4000 ms for the lock and the jackpot page, are counted
// before it is destroyed.
TEST_F(BottomBarTest, NothingReachesADestroyedBar) {
    const size_t tasksBefore = app.GetTimedTaskCount();
    Build();
    client.PlayCredit = 10;
    bar->OnBetsOpen();                // a 3000 ms task
    bar->action("btnLock", nullptr);  // a 4000 ms task
    app.GenerateAction("JackpotWon", reinterpret_cast<void*>(100));
    app.Poll();
    ASSERT_GT(app.GetTimedTaskCount(), tasksBefore);
    bar.reset();
    // Every pending task of the bar went with it; its listeners stay with the
    // action manager but no longer reach it (the sanitizer build reports any
    // use of the freed bar).
    EXPECT_EQ(tasksBefore, app.GetTimedTaskCount());
    for (const char* a : {"SAOpenBetsEnter", "SACloseBetsEnter", "OnClientLock", "JackpotWon", "OnTableTrackToggle",
                          "VirtualCreditSelectShow", "OnPayOUT"})
        app.GenerateAction(a, reinterpret_cast<void*>(1));
    // 40 x 500 ms = 20 s, longer than any of those tasks, so a stray task or listener would have
    // acted by now.
    Turn(40, 500);                                    // every task of the bar would have run by now
    EXPECT_EQ(tasksBefore, app.GetTimedTaskCount());  // and none was added by a listener
}

// While statistics are open, btnRepeat only closes that page and sends nothing to the client.
TEST_F(BottomBarTest, OpenPagesTakeTheKeysFirst) {
    Build();
    client.PlayCredit = 10;
    bar->action("btnStatistics", nullptr);
    EXPECT_TRUE(bar->pStatistics->IsShown());
    client.Calls.clear();
    bar->action("btnRepeat", nullptr);  // closes the window instead
    EXPECT_FALSE(bar->pStatistics->IsShown());
    EXPECT_TRUE(client.Calls.empty());
}

}  // namespace
