// The setup page's keypad and frame without a database: multi-tap letters,
// the navigation and mode keys, and which keys a page gets.
#include <gtest/gtest.h>

#include <memory>

#include "DemoSetupPage.h"
#include "framework/Seams.h"

namespace {
// Record is installed as a plain function pointer, so it reaches the fixture's vector only through
// this global. While it is null, key posts are dropped.
std::vector<std::pair<int, int>>* gPosted = nullptr;
// Only presses are kept, as key and modifier pairs, so a release never shows up in the expected
// lists.
void Record(bool pressed, int key, int mod) {
    if (pressed && gPosted)
        gPosted->emplace_back(key, mod);
}

struct Keypad : public ::testing::Test {
    guitest::TFakeFont font{16};
    gcn::Container top;
    std::unique_ptr<setuptest::TDemoSetupPage> page;
    std::vector<std::pair<int, int>> posted;
    velmo::FakeClock clock{50000};

    // The flag decides whether the page gets the digit and mode keys. The fixture's SetUp calls
    // this, and the no-keypad test calls it again after a manual TearDown. The fake clock starts
    // at 50000 ms and is installed last, after the key hook.
    void Build(bool keypad) {
        setuptest::InstallEnvironment(nullptr, "192.168.0.9", "/nonexistent/");
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1024, 768);
        page.reset(new setuptest::TDemoSetupPage(&top, keypad));
        page->setVisible(true);
        gPosted = &posted;
        TSetupBase::PostKey = &Record;
        clock.Install();
    }
    void SetUp() override { Build(true); }
    void TearDown() override {
        // gPosted is cleared before the page is destroyed, so anything posted during destruction
        // is not stored in the fixture's vector.
        clock.Uninstall();
        gPosted = nullptr;
        top.remove(page.get());
        page.reset();
        gcn::Widget::setGlobalFont(nullptr);
        setuptest::RemoveEnvironment();
    }
    // Modifiers are dropped here, which lets the typing tests compare key codes alone.
    std::vector<int> Keys() {
        std::vector<int> k;
        for (auto& p : posted)
            k.push_back(p.first);
        return k;
    }
};
// Multi-tap posts this backspace code to remove the previous candidate before it posts the next
// one.
const int BS = 8;
}  // namespace

// A 400 ms gap still counts as a repeat, but 1000 ms starts a new letter. In the first case, four
// taps on btn2 give a, BS b, BS c, BS a, so the cycle wraps after c. Mode 2 gives capitals, and
// mode 0 types digits and symbols with no backspaces. On btn0 the cycle goes blank, '0', blank.
TEST_F(Keypad, MultiTapTypesLettersAsOnAPhone) {
    const struct {
        int mode;
        std::vector<std::pair<const char*, int>> taps;  // key, ms after the previous tap
        std::vector<int> posted;
    } cases[] = {
        {1, {{"btn2", 0}, {"btn2", 400}, {"btn2", 400}, {"btn2", 400}}, {'a', BS, 'b', BS, 'c', BS, 'a'}},
        {2, {{"btn2", 0}, {"btn2", 400}, {"btn2", 400}}, {'A', BS, 'B', BS, 'C'}},
        {1, {{"btn2", 0}, {"btn2", 1000}}, {'a', 'a'}},
        {1, {{"btn2", 0}, {"btn3", 300}, {"btn2", 300}}, {'a', 'd', BS, 'a'}},
        {1, {{"btn0", 0}, {"btn0", 100}, {"btn0", 100}}, {' ', BS, '0', BS, ' '}},
        {1,
         {{"btn7", 0}, {"btn7", 10}, {"btn7", 10}, {"btn7", 10}, {"btn9", 10}},
         {'p', BS, 'q', BS, 'r', BS, 's', 'w'}},
        {0,
         {{"btn11", 0}, {"btn2", 10}, {"btn2", 10}, {"btn13", 10}, {"btn18", 10}, {"btn2to1_1", 10}},
         {'0', '2', '2', '.', '\\', '@'}},
    };
    for (const auto& c : cases) {
        posted.clear();
        page->InputMode = c.mode;
        // The 5000 ms jump puts the last tap of the previous case outside the repeat window.
        clock.Advance(5000);  // no repeat carried over from the last case
        for (const auto& t : c.taps) {
            clock.Advance(static_cast<uint32_t>(t.second));
            page->action(t.first, nullptr);
        }
        EXPECT_EQ(c.posted, Keys()) << c.mode << " " << c.taps[0].first;
    }
}

// Each of the 200 taps is 10 ms apart, so every one is a repeat. The 95 characters from 32 to 126
// cycle in order: typed[94] is '~' and typed[95] wraps to the blank.
TEST_F(Keypad, TheSymbolKeyCyclesThroughPrintableCharactersOnly) {
    for (int i = 0; i < 200; ++i) {
        clock.Advance(10);
        page->action("btn2to1_3", nullptr);
    }
    std::vector<int> typed;
    for (int k : Keys()) {
        if (k == BS)
            continue;
        EXPECT_GE(k, 32);
        EXPECT_LE(k, 126);
        typed.push_back(k);
    }
    ASSERT_EQ(200u, typed.size());
    EXPECT_EQ(' ', typed[0]);
    EXPECT_EQ('~', typed[94]);
    EXPECT_EQ(' ', typed[95]);  // after "~" back to the blank
}

