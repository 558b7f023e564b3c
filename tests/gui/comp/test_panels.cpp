// Panel base (module look-up, Show/Hide, factories, skins, value table) and
// menu page base (outside presses, "HideAdminMenu", menu click sound).
#include <gtest/gtest.h>
#include <guichan/sdl.hpp>
#include <map>
#include "GuiTestSupport.h"
#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/PanelBase.h"

using namespace guitest;

namespace {

// Registered modules by name; every look-up is counted.
struct TModuleFixture : public ::testing::Test {
    THooksGuard guard;
    // Counts look-ups per module name, so the tests can show which panel constructors ask the
    // application again.
    std::map<std::string, int> lookups;
    std::map<std::string, void*> modules;
    int currencyReads = 0;
    // Ten distinct addresses stand for the registered modules; the tests compare against them and
    // never call through them.
    int dummy[10];
    gcn::Container parent;

    // With withBets false, "Bets1" stays unregistered, so a tests sees the look-up of a missing
    // module.
    void Register(bool withBets) {
        const char* names[] = {"LangMessages1", "AdminKeySystem1", "GameClient1",    "JackpotClient1", "DBPilot1",
                               "GameDBSrv1",    "CounterSystem1",  "MoneyAcceptor1", "HID1",           "Bets1"};
        for (int i = 0; i < 10; ++i)
            if (withBets || std::string(names[i]) != "Bets1")
                modules[names[i]] = &dummy[i];
    }
    // Module statics and ImageDir are cleared so each test starts with nothing cached. The hooks
    // count module look-ups and BILL_CURRENCY reads, always answer "EUR", and point ImageDir at a
    // directory that does not exist.
    void SetUp() override {
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir.clear();
        parent.setSize(1280, 1024);
        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            ++lookups[n];
            auto it = modules.find(n);
            return it == modules.end() ? nullptr : it->second;
        };
        guicomp::Hooks().DBParam = [this](const std::string& n) {
            if (n == "BILL_CURRENCY")
                ++currencyReads;
            return std::string("EUR");
        };
        guicomp::Hooks().AppParam = [](const std::string& n) {
            return n == "ImageDir" ? std::string("/nonexistent/SKIN1/") : std::string();
        };
    }
    // The statics are cleared again, because they point into this fixture's dummy array, which
    // dies with the fixture.
    void TearDown() override {
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir.clear();
    }
};

// Logs the visibility seen by each hook, which shows where Show and Hide call setVisible relative
// to the hooks.
struct THookedPanel : public TPanelBase {
    using TPanelBase::TPanelBase;
    std::vector<std::string> Log;
    int OnShow() override {
        Log.push_back(isVisible() ? "OnShow:visible" : "OnShow:hidden");
        return 0;
    }
    int AfterShow() override {
        Log.push_back(isVisible() ? "AfterShow:visible" : "AfterShow:hidden");
        return 0;
    }
    int OnHide() override {
        Log.push_back(isVisible() ? "OnHide:visible" : "OnHide:hidden");
        return 0;
    }
    std::vector<std::string> Actions;
    using TPanelBase::action;
    // Records each action id it hears, so the tests can count how often the panel is a listener of
    // a child.
    void action(const std::string& id, gcn::Widget*) override { Actions.push_back(id); }
};

}  // namespace

using PanelBase = TModuleFixture;

