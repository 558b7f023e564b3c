// Bound editors without a database: the text field's colours and digit
// filter, the check button, and the value chooser.
#include <memory>

#include "DBWidgetsFixture.h"
#include "gui/dbwidgets/DBButton.h"
#include "gui/dbwidgets/DBEdit.h"
#include "gui/dbwidgets/DBParam.h"
#include "gui/dbwidgets/ParamSlideValue.h"

using dbwtest::Rgb;
using dbwtest::TRecGraphics;

namespace {
// A handle as a read leaves it: stored and edited copies equal.
void Stored(TDBParam& p, const std::string& num, const std::string& text) {
    // Both stored and edited copies hold the same values, so the handle is unmodified;
    // RollActions(0) then lets bound widgets take the values.
    p.NumValue = p.NewNumValue = num;
    p.StrValue = p.NewStrValue = text;
    p.RollActions(0);
}

// The second text field exists only to take focus away from the editor.
struct Editor : public ::testing::Test {
    guitest::TTestGui gui;
    guitest::THooksGuard guard;
    TDBParam param{"P", nullptr};
    std::unique_ptr<TDBEdit> edit;
    gcn::TextField other;
    std::vector<std::string> sounds;

    void SetUp() override {
        edit.reset(new TDBEdit(&param));
        edit->setWidth(200);
        edit->setHeight(30);
        gui.Top.add(edit.get(), 10, 10);
        gui.Top.add(&other, 10, 100);
        guicomp::Hooks().PlaySound = [this](const std::string& f) { sounds.push_back(f); };
    }
    void TearDown() override {
        gui.Top.remove(edit.get());
        gui.Top.remove(&other);
    }
    // Sends a press and then a release of the key, and runs one logic pass so the GUI handles
    // both.
    void Type(int key) {
        gui.Input.Key(key);
        gui.Input.Keys.push_back(gcn::KeyInput(gcn::Key(key), gcn::KeyInput::RELEASED));
        gui.Gui.logic();
    }
    // The background as 0xRRGGBB, for comparing with the colours below.
    int Background() { return Rgb(edit->getBackgroundColor()); }
};
}  // namespace

TEST_F(Editor, ColoursFollowFocusAndModifiedState) {
    Stored(param, "123", "123");
    EXPECT_EQ("123", edit->getText());
    // Expected colours: white while unfocused and unmodified, 0xB6B200 while focused, 0xFC1111
    // while modified; the frame is 3 wide with focus and 2 without.
    EXPECT_EQ(0xFFFFFF, Background());
    edit->requestFocus();
    EXPECT_EQ(0xB6B200, Background());
    EXPECT_EQ(3u, edit->getFrameSize());
    Type('4');
    EXPECT_EQ(0xFC1111, Background());
    EXPECT_EQ("4123", param.NewNumValue);  // the caret stood at the start
    Type(gcn::Key::BACKSPACE);
    EXPECT_EQ("123", edit->getText());
    EXPECT_EQ(0xB6B200, Background());  // the text equals both stored copies again
    Type('9');
    other.requestFocus();
    EXPECT_EQ(0xFC1111, Background());  // still modified
    EXPECT_EQ(2u, edit->getFrameSize());
    Stored(param, "77", "77");  // the re-read after a save
    EXPECT_EQ("77", edit->getText());
    EXPECT_EQ(0xFFFFFF, Background());
}

TEST_F(Editor, ANumericFieldKeepsOnlyDigitsAndHalfItsWidth) {
    Stored(param, "1..5", "1..5");
    edit->requestFocus();
    Type(gcn::Key::END);
    Type('7');  // a digit leaves the dots
    EXPECT_EQ("1..57", edit->getText());
    // "1..57" plus 'a' loses every non-digit, leaving "157", and both edited copies follow.
    Type('a');  // any other character removes every non-digit
    EXPECT_EQ("157", edit->getText());
    EXPECT_EQ("157", param.NewNumValue);
    EXPECT_EQ("157", param.NewStrValue);
    for (int i = 0; i < 15; ++i)
        Type('8');
    // Fifteen 8s after "157" would give 18 characters, but the text stops at 10.
    EXPECT_EQ(10u, edit->getText().size());  // 200 wide: at most 100 pixels of 10-pixel digits
}

