// The player screen's panels: one modal panel at a time by rank (a lock over
// a message, a message over the denomination choice), what waits coming back
// with its time once the panel above it goes, CASH OUT never held up by the
// choice, and the screen saver never over an operator at work. Every screen
// of the tour is checked on the widget tree: no two panels overlap, no box
// covers a key it names.
#include <gtest/gtest.h>

#include <functional>

#include "PanelCheck.h"
#include "ScreensFixture.h"
#include "ScreensScript.h"
#include "../../gui/setup/KeyRights.h"
#include "gui/menu/PayoutPanel.h"

using namespace screenstest;

namespace {

class PlayerPanels : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        TBottomPanel::Sources().ServerOK = [] { return true; };  // no link message in the way
    }
    void TearDown() override {
        TBottomPanel::Sources() = TBottomBarSources();
        ScreensFixture::TearDown();
    }
    void Frame(uint32_t ms = 10) {
        clock.Advance(ms);
        app.Poll();
        gui.Poll();
    }
    TBottomPanel* Bar() { return gui.pBottomPanel; }
    std::string BarRow(int n) { return Bar()->pMessageBox->GetCell(0, n)->getCaption(); }
};

}  // namespace

TEST_F(PlayerPanels, StartBannerAndDenominationMessageAreBothShownOneAfterTheOther) {
    LoadGui();
    client.MoneyPerCredit = 0.01;
    gui.ShowMessage("ROULETTE", "ver.: C-7.18a build on 2026-12-13", "", 10000, 0, 0, 0);
    Frame(1000);
    client.Coefficient = 1;
    app.GenerateAction("OnVirtualCreditCoefficientSet", reinterpret_cast<void*>(1));
    Frame();
    EXPECT_TRUE(Bar()->pMessageBox->isVisible());
    EXPECT_EQ(0u, BarRow(2).find("1 Credit = 0.01"));
    EXPECT_FALSE(gui.pMsgBox->isVisible());  // waits under the later message
    Frame(2100);
    EXPECT_FALSE(Bar()->pMessageBox->isVisible());
    ASSERT_TRUE(gui.pMsgBox->isVisible());  // back, its texts whole
    EXPECT_EQ("ver.: C-7.18a build on 2026-12-13", Row(2));
    // ... for the time it had left: 10 s in all, 1 s of it before it waited.
    Frame(8800);
    EXPECT_TRUE(gui.pMsgBox->isVisible());
    Frame(300);
    EXPECT_FALSE(gui.pMsgBox->isVisible());
}

TEST_F(PlayerPanels, LockOverMessageOverChoiceAndWhatWaitsComesBack) {
    LoadGui();
    Frame(4000);  // the bar's first "INSERT CREDIT" has gone
    TVirtualCreditSelect* choice = Bar()->pDenomiSelect;
    ASSERT_NE(nullptr, choice);
    choice->setVisible(true);
    Frame();
    EXPECT_TRUE(choice->isVisible());
    Bar()->pMessageBox->ShowMessage("Bill acceptor message:", "", "JAM IN ACCEPTOR", 5000, 0, 0, 0);
    Frame();
    EXPECT_TRUE(Bar()->pMessageBox->isVisible());
    EXPECT_FALSE(choice->isVisible());
    EXPECT_TRUE(panelcheck::Faults(gui, {}).empty());
    for (int lock : {1, 3}) {
        SCOPED_TRACE(lock);
        client.Lock = lock;
        app.GenerateAction("OnClientLock");
        Frame();
        EXPECT_TRUE(Bar()->pLockPicture->isVisible());
        EXPECT_TRUE(gui.pMsgBox->isVisible());  // the banner, in the picture's band
        EXPECT_FALSE(Bar()->pMessageBox->isVisible());
        EXPECT_FALSE(choice->isVisible());
        const auto faults = panelcheck::Faults(gui, {});
        EXPECT_TRUE(faults.empty()) << faults.front();
    }
    EXPECT_EQ("--- HANDPAY IS PENDING ---", Row(2));
    client.Lock = 0;
    app.GenerateAction("OnClientUnlock");
    Frame(1100);
    EXPECT_FALSE(gui.pMsgBox->isVisible());
    EXPECT_TRUE(Bar()->pMessageBox->isVisible());  // the message, back
    EXPECT_EQ("JAM IN ACCEPTOR", BarRow(3));
    EXPECT_FALSE(choice->isVisible());
    Frame(5000);
    EXPECT_FALSE(Bar()->pMessageBox->isVisible());
    EXPECT_TRUE(choice->isVisible());  // and the choice last
}

