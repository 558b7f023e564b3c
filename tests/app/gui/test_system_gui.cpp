// "GUI1": widget tree, skins and fonts, lock banners, event consumption and
// the player-screen picture.
#include "ScreensFixture.h"

#include "../../gui/menu/RightsKeys.h"
#include "board/Skins.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PanelMenu.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"

using namespace screenstest;
using boardtest::At;
using boardtest::RGB;

class SystemGui : public ScreensFixture {};

TEST_F(SystemGui, LoadBuildsTheScreenTreeWithTheBoardAreaLeftOpen) {
    LoadGui();
    ASSERT_NE(nullptr, gui.pFullScreenPanel);
    EXPECT_EQ(1280, gui.pFullScreenPanel->getWidth());
    EXPECT_EQ(1024, gui.pFullScreenPanel->getHeight());
    ASSERT_NE(nullptr, gui.pMsgBox);
    EXPECT_EQ(640 - 429, gui.pMsgBox->getX());
    EXPECT_EQ(612, gui.pMsgBox->getY());
    EXPECT_EQ(858, gui.pMsgBox->getWidth());
    EXPECT_FALSE(gui.pMsgBox->isVisible());
    ASSERT_NE(nullptr, gui.pAdminMenu);
    EXPECT_EQ(230, gui.pAdminMenu->getX());
    EXPECT_EQ(157, gui.pAdminMenu->getY());
    EXPECT_EQ(820, gui.pAdminMenu->getWidth());
    EXPECT_EQ(710, gui.pAdminMenu->getHeight());
    EXPECT_FALSE(gui.pAdminMenu->isVisible());
    ASSERT_NE(nullptr, gui.pBottomPanel);
    EXPECT_TRUE(gui.pBottomPanel->isVisible());
    EXPECT_EQ(&board, pBoardGraphics);
    EXPECT_EQ(kSkin, TPanelBase::ImageDir);
    // The panels have cut their looks: the full-screen skins are let go.
    EXPECT_EQ(nullptr, TPanelBase::pimgNormal);
    for (int look = 0; look < skins::LookCount; ++look)
        EXPECT_EQ(nullptr, skins::Get(skins::TLook(look))) << look;

    // What the board drew underneath shows through the board area only.
    const RGB paint{10, 200, 30};
    SDL_FillRect(gui.pMySurface, nullptr, SDL_MapRGB(gui.pMySurface->format, paint.r, paint.g, paint.b));
    gui.Poll();
    EXPECT_EQ(paint, At(gui.pMySurface, 640, 500));
    EXPECT_NE(paint, At(gui.pMySurface, 640, 60));
}

TEST_F(SystemGui, LoadRefusesWithoutTheModulesItNeeds) {
    struct Case {
        const char* Missing;
        bool Required;
        int Connect;
        int Connects;  // how often the connection was asked for
    } cases[] = {{"LangMessages1", false, 0, 0},
                 {"GameDBSrv1", false, 0, 0},
                 {"DBPilot1", true, 0, 0},
                 {"BoardGraphics1", false, 0, 1},
                 {nullptr, true, -1, 1}};
    TBets pilot;  // stands in for "DBPilot1": any module under that name
    pilot.Init(&app, "DBPilot1", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Missing ? c.Missing : "failed connection");
        velmo::TAppModule* dropped = c.Missing ? app.GetModuleByName(c.Missing) : nullptr;
        if (dropped)
            app.DropModule(dropped);
        TSystemGUIObject::DBPilotRequired = c.Required;
        int connects = 0;
        TSystemGUIObject::DBPilotConnect = [&](velmo::TAppModule*) {
            ++connects;
            return c.Connect;
        };
        TSystemGUIObject g;
        EXPECT_EQ(-1, g.Load(nullptr));
        EXPECT_EQ(nullptr, g.pFullScreenPanel);
        EXPECT_EQ(c.Connects, connects);
        g.Unload();
        if (dropped)
            app.AddModule(dropped);
    }
    app.DropModule(&pilot);
}