// The first panel looks every module up and reads the currency once. The second panel finds the
// statics filled and asks for nothing.
TEST_F(PanelBase, FirstPanelLooksModulesUpOnce) {
    Register(true);
    TPanelBase first(&parent, 0, 0, 100, 100);
    EXPECT_NE(TPanelBase::pClient, nullptr);
    EXPECT_NE(TPanelBase::pLangMessages, nullptr);
    EXPECT_NE(TPanelBase::pAdminKeySystem, nullptr);
    EXPECT_NE(TPanelBase::DBPilot, nullptr);
    EXPECT_NE(TPanelBase::pDBSrv, nullptr);
    EXPECT_NE(TPanelBase::pCounterSys, nullptr);
    EXPECT_NE(TPanelBase::pJackpotClient, nullptr);
    EXPECT_NE(TPanelBase::pMoneyAcceptor, nullptr);
    EXPECT_NE(TPanelBase::pHID, nullptr);
    EXPECT_EQ(static_cast<void*>(TPanelBase::pBets), &dummy[9]);
    EXPECT_EQ(TPanelBase::Currency, "EUR");
    EXPECT_EQ(TPanelBase::ImageDir, "/nonexistent/SKIN1/");
    EXPECT_EQ(currencyReads, 1);
    const int before = lookups["GameClient1"];
    TPanelBase second(&parent, 0, 0, 100, 100);
    EXPECT_EQ(lookups["GameClient1"], before);
    EXPECT_EQ(currencyReads, 1);
    EXPECT_FALSE(first.isVisible());
    first.setVisible(true);
    // Focusable is tested only after setVisible(true), because guichan counts only visible widgets
    // as focusable.
    EXPECT_TRUE(first.isFocusable());  // guichan counts only visible widgets as focusable
    EXPECT_FALSE(first.isTabInEnabled());
    // Without a child chosen, the focus widget is the panel itself.
    EXPECT_EQ(first.pFocusWidget, &first);
}

// One missing module makes each panel repeat every look-up: "LangMessages1" is asked for twice and
// the currency read twice.
TEST_F(PanelBase, MissingModuleIsLookedUpAgainByEveryPanel) {
    Register(false);
    TPanelBase a(&parent, 0, 0, 10, 10);
    TPanelBase b(&parent, 0, 0, 10, 10);
    EXPECT_EQ(TPanelBase::pBets, nullptr);
    EXPECT_EQ(lookups["LangMessages1"], 2);
    EXPECT_EQ(currencyReads, 2);
}

// Show runs OnShow while the panel is still hidden, then AfterShow once it is visible, and focuses
// it. Hide runs OnHide while the panel is still visible.
TEST_F(PanelBase, ShowAndHideRunTheHooksInOrder) {
    Register(true);
    TTestGui gui;
    THookedPanel panel(&gui.Top, 0, 0, 200, 200);
    panel.Show();
    EXPECT_EQ(panel.Log, (std::vector<std::string>{"OnShow:hidden", "AfterShow:visible"}));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isFocused());
    panel.Log.clear();
    panel.Hide();
    EXPECT_EQ(panel.Log, std::vector<std::string>{"OnHide:visible"});
    EXPECT_FALSE(panel.isVisible());
    panel.Log.clear();
    panel.Hide();  // hidden already: hooks still run
    EXPECT_EQ(panel.Log, std::vector<std::string>{"OnHide:hidden"});
    gui.Top.remove(&panel);

    // A panel with no parent has no focus handler, yet Show and Hide still return 0.
    THookedPanel orphan(nullptr, 0, 0, 50, 50);  // no parent, no focus handler
    EXPECT_EQ(orphan.Show(), 0);
    EXPECT_EQ(orphan.Hide(), 0);
}

// Show run twice must register the panel as listener of its focus widget only once: one click at
// (20, 20), inside the child placed at (10, 10), yields one action.
TEST_F(PanelBase, ShowGivesTheFocusWidgetTheFocusAndListensOnce) {
    Register(true);
    TTestGui gui;
    THookedPanel panel(&gui.Top, 0, 0, 400, 300);
    gcn::Button child("value");
    child.setActionEventId("btnValue");
    child.setFocusable(true);
    panel.add(&child, 10, 10);
    panel.pFocusWidget = &child;
    panel.Show();
    panel.Show();
    EXPECT_TRUE(child.isFocused());
    EXPECT_EQ(panel.GetCurrentFocusedWidget(), &child);
    gui.Click(20, 20);
    EXPECT_EQ(panel.Actions, std::vector<std::string>{"btnValue"});  // heard once

    // When the focus widget is not focusable, Show focuses the panel itself instead.
    child.setFocusable(false);  // not focusable: the panel itself
    panel.Hide();
    panel.Show();
    EXPECT_TRUE(panel.isFocused());
    panel.remove(&child);
    gui.Top.remove(&panel);
}

