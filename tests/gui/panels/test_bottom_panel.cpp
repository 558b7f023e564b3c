// The bottom bar: construction, per-frame display rules, keys, jackpot
// display, player messages and the winning-number history.
#include "PanelFixture.h"

#include <algorithm>
#include <set>

#include "gui/comp/MessageBox.h"
#include "gui/comp/NumberBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"

using namespace paneltest;

namespace {

TEST(BottomBarTexts, PotJackpotWinLuckyAndWholeCredits) {
    using namespace bottombar;
    struct {
        int cents, places;
        const char* text;
    } pots[] = {
        {1000000, 2, "10000,00"}, {999999, 2, "EUR 9999,99"}, {150, 2, "EUR 1,50"},
        {105, 2, "EUR 1,05"},     {12345, 0, "EUR 123"},      {12345, 3, "EUR 123"},
    };
    for (const auto& p : pots)
        EXPECT_EQ(p.text, PotText(p.cents, p.places, "EUR")) << p.cents;
    EXPECT_EQ("EUR 0,05", JackpotWinText(5, "EUR"));
    EXPECT_EQ("EUR 1,00", JackpotWinText(100, "EUR"));
    EXPECT_EQ("EUR 1,50", JackpotWinText(150, "EUR"));
    EXPECT_EQ("00", LuckyText(1, true, 37, false, "EUR"));
    EXPECT_EQ("17", LuckyText(1, true, 17, false, "EUR"));
    EXPECT_EQ("?", LuckyText(1, true, -1, true, "EUR"));
    EXPECT_EQ("", LuckyText(1, true, -1, false, "EUR"));
    EXPECT_EQ("EUR", LuckyText(0, true, 5, false, "EUR"));
    EXPECT_EQ(3, WholeVirtualCredits(7, 2));  // not -1
    EXPECT_EQ(20, WholeVirtualCredits(20, 1));
    EXPECT_EQ(0, WholeVirtualCredits(4, 5));
}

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
    void TearDown() override {
        bar.reset();
        TBottomPanel::Sources() = TBottomBarSources();
        PanelFixture::TearDown();
    }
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

TEST(BottomBarNoParent, StaysEmpty) {
    TPanelBase::ResetModuleStatics();
    pPanelBottomGlobal = nullptr;
    TBottomPanel bar(nullptr, 0, 0, 1280, 1024);
    EXPECT_EQ(nullptr, pPanelBottomGlobal);
    EXPECT_EQ(nullptr, bar.pMessageBox);
}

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
    client.RegisteredGameID = 4711;
    linkOK = false;
    bar->logic();
    EXPECT_EQ("NETWORK ERROR!", bar->pNetworkLabel->getCaption());
    EXPECT_EQ("GAME: 4711", bar->pGameLabel->getCaption());
    EXPECT_TRUE(BoxShown());
}

TEST_F(BottomBarTest, ViewToggleMovesTheMessageLine) {
    Build();
    bar->OnTableTrackToggle("", reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(790, bar->pMessageLine->getY());
    EXPECT_TRUE(bar->pTrackTrackKey->isVisible());
    EXPECT_FALSE(bar->pTrackKey->isVisible());
    client.Calls.clear();
    bar->OnTableTrackToggle("", reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(769, bar->pMessageLine->getY());
    EXPECT_EQ(std::vector<std::string>{"SetWideBet 0"}, client.Calls);
    bar->action("btnTrack", nullptr);
    EXPECT_FALSE(bar->pMessageLine->isVisible());
    app.Poll();
    EXPECT_EQ(1, Count("ToggleTrackMode"));
}

TEST_F(BottomBarTest, LockedStationIgnoresEveryKey) {
    Build();
    client.PlayCredit = 50;
    client.Lock = 1;
    client.Calls.clear();
    for (const char* k : {"btnRepeat", "btnClear", "btnChip1", "btnZerroGame", "btnLock"})
        bar->action(k, nullptr);
    EXPECT_TRUE(client.Calls.empty());
}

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

    bar->pStartKey->setEnabled(true);
    bar->action("btnStart", nullptr);
    bar->action("btnStart", nullptr);  // disabled after the first press
    EXPECT_EQ(1, starts);
}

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

TEST_F(BottomBarTest, PayKeyOpensTheDenominationChoiceWhenConfigured) {
    db.Params["ALLOW_DENOMINATION_SELECT_WHILE_PLAYING"] = 2;
    db.Params["VIRTUAL_CREDIT_COEFF_2"] = 10;
    Build();
    client.PlayCredit = 100;
    client.Coefficient = 1;
    bar->action("btnPay", nullptr);
    EXPECT_EQ(10, client.Coefficient);
}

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
        {1010, 50, "EUR 10,00", "JACKPOT BET: 2 CREDIT"},
        {1060, 51, "EUR 10,50", "JACKPOT BET: 3 CREDIT"},
        {1099, 0, "EUR 10,75", "JACKPOT BET: 1 CREDIT"},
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
    jackpot.LuckyNumberVisible = false;
    bar->logic();
    EXPECT_FALSE(bar->pJackpotPanel->isVisible());
    EXPECT_TRUE(bar->pJackpotOffPanel->isVisible());
    EXPECT_EQ("", bar->pLuckyLabel->getCaption());
    jackpot.Connected = false;
    bar->logic();
    EXPECT_FALSE(bar->pJackpotOffPanel->isVisible());
}

