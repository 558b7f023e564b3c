// The bonus-spin page: its lists written and read token by token, read from
// the table's rows past the cache and stored for the table, the rows that
// follow the on/off selector, and the keys that reach the keypad.
#include "PagesFixture.h"
#include "gui/setup/BonusSpinConfigPanel.h"

using namespace pagetest;

namespace {

using TPage = TBonusSpinConfigPanel;

// Gives the marked state of each button in the order given, so that a group of keys can be
// compared with one vector<bool>.
std::vector<bool> Marks(const std::vector<TStyleRadioButton*>& buttons) {
    std::vector<bool> out;
    for (const TStyleRadioButton* b : buttons)
        out.push_back(b->isMarked());
    return out;
}

// Puts a fresh bonus-spin page of 820 by 710 on the fixture's top container for each test, and
// records every key that the page posts through TSetupBase::PostKey.
struct BonusSpinPage : TPagesFixture {
    std::unique_ptr<TPage> page;
    std::vector<int> posted;

    void SetUp() override {
        TPagesFixture::SetUp();
        // The hook records presses only, and drops releases. The lambda captures nothing, so the
        // keys go to the function-local static that Posted returns.
        TSetupBase::PostKey = [](bool pressed, int key, int) {
            if (pressed)
                Posted().push_back(key);
        };
        // The static outlives each test, so it is emptied before the page is built.
        Posted().clear();
        page.reset(new TPage(&top, 0, 0, 820, 710));
    }
    // The page leaves the top container and is destroyed before the base TearDown removes the
    // message box and clears the hooks.
    void TearDown() override {
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    static std::vector<int>& Posted() {
        static std::vector<int> keys;
        return keys;
    }
};

}  // namespace

// Each marked token is written between two colons, in table order. For all 24 hours, the ten
// one-digit hours take 3 characters each (30), and the fourteen two-digit hours take 4 each (56),
// which gives 86.
TEST(BonusSpinLists, TokensAreWrittenInTableOrderAndFoundOnlyWhole) {
    const auto hours = TPage::Tokens(TPage::kHour);
    std::vector<bool> all(24, true);
    const std::string allHours = TPage::EncodeList(hours, all);
    EXPECT_EQ(":0::1::2::3::4::5::6::7::8::9::10::11::12::13::14::15::16::17::18::19::20::21::22::23:", allHours);
    EXPECT_EQ(86u, allHours.size());

    // stored is the text of the table row; saved is that text decoded into marks and encoded
    // again.
    struct Case {
        int list;
        std::string stored;
        std::string saved;  // what the marks found give back
    };
    // A token is found only whole, so ":11:" does not mark 1. Stored order and duplicates do not
    // survive. Text without the colon framing, or with a value that is not in the list such as 75,
    // marks nothing.
    const Case cases[] = {
        {TPage::kHour, ":11:", ":11:"},       // not hour 1
        {TPage::kHour, ":1:11:", ":1::11:"},  // tokens sharing a colon are both found
        {TPage::kHour, ":20::10:", ":10::20:"}, {TPage::kChance, ":100::50:", ":50::100:"},
        {TPage::kChance, ":50::50:", ":50:"},   {TPage::kChance, ":150:", ":150:"},  // not 50
        {TPage::kChance, "50,100", ""},         {TPage::kChance, "50:", ""},
        {TPage::kChance, ":75:", ""},           {TPage::kMultiplier, ":100:", ":100:"},  // not 10
        {TPage::kWeekDay, ":1::0:", ":0::1:"},                                           // Sunday first
        {TPage::kWeekDay, ":6:", ":6:"},        {TPage::kChance, "", ""},
    };
    for (const Case& c : cases) {
        const auto tokens = TPage::Tokens(c.list);
        EXPECT_EQ(c.saved, TPage::EncodeList(tokens, TPage::DecodeList(tokens, c.stored))) << c.stored;
    }
    const auto chances = TPage::Tokens(TPage::kChance);
    // The six chances are ":50:" (4 characters) and five three-digit tokens of 5 characters each,
    // so 4 + 25 = 29.
    EXPECT_EQ(":50::100::150::200::250::300:", TPage::EncodeList(chances, std::vector<bool>(6, true)));
    EXPECT_EQ(29u, TPage::EncodeList(chances, std::vector<bool>(6, true)).size());
}

// The marks come from the table's rows, not from the station's cached parameter. The save goes
// back under the table address.
TEST_F(BonusSpinPage, MarksComeFromTheTablesRowsAndSavesGoBackThere) {
    EXPECT_EQ("Bonus Spin Configuration utility", page->pTitle->getCaption());
    for (int list = 0; list < TPage::kListCount; ++list)
        for (bool m : Marks(page->ListButtons(list)))
            EXPECT_FALSE(m);

    // A cached copy of this station's value is not what the table holds.
    app->SetParam("", "BONUSSPIN_HOURS", ":5:", false);
    app->rows[{kTableIP, "BONUSSPIN_HOURS"}] = ":1::11:";
    app->rows[{kTableIP, "BONUSSPIN_CHANCE"}] = ":200::50:";
    app->rows[{kTableIP, "BONUSSPIN_DAYS"}] = ":0:";
    app->rows[{kTableIP, "BONUSSPIN_HOLD_AMOUNT"}] = "DAYMONTH";
    page->Show();
    // ":1::11:" marks hours 1 and 11. The cached ":5:" marks nothing.
    EXPECT_TRUE(page->pHourButtons[1]->isMarked());
    EXPECT_TRUE(page->pHourButtons[11]->isMarked());
    EXPECT_FALSE(page->pHourButtons[5]->isMarked());
    // The chance buttons follow the tokens 50, 100, 150, 200, so indexes 0 and 3 are the stored
    // 200 and 50.
    EXPECT_TRUE(page->pChanceButtons[0]->isMarked());
    EXPECT_TRUE(page->pChanceButtons[3]->isMarked());
    // Token 0 comes first in the day list but marks the last of the seven buttons.
    EXPECT_TRUE(page->pWeekDayButtons[6]->isMarked());  // SUNDAY, the last key
    // DAYMONTH marks the third hold key only.
    EXPECT_EQ((std::vector<bool>{false, false, true}),
              Marks({page->pHoldButtons[0], page->pHoldButtons[1], page->pHoldButtons[2]}));

    page->pMultiplierButtons[4]->setMarked(true);  // 100
    page->pHourButtons[11]->setMarked(false);
    page->pHoldButtons[1]->setMarked(true);  // WEEK, alone in its group
    // The empty text is taken as no refusal. The stores are queued until Poll, and arrive as
    // chance, multiplier, days, hours, hold. ":200::50:" comes back as ":50::200:", and hours lose
    // 11.
    EXPECT_EQ("", page->BeforeSaveData());
    app->Poll();
    EXPECT_EQ((std::vector<std::vector<std::string>>{{kTableIP, "BONUSSPIN_CHANCE", ":50::200:"},
                                                     {kTableIP, "BONUSSPIN_MULTIPLIER", ":100:"},
                                                     {kTableIP, "BONUSSPIN_DAYS", ":0:"},
                                                     {kTableIP, "BONUSSPIN_HOURS", ":1:"},
                                                     {kTableIP, "BONUSSPIN_HOLD_AMOUNT", "WEEK"}}),
              app->stored);

    // Nothing marked stores empty lists (the keys are written, not skipped).
    app->stored.clear();
    // With no rows, the next Show reads nothing and clears every mark.
    app->rows.clear();
    page->Hide();
    page->Show();
    page->BeforeSaveData();
    app->Poll();
    // All five keys are still written, each with an empty value.
    ASSERT_EQ(5u, app->stored.size());
    for (const auto& s : app->stored)
        EXPECT_EQ("", s[2]) << s[1];
}

// Only the selector and the hold amount are editor parameters, both owned by the table address.
// The lists are stored apart from them.
TEST_F(BonusSpinPage, RowsFollowTheSelectorAndSelectorAndHoldAreTableRows) {
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"BONUSSPIN_ENABLE", kTableIP},
                                                                {"BONUSSPIN_HOLD_AMOUNT", kTableIP}}),
              Rows(*page));
    page->Show();
    EXPECT_EQ(52u, page->RowWidgets().size());
    // A key marked while the selector is off stays marked, while logic keeps every row hidden.
    page->pHourButtons[3]->setMarked(true);
    page->logic();
    for (gcn::Widget* w : page->RowWidgets())
        EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(page->pHoldAmountEdit->pCaptionLabel->isVisible());
    // Switching the selector on makes the rows visible after the next logic. The mark made while
    // they were hidden survives.
    page->pEnableSelect->action("btnBlack", nullptr);  // ON, not saved
    page->logic();
    for (gcn::Widget* w : page->RowWidgets())
        EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(page->pEnableSelect->isVisible());
    EXPECT_TRUE(page->pHourButtons[3]->isMarked());
    // Save returns 0 and writes the selector as STR_VALUE "1" in the central CONFIGURATION table,
    // under the table address.
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("1", Stored(kTableIP, "BONUSSPIN_ENABLE", "STR_VALUE"));
}