TEST_F(SystemGui, ApplicationFontFallsBackTo15PointsAtOrBelow4) {
    for (int size : {0, 4, 5, 30}) {
        SCOPED_TRACE(size);
        if (size)
            db.Params["APP_FONT_SIZE"] = size;
        else
            db.Params.erase("APP_FONT_SIZE");
        TSystemGUIObject g;
        ASSERT_EQ(0, g.Load(nullptr));
        TTF_Font* expected = TTF_OpenFont((kSkin + "AppFont.ttf").c_str(), size > 4 ? size : 15);
        ASSERT_NE(nullptr, expected);
        EXPECT_EQ(TTF_FontHeight(expected), TTF_FontHeight(g.pAppFont->getTTFFont()));
        TTF_CloseFont(expected);
        g.Unload();
    }
}

TEST_F(SystemGui, DoubleZeroTableLoadsTheDoubleZeroSkins) {
    // An image folder that holds only the double-zero screen skin.
    const std::string dir = tmp + "/skin/";
    std::filesystem::create_directories(dir);
    for (const auto& e : std::filesystem::directory_iterator(kSkin)) {
        const std::string name = e.path().filename();
        if (name != "Screen1280_normal.png")
            std::filesystem::create_symlink(e.path(), dir + name);
    }
    SetParam("ImageDir", dir);
    for (int dz : {0, 1}) {
        SCOPED_TRACE(dz);
        SetParam("IS_DOUBLE_ZERO", std::to_string(dz));
        TSystemGUIObject g;
        skins::Hold();  // as the shell does while its modules load: the looks stay to be seen
        ASSERT_EQ(0, g.Load(nullptr));
        EXPECT_EQ(dz == 1, g.IsDoubleZero);
        EXPECT_EQ(dz == 1, skins::Get(skins::Normal) != nullptr);
        EXPECT_NE(nullptr, skins::Get(skins::Hover));
        g.Unload();
        skins::Release();
        EXPECT_EQ(nullptr, skins::Get(skins::Hover));
    }
}

TEST_F(SystemGui, LockBannerOfEachLockState) {
    LoadGui();
    struct Case {
        int Lock;
        const char* Row2;
        const char* Row3;
    } cases[] = {
        {1, "--- PLAYSTATION IS LOCKED ---", " Please call attendant to unlock."},
        {2, "--- TRANSACTION IN PROGRESS ---", " Please wait..."},
        {3, "--- HANDPAY IS PENDING ---", " Please call attendant."},
        {4, "--- PLAYSTATION IS OUT OF ORDER ---", " We are sorry for the inconvenience."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lock);
        client.Lock = c.Lock;
        gui.Poll();
        EXPECT_TRUE(gui.pMsgBox->isVisible());
        EXPECT_EQ("", Row(1));
        EXPECT_EQ(c.Row2, Row(2));
        EXPECT_EQ(c.Row3, Row(3));
        EXPECT_EQ(1000u, gui.pMsgBox->ShowForMs);
    }
    client.Lock = 0;
    gui.HideMessage();
    for (int lock : {0, 5, -1}) {
        client.Lock = lock;
        gui.Poll();
        EXPECT_FALSE(gui.pMsgBox->isVisible()) << lock;
    }
}

TEST_F(SystemGui, BannerLastsWithTheLockAndEndsAboutASecondAfterIt) {
    LoadGui();
    client.Lock = 1;
    for (int i = 0; i < 20; ++i) {
        clock.Advance(700);
        gui.Poll();
        ASSERT_TRUE(gui.pMsgBox->isVisible()) << i;
    }
    client.Lock = 0;
    clock.Advance(900);
    gui.Poll();
    EXPECT_TRUE(gui.pMsgBox->isVisible());
    clock.Advance(200);
    gui.Poll();
    EXPECT_FALSE(gui.pMsgBox->isVisible());
}

// The bar raises its lock picture to the top on every frame, after the banner
// took the box: the picture covers the board above the banner, and the banner
// and everything under it (jackpot strip, phase line, the bar's amounts) read
// through its clear lower part.
TEST_F(SystemGui, LockPictureLiesOverTheBannerWhichReadsThroughIt) {
    LoadGui();
    ASSERT_NE(nullptr, gui.pBottomPanel->pLockPicture);
    // The board draws underneath before each frame; black stands in for it.
    auto frame = [&] {
        SDL_FillRect(gui.pMySurface, nullptr, 0);
        gui.Poll();
    };
    client.Lock = 1;
    frame();
    SDL_Surface* banner = SDL_ConvertSurface(gui.pMySurface, gui.pMySurface->format, SDL_SWSURFACE);
    ASSERT_NE(nullptr, banner);
    app.GenerateAction("OnClientLock");
    app.Poll();
    frame();
    ASSERT_TRUE(gui.pBottomPanel->pLockPicture->isVisible());
    ASSERT_TRUE(gui.pMsgBox->isVisible());
    // Above the box the picture covers the table ...
    EXPECT_NE(At(banner, 660, 300), At(gui.pMySurface, 660, 300));
    // ... over the box's rows the banner is seen as without the picture, and
    // under it the jackpot strip, the phase line and the bar's amounts too.
    EXPECT_EQ(548, gui.pMsgBox->getY());
    int differing = 0;
    for (int y = 552; y < 895; y += 3)
        for (int x = 320; x < 1030; x += 5)
            if (!(At(banner, x, y) == At(gui.pMySurface, x, y)) && differing++ < 5)
                ADD_FAILURE() << "differs at " << x << "," << y;
    EXPECT_EQ(0, differing);
    SDL_FreeSurface(banner);
}