TEST_F(BottomBarTest, JackpotWinPageHoldsTheNextGame) {
    Build();
    TPanelBase::Currency = "EUR";
    app.GenerateAction("JackpotWon", reinterpret_cast<void*>(150));
    Turn(1, 10);
    EXPECT_EQ("EUR 1,50", bar->pJackpotWinLabel->getCaption());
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

TEST_F(BottomBarTest, WinningNumberHistoryAndHotColdRows) {
    db.LastNumbers = {5, 17, 32};
    // least frequent first: 1 is the coldest, 36 the hottest
    db.HotColdList = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 31, 32, 33, 34, 35, 36};
    Build();
    EXPECT_EQ(32, bar->pNumberBar->Numbers[0].Number);
    EXPECT_EQ(5, bar->pNumberBar->Numbers[2].Number);
    EXPECT_EQ(100, db.HotColdGames);
    TStyleNumberBlock* hot = bar->pStatistics->GetHotNumbers();
    TStyleNumberBlock* cold = bar->pStatistics->GetColdNumbers();
    EXPECT_EQ(36, hot->Numbers[0].Number);  // the most frequent in front
    EXPECT_EQ(1, cold->Numbers[0].Number);  // the least frequent in front
    for (int i = 0; i < 10; ++i) {
        EXPECT_GE(hot->Numbers[i].Number, 10) << i;
        EXPECT_LE(cold->Numbers[i].Number, 10) << i;
    }
    // Fed again after the next game: still each number once in each row.
    app.GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(37));
    app.Poll();
    EXPECT_EQ(37, bar->pNumberBar->Numbers[0].Number);
    for (TStyleNumberBlock* row : {hot, cold}) {
        std::set<int> seen;
        for (int i = 0; i < 10; ++i)
            if (row->Numbers[i].Number >= 0) {
                EXPECT_TRUE(seen.insert(row->Numbers[i].Number).second) << row->Numbers[i].Number;
            }
    }
    app.GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(38));
    app.Poll();
    EXPECT_EQ(37, bar->pNumberBar->Numbers[0].Number);
}

// Three numbers came up so far: they are shared out, none shows in both rows.
TEST_F(BottomBarTest, ShortHistorySharesTheNumbersBetweenHotAndCold) {
    db.LastNumbers = {5, 17, 32};
    db.HotColdList = {5, 17, 32};
    Build();
    TStyleNumberBlock* hot = bar->pStatistics->GetHotNumbers();
    TStyleNumberBlock* cold = bar->pStatistics->GetColdNumbers();
    std::vector<int> shown;
    for (TStyleNumberBlock* row : {hot, cold})
        for (int i = 0; i < 10; ++i)
            if (row->Numbers[i].Number >= 0)
                shown.push_back(row->Numbers[i].Number);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ((std::vector<int>{5, 17, 32}), shown);
    EXPECT_EQ(32, hot->Numbers[0].Number);
    EXPECT_EQ(5, cold->Numbers[0].Number);
}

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
    Turn(40, 500);                                    // every task of the bar would have run by now
    EXPECT_EQ(tasksBefore, app.GetTimedTaskCount());  // and none was added by a listener
}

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