// Two entries share id 5. GetValue answers from the first (10), while SetValue and SetValueCaption
// change every entry with that id. The bound button takes the caption at once, and an unknown id
// gives UnknownValue.
TEST_F(PanelBase, ValueTable) {
    Register(true);
    TPanelBase panel(&parent, 0, 0, 10, 10);
    gcn::Button bound("old");
    panel.AddValue(5, 10, "ten", nullptr);
    panel.AddValue(5, 20, "twenty", &bound);
    EXPECT_EQ(bound.getCaption(), "twenty");
    EXPECT_EQ(panel.GetValue(5), 10);
    panel.SetValue(5, 7);
    EXPECT_EQ(panel.Values[0]->getValue(), 7);
    EXPECT_EQ(panel.Values[1]->getValue(), 7);
    panel.SetValueCaption(5, "seven");
    EXPECT_EQ(bound.getCaption(), "seven");
    EXPECT_EQ(panel.GetValue(42), TPanelBase::UnknownValue);
}

namespace {
// A 16-bit skin whose pixel colour tells its position: red = x / 8, green = y / 8.
gcn::SDLImage* PositionSkin(Uint8 blue) {
    // The 1280 by 1024 surface covers the whole screen, so the colour of a pixel tells its screen
    // position. The largest components are 1279 / 8 = 159 and 1023 / 8 = 127, so both fit in a
    // byte. The blue value tells the skins apart.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_LockSurface(s);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x)
            static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] =
                SDL_MapRGB(s->format, static_cast<Uint8>(x / 8), static_cast<Uint8>(y / 8), blue);
    SDL_UnlockSurface(s);
    // With autoFree set, guichan's SDLImage frees the surface when the image is deleted.
    return new gcn::SDLImage(s, true);
}

// Reads the top-left pixel of a cut picture. It must match the skin at screen (x, y), which proves
// the cut was taken at screen coordinates and from the expected skin.
void ExpectCutAt(const gcn::Image* image, int x, int y, Uint8 blue) {
    ASSERT_NE(image, nullptr);
    SDL_Surface* s = static_cast<const gcn::SDLImage*>(image)->getSurface();
    Uint8 r, g, b;
    SDL_GetRGB(static_cast<Uint32*>(s->pixels)[0], s->format, &r, &g, &b);
    EXPECT_EQ(r, x / 8);
    EXPECT_EQ(g, y / 8);
    EXPECT_EQ(b, blue);
}

struct TSkinFixture : public TModuleFixture {
    // Installs six skins with distinct blue values: normal 1, hover 2, disabled 3, and track 11,
    // 12, 13.
    void SetUp() override {
        TModuleFixture::SetUp();
        Register(true);
        TPanelBase::pimgNormal = PositionSkin(1);
        TPanelBase::pimgHover = PositionSkin(2);
        TPanelBase::pimgDisable = PositionSkin(3);
        TPanelBase::pimgNormalTrack = PositionSkin(11);
        TPanelBase::pimgHoverTrack = PositionSkin(12);
        TPanelBase::pimgDisableTrack = PositionSkin(13);
    }
    // Each skin is deleted and its pointer cleared, so a later test never sees a freed image.
    void TearDown() override {
        for (gcn::SDLImage** p :
             {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable, &TPanelBase::pimgNormalTrack,
              &TPanelBase::pimgHoverTrack, &TPanelBase::pimgDisableTrack}) {
            delete *p;
            *p = nullptr;
        }
        TModuleFixture::TearDown();
    }
};
}  // namespace

using PanelFactories = TSkinFixture;

