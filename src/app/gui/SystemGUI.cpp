// "GUI1": the player screen's GUI module: surface, fonts, skins, widget tree, message boxes and lock banners.
#include "app/gui/SystemGUI.h"

#include <SDL_ttf.h>

#include <cstdint>
#include <cstdio>
#include <exception>

#include "board/Skins.h"
#include "board/TBoardGraphics.h"
#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/PanelBase.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleContainer.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"
#include "gui/setup/CylinderControl.h"

// When set, Load calls it with the DBPilot1 module and fails on a nonzero result; DBPilotRequired
// makes a missing DBPilot1 fail Load.
std::function<int(velmo::TAppModule*)> TSystemGUIObject::DBPilotConnect;
bool TSystemGUIObject::DBPilotRequired = false;

namespace {

const int kEvMouseDown = SDL_MOUSEBUTTONDOWN;  // 5
const int kEvMouseUp = SDL_MOUSEBUTTONUP;      // 6

// The widget is on show (it and every parent visible) and the screen point lies on it.
bool Covers(gcn::Widget* w, int x, int y) {
    if (!w)
        return false;
    for (gcn::Widget* p = w; p; p = p->getParent())
        if (!p->isVisible())
            return false;
    int ax = 0, ay = 0;
    w->getAbsolutePosition(ax, ay);
    // Half-open bounds: a widget at x 100 and 50 wide covers x 100 to 149.
    return x >= ax && y >= ay && x < ax + w->getWidth() && y < ay + w->getHeight();
}

// True only when every bit of bits is set: code 0x20003 has all of 0x20001, while 0x20000 does
// not.
bool HasAll(int code, int bits) {
    return (code & bits) == bits;
}

// The 23 message boxes bound to actions, in their order of registration.
struct TBinding {
    // The action's name; Load registers a handler under it and Unload finds the handler again by
    // the same name.
    const char* Action;
    // Message ids handed to TShowMessageAction; an Id2 of -2 selects the formatted cases in its
    // execute.
    int Id1, Id2, Id3;
    unsigned Ms;  // 0: SHOW_WINS_DIALOG_FOR_MS
};
// Load and Unload both walk this table, so an entry added here is registered and removed alike.
const TBinding kBindings[] = {
    {"ClientBetsTableMINLimited", -1, 214, -1, 3500},
    {"ClientBetsLimited", -1, 213, -1, 200},
    {"ClientNotEnoughCreditNoneGiven", -1, 206, -1, 3500},
    {"OnPayIN", 763, -2, 2, 3500},
    {"OnPayOUT", 764, -2, 2, 3500},
    {"SACalculateWinsExit", 204, -2, 1011, 0},
    {"ClientWrongBetTypeNoneGiven", -1, 222, -1, 500},
    {"ClientLockOnNoneGiven", -1, 207, -1, 3000},
    {"SAPowerRestartPlaystationEnter", -1, 101, 787, 30000},
    {"SAPowerRestartRouletteEnter", -1, 100, 787, 30000},
    {"SAPowerShutdownRouletteEnter", -1, 106, 787, 30000},
    {"SAOnMoneyCollect", 794, 787, -1, 2000},
    {"SAOnGamePaused", 779, 787, -1, 2000},
    {"SAOnGameError", 780, 788, -1, 2000},
    {"SAEnterErrorClientRegistration", 781, 788, -1, 4000},
    {"SAEnterErrorClientUnregister", 782, 788, -1, 4000},
    {"SAOnRegistrationError", 781, 788, -1, 2000},
    {"SAOnUnregisterError", 782, 788, -1, 2000},
    {"SAOnGameIDError", 783, 787, -1, 4000},
    {"SAOnRepairDBError", 784, 787, -1, 2000},
    {"SAOnCalculateWinTilt", 1512, 788, -1, 2000},
    {"DBSrvTransactionError", 804, 52, 803, 5000},
    {"SACloseBetsEnter", 0, -2, 0, 5000},
};

struct TBanner {
    // Text and message id for the second and third lines, handed to ShowMessage together.
    const char* Line2;
    int Id2;
    const char* Line3;
    int Id3;
};
// Where the lock banner stands (its top on the screen).
const int kLockBannerY = 548;

// Indexed by the client lock; Poll passes only 1 to 4, so entry 0 is never shown from there.
const TBanner kBanners[5] = {
    {"", 0, "", 0},
    {"--- PLAYSTATION IS LOCKED ---", 207, " Please call attendant to unlock.", 788},
    {"--- TRANSACTION IN PROGRESS ---", 0, " Please wait...", 0},
    {"--- HANDPAY IS PENDING ---", 0, " Please call attendant.", 0},
    {"--- PLAYSTATION IS OUT OF ORDER ---", 0, " We are sorry for the inconvenience.", 0},
};

// Prints the failure and returns null; Load fails when either font is null.
gcn::SDLTrueTypeFont* OpenFont(const std::string& file, int size) {
    try {
        return new gcn::SDLTrueTypeFont(file, size);
    } catch (const gcn::Exception& e) {
        printf("%s\n", e.getMessage().c_str());
    } catch (const std::exception& e) {
        printf("%s\n", e.what());
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- input

int TMYSDLInput::MYpushInput(SDL_Event event) {
    // A user event carrying all of 0x20001 becomes a key press with every modifier set; its value
    // packs data1 into the high 16 bits and the low 16 bits of data2 below: data1 3 and data2 5
    // give 0x30005.
    if (event.type == SDL_USEREVENT && HasAll(event.user.code, 0x20001)) {
        const long row = static_cast<long>(reinterpret_cast<intptr_t>(event.user.data1));
        const int16_t column = static_cast<int16_t>(reinterpret_cast<intptr_t>(event.user.data2) & 0xFFFF);
        const int value = static_cast<int>((row << 16) | static_cast<long>(column));
        gcn::KeyInput keyInput(gcn::Key(value), gcn::KeyInput::PRESSED);
        keyInput.setShiftPressed(true);
        keyInput.setControlPressed(true);
        keyInput.setAltPressed(true);
        keyInput.setMetaPressed(true);
        mKeyInputQueue.push(keyInput);
        return 1;
    }
    // Every other event goes to guichan's own input and returns 0.
    pushInput(event);
    return 0;
}

// ---------------------------------------------------------------- module

TSystemGUIObject::TSystemGUIObject() {
    Visible = 0;
}

TSystemGUIObject::~TSystemGUIObject() {
    Unload();
}

// Gets the modules it needs, then builds the surface, skins, background, containers, fonts,
// panels, boxes, menu and action handlers in that order; an early -1 leaves what was made to
// Unload, which the destructor calls.
int TSystemGUIObject::Load(void*) {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -1;
    const std::string imageDir = app->GetParam("ImageDir", false)->AsString();
    const std::string clientIP = app->GetParam("ClientIP", false)->AsString();

    pBoardGraphics = static_cast<TBoardGraphics*>(app->GetModuleByName("BoardGraphics1"));
    pGameClient = static_cast<TGameClient*>(app->GetModuleByName("GameClient1"));
    pLangModule = static_cast<TLangMessages*>(app->GetModuleByName("LangMessages1"));
    pGameDBSrv = static_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    pDBPilot = app->GetModuleByName("DBPilot1");
    // GameDBSrv1 and LangMessages1 are required; BoardGraphics1 is checked only after the DBPilot1
    // connection.
    if (!pLangModule || !pGameDBSrv || (!pDBPilot && DBPilotRequired))
        return -1;
    // The operator menu's pages use the connection of "DBPilot1": it must be open.
    if (pDBPilot && DBPilotConnect && DBPilotConnect(pDBPilot) != 0)
        return -1;
    if (!pBoardGraphics)
        return -1;

    IsDoubleZero = app->GetParam("IS_DOUBLE_ZERO", false)->AsInteger() != 0;
    long w = app->GetParam("ScreenW", false)->AsInteger();
    long h = app->GetParam("ScreenH", false)->AsInteger();
    // The width as text is handed to the skins too.
    const std::string widthText = app->GetParam("ScreenW", false)->AsString();
    if (w <= 0)
        w = 1280;
    if (h <= 0)
        h = 1024;

    pImageLoader = new gcn::SDLImageLoader();
    gcn::Image::setImageLoader(pImageLoader);
    pGuiGraphics = new guicomp::TFrameGraphics();

    pMySurface = CreateLayer(SDL_GetVideoSurface(), (int)w, (int)h, 0, 0, 0, 0, 16);
    if (!pMySurface)
        return -1;
    pGuiGraphics->setTarget(pMySurface);

    pGuiInput = new TMYSDLInput();
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(500, 30);

    printf("Loading images from \"%s\"\n", imageDir.c_str());
    // The six skins, shared with the board (which cuts its own looks from
    // them) and handed to the panels as pictures they do not own.
    if (!SkinsHeld) {
        // SkinsHeld keeps the skins acquired once per hold; LetSkinsGo releases them and clears
        // it.
        skins::Acquire(imageDir, IsDoubleZero, widthText, true, true);
        SkinsHeld = true;
    }
    // Wraps a skin without taking ownership (the false flag), or gives null when the look is
    // missing.
    auto wrap = [](skins::TLook look) {
        SDL_Surface* s = skins::Get(look);
        return s ? new gcn::SDLImage(s, false) : nullptr;
    };
    TPanelBase::pimgNormal = wrap(skins::Normal);
    TPanelBase::pimgHover = wrap(skins::Hover);
    TPanelBase::pimgDisable = wrap(skins::Disabled);
    TPanelBase::pimgNormalTrack = wrap(skins::TrackNormal);
    TPanelBase::pimgHoverTrack = wrap(skins::TrackHover);
    TPanelBase::pimgDisableTrack = wrap(skins::TrackDisabled);

    TPanelBase::ImageDir = imageDir;
    pFullScreenPanel = new TPanelBase(nullptr, 0, 0, (int)w, (int)h);
    // A screen-sized cut of the normal skin; the board's area is filled with the magenta key so
    // the board drawn beneath shows through it.
    psfcBackground = SubImage(skins::Get(skins::Normal), 0, 0, (int)w, (int)h);
    if (psfcBackground) {
        const Uint32 magenta = SDL_MapRGB(psfcBackground->format, 255, 0, 255);
        SDL_SetColorKey(psfcBackground, SDL_SRCCOLORKEY, magenta);
        SDL_Rect board = {(Sint16)pbX, (Sint16)pbY, (Uint16)pbW, (Uint16)pbH};
        SDL_FillRect(psfcBackground, &board, magenta);
        // Never drawn onto again: run-length coded, it is blitted at about
        // the cost of copying its opaque part.
        if (TPanelBase::RleKeyedCuts)
            SDL_SetColorKey(psfcBackground, SDL_SRCCOLORKEY | SDL_RLEACCEL, magenta);
        // This image owns the background (true), so deleting the full-screen panel frees it.
        pFullScreenPanel->SetBackGroundImage(new gcn::SDLImage(psfcBackground, true), 0, 0);
    }
    pFullScreenPanel->setPosition(0, 0);
    pFullScreenPanel->setSize((int)w, (int)h);
    pFullScreenPanel->setVisible(true);
    pFullScreenPanel->setFocusable(false);
    // The wheel control page's console strip lives on the full-screen panel.
    TCylinderControl::pConsoleHost = pFullScreenPanel;
    TCylinderControl::pConsoleSurface = pMySurface;

    pPlayerContainer = new TStyleContainer(pFullScreenPanel, 0, 0, (int)w, (int)h, nullptr);
    pPlayerContainer->setVisible(true);
    pPlayerContainer->setFocusable(false);
    pPlayerContainer->setTabInEnabled(false);

    // TTF is started here only when nothing has started it yet, and TTFStartedHere records that.
    if (!TTF_WasInit()) {
        if (TTF_Init() == -1) {
            printf("TTF_Init: %s\n", TTF_GetError());
            return -1;
        }
        TTFStartedHere = true;
    }
    const int appFontSize = pGameDBSrv->GetParamIntForIP(clientIP, "APP_FONT_SIZE");
    // APP_FONT_SIZE is used when above 4, else 15: 0 gives 15, 18 gives 18.
    pAppFont = OpenFont(imageDir + "AppFont.ttf", appFontSize > 4 ? appFontSize : 15);
    if (!pAppFont)
        return -1;
    gcn::Widget::setGlobalFont(pAppFont);

    pGui = new gcn::Gui();
    pGui->setGraphics(pGuiGraphics);
    // The board is blitted by the frame keeper, under the tree, only where
    // it changed (the board prepares its frame in drawBoard).
    Under.Changed = [](std::vector<SDL_Rect>& parts) {
        if (::pBoardGraphics)
            ::pBoardGraphics->ChangedSinceBlit(parts);
    };
    Under.Put = [](SDL_Surface* target, const SDL_Rect* area) {
        if (::pBoardGraphics && ::pBoardGraphics->DeferredTarget == target)
            ::pBoardGraphics->BlitPrepared(target, area);
    };
    // Without a board, nothing is drawn elsewhere.
    Under.DrawsElsewhere = [] { return ::pBoardGraphics ? ::pBoardGraphics->DrawsElsewhere : 0ul; };
    // Forgetting makes the keeper draw the first frame whole.
    Keeper.Forget();
    // The board defers its blit to this surface only when the keeper draws only changes; DrawFrame
    // and DrawPlayerScreen test the same pointer.
    pBoardGraphics->DeferredTarget = guicomp::TFrameKeeper::DrawOnlyChanges ? pMySurface : nullptr;
    pGui->setInput(pGuiInput);
    pGui->setTop(pFullScreenPanel);

    // The bar spans the whole screen and takes the focus first.
    pBottomPanel = new TBottomPanel(pPlayerContainer, 0, 0, (int)w, (int)h);
    pBottomPanel->Show();
    pBottomPanel->requestFocus();

    // Read for the setup page; the box keeps its 25-point font.
    (void)pGameDBSrv->GetParamIntForIP(clientIP, "MESSAGE_BOX_FONT_SIZE");
    // Opened from the same font file at 25 points.
    pMsgFont = OpenFont(app->GetParam("ImageDir", false)->AsString() + "AppFont.ttf", 25);
    if (!pMsgFont)
        return -1;
    // 858 wide and centred: on a 1280-wide screen x is 640 - 429 = 211.
    pMsgBox = new TMessageBox(pPlayerContainer, pFullScreenPanel->getWidth() / 2 - 429, 612, 858, 189, 1, 5, nullptr,
                              pMsgFont, 10);
    pMsgBox->SetSharedBackGround(imageDir + "MsgPanel.png", 0, 0);

    // 820 x 710 and centred: on 1280 x 1024 it stands at 230, 157.
    pAdminMenu = new TPanelMenu(pFullScreenPanel, (int)w / 2 - 410, (int)h / 2 - 355, 820, 710);
    pAdminMenu->SetBackGroundOnShow(imageDir + "AdminPanel.png", 260, 60);
    pAdminMenu->Hide();

    // CheckGUIAfterGameDone answers this action by raising OnGUIAfterGameDone once the screen is
    // ready.
    app->AddActionListener("SAGUIWaitAfterGameDone",
                           new velmo::TahMember<TSystemGUIObject, void>(this, &TSystemGUIObject::CheckGUIAfterGameDone,
                                                                        velmo::ahtExecuteEndless));
    {
        char name[] = "SHOW_WINS_DIALOG_FOR_MS";
        char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        long number = 8000;
        // Read for this IP, added with 8000 ms when missing; it becomes the time of every binding
        // whose Ms is 0.
        pGameDBSrv->ReadOrAddParamPS(clientIP, name, &number, text, 8000, nullptr, "Show wins dialog time",
                                     "Koliko časa prikazujemo dialog, ki prikazuje dobljene kredite na koncu "
                                     "vsake igre. Vrednost v milisekundah.",
                                     14);
        ShowWinsForMs = static_cast<unsigned>(number);
    }
    // Each binding gets its own handler whose user data is this module as TSystemGUI*; Unload
    // looks them up by that same pointer, so the two casts must agree.
    for (const TBinding& b : kBindings)
        app->AddActionListener(b.Action, new TShowMessageAction(b.Id1, b.Id2, b.Id3, b.Ms ? b.Ms : ShowWinsForMs,
                                                                static_cast<TSystemGUI*>(this)));
    // The panels have cut their keys and bars from the skins: let them go.
    LetSkinsGo();
    return 0;
}

// Deletes the six wrappers, which do not own their surfaces, and releases the skins if held; a
// second call finds nulls and SkinsHeld false and does nothing more.
void TSystemGUIObject::LetSkinsGo() {
    for (gcn::SDLImage** img :
         {&TPanelBase::pimgNormalTrack, &TPanelBase::pimgHoverTrack, &TPanelBase::pimgDisableTrack,
          &TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable}) {
        delete *img;
        *img = nullptr;
    }
    if (SkinsHeld) {
        skins::Release();
        SkinsHeld = false;
    }
}

// Tears down against the order of Load: handlers first so none fires into freed parts, the global
// font reset before its font goes, the panel owning the background before the surface, and the
// board's deferred target cleared before the layer it points to is freed.
int TSystemGUIObject::Unload() {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (app) {
        // The bound handlers call this module: none may outlive it.
        void* self = static_cast<TSystemGUI*>(this);
        if (velmo::TAction* a = app->GetAction("SAGUIWaitAfterGameDone"))
            while (a->UnregisterActionHandlerByRelatedObject(self, true) == 0) {
            }
        for (const TBinding& b : kBindings)
            if (velmo::TAction* a = app->GetAction(b.Action))
                while (a->UnregisterActionHandlerByRelatedObject(self, true) == 0) {
                }
    }
    if (pAppFont)
        gcn::Widget::setGlobalFont(nullptr);  // guichan's own font again
    // The menu and the message box go before the containers they were built in.
    delete pAdminMenu;
    pAdminMenu = nullptr;
    delete pMsgBox;
    pMsgBox = nullptr;
    delete pBottomPanel;
    pBottomPanel = nullptr;
    delete pGui;
    pGui = nullptr;
    delete pAppFont;
    pAppFont = nullptr;
    delete pMsgFont;
    pMsgFont = nullptr;
    delete pPlayerContainer;
    pPlayerContainer = nullptr;
    delete pFullScreenPanel;  // releases the background and its surface
    TCylinderControl::pConsoleHost = nullptr;
    TCylinderControl::pConsoleSurface = nullptr;
    pFullScreenPanel = nullptr;
    psfcBackground = nullptr;
    LetSkinsGo();
    delete pGuiInput;
    pGuiInput = nullptr;
    // The board draws for itself again (when it is still there).
    if (app && pBoardGraphics && app->GetModuleByName("BoardGraphics1") == pBoardGraphics &&
        pBoardGraphics->DeferredTarget == pMySurface)
        pBoardGraphics->DeferredTarget = nullptr;
    // Dropping the hooks leaves no callback into the board.
    Under = guicomp::TFrameUnder();
    if (pMySurface) {
        SDL_FreeSurface(pMySurface);
        pMySurface = nullptr;
    }
    delete pGuiGraphics;
    pGuiGraphics = nullptr;
    if (pImageLoader) {
        gcn::Image::setImageLoader(nullptr);
        delete pImageLoader;
        pImageLoader = nullptr;
    }
    // So that the next lock banner is built again, not just extended.
    BannerLock = 0;
    return 0;
}

// Called from Poll with a lock of 1 to 4, which indexes kBanners.
void TSystemGUIObject::ShowLockBanner(int lock) {
    const int lang = pLangModule ? pLangModule->CurrentLangID : -1;
    // The same banner still on show: only restart its time, so that a lasting
    // lock does not look its texts up again on every turn.
    if (lock == BannerLock && lang == BannerLang && pMsgBox && pMsgBox->isVisible()) {
        pMsgBox->ShowForTime(1000);
        pMsgBox->requestMoveToTop();  // over whatever was shown since (the lock picture)
        return;
    }
    const TBanner& b = kBanners[lock];
    // ShowMessage clears BannerLock, so BannerLock is set only after it.
    ShowMessage("", b.Line2, b.Line3, 1000, 0, b.Id2, b.Id3);
    // Right under the lock picture's top part: above the jackpot strip and the
    // bar's amounts, which a locked-out player still reads.
    if (pMsgBox)
        pMsgBox->StandAt(pMsgBox->getX(), kLockBannerY);
    BannerLock = lock;
    // The lookup may have settled the current language.
    BannerLang = pLangModule ? pLangModule->CurrentLangID : -1;
}

// The messages on show over the bar, its message line and the board (the bar
// comes to the top whenever it is shown again); the lock picture over them.
namespace {
bool OnScreen(gcn::Widget* w) {
    if (!w)
        return false;
    for (; w; w = w->getParent())
        if (!w->isVisible())
            return false;
    return true;
}
}  // namespace

// Decides which player panels may show, by priority: the operator menu parks them all, then a lock
// or lock banner, then a payout on show, then any message box, which parks only the credit
// selector.
void TSystemGUIObject::ArrangePanels() {
    if (!pBottomPanel)
        return;
    TMessageBox* boxes[] = {pMsgBox, pBottomPanel->pMessageBox};
    gcn::Widget* lockPicture = pBottomPanel->pLockPicture;
    const bool banner = BannerLock != 0 && pMsgBox && pMsgBox->isVisible();
    const bool locked = OnScreen(lockPicture) || banner;
    auto* payout = dynamic_cast<TPayoutPanel*>(pBottomPanel->pPayoutPage);
    TVirtualCreditSelect* selector = pBottomPanel->pDenomiSelect;

    // The operator menu over the player screen: the player's panels wait for it.
    if (pAdminMenu && pAdminMenu->isVisible()) {
        for (TMessageBox* box : boxes)
            if (box && box->isVisible())
                box->Park();
        if (payout)
            payout->Park();
        if (selector)
            selector->Park();
        if (lockPicture && lockPicture->isVisible()) {
            lockPicture->setVisible(false);
            // Remembered so that, when the menu closes, the picture returns only while the client
            // is still locked.
            LockPictureWaits = true;
        }
        return;
    }
    if (LockPictureWaits) {
        LockPictureWaits = false;
        if (lockPicture && pGameClient && pGameClient->GetClientLock() != 0) {
            lockPicture->setVisible(true);
            lockPicture->requestMoveToTop();
        }
    }
    // Under a banner, pMsgBox holds the banner itself and stays.
    if (locked) {
        // The lock alone: its banner over every other message; the rest waits.
        for (TMessageBox* box : boxes)
            if (box && box->isVisible() && !(banner && box == pMsgBox))
                box->Park();
        if (payout)
            payout->Park();
        if (selector)
            selector->Park();
        return;
    }
    // The payout parked under the menu or the lock resumes here.
    if (payout)
        payout->Resume();
    const bool paying = payout && (OnScreen(payout) || OnScreen(payout->pPayoutEnd));
    if (paying) {
        for (TMessageBox* box : boxes)
            if (box && box->isVisible())
                box->Park();
        if (selector)
            selector->Park();
        return;
    }
    // With no lock and no payout, waiting message boxes come back first; the selector then waits
    // while any box is still visible.
    TMessageBox::ResumeWaiting();
    bool message = false;
    for (TMessageBox* box : boxes)
        message = message || (box && box->isVisible());
    if (!selector)
        return;
    if (message)
        selector->Park();
    else
        selector->Resume();
}

// The bar's box, then the screen box, then the lock picture are each moved to the top in turn, so
// the lock picture ends over both boxes.
void TSystemGUIObject::KeepMessagesOnTop() {
    TMessageBox* boxes[] = {pBottomPanel ? pBottomPanel->pMessageBox : nullptr, pMsgBox};
    for (TMessageBox* box : boxes)
        if (box && box->isVisible())
            box->requestMoveToTop();
    if (pBottomPanel && pBottomPanel->pLockPicture && pBottomPanel->pLockPicture->isVisible())
        pBottomPanel->pLockPicture->requestMoveToTop();
}

int TSystemGUIObject::Poll() {
    // Cleared each turn; DrawFrame sets it again once the keeper has drawn.
    Kept = false;
    const int lock = pGameClient ? pGameClient->GetClientLock() : 0;
    // Under the operator menu the banner waits with the rest of the player screen.
    if (lock >= 1 && lock <= 4 && !(pAdminMenu && pAdminMenu->isVisible()))
        ShowLockBanner(lock);
    if (pGui) {
        try {
            // Logic first, then the panels are ordered, then the frame is drawn, then hidden
            // pictures are let go; a guichan exception skips the rest of the turn's frame.
            pGui->logic();
            ArrangePanels();
            KeepMessagesOnTop();
            DrawFrame();
            TStyleContainer::ReleaseHiddenPictures();
        } catch (const gcn::Exception& e) {
            printf("GUI: %s\n", e.getMessage().c_str());
        }
    }
    return 0;
}

int TSystemGUIObject::Ioctl(unsigned int Id, unsigned long Param) {
    // Id 1 carries an SDL_Event pointer in Param; returning 1 keeps the event from the board.
    if (Id != 1 || Param == 0 || !Enabled)
        return 0;
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(Param);
    // Every event reaches guichan, whether or not it is then consumed.
    if (pGuiInput)
        pGuiInput->MYpushInput(*event);
    bool candidate = event->type == kEvMouseDown || event->type == kEvMouseUp;
    if (event->type == SDL_USEREVENT) {
        const int code = event->user.code;
        candidate = HasAll(code, 0x20001) || HasAll(code, 0x20002) || (code & 0x10000) != 0;
    }
    if (!candidate)
        return 0;
    // While the operator menu is up, every touch is the menu's.
    if (pAdminMenu && pAdminMenu->isVisible())
        return 1;
    if (!pBottomPanel)
        return 0;
    // The bar takes the focus back, provided it has a focus handler.
    if (pBottomPanel->_getFocusHandler())
        pBottomPanel->requestFocus();
    // Full pages over the board keep every touch.
    if (pBottomPanel->pPayoutPage && pBottomPanel->pPayoutPage->isVisible())
        return 1;
    if (pBottomPanel->pDenomiSelect && pBottomPanel->pDenomiSelect->isVisible())
        return 1;
    if (pBottomPanel->pStatistics && pBottomPanel->pStatistics->isVisible())
        return 1;
    // A touch on a panel that lies over the board (the jackpot panels, a
    // message box) is the panel's: the board under it never sees it.
    if (event->type == kEvMouseDown || event->type == kEvMouseUp) {
        for (gcn::Widget* w :
             {static_cast<gcn::Widget*>(pBottomPanel->pJackpotPanel),
              static_cast<gcn::Widget*>(pBottomPanel->pJackpotOffPanel),
              static_cast<gcn::Widget*>(pBottomPanel->pJackpotSwitchedOffPanel),
              static_cast<gcn::Widget*>(pBottomPanel->pJackpotWinPanel),
              static_cast<gcn::Widget*>(pBottomPanel->pMessageBox), static_cast<gcn::Widget*>(pMsgBox)})
            if (Covers(w, event->button.x, event->button.y))
                return 1;
    }
    // Otherwise the board gets the touch.
    return 0;
}

void TSystemGUIObject::DrawFrame() {
    if (pGuiGraphics) {
        // The frame keeper draws the board under the tree only when the board defers to this
        // surface; Kept tells that the keeper drew this turn.
        const bool deferred = ::pBoardGraphics && ::pBoardGraphics->DeferredTarget == pMySurface;
        Keeper.Draw(*pGui, *pGuiGraphics, deferred ? &Under : nullptr);
        Kept = true;
    } else {
        pGui->draw();
    }
}

// Draws the player screen alone: the menu, statistics and lock picture are hidden for one whole
// draw, then their visibility and the menu's focus come back as they were.
void TSystemGUIObject::DrawPlayerScreen() {
    if (!pGui)
        return;
    gcn::Widget* focused = pAdminMenu ? pAdminMenu->GetCurrentFocusedWidget() : nullptr;
    const bool menuVisible = pAdminMenu && pAdminMenu->isVisible();
    gcn::Widget* lockPicture = pBottomPanel ? pBottomPanel->pLockPicture : nullptr;
    gcn::Widget* statistics = pBottomPanel ? pBottomPanel->pStatistics : nullptr;
    const bool lockVisible = lockPicture && lockPicture->isVisible();
    const bool statisticsVisible = statistics && statistics->isVisible();
    if (pAdminMenu)
        pAdminMenu->setVisible(false);
    if (statistics)
        statistics->setVisible(false);
    if (lockPicture)
        lockPicture->setVisible(false);
    KeepMessagesOnTop();
    // A picture of the player screen alone, drawn whole: the next turn's
    // frame is drawn whole again.
    if (Under.Put && ::pBoardGraphics && ::pBoardGraphics->DeferredTarget == pMySurface)
        Under.Put(pMySurface, nullptr);
    // Forgetting makes both this draw and the next frame whole.
    Keeper.Forget();
    Kept = false;
    try {
        pGui->draw();
    } catch (const gcn::Exception& e) {
        printf("GUI: %s\n", e.getMessage().c_str());
    }
    if (lockPicture)
        lockPicture->setVisible(lockVisible);
    if (statistics)
        statistics->setVisible(statisticsVisible);
    if (pAdminMenu)
        pAdminMenu->setVisible(menuVisible);
    if (menuVisible && focused && focused->_getFocusHandler())
        focused->requestFocus();
}

// Any message clears BannerLock, so the lock banner's texts are set again on the next turn rather
// than only extended.
void TSystemGUIObject::ShowMessage(std::string line1, std::string line2, std::string line3, int ms, int id1, int id2,
                                   int id3) {
    BannerLock = 0;
    if (pMsgBox)
        pMsgBox->ShowMessage(line1, line2, line3, ms, id1, id2, id3);
}

void TSystemGUIObject::ShowStartBanner(const std::string& line1, const std::string& line2, const std::string& line3,
                                       int ms) {
    ShowMessage(line1, line2, line3, ms, 0, 0, 0);
    if (pMsgBox)
        pMsgBox->CountFromFirstFrame();
}

void TSystemGUIObject::HideMessage() {
    BannerLock = 0;
    if (pMsgBox)
        pMsgBox->HideMessage();
}

// Raises OnGUIAfterGameDone only when the bar is ready for a new game and the board's fade task is
// not running; otherwise nothing is raised on this call.
void TSystemGUIObject::CheckGUIAfterGameDone(std::string, void*) {
    if (pBottomPanel && pBottomPanel->isReadyForNewGame() == 0)
        return;
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return;
    TBoardGraphics* board = ::pBoardGraphics;
    // A fade task counts as running while it is valid and its ExecutionCounter is not 0.
    if (board && board->pFadeTask && app->IsTimedTaskValid(board->pFadeTask) && board->pFadeTask->ExecutionCounter != 0)
        return;
    app->GenerateAction("OnGUIAfterGameDone", nullptr);
}

// ---------------------------------------------------------------- bound messages

TShowMessageAction::TShowMessageAction(int id1, int id2, int id3, unsigned ms, void* gui)
    : velmo::TActionHandler(gui, velmo::ahtExecuteEndless), MsgId1(id1), MsgId2(id2), MsgId3(id3), ShowForMs(ms) {
    // The modules are looked up once here; without LangMessages1 execute shows nothing.
    if (velmo::pApp) {
        pGameClient = static_cast<TGameClient*>(velmo::pApp->GetModuleByName("GameClient1"));
        pLangModule = static_cast<TLangMessages*>(velmo::pApp->GetModuleByName("LangMessages1"));
    }
}

void TShowMessageAction::execute(std::string actionName, void* data) {
    if (!pLangModule || !Enabled)
        return;
    // UserData is the TSystemGUI* given at construction.
    TSystemGUI* gui = static_cast<TSystemGUI*>(UserData);
    if (!gui)
        return;
    // An Id2 of -2 marks the formatted actions: SACalculateWinsExit shows nothing here, pay in and
    // out show an amount, and bets closing shows a fixed text.
    if (MsgId2 == -2) {
        if (actionName == "SACalculateWinsExit")
            return;
        if (actionName == "OnPayIN" || actionName == "OnPayOUT") {
            // data carries the credit count as a pointer-sized integer; the game client turns it
            // into money, shown with the BILL_CURRENCY text after it.
            const long credits = static_cast<long>(reinterpret_cast<intptr_t>(data));
            const double money = pGameClient ? pGameClient->CreditToMoney(credits) : 0.0;
            const std::string currency =
                velmo::pApp ? velmo::pApp->GetParam("BILL_CURRENCY", false)->AsString() : std::string();
            gui->ShowMessage(pLangModule->GetMessage(MsgId1, -1), MyUtils::CurrencyToString(money) + " " + currency, "",
                             (int)ShowForMs, 0, 0, 0);
            return;
        }
        if (actionName == "SACloseBetsEnter") {
            // Message 221, with BETS ARE CLOSED as its default text, in capitals.
            gui->ShowMessage("", MyUtils::ToUppercase(pLangModule->GetMessage2(221, "BETS ARE CLOSED", -1)), "",
                             (int)ShowForMs, 0, 0, 0);
            return;
        }
    }
    // The other actions pass their three ids through unchanged.
    gui->ShowMessage("", "", "", (int)ShowForMs, MsgId1, MsgId2, MsgId3);
}
