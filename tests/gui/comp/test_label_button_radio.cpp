// Styled label captions, the image button (skins, captions, sound, disabling)
// and the picture radio button.
#include <gtest/gtest.h>
#include <memory>
#include "GuiTestSupport.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleLabel.h"
#include "gui/comp/StyleRadioButton.h"

using namespace guitest;

namespace {
// Language texts: message 700 has a picture, 701 a text, anything else nothing.
struct TLangFixture : public ::testing::Test {
    THooksGuard guard;
    TFakeImage picture{100, 30};
    void SetUp() override {
        // Message 700 yields the fixture's picture and every other number yields none. LangText
        // replaces the text only for 701 and otherwise returns the text it was given.
        guicomp::Hooks().LangImage = [this](int id, int) -> gcn::Image* { return id == 700 ? &picture : nullptr; };
        guicomp::Hooks().LangText = [](int id, const std::string& text, int) {
            return id == 701 ? std::string("Translated") : text;
        };
    }
};
}  // namespace

using StyleLabelCaption = TLangFixture;

// Covers the caption rules by number. Number 0 uses the text as given. A negative number empties
// the caption and drops the picture. 700 shows a picture but keeps the previous text. 701 is
// translated, and an unknown number keeps its text. UpperCase raises the ASCII letters and leaves
// "ä" unchanged.
TEST_F(StyleLabelCaption, TextNumberPictureAndUpperCase) {
    TStyleLabel label("start", gcn::Color(255, 255, 255));
    EXPECT_FALSE(label.isFocusable());

    label.setCaption("Credit", 0);
    EXPECT_EQ(label.getCaption(), "Credit");
    label.UpperCase = true;
    label.setCaption("Last win ä", 0);
    EXPECT_EQ(label.getCaption(), "LAST WIN ä");
    label.UpperCase = false;

    label.setCaption("ignored", -5);
    EXPECT_EQ(label.getCaption(), "");
    EXPECT_EQ(label.Picture, nullptr);

    label.setCaption("before", 0);
    label.setCaption("Game", 700);  // picture: text caption stays, not drawn
    EXPECT_EQ(label.Picture, &picture);
    EXPECT_EQ(label.getCaption(), "before");
    label.setCaption("plain", 0);  // text drops the picture
    EXPECT_EQ(label.Picture, nullptr);
    EXPECT_EQ(label.getCaption(), "plain");

    label.setCaption("Default", 701);
    EXPECT_EQ(label.getCaption(), "Translated");
    label.setCaption("Unknown number", 9999);
    EXPECT_EQ(label.getCaption(), "Unknown number");
}

// A null image returns null and leaves the text caption alone. A real image is returned, empties
// the text, and is drawn at (PictureX, PictureY) with no text drawn.
TEST_F(StyleLabelCaption, PictureSetterAndDrawing) {
    TStyleLabel label("text", gcn::Color(0, 0, 0));
    label.setSize(200, 40);
    EXPECT_EQ(label.setCaption(static_cast<gcn::Image*>(nullptr)), nullptr);
    EXPECT_EQ(label.getCaption(), "text");

    TFakeImage img(20, 20);
    EXPECT_EQ(label.setCaption(&img), &img);
    EXPECT_EQ(label.getCaption(), "");
    label.PictureX = 3;
    label.PictureY = 7;
    TRecordingGraphics g;
    label.draw(&g);
    ASSERT_EQ(g.Images().size(), 1u);
    EXPECT_EQ(g.Images()[0].x, 3);
    EXPECT_EQ(g.Images()[0].y, 7);
    EXPECT_TRUE(g.Texts().empty());
}

// ----------------------------------------------------------------- TStyleButton2

namespace {
// The sound hook and the listener record what each click produces. The button sits at (10, 10) and
// is 100x50, so a click at (20, 20) lands on it. TearDown removes it from the container because
// the unique_ptr, declared after the gui, destroys the button first.
struct TButtonFixture : public ::testing::Test {
    THooksGuard guard;
    TTestGui gui;
    std::vector<std::string> sounds;
    TEventLog panel;
    TFakeImage normal{100, 50}, high{100, 50}, down{100, 50}, disabled{100, 50};
    std::unique_ptr<TStyleButton2> button;