// The panel is at (230, 157), so the button at screen (300, 200) is placed at (70, 43) inside it.
// Its pictures are cut from the track skins at the screen rectangle: normal from 11, down from 12
// and disabled from 13. It has no high picture.
TEST_F(PanelFactories, TrackButtonIsCutAtItsScreenRectangle) {
    TPanelBase panel(&parent, 230, 157, 820, 710);
    TStyleButton2* b = panel.AddButtonFromTrack("btnTrack", "", 300, 200, 100, 50, "[ TRK ]", nullptr, 0, 0,
                                                gcn::Color(255, 255, 255));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getX(), 70);
    EXPECT_EQ(b->getY(), 43);
    EXPECT_EQ(b->getWidth(), 100);
    EXPECT_EQ(b->getActionEventId(), "btnTrack");
    EXPECT_EQ(b->SecondLine, "[ TRK ]");
    EXPECT_EQ(b->Sound, "button_press.wav");
    EXPECT_EQ(b->HighImage, nullptr);
    ExpectCutAt(b->NormalImage, 300, 200, 11);
    ExpectCutAt(b->DownImage, 300, 200, 12);
    ExpectCutAt(b->DisabledImage, 300, 200, 13);
    EXPECT_EQ(b->NormalImage->getWidth(), 100);
    EXPECT_EQ(b->NormalImage->getHeight(), 50);
    EXPECT_EQ(b->getParent(), &panel);
}

TEST_F(PanelFactories, SkinButtonsAndRadioButtons) {
    TPanelBase panel(&parent, 0, 176, 1280, 848);
    gcn::SDLTrueTypeFont* noFont = nullptr;
    TStyleButton2* b = panel.AddButton("btnPay", "", 23, 905, 169, 94, "", noFont, 0, 0, gcn::Color(255, 255, 255));
    // The screen y 905 becomes 905 - 176 = 729 inside a panel whose top is at 176.
    EXPECT_EQ(b->getY(), 905 - 176);
    ExpectCutAt(b->NormalImage, 23, 905, 1);
    // A radio button cut from the skins takes normal, hover and disabled as its normal, down and
    // disabled pictures.
    TStyleRadioButton* r =
        panel.AddRadioButton("btnChip1", "", "grpCHIPS", 29, 311, 82, 81, noFont, 43, 29, gcn::Color(0, 0, 0));
    EXPECT_EQ(r->pHighImage, nullptr);
    ExpectCutAt(r->pNormalImage, 29, 311, 1);
    ExpectCutAt(r->pDownImage, 29, 311, 2);
    ExpectCutAt(r->pDisabledImage, 29, 311, 3);  // a disabled radio key looks disabled
    EXPECT_EQ(r->TextX, 43);
    EXPECT_EQ(r->TextY, 29);
    EXPECT_EQ(r->getGroup(), "grpCHIPS");
    EXPECT_EQ(r->getY(), 311 - 176);

    TFakeImage n(10, 10), p(10, 10), h(10, 10), d(10, 10);
    TPanelButtonImages set;
    set.pNormal = &n;
    set.pDown = &p;
    set.pHigh = &h;
    set.pDisabled = &d;
    // With a custom set, the radio button takes only the normal and down pictures. The button
    // below takes all four.
    TStyleRadioButton* c =
        panel.AddRadioButtonCustom("btnX", "", "g", 10, 186, 10, 10, &set, noFont, -1, -1, gcn::Color(0, 0, 0));
    EXPECT_EQ(c->pNormalImage, &n);
    EXPECT_EQ(c->pDownImage, &p);
    EXPECT_EQ(c->pHighImage, nullptr);
    EXPECT_EQ(c->pDisabledImage, nullptr);
    EXPECT_EQ(c->TextX, -1);
    TStyleButton2* s = panel.AddButton("btnOk", "OK", 5, 6, 80, 54, &set, "[ OK ]", gcn::Color(255, 255, 255));
    EXPECT_EQ(s->getX(), 5);
    EXPECT_EQ(s->HighImage, &h);
    EXPECT_EQ(s->DisabledImage, &d);
    TStyleLabel* l = panel.AddLabel("Credit", 1, 2, 30, 40, gcn::Color(1, 2, 3));
    EXPECT_EQ(l->getWidth(), 30);
    EXPECT_EQ(l->getForegroundColor(), gcn::Color(1, 2, 3));
    // Cutting from a missing picture gives no picture.
    EXPECT_EQ(panel.SubImage(nullptr, 0, 0, 10, 10), nullptr);
}

