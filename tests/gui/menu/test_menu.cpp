// The operator menu: keys by the inserted key's rights, the hand-pay opening,
// its own commands (unlock, continue, reprint, jackpot reset), the status line
// and the closing rules.
#include <set>

#include "MenuFixture.h"
#include "gui/comp/StyleButton2.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/menu/PowerMenuPanel.h"

using namespace menutest;

namespace {

// Operator menu fixture. Open inserts the admin key and turns once, so the menu lays out its keys
// for whatever rights are logged in.
class Menu : public MenuPages {
protected:
    void Open() {
        app.GenerateAction("OnAdminKeyIn", nullptr);
        Turn();
    }
    // A set of the captions of visible TStyleButton2 children: order and duplicates don't matter,
    // and other widget kinds are skipped.
    std::set<std::string> Shown() {
        std::set<std::string> out;
        for (gcn::Widget* w : menu->Children())
            if (auto* b = dynamic_cast<TStyleButton2*>(w))
                if (b->isVisible())
                    out.insert(b->getCaption());
        return out;
    }
};

}  // namespace

// Rights strings are read by position: the character at index i grants right i, and a string too
// short for an index lacks that right. Right 1 shows PayIN only with the parameter on. Right 2
// shows PayOUT, plus Print Ticket when a printer is connected. Right 11 shows Reset Jack only on a
// jackpot WIN. Index 14 alone gives Unlock.
TEST_F(Menu, KeysFollowTheRightsOfTheInsertedKey) {
    struct Case {
        const char* name;
        std::string rights;
        bool allowPayin, printer, jackpotWin;
        std::set<std::string> shown;
    } cases[] = {
        {"pay-out only", "nny", false, false, false, {"PayOUT", "Setup", "Exit"}},
        {"pay-out, ready printer", "nny", false, true, false, {"PayOUT", "Setup", "Exit", "Print Ticket"}},
        {"no rights", "nnnnnnnnnnnnnnn", true, true, true, {"Setup", "Exit"}},
        {"pay-in without the parameter", "ny", false, false, false, {"Setup", "Exit"}},
        {"pay-in with the parameter", "ny", true, false, false, {"PayIN", "Setup", "Exit"}},
        {"jackpot reset without a win", "nnnnnnnnnnny", false, false, false, {"Setup", "Exit"}},
        {"jackpot reset on a win", "nnnnnnnnnnny", false, false, true, {"Reset Jack", "Setup", "Exit"}},
        {"every right",
         "yyyyyyyyyyyyyyy",
         true,
         false,
         false,
         {"PayIN", "PayOUT", "G_Hist", "Counter", "Total", "Setup", "Power", "Stations", "Continue", "Unlock", "Exit"}},
        {"the last right only", "nnnnnnnnnnnnnny", false, false, false, {"Unlock", "Setup", "Exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parameter row is written before Rebuild because the menu reads it only when it is
        // built.
        ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                                "PARAM_MODE, AUTHOR) values ('" +
                                ip + "', 'ALLOW_PAYIN_BY_ATTENDANT', " + (c.allowPayin ? "1" : "0") +
                                ", '', 0, "
                                "'TEST') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());
        Rebuild();
        Login(c.rights);
        money.connected = c.printer;
        jackpot.JackpotStatus = c.jackpotWin ? "WIN" : "NO_DATA";
        Open();
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(c.shown, Shown());
        // Dropping the menu makes the next case start from a newly built one.
        menu.reset();
    }
}

TEST_F(Menu, MissingPayinParameterIsAddedOffAndTheHeaderNamesTheKey) {
    Rebuild();
    // Building the menu created the missing parameter for the table with value 0.
    EXPECT_EQ("0", Db().Scalar(std::string("select NUM_VALUE from CONFIGURATION where CLIENT_IP='") + kTable +
                               "' and ATTR_NAME='ALLOW_PAYIN_BY_ATTENDANT';"));
    Login("ny");
    Open();
    EXPECT_FALSE(menu->pPayINButton->isVisible());
    // The header names the key's level, here key 1 for the "ny" rights.
    EXPECT_EQ("Key 1 - Attendant", menu->pKeyLabel->getCaption());
    // The clock line: local date and time.
    EXPECT_EQ(19u, menu->pTimeLabel->getCaption().size());
    EXPECT_EQ('-', menu->pTimeLabel->getCaption()[4]);
}

TEST_F(Menu, BoardKeyOfAHiddenMenuKeyDoesNothing) {
    Rebuild();
    Login("nny");
    client.LockClient(CLIENT_LOCKED);
    jackpot.JackpotStatus = "NO_DATA";
    Open();
    // Board keys map to menu keys: btnRepeat is Unlock and btn7 is Power. While their keys are
    // hidden they must neither unlock nor open the power page.
    menu->action("btnRepeat", nullptr);  // Unlock without right 14
    menu->action("btn7", nullptr);       // Power without right 9
    Turn();
    EXPECT_EQ(CLIENT_LOCKED, client.GetClientLock());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->pPowerMenuPanel->isVisible());
}

TEST_F(Menu, UnlockClearsOutOfOrderUnlocksAndClosesEveryPage) {
    Rebuild();
    Login("nnnnnnnnnnnnnny");
    // Unlock with right 14 sets OUT_OF_ORDER back to 0, unlocks the client and closes the menu.
    app.SetParam<int>("OUT_OF_ORDER", 1, false);
    client.LockClient(CLIENT_OUT_OF_ORDER);
    Open();
    menu->action("btnRepeat", nullptr);
    Turn();
    EXPECT_EQ("0", app.GetParam("OUT_OF_ORDER", false)->AsString());
    EXPECT_EQ(CLIENT_UNLOCKED, client.GetClientLock());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Menu, ContinueIsLoggedOnlyWhenTheCommandWasQueued) {
    Rebuild();
    Login("nnnnnnnnnnnnny");
    int result = -1, calls = 0;
    // The continue port is replaced so the test picks the result: -1 counts as not queued and 0 as
    // queued. calls shows the port was really reached.
    menu::Ports().ContinueGame = [&]() {
        ++calls;
        return result;
    };
    Open();
    menu->action("btn0", nullptr);
    Turn();
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(menu->isVisible());  // stays open with the error
    EXPECT_EQ(0, app.Lines(2561, "GAME_CONTINUE signal sent to rotavia."));
    EXPECT_EQ(1, app.Lines(2565, "GAME_CONTINUE signal was not sent to rotavia."));
    EXPECT_EQ("The command was not sent.", TMenuPanelBase::pMessageBox->GetCell(0, 2)->getCaption());
    result = 0;
    menu->action("btn0", nullptr);
    Turn();
    // Log lines are counted over the whole test, so exactly one "sent" line means only the second
    // press, the one returning 0, logged it.
    EXPECT_EQ(1, app.Lines(2561, "GAME_CONTINUE signal sent to rotavia."));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Menu, PrintTicketReportsTheReprintResult) {
    Rebuild();
    Login("nny");
    money.connected = 1;
    struct Case {
        int result;
        std::vector<std::string> rows;
    } cases[] = {{0, {"", "Printing LAST ticket...", ""}},
                 {-2, {"ERROR:", "", "Printer is not ready"}},
                 {-3, {"ERROR:", "", "No last ticket to pring available"}},
                 {-1, {"", "", ""}}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // The box is cleared before each press so rows from the previous case cannot pass for this
        // one.
        TMenuPanelBase::pMessageBox->ShowMessage("", "", "", 0, 0, 0, 0);
        money.printResult = c.result;
        menu->action("btnMax", nullptr);
        TMessageBox* box = TMenuPanelBase::pMessageBox;
        EXPECT_EQ(c.rows, (std::vector<std::string>{box->GetCell(0, 1)->getCaption(), box->GetCell(0, 2)->getCaption(),
                                                    box->GetCell(0, 3)->getCaption()}));
        EXPECT_TRUE(menu->isVisible());
    }
    // Every press reached the reprint, failed ones included.
    EXPECT_EQ(4, money.prints);
}

TEST_F(Menu, StatusLineTakesTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        int headUp, chassis, jam, loaded, low;
        bool enabled;
        const char* bill;
        const char* text;
    } cases[] = {
        {"head up wins", 1, 1, 1, 1, 1, false, "STACKER FULL", "Ticket Head is UP"},
        {"chassis", 0, 1, 1, 1, 1, true, "", "Ticket Chasis is OPEN"},
        {"jam", 0, 0, 1, 1, 1, true, "", "Ticket Paper JAM!"},
        {"inhibit before stacker", 0, 0, 0, 1, 1, false, "STACKER FULL", "BillAcceptor INHIBIT!"},
        {"stacker full", 0, 0, 0, 1, 1, true, "STACKER FULL", "Bill STACKER FULL"},
        {"paper low", 0, 0, 0, 1, 1, true, "OK", "Ticket paper LOW"},
        {"all well", 0, 0, 0, 1, 0, true, "", ""},
        {"paper out", 0, 0, 0, 0, 1, true, "", "Ticket Paper OUT"},
        {"not loaded", 0, 0, 0, 0, 0, true, "", "Ticket Paper not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        money.headUp = c.headUp;
        money.chassis = c.chassis;
        money.jam = c.jam;
        money.loaded = c.loaded;
        money.low = c.low;
        money.enabled = c.enabled;
        money.billStatus = c.bill;
        EXPECT_EQ(c.text, TPanelMenu::StatusText());
    }
    // The label is hidden while no printer is connected. After connecting, one turn shows the text
    // for the money state left by the last case.
    Rebuild();
    Open();
    EXPECT_FALSE(menu->pStatusLabel->isVisible());  // no printer configured
    money.connected = 1;
    Turn();
    EXPECT_TRUE(menu->pStatusLabel->isVisible());
    EXPECT_EQ("Ticket Paper not loaded", menu->pStatusLabel->getCaption());
}

TEST_F(Menu, HandpayOpensTheConfirmationForAKeyAllowedToPayOut) {
    // Kind 1002 books the 100 as cashable before the hand-pay, so there is something to pay out.
    ASSERT_EQ(0, client.PayIN(1002, 100.0, 1));
    DoHandpay();
    Rebuild();
    // Right 2 (pay-out) is missing at index 2, so the menu opens without the payout page.
    Login("nnnnny");  // no pay-out right
    Open();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->pPayoutPanel->isVisible());
    menu->Hide();
    Login("nny");
    Open();
    EXPECT_TRUE(menu->pPayoutPanel->isVisible());
    // Mode 1 is the hand-pay confirmation opened straight from the admin key.
    EXPECT_EQ(1, menu->pPayoutPanel->Mode);
    EXPECT_TRUE(menu->pPayoutPanel->pPayoutEnd->isVisible());
}

TEST_F(Menu, ClosesWhenTheFocusLeavesItsPages) {
    Rebuild();
    Open();
    ASSERT_TRUE(menu->isVisible());
    // The turns give the menu time to react to the focus change.
    top.requestFocus();  // the screen behind
    Turn();
    Turn();
    EXPECT_TRUE(menu->isVisible()) << "another widget holding the focus is not a closing rule";
    // Only when no widget holds the focus at all does the menu close.
    gui.getTop()->_getFocusHandler()->focusNone();
    Turn();
    Turn();
    EXPECT_FALSE(menu->isVisible());
}