// While the page is hidden, no name reaches PostKey. Once it is shown, three of the five names
// post, in the order shown, and none of them marks a list key.
TEST_F(BonusSpinPage, BoardNamesReachOnlyTheKeypad) {
    page->action("btn16", nullptr);  // hidden: nothing
    EXPECT_TRUE(Posted().empty());
    page->Show();
    page->action("btn16", nullptr);
    page->action("btn17", nullptr);
    page->action("btn18", nullptr);
    page->action("btn20", nullptr);
    page->action("btnDays3", nullptr);
    EXPECT_EQ((std::vector<int>{'+', '/', '\\'}), Posted());
    EXPECT_FALSE(page->pMultiplierButtons[1]->isMarked());
    EXPECT_FALSE(page->pHourButtons[2]->isMarked());
}

TEST_F(BonusSpinPage, ClicksToggleEachKeyAndTheHoldKeysShareOneMark) {
    // Each click delivers a left press and then a click at (5,5) on the same button, as the mouse
    // would.
    auto click = [](TStyleRadioButton* b) {
        gcn::MouseEvent press(b, false, false, false, false, gcn::MouseEvent::PRESSED, gcn::MouseEvent::LEFT, 5, 5, 1);
        b->mousePressed(press);
        gcn::MouseEvent e(b, false, false, false, false, gcn::MouseEvent::CLICKED, gcn::MouseEvent::LEFT, 5, 5, 1);
        b->mouseClicked(e);
    };
    page->Show();
    click(page->pChanceButtons[2]);  // 150
    // Each click toggles one token. ListText keeps table order, so 50 is written before 150 even
    // though it was clicked later.
    EXPECT_EQ(":150:", page->ListText(TPage::kChance));
    click(page->pChanceButtons[0]);
    EXPECT_EQ(":50::150:", page->ListText(TPage::kChance));
    click(page->pChanceButtons[2]);
    EXPECT_EQ(":50:", page->ListText(TPage::kChance));

    // The hold keys carry one mark between them: a click moves it, and a click on the marked key
    // clears it to "".
    click(page->pHoldButtons[0]);
    EXPECT_EQ("DAY", page->HoldText());
    click(page->pHoldButtons[1]);
    EXPECT_EQ("WEEK", page->HoldText());
    click(page->pHoldButtons[1]);
    EXPECT_EQ("", page->HoldText());
}

// Lists whose read got no answer mark no key: the page says so and its save,
// which writes every list as the keys show it, is refused.
TEST_F(BonusSpinPage, ListsNotReadAreNeitherShownAsEmptyNorSaved) {
    // The row exists, but the unanswered flag makes every read call RequestFailed and return
    // false.
    app->rows[{kTableIP, "BONUSSPIN_CHANCE"}] = ":50:";
    app->unanswered = true;
    page->Show();
    EXPECT_FALSE(page->ReadComplete());
    EXPECT_EQ("NOT READ: The database does not answer", page->pNotReadLabel->getCaption());
    // Save refuses with -1, and nothing is queued even after Poll.
    EXPECT_EQ(-1, page->Save());
    app->Poll();
    EXPECT_TRUE(app->stored.empty());

    // Once reads are answered, Hide and Show read again and the stored 50 is marked.
    app->unanswered = false;
    page->Hide();
    page->Show();
    EXPECT_TRUE(page->ReadComplete());
    EXPECT_TRUE(page->pChanceButtons[0]->isMarked());
}