// The lock picture counts as a lock on its own (its banner may not be up yet,
// as when the operator menu closes): whatever else is open waits under it.
TEST_F(PlayerPanels, ALockPictureWithoutItsBannerParksEveryOtherPanel) {
    TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w, int h) -> TPanelBase* {
        return new TPayoutPanel(parent, x, y, w, h);
    };
    LoadGui();
    TBottomPanel::Sources().MakePayoutPanel = nullptr;
    client.PlayCredit = 500;
    Frame(4000);
    ASSERT_NE(nullptr, Bar()->pPayoutPage);
    const struct {
        const char* name;
        std::function<void()> open;
        gcn::Widget* panel;
    } cases[] = {
        {"bar message",
         [this] { Bar()->pMessageBox->ShowMessage("Bill acceptor message:", "", "JAM", 20000, 0, 0, 0); },
         Bar()->pMessageBox},
        {"pay-out page", [this] { Bar()->pPayoutPage->Show(); }, Bar()->pPayoutPage},
        {"denomination choice", [this] { Bar()->pDenomiSelect->setVisible(true); }, Bar()->pDenomiSelect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        Frame();
        ASSERT_TRUE(c.panel->isVisible());
        Bar()->pLockPicture->setVisible(true);
        Frame();
        EXPECT_FALSE(gui.pMsgBox->isVisible());  // no banner
        EXPECT_FALSE(c.panel->isVisible());
        Bar()->pLockPicture->setVisible(false);
        Frame();
        EXPECT_TRUE(c.panel->isVisible());  // back once the picture goes
        c.panel->setVisible(false);
        Bar()->pMessageBox->HideMessage();
        Bar()->pPayoutPage->Hide();
        Frame();
    }
}

TEST_F(PlayerPanels, CashOutTakesTheFirstTouchWhileTheChoiceIsOpen) {
    TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w, int h) -> TPanelBase* {
        return new TPayoutPanel(parent, x, y, w, h);
    };
    LoadGui();
    TBottomPanel::Sources().MakePayoutPanel = nullptr;
    client.PlayCredit = 500;
    Frame(4000);
    ASSERT_NE(nullptr, Bar()->pPayoutPage);
    Bar()->pDenomiSelect->setVisible(true);
    Frame();
    const gcn::Rectangle key = panelcheck::Place(Bar()->pPayKey);
    SDL_Event move = Mouse(SDL_MOUSEMOTION, 0, 0);
    move.motion.x = static_cast<Uint16>(key.x + key.width / 2);
    move.motion.y = static_cast<Uint16>(key.y + key.height / 2);
    Offer(gui, move);
    Frame();
    for (int type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP})
        Offer(gui, Mouse(type, key.x + key.width / 2, key.y + key.height / 2));
    Frame();
    EXPECT_TRUE(Bar()->pPayoutPage->isVisible());
    EXPECT_FALSE(Bar()->pDenomiSelect->isVisible());
    Bar()->pPayoutPage->Hide();
}

// An admin key system whose key is in or out as the test puts it.
struct TKeyInReader : pagetest::TKeyRights {
    std::string code = "NO_KEY";
    std::string GetCurrentKeyCode() override { return code; }
};

TEST_F(PlayerPanels, ScreenSaverNeverComesOverAnOpenMenuNorWhileAKeyIsIn) {
    db.Params["SCREEN_SAVER"] = 60;
    auto* keys = new TKeyInReader();  // dropped and freed by its Destroy at the end
    keys->Init(&app, "AdminKeySystem1", nullptr);
    saver.Init(&app, "ScreenSaver1", nullptr);
    LoadGui();
    ASSERT_EQ(0, saver.Load(nullptr));
    client.PlayerPresent = 0;
    client.PlayCredit = 0;
    gui.pAdminMenu->Show();
    for (int i = 0; i < 13; ++i) {  // over two minutes, ten seconds a turn
        Frame(10000);
        saver.Poll();
    }
    EXPECT_FALSE(saver.Visible);
    gui.pAdminMenu->Hide();
    for (int i = 0; i < 7; ++i) {
        Frame(10000);
        saver.Poll();
    }
    EXPECT_TRUE(saver.Visible);  // idle without the menu: it comes
    // An operator's key in the reader, no page open: it goes and stays away.
    keys->code = "11-22-33-44-55-66-77";
    for (int i = 0; i < 13; ++i) {
        Frame(10000);
        saver.Poll();
    }
    EXPECT_FALSE(saver.Visible);
    keys->code = "NO_KEY";
    for (int i = 0; i < 7; ++i) {
        Frame(10000);
        saver.Poll();
    }
    EXPECT_TRUE(saver.Visible);
    keys->Destroy();
}

// Every screen of the tour, checked on the widget tree as it is taken.
TEST(PlayerPanelsTour, NoTwoPanelsOverlapAndNoBoxCoversAKeyItNames) {
    boardtest::Screen(16);
    int screens = 0, naming = 0;
    const int failures = screensworld::PlayScreens([&](screensworld::World& w, const std::string& name) {
        w.Frame();
        ++screens;
        naming += !w.Named.empty();
        for (const std::string& fault : panelcheck::Faults(w.gui, w.Named))
            ADD_FAILURE() << name << ": " << fault;
        // Every text of a box on show inside what shows of the box.
        for (TMessageBox* box : {w.gui.pMsgBox, w.gui.pBottomPanel->pMessageBox, TMenuPanelBase::pMessageBox})
            if (panelcheck::OnScreen(box))
                for (const std::string& fault : panelcheck::BoxTextFaults(box))
                    ADD_FAILURE() << name << ": " << fault;
        w.Named.clear();
        return 0;
    });
    EXPECT_EQ(0, failures);
    EXPECT_GT(screens, 40);
    EXPECT_GT(naming, 0) << "no screen of the tour has a box that names a key";
}