    void SetUp() override {
        guicomp::Hooks().PlaySound = [this](const std::string& f) { sounds.push_back(f); };
        button.reset(new TStyleButton2("RED", gcn::Color(255, 255, 255), "button_press.wav"));
        button->addActionListener(&panel);
        button->setActionEventId("btnRed");
        button->setSize(100, 50);
        gui.Top.add(button.get(), 10, 10);
    }
    void TearDown() override { gui.Top.remove(button.get()); }
};
}  // namespace

TEST_F(TButtonFixture, EnabledClickPlaysSoundAndDeliversItsId) {
    gui.Click(20, 20);
    EXPECT_EQ(panel.Ids, std::vector<std::string>{"btnRed"});
    EXPECT_EQ(sounds, std::vector<std::string>{"button_press.wav"});
}

// A disabled button still sends an action, but with the id "buttonDISABLED" and no sound.
// Disabling twice and enabling once gives back "btnRed", so the second disable does not lose the
// saved id.
TEST_F(TButtonFixture, DisabledClickDeliversButtonDisabledWithoutSound) {
    button->setEnabled(false);
    button->setEnabled(false);  // twice
    EXPECT_FALSE(button->isEnabled());
    gui.Click(20, 20);
    EXPECT_EQ(panel.Ids, std::vector<std::string>{"buttonDISABLED"});
    EXPECT_TRUE(sounds.empty());

    button->setEnabled(true);  // once restores its own id
    gui.Click(20, 20);
    EXPECT_EQ(panel.Ids.back(), "btnRed");
    EXPECT_EQ(sounds.size(), 1u);
}

// An empty Sound gives the action but plays nothing. Hiding the button also makes isEnabled false,
// and even a direct action call stays silent.
TEST_F(TButtonFixture, InvisibleOrSilentButtonPlaysNothing) {
    button->Sound.clear();
    gui.Click(20, 20);
    EXPECT_EQ(panel.Ids.size(), 1u);
    EXPECT_TRUE(sounds.empty());
    button->Sound = "x.wav";
    button->setVisible(false);
    EXPECT_FALSE(button->isEnabled());
    button->action("btnRed", button.get());
    EXPECT_TRUE(sounds.empty());
}

// Dimmed only changes the skin: the disabled one, or the normal one when none is set. Clicks still
// deliver "btnRed" and play the sound.
TEST_F(TButtonFixture, DimmedButtonLooksDisabledButWorks) {
    button->setNormalImage(&normal);
    button->setDisabledImage(&disabled);
    button->Dimmed = true;
    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    ASSERT_FALSE(gui.Graphics.Images().empty());
    EXPECT_EQ(gui.Graphics.Images()[0].image, &disabled);

    button->setDisabledImage(nullptr);  // falls back to the normal skin
    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    EXPECT_EQ(gui.Graphics.Images()[0].image, &normal);

    gui.Click(20, 20);
    EXPECT_EQ(panel.Ids, std::vector<std::string>{"btnRed"});
    EXPECT_EQ(sounds.size(), 1u);
}

