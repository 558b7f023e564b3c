// The modules of the terminal, in the order the start-up creates them.
// Modules of folders that are not built yet have no factory (the start-up
// skips them); each joins the table by the guarded include below and its
// line in ModuleTable().
#include "app/ModuleTable.h"

#include "db/CounterSystem.h"
#include "db/CounterSystemDriver.h"
#include "db/LangMessages.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "link/FileCmdSrv.h"
#include "link/JackpotClient.h"

#if defined(RT_APP_WITH_BOARD)
#include "board/TBoardGraphics.h"
#include "board/TPlayboard.h"
#define RT_HAVE_BOARD 1
#endif
#if __has_include("game/GameSA.h")
#include "game/GameSA.h"
#define RT_HAVE_GAMESA 1
#endif
#if defined(RT_APP_WITH_SCREENS) && __has_include("app/gui/SystemGUI.h")
#include "app/gui/SystemGUI.h"
#define RT_HAVE_GUI 1
#endif
#if defined(RT_APP_WITH_SCREENS) && __has_include("app/gui/LastGames.h")
#include "app/gui/LastGames.h"
#define RT_HAVE_LASTGAMES 1
#endif
#if defined(RT_APP_WITH_SCREENS) && __has_include("app/gui/HelpSystem.h")
#include "app/gui/HelpSystem.h"
#define RT_HAVE_HELP 1
#endif
#if defined(RT_APP_WITH_SCREENS) && __has_include("app/gui/ScreenSaver.h")
#include "app/gui/ScreenSaver.h"
#define RT_HAVE_SCREENSAVER 1
#endif
#if defined(RT_APP_WITH_GUICOMP) && __has_include("gui/comp/DBPilot.h")
#include "gui/comp/DBPilot.h"
#define RT_HAVE_DBPILOT 1
#endif
#if defined(RT_APP_WITH_DEVICES) && __has_include("devices/MoneyAcceptor.h")
#include "devices/MoneyAcceptor.h"
#define RT_HAVE_MONEY 1
#endif
#if defined(RT_APP_WITH_DEVICES) && __has_include("devices/HumanInputDevices.h")
#include "devices/HumanInputDevices.h"
#define RT_HAVE_HID 1
#endif
#if defined(RT_APP_WITH_DEVICES) && __has_include("devices/AdminKeySystem.h")
#include "devices/AdminKeySystem.h"
#define RT_HAVE_ADMINKEY 1
#endif
#if defined(RT_APP_WITH_SAS) && __has_include("sas/SystemDevices.h")
#include "sas/SystemDevices.h"
#define RT_HAVE_SYSTEMDEVICES 1
#endif
#if defined(RT_APP_WITH_SAS) && __has_include("sas/SASModuleIF.h")
#include "sas/SASModuleIF.h"
#define RT_HAVE_SASIF 1
#endif

#if defined(RT_APP_WITH_GUIPANELS) && __has_include("gui/panels/BottomPanel.h")
#include "gui/panels/BottomPanel.h"
#define RT_HAVE_BOTTOMPANEL 1
#endif
#if defined(RT_APP_WITH_GUICOMP) && __has_include("gui/comp/GuiBridge.h")
#include "gui/comp/GuiBridge.h"
#define RT_HAVE_GUIBRIDGE 1
#endif
#include "framework/Application.h"

#define RT_MODULE(name, loadNow, cls)                                   \
    {                                                                   \
        name, loadNow, []() -> velmo::TAppModule* { return new cls(); } \
    }
#define RT_MISSING(name, loadNow) \
    { name, loadNow, nullptr }

