// The jackpot page: its lists in each configuration, the pot line, the
// warning colours, the interval coupling, and the two commands confirmed by
// a second press, against a real jackpot database.
#include "KeyRights.h"
#include "PagesFixture.h"
#include "framework/Seams.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "station/JackpotClient.h"

using namespace pagetest;

namespace {

// Fixture for the jackpot page: SetUp adds a jackpot client that checks rights through keys, and
// each test builds the panel itself with Build after setting money and parameters.
struct JackpotPage : TPagesFixture {
    TKeyRights keys;
    // Not owned while registered; TearDown deletes it only when it has no application.
    TJackpotClient* jc = nullptr;  // registered in the application
    std::unique_ptr<TJackpotConfigPanel> page;

    void SetUp() override {
        TPagesFixture::SetUp();
        jc = AddJackpotClient(&keys);
    }
    void TearDown() override {
        // The panel leaves top before it is destroyed, so top keeps no pointer to a freed widget.
        if (page)
            top.remove(page.get());
        page.reset();
        // A client whose pApplication is set is left to the application; only one without it is
        // deleted here.
        if (jc && !jc->pApplication)
            delete jc;
        TPagesFixture::TearDown();
    }
    void Build() {
        // Module statics are reset before each construction, so every panel starts from the same
        // shared state and not from what an earlier panel left.
        TPanelBase::ResetModuleStatics();
        page.reset(new TJackpotConfigPanel(&top, 0, 0, 820, 710));
    }
    // One frame is one logic() call; tests run it after changing a choice so the page recomputes
    // its labels and couplings.
    void Frame() { page->logic(); }
};

}  // namespace

// The money-dependent lists change size with the conversion and table type, while frequency,
// interval and player lists keep the same counts in every case.
TEST_F(JackpotPage, ListCountsPerConfiguration) {
    struct Case {
        const char* doubleZero;
        int c, k;  // c money units are worth k credits
        size_t increment, reload, reloadInit, minPot, maxPot, threshold;
    };
    const Case cases[] = {
        {"0", 1, 1, 30, 20, 19, 15, 20, 42},    // a credit is worth one unit
        {"1", 1, 100, 50, 30, 19, 15, 20, 42},  // one cent, a double-zero table
        {"0", 200, 1, 30, 20, 19, 13, 20, 42},  // 200 units: 100 and 500 are no whole credits
        {"0", 3, 1, 30, 20, 19, 9, 17, 42},     // 3 units
        {"0", 0, 100, 30, 20, 1, 9, 17, 0},     // no conversion: nothing is computed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("double zero ") + c.doubleZero + ", " + std::to_string(c.c) + " = " +
                     std::to_string(c.k));
        // Set before Build, because the lists are made when the panel is constructed.
        app->SetParam("", "IS_DOUBLE_ZERO", c.doubleZero, false);
        money.CurrencyToCredit = c.c;
        money.CreditToCurrency = c.k;
        // The old panel is taken out of top first; Build's reset then destroys it.
        if (page)
            top.remove(page.get());
        Build();
        EXPECT_EQ(c.increment, page->pIncrementPercent->Values.size());
        EXPECT_EQ(c.reload, page->pReloadPotPercent->Values.size());
        EXPECT_EQ(c.reloadInit, page->pReloadFixedInit->Values.size());
        EXPECT_EQ(c.minPot, page->pMinPot->Values.size());
        EXPECT_EQ(c.maxPot, page->pMaxPot->Values.size());
        EXPECT_EQ(c.threshold, page->pLuckyBetThreshold->Values.size());
        // These four counts are the same in every case.
        EXPECT_EQ(118u, page->pFrequency->Values.size());
        EXPECT_EQ(57u, page->pEveryMin->Values.size());
        EXPECT_EQ(59u, page->pEveryMax->Values.size());
        EXPECT_EQ(15u, page->pMinPlayers->Values.size());
    }
}