TEST_F(TButtonFixture, SkinsByStateAndTwoLineCaption) {
    button->setNormalImage(&normal);
    button->setHighImage(&high);
    button->setDownImage(&down);
    button->setDisabledImage(&disabled);
    button->SecondLine = "[ RED ]";

    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    auto img = gui.Graphics.Images();
    auto txt = gui.Graphics.Texts();
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0].image, &normal);  // not focusable: no hover skin
    ASSERT_EQ(txt.size(), 2u);
    EXPECT_EQ(txt[0].text, "RED");
    EXPECT_EQ(txt[0].y, 4);
    EXPECT_EQ(txt[1].text, "[ RED ]");
    EXPECT_EQ(txt[1].y, 26);  // 20-pixel font + 6
    EXPECT_EQ(txt[0].x, 50);
    EXPECT_EQ(txt[0].colour, gcn::Color(255, 255, 255));

    // pressed: mouse down inside and held
    gui.Input.Press(20, 20);
    // The press is processed without a release, so the button stays held when it is drawn.
    gui.Gui.logic();
    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    img = gui.Graphics.Images();
    txt = gui.Graphics.Texts();
    EXPECT_EQ(img[0].image, &down);
    EXPECT_EQ(txt[0].y, 5);
    EXPECT_EQ(txt[1].y, 27);
    EXPECT_EQ(txt[0].x, 51);
    gui.Input.Release(20, 20);
    gui.Gui.logic();

    button->setEnabled(false);
    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    EXPECT_EQ(gui.Graphics.Images()[0].image, &disabled);
}

// The button is 169 wide and 54 high. CENTER with CaptionWidth 0 gives 169 / 2 = 84. A
// CaptionWidth of 100 centres on that width instead, giving 50. LEFT and RIGHT keep 4 pixels from
// their edge (165 = 169 - 4). y centres the 20-pixel font: 27 - 10 = 17.
TEST_F(TButtonFixture, CaptionPlacement) {
    struct TCase {
        int width, captionWidth;
        gcn::Graphics::Alignment align;
        int x;
    };
    const TCase cases[] = {{169, 0, gcn::Graphics::CENTER, 84},
                           {169, 100, gcn::Graphics::CENTER, 50},
                           {169, 0, gcn::Graphics::LEFT, 4},
                           {169, 0, gcn::Graphics::RIGHT, 165}};
    for (const auto& c : cases) {
        button->setSize(c.width, 54);
        button->CaptionWidth = c.captionWidth;
        button->setAlignment(c.align);
        gui.Graphics.Calls.clear();
        button->draw(&gui.Graphics);
        auto txt = gui.Graphics.Texts();
        ASSERT_EQ(txt.size(), 1u);
        EXPECT_EQ(txt[0].x, c.x);
        EXPECT_EQ(txt[0].y, 54 / 2 - 20 / 2);
    }
    // An alignment outside the enum makes draw throw gcn::Exception. CENTER is set again
    // afterwards so the button can be drawn.
    button->setAlignment(static_cast<gcn::Graphics::Alignment>(7));
    EXPECT_THROW(button->draw(&gui.Graphics), gcn::Exception);
    button->setAlignment(gcn::Graphics::CENTER);
}

// A number the LangImage hook answers draws only the picture, at PictureX and PictureY. Number -1
// then empties the text and drops the picture.
TEST_F(TButtonFixture, PictureCaptionReplacesText) {
    TFakeImage pic(60, 20);
    guicomp::Hooks().LangImage = [&](int id, int) -> gcn::Image* { return id == 5 ? &pic : nullptr; };
    button->setCaption("fallback", 5);
    button->PictureX = 8;
    button->PictureY = 9;
    gui.Graphics.Calls.clear();
    button->draw(&gui.Graphics);
    EXPECT_TRUE(gui.Graphics.Texts().empty());
    ASSERT_EQ(gui.Graphics.Images().size(), 1u);
    EXPECT_EQ(gui.Graphics.Images()[0].image, &pic);
    EXPECT_EQ(gui.Graphics.Images()[0].x, 8);
    button->setCaption("Back", -1);
    EXPECT_EQ(button->getCaption(), "");
    EXPECT_EQ(button->Picture, nullptr);
}

// ----------------------------------------------------------------- TStyleRadioButton

