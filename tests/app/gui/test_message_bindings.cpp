// Message boxes bound to actions and the end-of-game check of "GUI1".
#include "ScreensFixture.h"

using namespace screenstest;

// Fixture whose language hook counts each text number asked for and answers "T<number>", so
// expected rows can be written as those strings.
class MessageBindings : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        // Every numbered text reads "T<number>" so that the rows show which number they got.
        guicomp::Hooks().LangText = [this](int id, const std::string&, int) {
            ++lookups[id];
            return "T" + std::to_string(id);
        };
        // Loaded after the hook is set, so any text looked up while the GUI loads already goes
        // through it.
        LoadGui();
    }
    // Queues the action with the integer carried in its data pointer, then polls once so the bound
    // handler has run before the checks.
    void Raise(const std::string& name, intptr_t data = 0) {
        app.GenerateAction(name, reinterpret_cast<void*>(data));
        app.Poll();
    }
};

// Each case is an action, its three expected row captions ("" is a blank row) and how long the box
// stays up in ms.
TEST_F(MessageBindings, EachActionShowsItsNumbersForItsTime) {
    struct Case {
        const char* Action;
        const char* Rows[3];
        unsigned Ms;
    } cases[] = {
        {"ClientBetsTableMINLimited", {"", "T214", ""}, 3500},
        {"ClientBetsLimited", {"", "T213", ""}, 200},
        {"ClientBetsLimitedMAX", {"", "T213", ""}, 200},  // prefix of "ClientBetsLimited"
        {"ClientBetsLimitedMIN", {"", "T213", ""}, 200},
        {"ClientNotEnoughCreditNoneGiven", {"", "T206", ""}, 3500},
        {"ClientWrongBetTypeNoneGiven", {"", "T222", ""}, 500},
        {"ClientLockOnNoneGiven", {"", "T207", ""}, 3000},
        {"SAPowerRestartPlaystationEnter", {"", "T101", "T787"}, 30000},
        {"SAPowerRestartRouletteEnter", {"", "T100", "T787"}, 30000},
        {"SAPowerShutdownRouletteEnter", {"", "T106", "T787"}, 30000},
        {"SAOnMoneyCollect", {"T794", "T787", ""}, 2000},
        {"SAOnGamePaused", {"T779", "T787", ""}, 2000},
        {"SAOnGameError", {"T780", "T788", ""}, 2000},
        {"SAEnterErrorClientRegistration", {"T781", "T788", ""}, 4000},
        {"SAEnterErrorClientUnregister", {"T782", "T788", ""}, 4000},
        {"SAOnRegistrationError", {"T781", "T788", ""}, 2000},
        {"SAOnUnregisterError", {"T782", "T788", ""}, 2000},
        {"SAOnGameIDError", {"T783", "T787", ""}, 4000},
        {"SAOnRepairDBError", {"T784", "T787", ""}, 2000},
        {"SAOnCalculateWinTilt", {"T1512", "T788", ""}, 2000},
        {"DBSrvTransactionError", {"T804", "T52", "T803"}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        // Hidden first so the visibility check cannot pass on the previous case's box.
        gui.HideMessage();
        Raise(c.Action);
        // ASSERT rather than EXPECT: if an action shows nothing, the row checks below would be
        // meaningless, so the whole test stops there.
        ASSERT_TRUE(gui.pMsgBox->isVisible());
        EXPECT_EQ(c.Rows[0], Row(1));
        EXPECT_EQ(c.Rows[1], Row(2));
        EXPECT_EQ(c.Rows[2], Row(3));
        EXPECT_EQ(c.Ms, gui.pMsgBox->ShowForMs);
    }
}

// The box is raised at 0 ms and repeated at 1500, 3000, 4500, 6000 and 7500 ms. That is far past
// its 2000 ms, yet it stays up, so each repeat restarts its time.
TEST_F(MessageBindings, BoxHidesWhenItsTimeHasPassedAndRepeatsKeepItUp) {
    Raise("SAOnGamePaused");
    for (int i = 0; i < 5; ++i) {  // the automaton repeats it every fifth poll (1500 ms)
        clock.Advance(1500);
        gui.Poll();
        ASSERT_TRUE(gui.pMsgBox->isVisible());
        Raise("SAOnGamePaused");
    }
    // 2001 ms after the last repeat is just past the 2000 ms of SAOnGamePaused.
    clock.Advance(2001);
    gui.Poll();
    EXPECT_FALSE(gui.pMsgBox->isVisible());
}

TEST_F(MessageBindings, PayInAndOutShowTheAmountInMoneyAndCurrency) {
    // Text 763 is added to the base language, and that text, not the hook's "T763", is what row 1
    // shows.
    lang.GetDescriptor(DEF_BASE_LANGUAGE)->AddLangMessage(763, 0, "CREDIT IN");
    client.MoneyPerCredit = 0.05;
    // Row 2 is the data times MoneyPerCredit: 250 × 0.05 = 12.50, printed with two decimals and
    // the currency.
    Raise("OnPayIN", 250);
    EXPECT_EQ("CREDIT IN", Row(1));
    EXPECT_EQ("12.50 EUR", Row(2));
    EXPECT_EQ("", Row(3));
    EXPECT_EQ(3500u, gui.pMsgBox->ShowForMs);
    // Zero data still prints an amount, 0.00, and the missing 764 shows as "?".
    Raise("OnPayOUT", 0);
    EXPECT_EQ("?", Row(1));  // no text for 764
    EXPECT_EQ("0.00 EUR", Row(2));
}

// With no text 221 anywhere the English default shows. Once language 12 has "Bets closed" and is
// current, that text shows upper-cased.
TEST_F(MessageBindings, BetsClosedInUpperCaseWithItsEnglishDefault) {
    Raise("SACloseBetsEnter");
    EXPECT_EQ("", Row(1));
    EXPECT_EQ("BETS ARE CLOSED", Row(2));
    EXPECT_EQ(5000u, gui.pMsgBox->ShowForMs);
    lang.AddDescriptor(12, "Second");
    lang.GetDescriptor(12)->AddLangMessage(221, 0, "Bets closed");
    lang.CurrentLangID = 12;
    Raise("SACloseBetsEnter");
    EXPECT_EQ("BETS CLOSED", Row(2));
}

// The wins time is 8000 ms, its parameter name is registered with the database, and the wins
// action itself opens no box.
TEST_F(MessageBindings, WinsShowNothingAndTheirTimeIsDeclared) {
    EXPECT_EQ(8000u, gui.ShowWinsForMs);
    EXPECT_NE(db.Added.end(), std::find(db.Added.begin(), db.Added.end(), "SHOW_WINS_DIALOG_FOR_MS"));
    Raise("SACalculateWinsExit", 500);
    EXPECT_FALSE(gui.pMsgBox->isVisible());
}

// Both actions are queued before a single poll. Row 1 is blank because the later
// ClientBetsTableMINLimited replaced SAOnGameError's "T780".
TEST_F(MessageBindings, LastOfTwoActionsInOneTurnWins) {
    app.GenerateAction("SAOnGameError");
    app.GenerateAction("ClientBetsTableMINLimited");
    app.Poll();
    EXPECT_EQ("T214", Row(2));
    EXPECT_EQ("", Row(1));
}

TEST_F(MessageBindings, ScreenIsDoneUnlessTheJackpotWinOrTheChipFadeIsShowing) {
    // Raise polls once; the extra poll gives the answering OnGUIAfterGameDone its turn before it
    // is counted.
    Raise("SAGUIWaitAfterGameDone");
    app.Poll();
    EXPECT_EQ(1, Count("OnGUIAfterGameDone"));

    ASSERT_NE(nullptr, gui.pBottomPanel->pJackpotWinPanel);
    gui.pBottomPanel->pJackpotWinPanel->setVisible(true);
    Raise("SAGUIWaitAfterGameDone");
    app.Poll();
    EXPECT_EQ(1, Count("OnGUIAfterGameDone"));
    gui.pBottomPanel->pJackpotWinPanel->setVisible(false);

    struct Fade : velmo::TTimedTaskHandler {
        // ExecutionCounter starts at 0, so the fade is registered but has not run. Setting it to 1
        // below makes it count as running.
        Fade() : TTimedTaskHandler(100000, velmo::EXECUTE_COUNT) { SetExecutionsLimit(50); }
        void execute(void*) override {}
    };
    auto* fade = new Fade();
    app.AddTimedTask(fade);
    board.pFadeTask = fade;
    Raise("SAGUIWaitAfterGameDone");  // registered but not run yet: the screen is done
    app.Poll();
    EXPECT_EQ(2, Count("OnGUIAfterGameDone"));
    // A fade that has run once is still in progress, so the count stays at 2.
    fade->ExecutionCounter = 1;
    Raise("SAGUIWaitAfterGameDone");
    app.Poll();
    EXPECT_EQ(2, Count("OnGUIAfterGameDone"));
    app.RemoveTimedTask(fade, true);  // finished and deleted: no longer waited for
    Raise("SAGUIWaitAfterGameDone");
    app.Poll();
    EXPECT_EQ(3, Count("OnGUIAfterGameDone"));
    // RemoveTimedTask deleted the fade, so the board must not keep pointing at it.
    board.pFadeTask = nullptr;
}
