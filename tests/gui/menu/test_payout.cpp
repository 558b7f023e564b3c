// The attendant's money pages on a real game client and database: the pay-out
// amount keys, the confirmation's split and commit, the hand-pay, the player's
// cash-out, and the pay-in with its cap and its refusal.
#include "MenuFixture.h"
#include "gui/comp/StyleButton2.h"
#include "gui/menu/CreditPanel.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"

using namespace menutest;

namespace {

// Money pages fixture. Every test starts logged in with rights "nyy", which grant pay-in (right 1)
// and pay-out (right 2).
class Money : public MenuPages {
protected:
    void SetUp() override {
        MenuPages::SetUp();
        // Login is skipped when the base SetUp has already failed.
        if (!HasFatalFailure())
            Login("nyy");
    }
    void Open(const std::string& key) {
        app.GenerateAction("OnAdminKeyIn", nullptr);
        Turn();
        menu->action(key, nullptr);
        Turn();
    }
    TPayoutPanel* Payout() { return menu->pPayoutPanel; }
    // The confirmation page lives inside the payout panel.
    TPayoutEnd* End() { return menu->pPayoutPanel->pPayoutEnd; }
};

// The same steps at 1 money = 1 credit and at 1 money = 100 credits: the
// amount keys and the pay-in sum are money, bookings and meters credits.
class MoneyAt : public Money, public ::testing::WithParamInterface<int> {
protected:
    // GetParam runs in the constructor so the rate is set before SetUp.
    MoneyAt() { creditsPerMoney = GetParam(); }
    // Converts money to credits at the test's rate: 250 at 100 gives 25000.
    long Credits(long money) const { return money * creditsPerMoney; }
    static std::string Eur(long money) { return std::to_string(money) + ".00 EUR"; }
};

}  // namespace

// Each MoneyAt test runs at 1 and at 100 credits per unit of money.
INSTANTIATE_TEST_SUITE_P(CreditsPerMoney, MoneyAt, ::testing::Values(1, 100));