// A missing normal skin leaves only the normal picture empty; the others are still cut.
TEST_F(PanelFactories, MissingSkinGivesNoPicture) {
    delete TPanelBase::pimgNormal;
    TPanelBase::pimgNormal = nullptr;
    TPanelBase panel(&parent, 0, 0, 100, 100);
    TStyleButton2* b = panel.AddButton("btnA", "", 0, 0, 10, 10, "", nullptr, 0, 0, gcn::Color(255, 255, 255));
    EXPECT_EQ(b->NormalImage, nullptr);
    EXPECT_NE(b->DownImage, nullptr);
}

// The button picture sets live while at least one panel exists. The last panel to die releases
// them, and the next panel loads them again.
TEST_F(PanelBase, LastPanelReleasesTheButtonSetsAndANewOneLoadsThemAgain) {
    Register(true);
    {
        TPanelBase a(&parent, 0, 0, 10, 10);
        EXPECT_EQ(TPanelBase::InstanceCount, 1);
        ASSERT_NE(TPanelBase::pPanelButtons, nullptr);
        ASSERT_NE(TPanelBase::pPanelBigButtons, nullptr);
    }
    EXPECT_EQ(TPanelBase::InstanceCount, 0);
    EXPECT_EQ(TPanelBase::pPanelButtons, nullptr);
    EXPECT_EQ(TPanelBase::pPanelBigButtons, nullptr);
    TPanelBase b(&parent, 0, 0, 10, 10);
    EXPECT_NE(TPanelBase::pPanelButtons, nullptr);
}

// When a page deletes one of its buttons itself, the panel's destructor must not release that
// button a second time. Each death listener counts one death per widget.
TEST_F(PanelBase, WidgetsDeletedByTheirOwnerAreNotReleasedTwice) {
    // Counts the deaths of each widget (a second release of a deleted one
    // would be a second death, or a crash of the sanitizer build).
    struct Deaths : gcn::DeathListener {
        std::map<const void*, int> count;
        void death(const gcn::Event& e) override { ++count[e.getSource()]; }
    } deaths;
    Register(true);
    const void* a = nullptr;
    const void* b = nullptr;
    {
        TPanelBase panel(&parent, 0, 0, 100, 100);
        TStyleButton2* first =
            panel.AddButton("a", "", 0, 0, 10, 10, static_cast<TPanelButtonImages*>(nullptr), "", gcn::Color(0, 0, 0));
        TStyleButton2* second =
            panel.AddButton("b", "", 0, 0, 10, 10, static_cast<TPanelButtonImages*>(nullptr), "", gcn::Color(0, 0, 0));
        first->addDeathListener(&deaths);
        second->addDeathListener(&deaths);
        a = first;
        b = second;
        delete first;  // the page deletes one itself; the panel releases the other
        EXPECT_EQ(1, deaths.count[a]);
        EXPECT_EQ(0, deaths.count[b]);
    }
    EXPECT_EQ(1, deaths.count[a]);  // not released again with the panel
    EXPECT_EQ(1, deaths.count[b]);  // released with the panel
}

// ----------------------------------------------------------------- TMenuPanelBase

namespace {
struct TMenuFixture : public TModuleFixture {
    TTestApp app;
    std::vector<std::string> sounds;
    void SetUp() override {
        TModuleFixture::SetUp();
        Register(true);
        // Keeps the name of each sound played, so no real sound is played.
        guicomp::Hooks().PlaySound = [this](const std::string& f) { sounds.push_back(f); };
    }
};

// Pages share one hide counter, so a test can see how many pages ran OnHide.
struct TCountingPage : public TMenuPanelBase {
    TCountingPage(gcn::Container* parent, int x, int y, int w, int h, int* hides)
        : TMenuPanelBase(parent, x, y, w, h), Hides(hides) {}
    int OnHide() override {
        ++*Hides;
        return 0;
    }
    int* Hides;
};

// The event is zeroed first, so fields not set here are 0. Coordinates are cast to the 16-bit type
// SDL uses for them.
SDL_Event Mouse(Uint8 type, int x, int y) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.button.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    return e;
}

// Ioctl code 1 offers an SDL event by its address. The result is 1 when the page swallows the
// event.
int Offer(TMenuPanelBase& page, SDL_Event e) {
    return page.Ioctl(1, reinterpret_cast<unsigned long>(&e));
}
}  // namespace

