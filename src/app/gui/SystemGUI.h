// "GUI1": the player screen.  One guichan GUI drawing into the module's own
// surface, fed from SDL events; the shared skin pictures; the full-screen
// widget tree (bottom bar, message box, operator menu); the lock banners;
// the message boxes bound to actions and the end-of-game check.
#pragma once

#include <SDL.h>
#include <guichan.hpp>
#include <guichan/sdl.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/ActionMan.h"
#include "framework/AppModule.h"
#include "gui/comp/FrameGraphics.h"

class TPanelBase;
class TStyleContainer;
class TGameClient;
class TBottomPanel;
class TLangMessages;
class TGameDBSrv;
class TMessageBox;
class TPanelMenu;
namespace gcn {
class SDLTrueTypeFont;
}

// The GUI's input: SDL conversion plus the betting-keyboard user events.
class TMYSDLInput : public gcn::SDLInput {
public:
    // 1 when the event became a betting-keyboard key, else 0.
    int MYpushInput(SDL_Event event);
    // Queued keys (for the GUI's logic and for tests).
    bool HasQueuedKey() const { return !mKeyInputQueue.empty(); }
};

class TSystemGUI : public velmo::TAppGuiModule {
public:
    int Load(void* pInitData) override = 0;
    int Unload() override = 0;
    virtual void DrawPlayerScreen() = 0;
    virtual void ShowMessage(std::string line1, std::string line2, std::string line3, int ms, int id1, int id2,
                             int id3) = 0;
    virtual void HideMessage() = 0;
};

class TSystemGUIObject : public TSystemGUI {
public:
    TPanelBase* pFullScreenPanel = nullptr;
    bool SkinsHeld = false;  // a user of the shared skins (board/Skins.h)
    void LetSkinsGo();       // the panels' skin pictures and this module's hold on the skins
    TStyleContainer* pPlayerContainer = nullptr;
    TGameClient* pGameClient = nullptr;
    TBottomPanel* pBottomPanel = nullptr;
    TLangMessages* pLangModule = nullptr;
    TGameDBSrv* pGameDBSrv = nullptr;
    velmo::TAppModule* pDBPilot = nullptr;  // "DBPilot1"
    TMYSDLInput* pGuiInput = nullptr;
    guicomp::TFrameGraphics* pGuiGraphics = nullptr;
    gcn::Gui* pGui = nullptr;
    gcn::SDLTrueTypeFont* pAppFont = nullptr;
    TMessageBox* pMsgBox = nullptr;
    TPanelMenu* pAdminMenu = nullptr;
    bool IsDoubleZero = false;

    // How "GUI1" makes sure the connection of "DBPilot1" is open (its
    // dbConnect); 0 when connected.  Installed by the shell's wiring; while
    // unset, a registered "DBPilot1" counts as connected.
    static std::function<int(velmo::TAppModule* pDBPilot)> DBPilotConnect;
    // Whether Load refuses to go on without "DBPilot1" (set by the wiring
    // once the module is part of the terminal).
    static bool DBPilotRequired;

    TSystemGUIObject();
    ~TSystemGUIObject() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void DrawPlayerScreen() override;
    void ShowMessage(std::string line1, std::string line2, std::string line3, int ms, int id1, int id2,
                     int id3) override;
    void HideMessage() override;
    // The program's banner at start: shown for `ms` from the first frame that
    // shows it (on a busy machine the first frames come late).
    void ShowStartBanner(const std::string& line1, const std::string& line2, const std::string& line3, int ms);

    const guicomp::TFrameKeeper& FrameKeeper() const { return Keeper; }
    // The last Poll changed the surface only within `parts` (rectangles kept
    // apart; none: not at all); false when it may have changed anywhere.
    bool SurfaceChangedOnlyIn(std::vector<SDL_Rect>* parts) const {
        if (!Kept)
            return false;
        *parts = Keeper.LastChangedRects();
        return true;
    }

    // The message boxes on show over the bar, the lock picture over them.
    void KeepMessagesOnTop();
    // One modal panel of the player screen at a time, by rank: the lock (its
    // picture and banner), the cash-out pages, a message, the denomination
    // choice. What stands lower waits off the screen and comes back, its
    // showing time held, once the panels above it are gone.
    void ArrangePanels();

    // Run for every "SAGUIWaitAfterGameDone"; raises "OnGUIAfterGameDone".
    void CheckGUIAfterGameDone(std::string ActionName, void* hActionData);

    // The showing time of the wins binding (SHOW_WINS_DIALOG_FOR_MS).
    unsigned ShowWinsForMs = 8000;

private:
    // The frame drawn where it changed (the board under the tree, put by the GUI).
    guicomp::TFrameKeeper Keeper;
    guicomp::TFrameUnder Under;
    bool Kept = false;  // the last Poll drew through the keeper (and nothing else drew)
    void DrawFrame();
    SDL_Surface* psfcBackground = nullptr;  // owned by the full-screen panel's image
    gcn::SDLTrueTypeFont* pMsgFont = nullptr;
    gcn::SDLImageLoader* pImageLoader = nullptr;
    bool TTFStartedHere = false;
    // The banner on show: lock state and language it was built for (0: none),
    // so that a lasting lock only restarts the box's time instead of looking
    // its texts up on every turn.
    int BannerLock = 0;
    int BannerLang = -1;
    bool LockPictureWaits = false;  // taken off the screen while the operator menu is open
    void ShowLockBanner(int lock);
};

// One message box bound to an action.
class TShowMessageAction : public velmo::TActionHandler {
public:
    TGameClient* pGameClient = nullptr;
    TLangMessages* pLangModule = nullptr;
    int MsgId1;
    int MsgId2;  // -2: the row is built from the action's name and data
    int MsgId3;
    unsigned ShowForMs;

    TShowMessageAction(int MsgId1, int MsgId2, int MsgId3, unsigned ShowForMs, void* gui);
    void execute(std::string actionName, void* data) override;
};