TEST_F(Editor, ATextFieldTakesEverythingAndTurnsRedAtItsFirstKey) {
    edit->SetStringType(1);
    Stored(param, "", "abc");
    edit->requestFocus();
    // The handle holds an empty number and the text "abc", so the field counts as modified as soon
    // as it takes a key.
    Type(gcn::Key::RIGHT);  // changes nothing, yet both copies now hold the text
    EXPECT_EQ(0xFC1111, Background());
    Type(gcn::Key::END);
    Type('-');
    Type('.');
    EXPECT_EQ("abc-.", param.NewStrValue);
    EXPECT_EQ("abc-.", param.NewNumValue);
}

TEST(DBButtonCheck, ClicksToggleBetweenOnAndOff) {
    TDBParam p("C", nullptr);
    TDBButton b(&p, "default");
    // Arguments: the on caption, the on value, the off caption, the off value.
    b.SetTypeCheckValue("ON", "1", "OFF", "0");
    b.setHeight(30);
    Stored(p, "0", "0");
    EXPECT_EQ("OFF", b.getCaption());
    EXPECT_EQ(0, b.State);
    b.Click();
    EXPECT_EQ("1", p.NewNumValue);
    EXPECT_EQ("1", p.NewStrValue);
    EXPECT_EQ("ON", b.getCaption());
    EXPECT_EQ(1, b.State);
    TRecGraphics g;
    b.draw(&g);
    // Counts green lines and keeps the row of the last one; exactly one is expected, starting at
    // row 4.
    int green = 0, first = -1;
    for (const auto& l : g.Lines)
        if (Rgb(l.colour) == 0x00FF00) {
            ++green;
            first = l.y1;
        }
    EXPECT_EQ(1, green);
    EXPECT_EQ(4, first);  // the bar of a 30-high button spans rows 4 to 25
    b.Click();
    EXPECT_EQ("0", p.NewNumValue);
    EXPECT_EQ("OFF", b.getCaption());

    // The stored 7 matches neither the on nor the off value, so the caption stays "OFF" and a
    // click writes the on value.
    Stored(p, "7", "7");  // neither value: caption kept, a click writes "on"
    EXPECT_EQ("OFF", b.getCaption());
    b.Click();
    EXPECT_EQ("1", p.NewNumValue);

    // A caption-type button shows the caption it was built with after Refresh.
    TDBButton caption(&p, "Default caption");
    caption.SetTypeCaption();
    caption.Refresh();
    EXPECT_EQ("Default caption", caption.getCaption());
}

namespace {
struct Chooser : public ::testing::Test {
    guitest::THooksGuard guard;
    guitest::TFakeFont font{12};
    gcn::Container page;
    TDBParam param{"S", nullptr};
    std::vector<std::string> sounds;
    std::unique_ptr<TParamSlideValue> chooser;
    void Make(bool byText) {
        guicomp::Hooks().PlaySound = [this](const std::string& f) { sounds.push_back(f); };
        page.setSize(800, 600);
        // byText selects whether a stored value is matched to a choice by its text or by its
        // number.
        chooser.reset(new TParamSlideValue(&page, 0, 0, 300, 40, &param, false, byText));
        chooser->setFont(&font);
    }
    void TearDown() override {
        if (chooser)
            page.remove(chooser.get());
    }
};
}  // namespace

TEST_F(Chooser, ArrowsWrapAndWriteTheChoiceIntoBothCopies) {
    Make(false);
    chooser->AddValue("A", "a", 1);
    chooser->AddValue("B", "b", 2);
    chooser->AddValue("C", "c", -3);
    // btnRed steps back and wraps from the first choice to the last (-3); btnBlack steps forward
    // and wraps back to the first (1). Each step plays one sound.
    chooser->action("btnRed", nullptr);
    EXPECT_EQ(-3, chooser->GetintValue());
    EXPECT_EQ("-3", param.NewNumValue);
    EXPECT_EQ("-3", param.NewStrValue);
    chooser->action("btnBlack", nullptr);
    EXPECT_EQ(1, chooser->GetintValue());
    EXPECT_EQ(2u, sounds.size());
    // While disabled, a key press neither moves the choice nor plays a sound.
    chooser->setEnabled(false);
    chooser->action("btnBlack", nullptr);
    EXPECT_EQ(1, chooser->GetintValue());
    EXPECT_EQ(2u, sounds.size());
}