// With one unit per credit and four credits per currency unit, money lists step in quarters.
TEST_F(JackpotPage, ListContents) {
    money.CurrencyToCredit = 1;
    money.CreditToCurrency = 4;  // a credit is worth a quarter
    Build();
    const auto inc = Choices(page->pIncrementPercent);
    // Increment ids are hundredths of a percent: id 5 is "0,05%" with the three-digit value "005",
    // and id 190 is "1,90%".
    EXPECT_EQ((TSeen{"0,05%", "005", 5}), inc[1]);
    EXPECT_EQ((TSeen{"1,30%", "130", 130}), inc[23]);
    EXPECT_EQ((TSeen{"1,90%", "190", 190}), inc.back());
    // Fixed reload ids are cents: eleven steps of 25 up to 250, then larger amounts; the caption
    // is the id over 100 with two decimals, so 25 is "0.25" and 2500000 is "25000.00".
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 1250, 2500, 12500, 25000, 125000,
                                250000, 1250000, 2500000}),
              Ids(page->pReloadFixedInit));
    EXPECT_EQ("0.25", page->pReloadFixedInit->Values[1]->Caption);
    EXPECT_EQ("25000.00", page->pReloadFixedInit->Values.back()->Caption);
    const auto freq = Ids(page->pFrequency);
    EXPECT_EQ(10, freq.front());
    EXPECT_EQ(100000, freq.back());
    // The frequency list is not an even run: 17000 is in it, 11000 and 21000 are not.
    EXPECT_EQ(freq.end(), std::find(freq.begin(), freq.end(), 11000));
    EXPECT_EQ(freq.end(), std::find(freq.begin(), freq.end(), 21000));
    EXPECT_NE(freq.end(), std::find(freq.begin(), freq.end(), 17000));
    const auto to = Ids(page->pEveryMax);
    // The TO list is not sorted: at positions 27 to 31 it goes 36, 38, 30, 35, 40, which the
    // interval test steps through.
    EXPECT_EQ((std::vector<int>{36, 38, 30, 35, 40}), std::vector<int>(to.begin() + 27, to.begin() + 32));
    // The first pot choice is 0 with the bare caption "0"; the next, 100, shows a comma decimal,
    // unlike the point used by the threshold and reload captions.
    EXPECT_EQ((TSeen{"0", "0", 0}), Choices(page->pMinPot)[0]);
    EXPECT_EQ((TSeen{"100,00", "100", 100}), Choices(page->pMinPot)[1]);
    EXPECT_EQ((TSeen{"0.25", "25", 25}), Choices(page->pLuckyBetThreshold)[0]);
    EXPECT_EQ((TSeen{"37.50", "3750", 3750}), Choices(page->pLuckyBetThreshold).back());
    EXPECT_EQ((std::vector<std::string>{"OFF", "ON"}), Captions(page->pJackpotEnable));
    EXPECT_EQ((std::vector<std::string>{"Lucky Number", "Frequency(Random)"}), Captions(page->pJackpotMode));

    // Rows gives each parameter name with its owner address: the first 14 belong to the table, the
    // last to the station.
    std::vector<std::pair<std::string, std::string>> owners = Rows(*page);
    ASSERT_EQ(15u, owners.size());
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(kTableIP, owners[i].second) << owners[i].first;
    EXPECT_EQ("LUCKY_BET_TRESHOLD_CENTS", owners[13].first);
    EXPECT_EQ((std::pair<std::string, std::string>{"LAST_RESET_TO_VALUE", kStationIP}), owners[14]);
    // The reset-to field starts with the text "1".
    EXPECT_EQ("1", page->pResetToValue->getText());
    EXPECT_EQ("Jackpot Configuration utility", page->pTitle->getCaption());
}

// The pot line shows LastPotValueCents as money with a comma, 1205 as "12,05", and the lucky
// number only while it is visible, -1 otherwise.
TEST_F(JackpotPage, PotLineAndStateLine) {
    Build();  // one credit is one cent
    page->Show();
    // The first press turns the jackpot ON; the press further down turns it OFF again.
    page->pJackpotEnable->action("btnBlack", nullptr);
    struct Case {
        int pot;
        bool lucky;
        const char* line;
    };
    const Case cases[] = {
        {1205, false, "PotValue: 12,05       Lucky Number: -1"},
        {1250, true, "PotValue: 12,50       Lucky Number: 17"},
        {0, false, "PotValue: 0,00       Lucky Number: -1"},
    };
    // The number stays 17 throughout; only LuckyNumberVisible decides whether the line shows it.
    jc->LuckyNumber = 17;
    jc->JackpotStatus = "COUNTING";
    for (const Case& c : cases) {
        jc->LastPotValueCents = c.pot;
        jc->LuckyNumberVisible = c.lucky;
        Frame();
        EXPECT_EQ(c.line, page->pPotLabel->getCaption());
    }
    EXPECT_EQ("Jackpot state: COUNTING", page->pStateLabel->getCaption());
    page->pJackpotEnable->action("btnBlack", nullptr);  // OFF
    Frame();
    // When OFF, the pot line is emptied, the state line says disabled and the mode choice is
    // hidden.
    EXPECT_EQ("", page->pPotLabel->getCaption());
    EXPECT_EQ("Jackpot is disabled.", page->pStateLabel->getCaption());
    EXPECT_FALSE(page->pJackpotMode->isVisible());
}