using MenuPanelBase = TMenuFixture;

// The page covers x 230 to 1050 and y 157 to 867, right and bottom edges included, as the cases
// show. Presses and releases outside it are swallowed, but only while the page is shown. Motion,
// key and user events, other Ioctl codes and a null event are never swallowed.
TEST_F(MenuPanelBase, SwallowsPressesOutsideAShownPageOnly) {
    int hides = 0;
    TCountingPage page(&parent, 230, 157, 820, 710, &hides);
    EXPECT_EQ(Offer(page, Mouse(SDL_MOUSEBUTTONDOWN, 0, 0)), 0);  // hidden
    page.setVisible(true);
    struct TCase {
        int x, y, consumed;
    };
    const TCase cases[] = {{229, 500, 1},  {1051, 500, 1}, {500, 156, 1}, {500, 868, 1}, {230, 500, 0},
                           {1050, 500, 0}, {500, 157, 0},  {500, 867, 0}, {640, 512, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Offer(page, Mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y)), c.consumed) << c.x << "," << c.y;
        EXPECT_EQ(Offer(page, Mouse(SDL_MOUSEBUTTONUP, c.x, c.y)), c.consumed) << c.x << "," << c.y;
    }
    SDL_Event motion;
    memset(&motion, 0, sizeof(motion));
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 0;
    EXPECT_EQ(Offer(page, motion), 0);
    SDL_Event key;
    memset(&key, 0, sizeof(key));
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(Offer(page, key), 0);
    SDL_Event user;
    memset(&user, 0, sizeof(user));
    user.type = SDL_USEREVENT;
    EXPECT_EQ(Offer(page, user), 0);
    SDL_Event outside = Mouse(SDL_MOUSEBUTTONDOWN, 0, 0);
    EXPECT_EQ(page.Ioctl(2, reinterpret_cast<unsigned long>(&outside)), 0);
    EXPECT_EQ(page.Ioctl(1, 0), 0);
    parent.remove(&page);
}

// A page built later stands before earlier ones in the application's listener list. So the second
// page sees the press at (50, 50) first and swallows it as outside itself, even though it lies
// inside the first page.
TEST_F(MenuPanelBase, LaterPagesStandFirstAmongTheListeners) {
    int hides = 0;
    TCountingPage first(&parent, 0, 0, 100, 100, &hides);
    TCountingPage second(&parent, 500, 500, 100, 100, &hides);
    ASSERT_GE(app.EventListenerList.size(), 2u);
    auto it = app.EventListenerList.begin();
    EXPECT_EQ(*it, static_cast<velmo::TAppModule*>(&second));
    EXPECT_EQ(*++it, static_cast<velmo::TAppModule*>(&first));
    first.setVisible(true);
    second.setVisible(true);
    EXPECT_EQ(Offer(second, Mouse(SDL_MOUSEBUTTONDOWN, 50, 50)), 1);  // inside the other page
    EXPECT_FALSE(first.IsEnabled());
    EXPECT_EQ(first.ModuleName, "");
    parent.remove(&first);
    parent.remove(&second);
}

// Exit only queues the closing. The next ProcessActions hides every page, and OnHide runs even for
// the page that was never shown, so the count is 3.
TEST_F(MenuPanelBase, ExitClosesEveryPageOnTheNextActionTurn) {
    int hides = 0;
    TCountingPage a(&parent, 0, 0, 10, 10, &hides);
    TCountingPage b(&parent, 0, 0, 10, 10, &hides);
    TCountingPage c(&parent, 0, 0, 10, 10, &hides);
    a.Show();
    b.Show();
    a.Exit();
    EXPECT_TRUE(a.isVisible());  // not at once
    EXPECT_EQ(hides, 0);
    app.ProcessActions();
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(hides, 3);  // the hidden page's OnHide runs too
    parent.remove(&a);
    parent.remove(&b);
    parent.remove(&c);
}