TEST_F(SystemGui, LastingLockLooksItsTextsUpOnceNotEveryTurn) {
    LoadGui();
    client.Lock = 1;
    for (int i = 0; i < 50; ++i) {
        clock.Advance(20);
        gui.Poll();
    }
    EXPECT_EQ(1, lookups[207]);
    EXPECT_EQ(1, lookups[788]);
    // Another message in between: the banner takes the box back at the next turn.
    client.Lock = 2;
    gui.Poll();
    app.GenerateAction("ClientNotEnoughCreditNoneGiven");
    app.Poll();
    EXPECT_NE("--- TRANSACTION IN PROGRESS ---", Row(2));
    gui.Poll();
    EXPECT_EQ("--- TRANSACTION IN PROGRESS ---", Row(2));
    // A change of language builds the banner again in the new language.
    client.Lock = 1;
    gui.Poll();
    const int before = lookups[207];
    gui.Poll();
    EXPECT_EQ(before, lookups[207]);
    lang.AddDescriptor(12, "Deutsch");
    lang.GetDescriptor(12)->AddLangMessage(207, 0, "--- GESPERRT ---");
    lang.CurrentLangID = 12;
    gui.Poll();
    EXPECT_EQ("--- GESPERRT ---", Row(2));
}

TEST_F(SystemGui, IoctlFeedsTheInputAndConsumesOnlyWhileAnOverlayIsOpen) {
    LoadGui();
    enum Open { None, Menu, Statistics, Denomination, Payout };
    struct Case {
        const char* Name;
        SDL_Event Event;
        Open Overlay;
        int Expected;
    } cases[] = {
        {"touch, nothing open", Mouse(SDL_MOUSEBUTTONUP, 640, 400), None, 0},
        {"touch, menu open", Mouse(SDL_MOUSEBUTTONUP, 640, 400), Menu, 1},
        {"press, statistics open", Mouse(SDL_MOUSEBUTTONDOWN, 640, 400), Statistics, 1},
        {"betting key, nothing open", User(0x20001, 11, 7), None, 0},
        {"betting key, selector open", User(0x20001, 11, 7), Denomination, 1},
        {"0x20002, pay-out page open", User(0x20002), Payout, 1},
        {"touch screen event, menu open", User(0x10000 | 0x800), Menu, 1},
        {"other device event, menu open", User(0x40001), Menu, 0},
        {"keyboard key, menu open", Key(SDLK_a), Menu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        gui.pAdminMenu->setVisible(c.Overlay == Menu);
        if (gui.pBottomPanel->pStatistics)
            gui.pBottomPanel->pStatistics->setVisible(c.Overlay == Statistics);
        if (gui.pBottomPanel->pDenomiSelect)
            gui.pBottomPanel->pDenomiSelect->setVisible(c.Overlay == Denomination);
        if (gui.pBottomPanel->pPayoutPage)
            gui.pBottomPanel->pPayoutPage->setVisible(c.Overlay == Payout);
        else if (c.Overlay == Payout)
            continue;
        EXPECT_EQ(c.Expected, Offer(gui, c.Event));
    }
    // Disabled: neither fed nor consumed.
    gui.pAdminMenu->setVisible(true);
    gui.Disable();
    while (!gui.pGuiInput->isKeyQueueEmpty())
        gui.pGuiInput->dequeueKeyInput();
    EXPECT_EQ(0, Offer(gui, User(0x20001, 11, 7)));
    EXPECT_TRUE(gui.pGuiInput->isKeyQueueEmpty());
}

// The jackpot strip lies over the board's lower edge and the message boxes over
// the board: a touch on them must not place a chip that nobody can see, and
// the "1 - 18" field above the strip stays the board's.
TEST_F(SystemGui, TouchOnAPanelOverTheBoardIsThePanels) {
    LoadGui();
    TBottomPanel* bar = gui.pBottomPanel;
    ASSERT_NE(nullptr, bar->pJackpotPanel);
    bar->pJackpotPanel->setVisible(true);
    EXPECT_EQ(1, Offer(gui, Mouse(SDL_MOUSEBUTTONDOWN, 100, 770)));  // on the jackpot strip
    EXPECT_EQ(1, Offer(gui, Mouse(SDL_MOUSEBUTTONUP, 100, 770)));
    EXPECT_EQ(0, Offer(gui, Mouse(SDL_MOUSEBUTTONDOWN, 200, 700)));  // the "1 - 18" field: the board's
    EXPECT_EQ(0, Offer(gui, Mouse(SDL_MOUSEBUTTONUP, 200, 700)));
    bar->pJackpotPanel->setVisible(false);
    EXPECT_EQ(0, Offer(gui, Mouse(SDL_MOUSEBUTTONDOWN, 100, 770)));  // hidden: the board's again
    gui.ShowMessage("", "NOT ENOUGH CREDIT", "", 3500, 0, 0, 0);
    EXPECT_EQ(1, Offer(gui, Mouse(SDL_MOUSEBUTTONDOWN, 640, 700)));
    gui.HideMessage();
    EXPECT_EQ(0, Offer(gui, Mouse(SDL_MOUSEBUTTONDOWN, 640, 700)));
}

// The bar comes to the top whenever it is shown again: a message on show must
// still lie over it, in the frame and in the history picture alike.
TEST_F(SystemGui, MessagesStayOverTheBarShownAgain) {
    LoadGui();
    TBottomPanel* bar = gui.pBottomPanel;
    TMessageBox* box = bar->pMessageBox;
    ASSERT_NE(nullptr, box);
    box->ShowMessage("", "--- INSERT CREDIT ---", "", 3500, 0, 0, 0);
    bar->Show();  // the bar over the box now
    gcn::Widget* parent = box->getParent();
    ASSERT_NE(nullptr, parent);
    const int x = box->getX() + 300, y = box->getY() + 100;  // over the bar's credit captions
    gui.DrawPlayerScreen();
    EXPECT_EQ(box, parent->getWidgetAt(x, y));
    bar->Show();
    gui.Poll();
    EXPECT_EQ(box, parent->getWidgetAt(x, y));
}

TEST_F(SystemGui, BettingKeyBecomesAKeyOfRowAndColumnWithEveryModifier) {
    LoadGui();
    struct Case {
        long Row, Column;
        int Value;
    } cases[] = {{11, 7, (11 << 16) | 7}, {218, 218, (218 << 16) | 218}, {3, 0xFFFF, -1}};
    for (const Case& c : cases) {
        TMYSDLInput input;
        EXPECT_EQ(1, input.MYpushInput(User(0x20001 | 0x800, c.Row, c.Column)));
        ASSERT_FALSE(input.isKeyQueueEmpty());
        gcn::KeyInput k = input.dequeueKeyInput();
        EXPECT_EQ(c.Value, k.getKey().getValue());
        EXPECT_EQ((unsigned)gcn::KeyInput::PRESSED, k.getType());
        EXPECT_TRUE(k.isShiftPressed() && k.isControlPressed() && k.isAltPressed() && k.isMetaPressed());
    }
    TMYSDLInput input;
    EXPECT_EQ(0, input.MYpushInput(Mouse(SDL_MOUSEBUTTONDOWN, 5, 5)));
    EXPECT_EQ(0, input.MYpushInput(User(0x10000)));
    EXPECT_TRUE(input.isKeyQueueEmpty());
}

TEST_F(SystemGui, PlayerScreenPictureLeavesOutTheMenuAndKeepsItOpen) {
    LoadGui();
    gui.pAdminMenu->Show();
    gui.Poll();
    const int mx = 230 + 410, my = 157 + 200;  // inside the menu, above the board area's middle
    const RGB withMenu = At(gui.pMySurface, mx, my);
    SDL_FillRect(gui.pMySurface, nullptr, SDL_MapRGB(gui.pMySurface->format, 1, 2, 3));
    gui.DrawPlayerScreen();
    EXPECT_NE(withMenu, At(gui.pMySurface, mx, my));
    EXPECT_TRUE(gui.pAdminMenu->isVisible());
    ASSERT_NE(nullptr, gui.pBottomPanel->pStatistics);
    gui.pBottomPanel->pStatistics->setVisible(true);
    gui.DrawPlayerScreen();
    EXPECT_TRUE(gui.pBottomPanel->pStatistics->isVisible());
    gui.Poll();
    EXPECT_EQ(withMenu, At(gui.pMySurface, mx, my));
}

TEST_F(SystemGui, NoBoundHandlerOutlivesTheModule) {
    auto* g = new TSystemGUIObject();
    ASSERT_EQ(0, g->Load(nullptr));
    delete g;  // unloads itself
    for (const char* name : {"OnPayIN", "SACloseBetsEnter", "SAGUIWaitAfterGameDone", "OnAdminKeyIn"})
        app.GenerateAction(name, nullptr);
    app.Poll();  // a handler left behind would run on the freed module (the sanitizer stops the test)
    EXPECT_EQ(0, Count("OnGUIAfterGameDone"));
}

TEST_F(SystemGui, MenuOpensOnAdminKeyAndTheHistoryKeyOpensTheViewer) {
    menutest::TRightsKeys key;  // a key allowed the game history (right 3) alone
    key.rights = "nnny";
    menu::Ports().Keys = &key;
    LoadGui();
    history.Init(&app, "LastGames1", nullptr);
    ASSERT_EQ(0, history.Load(nullptr));
    app.GenerateAction("OnAdminKeyIn");
    app.Poll();
    EXPECT_TRUE(gui.pAdminMenu->isVisible());
    EXPECT_NE(nullptr, TMenuPanelBase::pMessageBox);
    gui.Poll();  // the menu's frame shows the keys the key's rights allow
    gui.pAdminMenu->action("btn6", nullptr);
    EXPECT_FALSE(gui.pAdminMenu->isVisible());
    EXPECT_TRUE(history.Visible);
    app.GenerateAction("OnAdminKeyOut");
    app.Poll();
    EXPECT_FALSE(history.Visible);
    menu::Ports().Keys = nullptr;
}

// The skins' files read ahead on their own thread give the same pictures as
// reading them when taken; read ahead for another table kind, they are read
// again; the last release frees every look.
TEST_F(SystemGui, SkinsReadAheadAreThePicturesReadWhenTaken) {
    auto sum = [](SDL_Surface* s) {
        uint64_t h = 1469598103934665603ull;
        for (int y = 0; s && y < s->h; ++y)
            for (int x = 0; x < s->w * s->format->BytesPerPixel; ++x)
                h = (h ^ static_cast<const Uint8*>(s->pixels)[y * s->pitch + x]) * 1099511628211ull;
        return h;
    };
    std::vector<uint64_t> direct;
    skins::Hold();
    ASSERT_EQ(skins::LookCount, skins::Acquire(kSkin, false, "1280", true, false));
    for (int look = 0; look < skins::LookCount; ++look)
        direct.push_back(sum(skins::Get(skins::TLook(look))));
    skins::Release();
    skins::Release();
    ASSERT_EQ(nullptr, skins::Get(skins::Normal));

    for (bool otherKind : {false, true}) {
        SCOPED_TRACE(otherKind);
        skins::Hold();
        skins::Prefetch(kSkin, otherKind, "1280");
        ASSERT_EQ(skins::LookCount, skins::Acquire(kSkin, false, "1280", true, false));
        for (int look = 0; look < skins::LookCount; ++look) {
            ASSERT_NE(nullptr, skins::Get(skins::TLook(look)));
            EXPECT_TRUE(skins::Get(skins::TLook(look))->flags & SDL_SRCCOLORKEY) << look;
            EXPECT_EQ(direct[look], sum(skins::Get(skins::TLook(look)))) << look;
        }
        skins::Release();
        skins::Release();
        for (int look = 0; look < skins::LookCount; ++look)
            EXPECT_EQ(nullptr, skins::Get(skins::TLook(look))) << look;
    }
    // Read ahead and never taken: the last release ends the reading.
    skins::Hold();
    skins::Prefetch(kSkin, false, "1280");
    skins::Release();
    EXPECT_EQ(nullptr, skins::Get(skins::Normal));
}