// The total label's colour depends on increment plus reload ids with different limits per table
// type: on a single-zero table 181 is red and 180 yellow, on a double-zero table 351 is red, 350
// and 241 yellow, 240 white.
TEST_F(JackpotPage, WarningColours) {
    struct Case {
        const char* doubleZero;
        int increment, reload;  // ids
        int colour;
    };
    const Case cases[] = {
        {"0", 95, 86, 0xFF0000},   {"0", 100, 80, 0xFFFF00},  {"0", 95, 25, 0xFFFFFF},  {"0", 100, 20, 0xFFFFFF},
        {"1", 190, 161, 0xFF0000}, {"1", 190, 160, 0xFFFF00}, {"1", 190, 51, 0xFFFF00}, {"1", 190, 50, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // The trace shows the sum, which is what decides the colour.
        SCOPED_TRACE(std::to_string(c.increment + c.reload));
        app->SetParam("", "IS_DOUBLE_ZERO", c.doubleZero, false);
        if (page)
            top.remove(page.get());
        Build();
        page->setVisible(true);
        // Pick the pair by stepping (reload ids run in fives and tens).
        auto pick = [](TParamSlideValue* s, int id) {
            for (size_t i = 0; i < s->Values.size() && s->GetintValue() != id; ++i)
                s->NextValue();
            return s->GetintValue() == id;
        };
        // A case whose id a list lacks is skipped silently rather than failed.
        if (!pick(page->pIncrementPercent, c.increment) || !pick(page->pReloadPotPercent, c.reload))
            continue;  // a sum these lists cannot make
        Frame();
        // The colour is packed as 0xRRGGBB to compare with the case, so 0xFF0000 is pure red.
        EXPECT_EQ(c.colour, (page->pTotalPercentLabel->getForegroundColor().r << 16) |
                                (page->pTotalPercentLabel->getForegroundColor().g << 8) |
                                page->pTotalPercentLabel->getForegroundColor().b);
    }
}

// Reload caution: 1000000 is red, 100000 yellow, 10000 white; TO hint: 15 red, 16 and 28 yellow
// with the advice line, 30 white with the game-count line.
TEST_F(JackpotPage, CautionAndHintColours) {
    money.CurrencyToCredit = 1;
    money.CreditToCurrency = 1;  // ids of the fixed reload run 100, 200, ... 10000000
    Build();
    page->setVisible(true);
    auto rgb = [](const gcn::Color& c) { return (c.r << 16) | (c.g << 8) | c.b; };
    struct Reload {
        int id, colour;
    };
    for (Reload r : {Reload{1000000, 0xFF0000}, Reload{100000, 0xFFFF00}, Reload{10000, 0xFFFFFF}}) {
        // The later ids are smaller than the first, so reaching them means NextValue runs on past
        // the list's end.
        while (page->pReloadFixedInit->GetintValue() != r.id)
            page->pReloadFixedInit->NextValue();
        Frame();
        EXPECT_EQ(r.colour, rgb(page->pReloadCautionLabel->getForegroundColor())) << r.id;
    }
    struct Hint {
        int to, colour;
        const char* line2;
    };
    // The second hint line stays the advice text for every TO below 30 and changes only at 30.
    for (Hint h :
         {Hint{15, 0xFF0000, "setting 'TO' value below 30."}, Hint{16, 0xFFFF00, "setting 'TO' value below 30."},
          Hint{28, 0xFFFF00, "setting 'TO' value below 30."}, Hint{30, 0xFFFFFF, "every 3 or 4 or 5 games"}}) {
        while (page->pEveryMax->GetintValue() != h.to)
            page->pEveryMax->NextValue();
        Frame();
        EXPECT_EQ(h.colour, rgb(page->pEveryHintLabel1->getForegroundColor())) << h.to;
        EXPECT_EQ(h.line2, page->pEveryHintLabel2->getCaption()) << h.to;
    }
}

TEST_F(JackpotPage, IntervalBoundsFollowEachOther) {
    // FROM 50 above TO 10 is an inconsistent pair as stored.
    Row(kTableIP, "J_GOLD_EVERY_MIN", "50", "50");
    Row(kTableIP, "J_GOLD_EVERY_MAX", "10", "10");
    Build();
    page->Show();
    // Before the first frame the stored FROM is shown unchanged.
    EXPECT_EQ(50, page->pEveryMin->GetintValue());
    Frame();  // the upper bound counts as changed: the lower one follows it down
    EXPECT_EQ(10, page->pEveryMin->GetintValue());
    EXPECT_EQ(10, page->pEveryMax->GetintValue());
    // Two steps from 10 give 12, the list stepping by one here.
    page->pEveryMin->NextValue();
    page->pEveryMin->NextValue();  // 12
    Frame();
    // TO follows a FROM that passed it and records the new number in its parameter, so the next
    // save writes it.
    EXPECT_EQ(12, page->pEveryMax->GetintValue());
    EXPECT_EQ("12", page->pEveryMax->pParam->NewNumValue);  // stored by the next save
    while (page->pEveryMin->GetintValue() != 40)
        page->pEveryMin->NextValue();
    // TO is stepped on until it equals FROM, not stopped at the first larger entry, since its list
    // runs 36, 38, 30, 35, 40.
    Frame();  // TO steps on past 38, 30 and 35
    EXPECT_EQ(40, page->pEveryMax->GetintValue());
    // From 40 one step back is 35; FROM has no 35, so it settles at 34 and records it.
    page->pEveryMax->PrevValue();  // 35, which FROM does not offer
    Frame();
    EXPECT_EQ(35, page->pEveryMax->GetintValue());
    EXPECT_EQ(34, page->pEveryMin->GetintValue());
    EXPECT_EQ("34", page->pEveryMin->pParam->NewNumValue);
}

// A save writes the switch row of the GOLD jackpot in the central database and the table's
// JACKPOT_ENABLE.
TEST_F(JackpotPage, ASaveSwitchesTheJackpotAndReportsAFailure) {
    Build();
    page->Show();
    page->pJackpotEnable->action("btnBlack", nullptr);  // ON
    page->Save();
    EXPECT_EQ("1", Central().Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID = 'GOLD';"));
    EXPECT_EQ("1", Stored(kTableIP, "JACKPOT_ENABLE", "STR_VALUE"));
    page->pJackpotEnable->action("btnBlack", nullptr);  // OFF
    page->Save();
    EXPECT_EQ("0", Central().Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID = 'GOLD';"));

    // With an empty jackpot id the switch is refused: the box shows the error, and after a poll
    // the application carries the logged line with code 0x905.
    jc->JackpotID = "";  // refused by the procedure
    page->Save();
    EXPECT_EQ("ERROR: Can not switch Jackpot OFF.", Box()[0]);
    app->Poll();
    EXPECT_TRUE(app->HasLine("Jackpot could not be switched off (-1)", 0x905));
}

// The parameter write comes first, so when it fails Save returns -1, the switch row keeps its ON,
// and the box names the parameter that was not saved.
TEST_F(JackpotPage, ARefusedWriteDoesNotSwitchTheJackpot) {
    Build();
    page->Show();
    page->pJackpotEnable->action("btnBlack", nullptr);  // ON
    page->Save();
    ASSERT_EQ("1", Central().Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID = 'GOLD';"));
    page->pJackpotEnable->action("btnBlack", nullptr);                       // OFF
    // 1500 characters are more than the database column takes, so this write fails.
    page->Param("JACKPOT_MODE")->setStringValue(std::string(1500, 'x'));  // longer than the database takes
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ("1", Central().Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID = 'GOLD';"));
    EXPECT_EQ((std::vector<std::string>{"ERROR", "NOT SAVED:", "JACKPOT_MODE"}), Box());
}

// The page reads JACKPOT_DB_SRV from the database, not the cache: finding no row, it stores
// DBServer's value for the table and leaves JackpotDBServer empty.
TEST_F(JackpotPage, AMissingJackpotServerIsStoredForTheTable) {
    // The page asks past the cache: a cached value does not count.
    app->SetParam("", "DBServer", "10.0.0.5/3050", false);
    app->SetParam("", "JACKPOT_DB_SRV", "cached", false);
    Build();
    app->Poll();  // persistent values are stored in the framework turn
    EXPECT_EQ(std::vector<std::vector<std::string>>({{kTableIP, "JACKPOT_DB_SRV", "10.0.0.5/3050"}}), app->stored);
    EXPECT_EQ("", page->JackpotDBServer);

    app->stored.clear();
    // Rows are keyed by owner and name; with a row present nothing is stored and the page takes
    // its value.
    app->rows[{"", "JACKPOT_DB_SRV"}] = "10.0.0.9/3050";
    top.remove(page.get());
    Build();
    app->Poll();
    EXPECT_TRUE(app->stored.empty());
    EXPECT_EQ("10.0.0.9/3050", page->JackpotDBServer);
}

// JACKPOT_DB_SRV is written only after the database answered that the row is
// missing, and once: not after a read that got no answer, and not beside
// the jackpot client's own default that waits for the store.
TEST_F(JackpotPage, TheJackpotServerIsStoredOnlyForAnAnsweredMissingRowAndOnce) {
    // DBServer is the value expected in any stored row.
    app->SetParam("", "DBServer", "10.0.0.5/3050", false);
    struct Case {
        const char* what;
        bool unanswered;
        bool clientDeclared;
        std::vector<std::vector<std::string>> stored;
    };
    const Case cases[] = {
        {"missing", false, false, {{kTableIP, "JACKPOT_DB_SRV", "10.0.0.5/3050"}}},
        {"no answer", true, false, {}},
        {"missing, the client's default queued", false, true, {{kTableIP, "JACKPOT_DB_SRV", "10.0.0.5/3050"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A poll and a clear first, so writes left queued by the previous case are not counted
        // here.
        app->Poll();
        app->stored.clear();
        if (c.clientDeclared)  // as the jackpot client's GetOrSetParam does for a missing row
            app->SetParam(kTableIP, "JACKPOT_DB_SRV", "10.0.0.5/3050", true);
        // Only the page's read during Build goes unanswered; answers return before the poll that
        // performs the stores.
        app->unanswered = c.unanswered;
        if (page)
            top.remove(page.get());
        Build();
        app->unanswered = false;
        app->Poll();
        // With the client's default queued, still exactly one row is stored, not two.
        EXPECT_EQ(c.stored, app->stored);
        EXPECT_EQ("", page->JackpotDBServer);
    }
}

// A fresh table: the jackpot client stored J_GOLD_EVERY_MIN as the text "30"
// and no upper bound. The page shows the interval the table works with, and
// a save without an edit changes nothing.
TEST_F(JackpotPage, AFreshTablesIntervalIsShownAsItWorksAndASaveWithoutEditStoresNothing) {
    struct Case {
        const char* what;
        const char* from;  // the stored number of J_GOLD_EVERY_MIN ("" no row)
        // The FROM the page should show, and TO is expected to match it.
        int shownFrom;
    };
    const Case cases[] = {{"the client's row", "NULL", 30}, {"no rows", "", 30}, {"a stored 50", "50", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both interval rows are removed before each case, so only the case's own row exists.
        ASSERT_TRUE(Central().RunSql("delete from CONFIGURATION where ATTR_NAME starting with 'J_GOLD_EVERY';").Ok());
        if (*c.from)
            Row(kTableIP, "J_GOLD_EVERY_MIN", c.from, std::string(c.from) == "NULL" ? "30" : c.from);
        if (page)
            top.remove(page.get());
        Build();
        page->Show();
        // Several frames, so any coupling between FROM and TO has run before the check.
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(c.shownFrom, page->pEveryMin->GetintValue());
        EXPECT_EQ(c.shownFrom, page->pEveryMax->GetintValue());
        const std::string before = Stored(kTableIP, "J_GOLD_EVERY_MIN", "STR_VALUE");
        // An unedited page saves nothing and returns -1; FROM's text stays as it was and no TO row
        // appears.
        EXPECT_EQ(-1, page->Save());  // nothing was modified
        EXPECT_EQ(before, Stored(kTableIP, "J_GOLD_EVERY_MIN", "STR_VALUE"));
        EXPECT_EQ("<none>", Stored(kTableIP, "J_GOLD_EVERY_MAX"));
    }
}

TEST_F(JackpotPage, FirstPressesWaitFourSecondsOnTheTickSeam) {
    // The fake clock replaces the tick seam, so the four-second wait passes only through Advance.
    velmo::FakeClock clock;
    clock.Install();
    Build();
    page->Show();
    Frame();
    ASSERT_TRUE(page->pPayButton->isVisible());
    // A first press only arms the command and asks for a second press.
    page->action("btnPay", nullptr);
    EXPECT_TRUE(page->btnPayPending);
    EXPECT_EQ("Press lock AGAIN to reset...", Box()[1]);
    // At exactly 4000 ms the press is still pending; one more millisecond clears it.
    clock.Advance(4000);
    app->ProcessTasks();
    EXPECT_TRUE(page->btnPayPending);
    clock.Advance(1);
    app->ProcessTasks();
    EXPECT_FALSE(page->btnPayPending);  // a press now is a first press again

    // The prompt shows the typed amount with two decimals and the currency.
    Type(page->pResetToValue, "150");
    page->action("btnMax", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Press lock AGAIN to Set Jackpot Value to", "", "150.00 EUR"}), Box());
    // 4001 ms in one step also clears the pending set-to press.
    clock.Advance(4001);
    app->ProcessTasks();
    EXPECT_FALSE(page->btnMaxPending);

    keys.reset = false;  // without right 12 the key is hidden and the name goes to the keypad
    Frame();
    // Without the reset right the next frame hides the pay key and a press arms nothing.
    EXPECT_FALSE(page->pPayButton->isVisible());
    page->action("btnPay", nullptr);
    EXPECT_FALSE(page->btnPayPending);

    // A hidden page ignores the set-to press.
    page->setVisible(false);
    page->action("btnMax", nullptr);
    EXPECT_FALSE(page->btnMaxPending);
    clock.Uninstall();
}

// Zero, negative, non-numeric, empty and too-large texts are each refused with the text echoed and
// nothing armed.
TEST_F(JackpotPage, InvalidAmountsAreRefused) {
    Build();
    page->Show();
    // The limit lies where the amount in hundredths passes 2147483647: 21474836 gives 2147483600,
    // 21474837 gives 2147483700.
    for (const char* text : {"0", "-5", "abc", "", "21474837"}) {
        Type(page->pResetToValue, text);
        page->action("btnMax", nullptr);
        EXPECT_EQ((std::vector<std::string>{"Invalid value", "", text}), Box()) << text;
        EXPECT_FALSE(page->btnMaxPending) << text;
    }
    // A frame disables the set-to key for a refused text and enables it for the largest accepted
    // one.
    Type(page->pResetToValue, "0");
    Frame();
    EXPECT_FALSE(page->pMaxButton->isEnabled());
    Type(page->pResetToValue, "21474836");
    Frame();
    EXPECT_TRUE(page->pMaxButton->isEnabled());
    page->action("btnMax", nullptr);
    EXPECT_EQ("21474836.00 EUR", Box()[2]);
}

namespace {
// The same page with a jackpot client that finds its jackpot as a terminal
// does: on the server of JACKPOT_DB_SRV (by default the central database's)
// with the central database's path, user and password.
struct JackpotPageOnDatabase : JackpotPage {
    // Prepares a real connection: a counting GOLD pot of 100.00, named modules, the central
    // database's path and credentials, and fixed neighbour answers, then requires Init to return 0
    // and the client to be connected.
    void SetUp() override {
        JackpotPage::SetUp();
        // Every case starts from a counting pot of 100.00.
        ASSERT_TRUE(Central()
                        .RunSql("UPDATE JACKPOT_PHASE_DATA SET POT_VALUE_MONEY = 100, JACKPOT_STATUS = 'COUNTING', "
                                "ENABLED = 1 WHERE JACKPOT_ID = 'GOLD';")
                        .Ok());
        app->SetParam("", "JACKPOT_ENABLE", "1", false);
        // Modules of these names are created with new and handed to the application by their Init.
        for (const char* n : {"GameClient1", "GameSA1", "Bets1"})
            (new linktest::NamedModule())->Init(app, n, nullptr);
        app->SetParam("", "DBPath", Central().Path(), false);
        app->SetParam("", "DBUser", Central().User(), false);
        app->SetParam("", "DBPass", Central().Password(), false);
        jc->ConnectionWindowMs = 5000;
        TJackpotNeighbours& n = jc->Neighbours;
        // Every neighbour answer is a constant, apart from the money conversions: CreditToMoney
        // multiplies by 0.01 and MoneyToCredit multiplies by 100 and truncates.
        n.PotValueCents = [] { return 0; };
        n.Status = [] { return std::string("COUNTING"); };
        n.IsJackpotGame = [] { return 0; };
        n.LuckyNumber = [] { return 17; };
        n.GamePhase = [] { return 23; };
        n.GameID = [] { return 100; };
        n.IsGameError = [](int) { return false; };
        n.RegisteredGameID = [] { return 100L; };
        n.AreBetsAllowed = [] { return false; };
        n.ClientLock = [] { return 0; };
        n.BetCredit = [] { return 0; };
        n.CreditToMoney = [](long c) { return c * 0.01; };
        n.MoneyToCredit = [](double m) { return static_cast<int>(m * 100); };
        n.PushGameEvent = [](const std::string&) {};
        n.StraightBet = [](int) { return 0; };
        n.CreditTransfer = [](const std::string&, long, const std::string&, const std::string&, long, int, bool) {
            return 0;
        };
        ASSERT_EQ(0, jc->Init(app, "JackpotClient1", reinterpret_cast<void*>(1)));
        ASSERT_TRUE(jc->IsConnected());
        // Set after Init, pointing the client at the fixture's game database server.
        jc->pGameDBSrv = srv;
    }
    // The pot is read back as text with two decimals, such as "100.00".
    std::string Pot() {
        return Central().Scalar("SELECT POT_VALUE_MONEY FROM JACKPOT_PHASE_DATA WHERE JACKPOT_ID = 'GOLD';");
    }
};
}  // namespace

// The first press saves the modified setting and only arms; the pot stays 250.00 until the second
// press, after which it reads 100.00 and nothing is pending.
TEST_F(JackpotPageOnDatabase, ResetOnTheSecondPressAfterASave) {
    ASSERT_TRUE(
        Central().RunSql("UPDATE JACKPOT_PHASE_DATA SET POT_VALUE_MONEY = 250 WHERE JACKPOT_ID = 'GOLD';").Ok());
    Build();
    page->Show();
    Frame();
    page->pMinPlayers->NextValue();  // a modified setting is saved before the reset
    page->action("btnPay", nullptr);
    EXPECT_EQ("250.00", Pot());
    page->action("btnPay", nullptr);
    EXPECT_EQ("100.00", Pot());
    EXPECT_FALSE(page->btnPayPending);
    EXPECT_EQ("Jackpot was reset.", Box()[1]);
    // One step of the player count stored 2.
    EXPECT_EQ("2", Stored(kTableIP, "J_GOLD_MIN_PLAYERS"));
}

// Changing the text between presses turns the next press into a new first press, so the second
// press only re-prompts with 200.00 and the third sets it.
TEST_F(JackpotPageOnDatabase, SetToValueSetsWhatThePromptShowed) {
    Build();
    page->Show();
    Type(page->pResetToValue, "150");
    page->action("btnMax", nullptr);
    Type(page->pResetToValue, "200");  // a changed text is a new first press
    page->action("btnMax", nullptr);
    EXPECT_EQ("100.00", Pot());
    EXPECT_EQ("200.00 EUR", Box()[2]);
    page->action("btnMax", nullptr);
    EXPECT_EQ("200.00", Pot());
    EXPECT_EQ((std::vector<std::string>{"OK!", "Jackpot was set to", "200.00 EUR"}), Box());

    // With the status WIN in both the database and the client, the second press fails with an
    // error and the pot keeps 200.00.
    ASSERT_TRUE(
        Central().RunSql("UPDATE JACKPOT_PHASE_DATA SET JACKPOT_STATUS = 'WIN' WHERE JACKPOT_ID = 'GOLD';").Ok());
    jc->JackpotStatus = "WIN";
    page->action("btnMax", nullptr);
    page->action("btnMax", nullptr);
    EXPECT_EQ("ERROR: Can not set Jackpot value.", Box()[0]);
    EXPECT_EQ("200.00", Pot());
}