namespace {
struct TRadioFixture : public ::testing::Test {
    TTestGui gui;
    TEventLog log;
    std::unique_ptr<TStyleRadioButton> radio;
    void SetUp() override {
        // The radio is 80x54 at (100, 100), so (110, 110) is inside it.
        radio.reset(new TStyleRadioButton("Chip", gcn::Color(0, 0, 0), 1));
        radio->setSize(80, 54);
        radio->setActionEventId("btnChip1");
        radio->addActionListener(&log);
        gui.Top.add(radio.get(), 100, 100);
    }
    void TearDown() override { gui.Top.remove(radio.get()); }
    // PressOnly and ReleaseOnly split a click so the test can check what the press alone does.
    // Each one runs logic so the input is processed.
    void PressOnly() {
        gui.Input.Press(110, 110);
        gui.Gui.logic();
    }
    void ReleaseOnly() {
        gui.Input.Release(110, 110);
        gui.Gui.logic();
    }
};
}  // namespace

// Pressing an already marked radio sends nothing. Pressing an unmarked one marks it and sends
// exactly one action at the press, before any release.
TEST_F(TRadioFixture, StartsMarkedAndReactsOnThePress) {
    EXPECT_TRUE(radio->isSelected());
    PressOnly();
    EXPECT_TRUE(log.Ids.empty());  // already marked: nothing at the press
    ReleaseOnly();

    radio->setSelected(false);
    log.Ids.clear();
    PressOnly();
    EXPECT_TRUE(radio->isSelected());
    EXPECT_EQ(log.Ids, std::vector<std::string>{"btnChip1"});  // one action at the press
    ReleaseOnly();
}

// With UnmarkOnClick, a click on the marked radio unmarks it and sends one action. With
// MarkOnPress off, the press does nothing and each full click toggles the mark; two actions
// follow.
TEST_F(TRadioFixture, UnmarkOnClickAndToggleMode) {
    radio->UnmarkOnClick = true;
    gui.Click(110, 110);
    EXPECT_FALSE(radio->isSelected());
    EXPECT_EQ(log.Ids.size(), 1u);

    radio->MarkOnPress = false;
    log.Ids.clear();
    PressOnly();
    EXPECT_TRUE(log.Ids.empty());  // the press does nothing
    ReleaseOnly();
    EXPECT_TRUE(radio->isSelected());  // the click flips it on
    gui.Click(110, 110);
    EXPECT_FALSE(radio->isSelected());  // and off
    EXPECT_EQ(log.Ids.size(), 2u);
}

// With no pictures, only the caption is drawn, centred at x 40 = 80 / 2. Selected draws the down
// skin, and Highlighted without a highlight picture falls back to normal. A second line moves the
// first up to 7 and puts the second 20 below it. Disabled draws the disabled skin.
TEST_F(TRadioFixture, DrawingPicturesAndCaption) {
    TRecordingGraphics& g = gui.Graphics;
    radio->draw(&g);  // no pictures: caption only
    EXPECT_TRUE(g.Images().empty());
    ASSERT_EQ(g.Texts().size(), 1u);
    EXPECT_EQ(g.Texts()[0].x, 40);
    EXPECT_EQ(g.Texts()[0].y, 17);  // 27 - 10

    TFakeImage normal(80, 54), down(80, 54), disabled(80, 54);
    radio->setNormalImage(&normal);
    radio->setDownImage(&down);
    radio->setDisabledImage(&disabled);
    g.Calls.clear();
    radio->draw(&g);
    EXPECT_EQ(g.Images()[0].image, &down);

    radio->setSelected(false);
    radio->Highlighted = true;  // no highlight picture: normal
    g.Calls.clear();
    radio->draw(&g);
    EXPECT_EQ(g.Images()[0].image, &normal);

    radio->setSize(200, 200);  // the anchor was worked out once
    radio->SecondLine = "[ 3 ]";
    g.Calls.clear();
    radio->draw(&g);
    ASSERT_EQ(g.Texts().size(), 2u);
    EXPECT_EQ(g.Texts()[0].y, 7);
    EXPECT_EQ(g.Texts()[1].y, 27);
    EXPECT_EQ(g.Texts()[0].x, 40);

    radio->setEnabled(false);
    g.Calls.clear();
    radio->draw(&g);
    EXPECT_EQ(g.Images()[0].image, &disabled);
}