namespace rtapp {

const std::vector<TModuleSpec>& ModuleTable() {
    static const std::vector<TModuleSpec> table = {
        RT_MODULE("LangMessages1", true, TLangMessages),
        RT_MODULE("CounterSystem1", true, TCounterSystem),
        RT_MODULE("GameClient1", false, TGameClientObject),
        RT_MODULE("Bets1", true, TBets),
#ifdef RT_HAVE_BOARD
        RT_MODULE("BoardGraphics1", false, TBoardGraphics),
#else
        RT_MISSING("BoardGraphics1", false),
#endif
#ifdef RT_HAVE_DBPILOT
        RT_MODULE("DBPilot1", true, TDBPilot),
#else
        RT_MISSING("DBPilot1", true),
#endif
#ifdef RT_HAVE_BOARD
        RT_MODULE("Playboard1", true, TPlayboard),
#else
        RT_MISSING("Playboard1", true),
#endif
#ifdef RT_HAVE_GUI
        RT_MODULE("GUI1", false, TSystemGUIObject),
#else
        RT_MISSING("GUI1", false),
#endif
#ifdef RT_HAVE_LASTGAMES
        RT_MODULE("LastGames1", true, TLastGames),
#else
        RT_MISSING("LastGames1", true),
#endif
#ifdef RT_HAVE_HELP
        RT_MODULE("Help1", true, THelpSystem),
#else
        RT_MISSING("Help1", true),
#endif
#ifdef RT_HAVE_SCREENSAVER
        RT_MODULE("ScreenSaver1", true, TScreenSaver),
#else
        RT_MISSING("ScreenSaver1", true),
#endif
#ifdef RT_HAVE_MONEY
        RT_MODULE("MoneyAcceptor1", false, TMoneyAcceptor),
#else
        RT_MISSING("MoneyAcceptor1", false),
#endif
#ifdef RT_HAVE_HID
        RT_MODULE("HID1", true, THumanInputDevicesObject),
#else
        RT_MISSING("HID1", true),
#endif
#ifdef RT_HAVE_ADMINKEY
        RT_MODULE("AdminKeySystem1", true, TAdminKeySystemObject),
#else
        RT_MISSING("AdminKeySystem1", true),
#endif
#ifdef RT_HAVE_GAMESA
        RT_MODULE("GameSA1", true, TGameSA),
#else
        RT_MISSING("GameSA1", true),
#endif
#ifdef RT_HAVE_SYSTEMDEVICES
        RT_MODULE("SystemDevices1", false, TSystemDevices),
#else
        RT_MISSING("SystemDevices1", false),
#endif
        RT_MODULE("JackpotClient1", true, TJackpotClient),
        RT_MODULE("FileCommandService1", true, TFileCmdSrv),
    };
    return table;
}

const std::vector<std::string>& DeferredLoads() {
    static const std::vector<std::string> names = {"GameClient1", "GUI1", "BoardGraphics1", "MoneyAcceptor1",
                                                   "SystemDevices1"};
    return names;
}

const std::vector<std::string>& DestroyOrder() {
    static const std::vector<std::string> names = {"FileCommandService1",
                                                   "JackpotClient1",
                                                   "SystemDevices1",
                                                   "HID1",
                                                   "MoneyAcceptor1",
                                                   "ScreenSaver1",
                                                   "Help1",
                                                   "LastGames1",
                                                   "GUI1",
                                                   "Playboard1",
                                                   "GameSA1",
                                                   "AdminKeySystem1",
                                                   "DBPilot1",
                                                   "GameClient1",
                                                   "BoardGraphics1",
                                                   "Bets1",
                                                   "CounterSystem1",
                                                   "LangMessages1"};
    return names;
}

const std::vector<std::string>& ListenerOrder() {
    static const std::vector<std::string> names = {"ScreenSaver1",   "Help1",      "LastGames1",      "HID1",
                                                   "GUI1",           "Playboard1", "AdminKeySystem1", "MoneyAcceptor1",
                                                   "SystemDevices1", "GUIConsole1"};
    return names;
}

int ShowGuiMessage(velmo::TAppModule* gui, const std::string& line1, const std::string& line2, const std::string& line3,
                   int ms) {
#ifdef RT_HAVE_GUI
    if (auto* g = dynamic_cast<TSystemGUIObject*>(gui)) {
        g->ShowMessage(line1, line2, line3, ms, 0, 0, 0);
        return 0;
    }
#endif
    (void)gui;
    (void)line1;
    (void)line2;
    (void)line3;
    (void)ms;
    return -1;
}

int ToggleAutoPlay(velmo::TAppModule* gameClient) {
    if (auto* c = dynamic_cast<TGameClient*>(gameClient)) {
        c->ToggleAutoPlay();
        return 0;
    }
    return -1;
}

int StartTouchCalibration(velmo::TAppModule* hid) {
#ifdef RT_HAVE_HID
    if (auto* h = dynamic_cast<THumanInputDevices*>(hid))
        return h->StartTouchCalibration();
#endif
    (void)hid;
    return -1;
}

int CancelCalibration(velmo::TAppModule* hid) {
#ifdef RT_HAVE_HID
    if (auto* h = dynamic_cast<THumanInputDevices*>(hid)) {
        h->CancelCalibration();
        return 0;
    }
#endif
    (void)hid;
    return -1;
}

int SetSasRxTxLog(velmo::TAppModule* sas, bool on) {
#ifdef RT_HAVE_SASIF
    if (auto* s = dynamic_cast<TSASModuleIF*>(sas)) {
        s->setRXTXLog(on);
        return 0;
    }
#endif
    (void)sas;
    (void)on;
    return -1;
}

int DrawBoard(velmo::TAppModule* board, SDL_Surface* surface) {
#ifdef RT_HAVE_BOARD
    if (auto* b = dynamic_cast<TBoardGraphics*>(board))
        return b->drawBoard(surface);
#endif
    (void)board;
    (void)surface;
    return -1;
}

void PrepareModule(const std::string& name, velmo::TAppModule* module, void* hClientDriver) {
    if (name == "GameClient1") {
        // The game client reads the central server through the driver.
        TGameClientObject::pServerDriver = hClientDriver;
    } else if (name == "JackpotClient1") {
        if (auto* j = dynamic_cast<TJackpotClient*>(module))
            j->hClientDriver = hClientDriver;
    } else if (name == "FileCommandService1") {
        // The command files reach the touch calibration and the attendant
        // pay-out where those modules are part of the build.
        auto* f = dynamic_cast<TFileCmdSrv*>(module);
        if (!f || !velmo::pApp)
            return;
#ifdef RT_HAVE_HID
        if (auto* h = dynamic_cast<THumanInputDevices*>(velmo::pApp->GetModuleByName("HID1")))
            f->Neighbours.StartTouchCalibration = [h]() { return h->StartTouchCalibration(); };
#endif
#ifdef RT_HAVE_ADMINKEY
        if (auto* a = dynamic_cast<TAdminKeySystem*>(velmo::pApp->GetModuleByName("AdminKeySystem1")))
            f->Neighbours.PayoutCommit = [a]() { a->PayoutCommit(); };
#endif
    }
}

void* InitDatum(const std::string& name, bool loadAtOnce, void* hClientDriver) {
    if (!loadAtOnce)
        return nullptr;
    if (name == "JackpotClient1" && hClientDriver)
        return hClientDriver;
    return (void*)1;
}

void AfterRegister(const std::string& name, velmo::TAppModule* module, void* hClientDriver) {
    if (name == "CounterSystem1")
        BindMechanicalCounter(dynamic_cast<TCounterSystem*>(module), hClientDriver);
}

void WireDriver(void* hClientDriver, const std::string& versionText) {
    TGameClientObject::pServerDriver = hClientDriver;
#ifdef RT_HAVE_BOTTOMPANEL
    TBottomPanel::hClientDriver = hClientDriver;
    if (hClientDriver)
        TBottomPanel::Sources().VersionText = [versionText]() { return versionText; };
#endif
    (void)versionText;
}

void RegisterLateModuleCasts() {
#ifdef RT_HAVE_GUIBRIDGE
#ifdef RT_HAVE_MONEY
    guicomp::RegisterModuleCast("MoneyAcceptor1", [](void* m) -> void* {
        return dynamic_cast<TMoneyAcceptor*>(static_cast<velmo::TAppModule*>(m));
    });
#endif
#ifdef RT_HAVE_HID
    guicomp::RegisterModuleCast(
        "HID1", [](void* m) -> void* { return dynamic_cast<THumanInputDevices*>(static_cast<velmo::TAppModule*>(m)); });
#endif
#ifdef RT_HAVE_ADMINKEY
    guicomp::RegisterModuleCast("AdminKeySystem1", [](void* m) -> void* {
        return dynamic_cast<TAdminKeySystem*>(static_cast<velmo::TAppModule*>(m));
    });
#endif
#ifdef RT_HAVE_DBPILOT
    guicomp::RegisterModuleCast(
        "DBPilot1", [](void* m) -> void* { return dynamic_cast<TDBPilot*>(static_cast<velmo::TAppModule*>(m)); });
#endif
#endif
}

}  // namespace rtapp