TEST_F(Keypad, NavigationKeysMoveAndDelete) {
    for (const char* k : {"btnRed", "btnBlack", "btnOdd", "btnEven"})
        page->action(k, nullptr);
    // Red posts backspace (8). Odd and Even both post 9 and differ only in the modifier, 0 versus
    // 2.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{8, 0}, {275, 0}, {9, 0}, {9, 2}}), posted);
}

// The first press on the mode key goes from mode 0 to mode 1 and shows "abc". The next two presses
// pass "ABC" and return to mode 0 as "123".
TEST_F(Keypad, TheModeKeyCyclesAndNamesTheMode) {
    std::vector<std::string> captions;
    for (int i = 0; i < 3; ++i) {
        page->action("btn1st12", nullptr);
        captions.push_back(page->pModeButton->getCaption());
    }
    EXPECT_EQ((std::vector<std::string>{"abc", "ABC", "123"}), captions);
    EXPECT_EQ(0, page->InputMode);
}

TEST_F(Keypad, AHiddenPagePostsNothingAndExitHides) {
    // btnClear hides the page. After that, neither a letter key nor a navigation key posts
    // anything.
    page->action("btnClear", nullptr);
    EXPECT_FALSE(page->isVisible());
    page->action("btn5", nullptr);
    page->action("btnRed", nullptr);
    EXPECT_TRUE(posted.empty());
}

TEST_F(Keypad, APageWithoutKeypadKeepsOnlyTheStandardKeys) {
    EXPECT_NE(nullptr, page->Key("btn5"));
    EXPECT_NE(nullptr, page->pModeButton);
    // The fixture's own TearDown still runs after this test, this time on the page built without a
    // keypad.
    TearDown();
    Build(false);
    for (const char* k : {"btn0", "btn1", "btn9", "btn1st12"})
        EXPECT_EQ(nullptr, page->Key(k)) << k;
    EXPECT_EQ(nullptr, page->pModeButton);
    for (const char* k : {"btnClear", "btnRepeat", "btnOdd", "btnEven", "btnRed", "btnBlack", "btnPay"})
        EXPECT_NE(nullptr, page->Key(k)) << k;
    page->action("btn1st12", nullptr);  // the mode still changes
    EXPECT_EQ(1, page->InputMode);
    // Hiding the navigation keys leaves the Save key visible.
    page->SetNavVisible(false);
    EXPECT_FALSE(page->pRedButton->isVisible());
    EXPECT_TRUE(page->pSaveButton->isVisible());
}

TEST_F(Keypad, TablesBuildTheEditorsInOrderWithTheirOwners) {
    ASSERT_EQ(3u, page->Params.size());
    EXPECT_EQ("APP_FONT_SIZE", page->Params[0]->AttrName);
    EXPECT_EQ("MAIL_FROM", page->Params[2]->AttrName);
    for (TDBParam* p : page->Params) {
        // Every parameter gets the address passed to InstallEnvironment as its client key.
        EXPECT_EQ("192.168.0.9", p->ClientKey);
        EXPECT_EQ(11, p->Mode);
    }
    auto* chooser = static_cast<TParamSlideValue*>(page->Editor("APP_FONT_SIZE"));
    EXPECT_EQ(3u, chooser->Values.size());
    EXPECT_EQ(190, chooser->getX());
    EXPECT_EQ(0, static_cast<TDBEdit*>(page->Editor("PAY_IN_ALARM"))->StringType);
    EXPECT_EQ(1, static_cast<TDBEdit*>(page->Editor("MAIL_FROM"))->StringType);
    // A null target makes AddValue2ValueSelect return -1.
    EXPECT_EQ(-1, page->AddValue2ValueSelect(nullptr, "x", "x", 1));
    page->Editor("PAY_IN_ALARM")->setVisible(false);
    // Hiding the editor through TDBEdit also hides its caption label.
    static_cast<TDBEdit*>(page->Editor("PAY_IN_ALARM"))->setVisible(false);
    EXPECT_FALSE(static_cast<TDBEdit*>(page->Editor("PAY_IN_ALARM"))->pCaptionLabel->isVisible());
    EXPECT_EQ("Save4all", page->Key("btnPay")->getCaption());
    EXPECT_EQ("Demo setup", page->pTitle->getCaption());
}

TEST_F(Keypad, RowCaptionsWithAMessageNumberAreTranslated) {
    // The hook swaps the caption only for message number 925, the last field of the row below.
    // Every other caption passes through unchanged.
    guicomp::Hooks().LangText = [](int id, const std::string& text, int) {
        return id == 925 ? std::string("Absender") : text;
    };
    static const TEditorRow rows[] = {
        {kText, "Mail sender", "MAIL_TO", kTable, 340, 320, 400, 30, nullptr, false, 925}};
    ASSERT_EQ(1, page->AddEditors(rows));
    auto* edit = page->EditorAs<TDBEdit>("MAIL_TO");
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ("Absender", static_cast<gcn::Label*>(edit->pCaptionLabel)->getCaption());
    EXPECT_EQ("192.168.0.0", page->Param("MAIL_TO")->ClientKey);
    // EditorAs returns null when the editor is not of the requested type.
    EXPECT_EQ(nullptr, page->EditorAs<TParamSlideValue>("MAIL_TO"));
}