// Deleting a page removes it from the listener list. A later "HideAdminMenu" then reaches only the
// remaining page, so one hide is counted.
TEST_F(MenuPanelBase, DestroyedPageLeavesListenersAndHideAdminMenu) {
    int hides = 0;
    auto* page = new TCountingPage(&parent, 0, 0, 10, 10, &hides);
    TCountingPage stays(&parent, 0, 0, 10, 10, &hides);
    // Only the address is compared after the delete.
    const auto gone = reinterpret_cast<uintptr_t>(static_cast<velmo::TAppModule*>(page));
    delete page;
    for (velmo::TAppModule* m : app.EventListenerList)
        EXPECT_NE(reinterpret_cast<uintptr_t>(m), gone);
    app.GenerateAction("HideAdminMenu", nullptr);
    app.ProcessActions();  // must not reach the deleted page
    EXPECT_EQ(hides, 1);
    parent.remove(&stays);
}

TEST_F(MenuPanelBase, MenuKeysClickWithMenuSelect) {
    // This fixture has no skins, so a track skin is set for AddButtonFromTrack and deleted again
    // at the end.
    TPanelBase::pimgNormalTrack = PositionSkin(1);
    int hides = 0;
    TCountingPage p(&parent, 0, 0, 600, 400, &hides);
    TMenuPanelBase* page = &p;
    TStyleButton2* t =
        page->AddButtonFromTrack("btnTrack", "", 10, 10, 50, 50, "", nullptr, 0, 0, gcn::Color(255, 255, 255));
    // Buttons on a menu page use "menu_select.wav" instead of the panel default
    // "button_press.wav".
    EXPECT_EQ(t->Sound, "menu_select.wav");
    TStyleButton2* s = page->AddButton("btnA", "", 10, 10, 50, 50, "", nullptr, 0, 0, gcn::Color(255, 255, 255));
    EXPECT_EQ(s->Sound, "menu_select.wav");
    TStyleRadioButton* r = page->AddRadioButton("btnR", "", "g", 0, 0, 10, 10,
                                                static_cast<TPanelButtonImages*>(nullptr), gcn::Color(0, 0, 0));
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(page->Load(nullptr), 0);
    EXPECT_EQ(page->Unload(), 0);
    parent.remove(&p);
    delete TPanelBase::pimgNormalTrack;
    TPanelBase::pimgNormalTrack = nullptr;
}

// ----------------------------------------------------------------- module look-up through the application

namespace {
// The smallest module the application accepts, used only to be found by name.
struct TDummyModule : public velmo::TAppModule {
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};
}  // namespace

// FindModule answers through the application, but only for names with a registered cast; before
// that it returns null rather than a pointer of the wrong type. Unknown and empty names give null.
TEST(GuiBridge, FindsRegisteredModulesThroughTheApplication) {
    TTestApp app;
    TDummyModule hid;
    hid.Init(&app, "HID1", nullptr);
    // without a known interface the pointer stays empty rather than mistyped
    EXPECT_EQ(guicomp::FindModule("HID1"), nullptr);
    guicomp::RegisterModuleCast("HID1", [](void* m) { return m; });
    EXPECT_EQ(guicomp::FindModule("HID1"), static_cast<void*>(static_cast<velmo::TAppModule*>(&hid)));
    EXPECT_EQ(guicomp::FindModule("Nobody1"), nullptr);
    EXPECT_EQ(guicomp::FindModule(""), nullptr);

    gcn::Container parent;
    TPanelBase::ResetModuleStatics();
    // A panel built now fills pHID from the application, while Bets, never registered, stays null.
    TPanelBase panel(&parent, 0, 0, 10, 10);
    EXPECT_EQ(static_cast<void*>(TPanelBase::pHID), static_cast<void*>(static_cast<velmo::TAppModule*>(&hid)));
    EXPECT_EQ(TPanelBase::pBets, nullptr);
    // Statics are cleared and the cast is replaced with one that returns null, so later tests
    // cannot reach this module after it is gone.
    TPanelBase::ResetModuleStatics();
    guicomp::RegisterModuleCast("HID1", [](void*) -> void* { return nullptr; });
    app.DropModule(&hid);
    parent.remove(&panel);
}