TEST_F(Chooser, AnEmptyListWritesNothingDrawsNothingButClicks) {
    Make(false);
    // An empty list still plays the click, but nothing is written and draw makes no calls.
    chooser->action("btnBlack", nullptr);
    EXPECT_EQ(1u, sounds.size());
    EXPECT_EQ("", param.NewNumValue);
    EXPECT_EQ("", chooser->GetstrValue());
    EXPECT_EQ(0, chooser->GetintValue());
    TRecGraphics g;
    chooser->draw(&g);
    EXPECT_TRUE(g.Fills.empty() && g.Lines.empty() && g.Texts.empty());
}

TEST_F(Chooser, TheStoredValueSelectsItsChoice) {
    Make(false);
    // The duplicate id 7 is added twice on purpose.
    for (int id : {3, 7, 12, 7})
        chooser->AddValue("id" + std::to_string(id), "", id);
    // "7abc" selects choice 7, so only its leading digits count; an id with no matching choice
    // leaves the selection unchanged.
    Stored(param, "7abc", "");
    EXPECT_EQ(7, chooser->GetintValue());
    EXPECT_EQ("id7", chooser->CurrentChoice()->Caption);
    Stored(param, "99", "");  // no such choice: the selection stays
    EXPECT_EQ(7, chooser->GetintValue());

    // A row holding only a text: the text stands for the number, and the
    // handle is not left modified by it (a save would have stored 0).
    Stored(param, "", "12");
    EXPECT_EQ(12, chooser->GetintValue());
    EXPECT_EQ(0, param.Modified());
    EXPECT_EQ("12", param.NewNumValue);
}

TEST_F(Chooser, ByValueTextMatchesExactly) {
    Make(true);
    chooser->AddValue("Euro", "EUR", 1);
    chooser->AddValue("Dollar", "USD", 2);
    // By text, only an exact match counts: "eur" and "EUR " leave "USD" selected, and the next
    // step wraps from USD to EUR.
    Stored(param, "0", "USD");
    EXPECT_EQ("USD", chooser->GetstrValue());
    for (const char* other : {"eur", "EUR "}) {
        Stored(param, "0", other);
        EXPECT_EQ("USD", chooser->GetstrValue()) << other;
    }
    chooser->action("btnBlack", nullptr);
    EXPECT_EQ("EUR", param.NewNumValue);
    EXPECT_EQ("EUR", param.NewStrValue);
}

TEST_F(Chooser, HorizontalDrawingSplitsTheMiddleIntoCells) {
    Make(false);
    for (int i = 0; i < 4; ++i)
        chooser->AddValue("C" + std::to_string(i), "", i);
    chooser->SetValue("", 1);
    TRecGraphics g;
    chooser->draw(&g);
    std::vector<int> separators;
    // Only full-height vertical lines strictly between x 50 and 249 count as separators.
    // Separators at 100, 150 and 200 split the middle into four 50-wide cells from 50 to 250.
    for (const auto& l : g.Lines)
        if (l.x1 == l.x2 && l.y1 == 0 && l.y2 == 40 && l.x1 > 50 && l.x1 < 249)
            separators.push_back(l.x1);
    EXPECT_EQ((std::vector<int>{100, 150, 200}), separators);
    bool grey = false;
    for (const auto& f : g.Fills)
        grey |= Rgb(f.colour) == 0x808080 && f.r.x == 100 && f.r.width == 50;
    EXPECT_TRUE(grey);
    ASSERT_FALSE(g.Texts.empty());
    EXPECT_EQ("C1", g.Texts[0].text);
    EXPECT_EQ(150, g.Texts[0].x);
}