TEST_P(MoneyAt, PayoutAmountKeysStayWithinTheBalance) {
    ASSERT_EQ(0, client.PayIN(1002, 250.0, 1));
    ASSERT_EQ(Credits(250), client.GetClientPlayCredit());
    keySystem.PayoutCredit = 30;  // left from before: dropped at opening while the station is free
    Open("btn9");
    ASSERT_TRUE(Payout()->isVisible());
    EXPECT_EQ(0, keySystem.GetPayoutCredit());
    struct Step {
        const char* key;
        long money;
    } steps[] = {{"btn2", 100}, {"btn2", 200}, {"btn2", 200}, {"btn9", 250}, {"btn3", 250}, {"btn8", 250}, {"btn0", 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        Payout()->action(s.key, nullptr);
        Turn();
        EXPECT_EQ(Credits(s.money), keySystem.GetPayoutCredit());
        // At 100 credits per unit, 200 money shows as "20000" credits and "200.00 EUR".
        EXPECT_EQ(std::to_string(Credits(s.money)), Payout()->pCreditLabel->getCaption());
        EXPECT_EQ(Eur(s.money), Payout()->pMoneyLabel->getCaption());
    }
    EXPECT_EQ("ALL", Payout()->pAmountButtons[5]->getCaption());
    EXPECT_EQ("+100", Payout()->pAmountButtons[3]->getCaption());
}

TEST_P(MoneyAt, ConfirmedPayoutIsBookedAndTheMenuCloses) {
    ASSERT_EQ(0, client.PayIN(1002, 100.0, 1));
    const long long out = Meter(ip, 52);
    Open("btn9");
    // From a 100 balance, +50 is confirmed as 50 cashable and nothing playable.
    Payout()->action("btn9", nullptr);  // +50
    Turn();
    Payout()->action("btnRepeat", nullptr);
    Turn();
    ASSERT_TRUE(End()->isVisible());
    EXPECT_EQ(std::to_string(Credits(50)), End()->pCashableCreditLabel->getCaption());
    EXPECT_EQ(Eur(50), End()->pCashableMoneyLabel->getCaption());
    EXPECT_EQ("0", End()->pPlayableCreditLabel->getCaption());
    End()->action("btnRepeat", nullptr);
    Turn();
    Turn();
    // The commit leaves 50 on the station, adds the paid credits to meter 52 and reports them with
    // OnAttendantPayout.
    EXPECT_EQ(Credits(50), client.GetClientPlayCredit());
    EXPECT_EQ(out + Credits(50), Meter(ip, 52));
    EXPECT_EQ(Credits(50), Data("OnAttendantPayout"));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(Payout()->isVisible());
}

TEST_F(Money, HandpayShowsBothPartsAndPaysThemByKind) {
    // Kind 1002 shows as the cashable part and kind 1001 as the playable part of the hand-pay.
    ASSERT_EQ(0, client.PayIN(1002, 100.0, 1));
    ASSERT_EQ(0, client.PayIN(1001, 20.0, 1));
    // With a hand-pay pending, the admin key alone opens the confirmation.
    DoHandpay();
    const long long out = Meter(ip, 52);
    app.GenerateAction("OnAdminKeyIn", nullptr);
    Turn();
    ASSERT_TRUE(End()->isVisible());
    EXPECT_EQ("100", End()->pCashableCreditLabel->getCaption());
    EXPECT_EQ("100.00 EUR", End()->pCashableMoneyLabel->getCaption());
    EXPECT_EQ("20", End()->pPlayableCreditLabel->getCaption());
    EXPECT_EQ("20.00 EUR", End()->pPlayableMoneyLabel->getCaption());
    End()->action("btnRepeat", nullptr);  // [ RPT ] commits
    Turn();
    Turn();
    EXPECT_EQ(0, client.GetClientPlayCredit());
    EXPECT_EQ(120, Data("OnAttendantHandpayDone"));
    // Both parts are paid: 100 + 20 = 120 credits go to meter 52 and the station is unlocked.
    EXPECT_EQ(out + 120, Meter(ip, 52));
    EXPECT_EQ(CLIENT_UNLOCKED, client.GetClientLock());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Money, CancelOfAPayoutWithAPlayablePartChangesNothingButCloses) {
    ASSERT_EQ(0, client.PayIN(1001, 20.0, 1));
    Open("btn9");
    Payout()->action("btn6", nullptr);  // +10
    Payout()->action("btnRepeat", nullptr);
    Turn();
    // Cancelling keeps the 10 and raises no cancel event, but closes the menu.
    End()->action("btnClear", nullptr);
    Turn();
    EXPECT_EQ(10, keySystem.GetPayoutCredit());
    EXPECT_EQ(0, Count("OnAttendantCancelPayout"));
    EXPECT_FALSE(menu->isVisible());
    // Reopened with the station free, the amount is dropped.
    Open("btn9");
    EXPECT_EQ(0, keySystem.GetPayoutCredit());
    EXPECT_FALSE(End()->isVisible());
}

TEST_F(Money, WithoutPartialPayoutsTheAttendantPaysTheWholeBalance) {
    // The parameter is set before Rebuild so the rebuilt menu reads it.
    app.SetParam("", "ALLOW_PARTIAL_PAYOUT", "0", false);
    Rebuild();
    ASSERT_EQ(0, client.PayIN(1002, 70.0, 1));
    Open("btn9");
    // The amount starts at the whole balance of 70 and cannot be changed.
    EXPECT_EQ(70, keySystem.GetPayoutCredit());
    for (TStyleButton2* b : Payout()->pAmountButtons)
        EXPECT_FALSE(b->isVisible());
    Payout()->action("btn2", nullptr);  // its board key does nothing
    EXPECT_EQ(70, keySystem.GetPayoutCredit());
}

TEST_F(Money, PlayerCashOutPaysTheWholeBalanceUnattended) {
    // A page on its own with mode 0, the player's cash-out. Hide comes first so that Show runs the
    // opening checks.
    TPayoutPanel page(&top, 490, 262, 300, 500);
    page.Hide();
    page.Mode = 0;
    page.Show();  // balance 0: closes again at once
    EXPECT_FALSE(page.isVisible());
    ASSERT_EQ(0, client.PayIN(1002, 40.0, 1));
    page.Show();
    ASSERT_TRUE(page.isVisible());
    EXPECT_FALSE(page.pAmountButtons[0]->isVisible());
    EXPECT_FALSE(page.pClearButton->isVisible());
    EXPECT_TRUE(page.pOKButton->isVisible());
    // Only OK is offered, and the amount is the whole 40.
    EXPECT_EQ(40, keySystem.GetPayoutCredit());
    page.action("btnRepeat", nullptr);
    EXPECT_FALSE(page.isVisible());
    EXPECT_NE(CLIENT_UNLOCKED, client.GetClientLock());  // the unattended pay-out holds the station
}

TEST_F(Money, ReleaseOutsideClosesThePayoutPage) {
    ASSERT_EQ(0, client.PayIN(1002, 40.0, 1));
    Open("btn9");
    int ax = 0, ay = 0;
    Payout()->getAbsolutePosition(ax, ay);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    // A press one pixel left of the page is answered with 1 but does not close it; only a release
    // outside does.
    e.button.x = ax - 1;
    e.button.y = ay + 10;
    EXPECT_EQ(1, Payout()->Ioctl(1, reinterpret_cast<unsigned long>(&e)));
    EXPECT_TRUE(Payout()->isVisible());
    e.type = SDL_MOUSEBUTTONUP;
    // The page is 300 wide, so ax + 300 counts as inside (returns 0) and ax + 301 is outside: it
    // returns 1 and closes the page.
    e.button.x = ax + 300;  // the right edge counts as inside
    EXPECT_EQ(0, Payout()->Ioctl(1, reinterpret_cast<unsigned long>(&e)));
    e.button.x = ax + 301;
    EXPECT_EQ(1, Payout()->Ioctl(1, reinterpret_cast<unsigned long>(&e)));
    EXPECT_FALSE(Payout()->isVisible());
}

TEST_P(MoneyAt, PayinIsCappedAndBookedThenUnlocks) {
    keySystem.AttendantMaxPayin = 100;
    TCreditPanel* page = menu->pCreditPanel;
    ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                            "PARAM_MODE, AUTHOR) values ('" +
                            ip + "', 'ALLOW_PAYIN_BY_ATTENDANT', 1, '', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                    .Ok());
    Rebuild();
    // Rebuild replaces the menu, so the page pointer taken before it must be read again.
    page = menu->pCreditPanel;
    Open("btn3");
    ASSERT_TRUE(page->isVisible());
    for (int i = 0; i < 3; ++i)
        page->action("btn9", nullptr);  // +50 three times
    // The third +50 would make 150, over the 100 cap, so the sum stays 100.
    EXPECT_EQ(100.0, keySystem.GetPayinMoneyValue());
    EXPECT_EQ(Eur(100), page->pMoneyLabel->getCaption());
    // The money label shows money and the credit label shows credits at the test's rate.
    EXPECT_EQ(std::to_string(Credits(100)) + " Credit", page->pCreditLabel->getCaption());
    page->action("btn0", nullptr);
    EXPECT_EQ("0.00 EUR", page->pMoneyLabel->getCaption());
    page->action("btn2", nullptr);  // +100
    // The key pulled: the page closes, the sum stays for the next opening.
    keySystem.KeyOut();
    Turn();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(100.0, keySystem.GetPayinMoneyValue());
    Login("nyy");
    Open("btn3");
    EXPECT_EQ(Eur(100), page->pMoneyLabel->getCaption());
    const long long in = Meter(ip, 51);
    // The commit books the credits, raises meter 51 and OnAttendantPayin by them, clears the sum
    // and closes the menu.
    page->action("btnRepeat", nullptr);
    Turn();
    EXPECT_EQ(Credits(100), client.GetClientPlayCredit());
    EXPECT_EQ(in + Credits(100), Meter(ip, 51));
    EXPECT_EQ(Credits(100), Data("OnAttendantPayin"));
    EXPECT_EQ(0.0, keySystem.GetPayinMoneyValue());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Money, RefusedPayinKeepsTheSumAndThePageOpen) {
    ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                            "PARAM_MODE, AUTHOR) values ('" +
                            ip + "', 'ALLOW_PAYIN_BY_ATTENDANT', 1, '', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                    .Ok());
    Rebuild();
    Open("btn3");
    TCreditPanel* page = menu->pCreditPanel;
    page->action("btn9", nullptr);
    // Port 1 on localhost has no database, so the booking fails.
    db.DBDisconnect();  // the booking cannot reach the database
    db.DBServer = "127.0.0.1/1";
    page->action("btnRepeat", nullptr);
    Turn();
    // On a refusal the sum, the page and the menu all stay, the message box shows ERROR: and no
    // credit is added.
    EXPECT_EQ(50.0, keySystem.GetPayinMoneyValue());
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ("ERROR:", TMenuPanelBase::pMessageBox->GetCell(0, 1)->getCaption());
    EXPECT_EQ(0, client.GetClientPlayCredit());
}

TEST_F(Money, AmountKeysWorthNoWholeVirtualCreditAreDisabled) {
    ASSERT_EQ(0, client.PayIN(1002, 100.0, 1));
    // With 5 credits to one virtual credit, an amount key stays enabled only if its value divides
    // into whole virtual credits.
    client.SetVirtualCreditCoefficient(5);
    Open("btn9");
    EXPECT_FALSE(Payout()->pAmountButtons[0]->isEnabled());  // 1 credit: not a whole virtual credit
    EXPECT_TRUE(Payout()->pAmountButtons[1]->isEnabled());   // 10 credits: 2 virtual credits
    EXPECT_TRUE(Payout()->pAmountButtons[5]->isEnabled());   // ALL is never disabled
    Payout()->action("btn6", nullptr);
    Turn();
    // The +10 is shown as 10 / 5 = 2 virtual credits, with its money value of 10.00 EUR.
    EXPECT_EQ("2", Payout()->pCreditLabel->getCaption());
    EXPECT_EQ("10.00 EUR", Payout()->pMoneyLabel->getCaption());
}
