// The modules of the terminal, in the order the start-up creates them, and the
// calls the shell makes on modules it knows by class. Every module is listed:
// the ones not built yet are explicit "missing" rows (no factory), which the
// start-up skips with a line on standard output.
#include "app/ModuleTable.h"

#include "app/Console.h"
#include "app/gui/HelpSystem.h"
#include "app/gui/LastGames.h"
#include "app/gui/ScreenSaver.h"
#include "app/gui/SystemGUI.h"
#include "app/wiring/Wiring.h"
#include "board/TBoardGraphics.h"
#include "board/TPlayboard.h"
#include "db/CounterSystem.h"
#include "db/LangMessages.h"
#include "devices/AdminKeySystem.h"
#include "devices/HumanInputDevices.h"
#include "devices/MoneyAcceptor.h"
#include "framework/Application.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "game/GameSA.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/dbwidgets/FileParamEdit.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/setup/PageServices.h"
#include "gui/setup/SASConfigPanel.h"
#include "link/zqclientdrv.h"
#include "sas/SASModuleIF.h"
#include "sas/bridge/SystemDevices.h"
#include "station/FileCmdSrv.h"
#include "station/JackpotClient.h"

// Builds one TModuleSpec row: the instance name, whether it loads at once, and a capture-less
// lambda that converts to the plain function pointer Create and returns a new object of the class,
// which the caller then registers.
#define RT_MODULE(name, loadNow, cls)                                   \
    {                                                                   \
        name, loadNow, []() -> velmo::TAppModule* { return new cls(); } \
    }
// A row whose Create is null: FirstMissingForRun never asks for it and createModules prints that
// it is not part of this build and goes on.
#define RT_MISSING(name, loadNow) \
    { name, loadNow, nullptr }

namespace rtapp {

// A function-local static, built on the first call and shared by every later one. Its order is the
// order createModules follows, so a row can rely on rows above it being registered already;
// "FileCommandService1" comes after "HID1" and "AdminKeySystem1" for that reason.
const std::vector<TModuleSpec>& ModuleTable() {
    // The five rows with false are exactly the names of DeferredLoads; a row whose flag changes
    // needs the matching change there.
    static const std::vector<TModuleSpec> table = {
        RT_MODULE("LangMessages1", true, TLangMessages),
        RT_MODULE("CounterSystem1", true, TCounterSystem),
        RT_MODULE("GameClient1", false, TGameClientObject),
        RT_MODULE("Bets1", true, TBets),
        RT_MODULE("BoardGraphics1", false, TBoardGraphics),
        RT_MODULE("DBPilot1", true, TDBPilot),
        RT_MODULE("Playboard1", true, TPlayboard),
        RT_MODULE("GUI1", false, TSystemGUIObject),
        RT_MODULE("LastGames1", true, TLastGames),
        RT_MODULE("Help1", true, THelpSystem),
        RT_MODULE("ScreenSaver1", true, TScreenSaver),
        RT_MODULE("MoneyAcceptor1", false, TMoneyAcceptor),
        RT_MODULE("HID1", true, THumanInputDevicesObject),
        RT_MODULE("AdminKeySystem1", true, TAdminKeySystemObject),
        RT_MODULE("GameSA1", true, TGameSA),
        RT_MODULE("SystemDevices1", false, TSystemDevices),
        RT_MODULE("JackpotClient1", true, TJackpotClient),
        RT_MODULE("FileCommandService1", true, TFileCmdSrv),
    };
    return table;
}

// Run checks these through FirstMissingForRun before it enables any screen or enters the loop.
const std::vector<std::string>& RunRequires() {
    static const std::vector<std::string> names = {"GameClient1", "GameSA1", "HID1",         "BoardGraphics1", "GUI1",
                                                   "LastGames1",  "Help1",   "ScreenSaver1", "Playboard1"};
    return names;
}

// For each required name the whole table is scanned and the last row with that name decides
// whether it is built. Example: if `find` answers for "GameClient1" and "GameSA1" but not "HID1",
// the result is "HID1"; if every built name is found, an empty string.
std::string FirstMissingForRun(const std::function<velmo::TAppModule*(const std::string&)>& find) {
    for (const std::string& name : RunRequires()) {
        bool built = false;
        for (const TModuleSpec& row : ModuleTable())
            if (name == row.Name)
                built = row.Create != nullptr;
        // An empty `find` counts as finding nothing, so the first built required name is returned.
        if (built && (!find || !find(name)))
            return name;
    }
    return std::string();
}

// Init loads these in this order with Load(nullptr), after RegisterLateModuleCasts and only when
// the registered module carries exactly this name; InitDatum gives them a null datum at
// registration.
const std::vector<std::string>& DeferredLoads() {
    static const std::vector<std::string> names = {"GameClient1", "GUI1", "BoardGraphics1", "MoneyAcceptor1",
                                                   "SystemDevices1"};
    return names;
}

// shutDown destroys these in this order, skipping names it cannot find. Each of the table's 18
// names appears once, but the order is not the table's reverse ("GameSA1", "AdminKeySystem1" and
// "GameClient1" go later), so a change here should be checked against both lists.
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

// "GUIConsole1" is not a table row: Init creates it itself, and Run adds it last like the others,
// when it is registered under that name.
const std::vector<std::string>& ListenerOrder() {
    static const std::vector<std::string> names = {"ScreenSaver1",   "Help1",      "LastGames1",      "HID1",
                                                   "GUI1",           "Playboard1", "AdminKeySystem1", "MoneyAcceptor1",
                                                   "SystemDevices1", "GUIConsole1"};
    return names;
}

// dynamic_cast of a null pointer gives null, so a null or foreign `gui` answers -1 and shows
// nothing; the three trailing zeros go to ShowMessage as they stand.
int ShowGuiMessage(velmo::TAppModule* gui, const std::string& line1, const std::string& line2, const std::string& line3,
                   int ms) {
    if (auto* g = dynamic_cast<TSystemGUIObject*>(gui)) {
        g->ShowMessage(line1, line2, line3, ms, 0, 0, 0);
        return 0;
    }
    return -1;
}

int ShowStartBanner(velmo::TAppModule* gui, const std::string& line1, const std::string& line2,
                    const std::string& line3, int ms) {
    if (auto* g = dynamic_cast<TSystemGUIObject*>(gui)) {
        g->ShowStartBanner(line1, line2, line3, ms);
        return 0;
    }
    return -1;
}

// The cast is to TGameClient, not to the TGameClientObject the table creates, so it holds for any
// module of that base.
int ToggleAutoPlay(velmo::TAppModule* gameClient) {
    if (auto* c = dynamic_cast<TGameClient*>(gameClient)) {
        c->ToggleAutoPlay();
        return 0;
    }
    return -1;
}

// Gives back the module's own result, unlike the void calls that answer 0.
int StartTouchCalibration(velmo::TAppModule* hid) {
    if (auto* h = dynamic_cast<THumanInputDevices*>(hid))
        return h->StartTouchCalibration();
    return -1;
}

int CancelCalibration(velmo::TAppModule* hid) {
    if (auto* h = dynamic_cast<THumanInputDevices*>(hid))
        return h->CancelCalibration();
    return -1;
}

int SetSasRxTxLog(velmo::TAppModule* sas, bool on) {
    if (auto* s = dynamic_cast<TSASModuleIF*>(sas)) {
        s->setRXTXLog(on);
        return 0;
    }
    return -1;
}

int DrawBoard(velmo::TAppModule* board, SDL_Surface* surface) {
    if (auto* b = dynamic_cast<TBoardGraphics*>(board))
        return b->drawBoard(surface);
    return -1;
}

// A null `gui` or another class gives false, which DrawFrame takes as a reason to copy the whole
// screen.
bool GuiSurfaceChangedOnlyIn(velmo::TAppModule* gui, std::vector<SDL_Rect>* parts) {
    auto* g = dynamic_cast<TSystemGUIObject*>(gui);
    return g && g->SurfaceChangedOnlyIn(parts);
}

// createModules calls this between creating a module and its Init, so what is set here is in place
// when the module registers and, where it loads at once, loads.
void PrepareModule(const std::string& name, velmo::TAppModule* module, void* hClientDriver) {
    // A static: the handle holds for every game client object, and WireDriver has already set it
    // before the modules are created.
    if (name == "GameClient1") {
        // The game client reads the central server through the driver.
        TGameClientObject::pServerDriver = hClientDriver;
    } else if (name == "JackpotClient1") {
        if (auto* j = dynamic_cast<TJackpotClient*>(module))
            j->hClientDriver = hClientDriver;
    } else if (name == "FileCommandService1") {
        // "TOUCH_CALIB" starts the touch calibration of "HID1"; the hand-pay
        // that "PAYOUT" caused is committed by the key system (both created
        // before the command-file service).
        auto* f = dynamic_cast<TFileCmdSrv*>(module);
        // Without the application or a matching module a callback is left as it was; the
        // neighbours are looked up by name only among modules registered so far.
        if (f && velmo::pApp) {
            if (auto* h = dynamic_cast<THumanInputDevices*>(velmo::pApp->GetModuleByName("HID1")))
                f->Neighbours.StartTouchCalibration = [h]() { return h->StartTouchCalibration(); };
            // Ties the two "not known yet" values together at compile time, so a change to one
            // without the other stops the build.
            static_assert(TFileCmdNeighbours::kPayoutNotKnownYet == TAdminKeySystem::PAYOUT_NOT_KNOWN_YET,
                          "the command-file service waits for the key system's undecided pay-out");
            if (auto* k = dynamic_cast<TAdminKeySystem*>(velmo::pApp->GetModuleByName("AdminKeySystem1")))
                f->Neighbours.PayoutCommit = [k]() { return k->PayoutCommit(); };
        }
    }
}

// Example: ("GameClient1", false, h) gives null; ("JackpotClient1", true, h) gives h;
// ("JackpotClient1", true, null) and any other at-once module give the non-null flag 1.
void* InitDatum(const std::string& name, bool loadAtOnce, void* hClientDriver) {
    if (!loadAtOnce)
        return nullptr;
    if (name == "JackpotClient1" && hClientDriver)
        return hClientDriver;
    return (void*)1;
}

void AfterRegister(const std::string& name, velmo::TAppModule* module, void* hClientDriver) {
    if (name == "CounterSystem1")
        wiring::BindCounterSystem(dynamic_cast<TCounterSystem*>(module), module->pApplication, hClientDriver);
}

// Called with the handle once the driver starts and with null after shutDown destroys it; every
// lambda below captures the handle by value, so the null call is what removes them.
void WireDriver(void* hClientDriver, const std::string& versionText) {
    TGameClientObject::pServerDriver = hClientDriver;
    TBottomPanel::hClientDriver = hClientDriver;
    // The wheel, station and network pages send their commands through it.
    pages::hClientDriver = hClientDriver;
    // The button panel's progress bar follows the betting time left.
    if (hClientDriver)
        THumanInputDevicesObject::TimeLeftPercentSource = [hClientDriver]() {
            return zqclientdrv::TimeLeftPercent(hClientDriver);
        };
    else
        THumanInputDevicesObject::TimeLeftPercentSource = nullptr;
    // The setup pages' file value fields run their command lines on the central server.
    if (hClientDriver)
        TFileParamEdit::RunScript = [hClientDriver](const std::string& command) {
            return zqclientdrv::ExecuteBashScript(hClientDriver, command, 1000);
        };
    else
        TFileParamEdit::RunScript = nullptr;
    if (hClientDriver)
        TBottomPanel::Sources().VersionText = [versionText]() { return versionText; };
    // The operator pages' commands to the central server.
    menu::TMenuPorts& ports = menu::Ports();
    // The three menu ports are set or cleared together, so the menu never sees some of them
    // without the others.
    if (hClientDriver) {
        ports.SetAfterGameFinishState = [hClientDriver](int state) {
            return zqclientdrv::SetAfterGameFinishState(hClientDriver, state);
        };
        ports.ContinueGame = [hClientDriver]() { return zqclientdrv::ContinueGame(hClientDriver); };
        ports.GamePhase = [hClientDriver]() { return static_cast<int>(zqclientdrv::GamePhase(hClientDriver)); };
    } else {
        ports.SetAfterGameFinishState = nullptr;
        ports.ContinueGame = nullptr;
        ports.GamePhase = nullptr;
    }
}

// Init calls this after createModules and before the deferred loads, the first of which build
// panels that use these casts.
void RegisterLateModuleCasts() {
    // The SAS setup page's trace keys type their commands into the console.
    TSASConfigPanel::ConsoleCommand = [](velmo::TAppGuiModule* console, const std::string& line) {
        if (auto* c = dynamic_cast<TConsole*>(console))
            c->ExecuteCommand(line);
    };
    // The panels reach "MoneyAcceptor1" and "AdminKeySystem1" by their classes.
    guicomp::RegisterModuleCast("MoneyAcceptor1", [](void* m) -> void* {
        return dynamic_cast<TMoneyAcceptor*>(static_cast<velmo::TAppModule*>(m));
    });
    guicomp::RegisterModuleCast("AdminKeySystem1", [](void* m) -> void* {
        return dynamic_cast<TAdminKeySystem*>(static_cast<velmo::TAppModule*>(m));
    });
    // The bottom bar's bill and ticket status come from the money module.
    auto money = []() -> TMoneyAcceptor* {
        return velmo::pApp ? dynamic_cast<TMoneyAcceptor*>(velmo::pApp->GetModuleByName("MoneyAcceptor1")) : nullptr;
    };
    TBottomBarSources& bar = TBottomPanel::Sources();
    bar.BillStatus = [money]() {
        TMoneyAcceptor* m = money();
        // An absent module reads as "Not ready" for both bill and ticket status.
        return m ? m->BillStatusText : std::string("Not ready");
    };
    bar.TicketStatus = [money]() {
        TMoneyAcceptor* m = money();
        return m ? m->TicketStatusText : std::string("Not ready");
    };
    bar.TicketLow = [money]() {
        TMoneyAcceptor* m = money();
        // False, whatever the module holds, unless a ticket printer is connected.
        return m && m->IsTicketPrinterConnected() && m->IsTicketLow();
    };
    bar.TicketReadyToBeTaken = [money]() {
        TMoneyAcceptor* m = money();
        return m && m->IsTicketPrinterConnected() && m->IsTicketReadyToBeTaken();
    };
    bar.PrinterConfigured = [money]() {
        TMoneyAcceptor* m = money();
        // A type of 0 counts as no printer configured.
        return m && m->TicketPrinterType != 0;
    };
    guicomp::RegisterModuleCast(
        "HID1", [](void* m) -> void* { return dynamic_cast<THumanInputDevices*>(static_cast<velmo::TAppModule*>(m)); });
    guicomp::RegisterModuleCast(
        "DBPilot1", [](void* m) -> void* { return dynamic_cast<TDBPilot*>(static_cast<velmo::TAppModule*>(m)); });
    // "GUI1" opens the screens' connection when it loads and fails without it.
    // A database that does not answer (out of service) is no such failure:
    // the connection stays wanted and is made when a page needs it once the
    // database answers, and the screen comes up meanwhile to show the outage.
    TSystemGUIObject::DBPilotConnect = [](velmo::TAppModule* m) {
        auto* pilot = dynamic_cast<TDBPilot*>(m);
        if (!pilot)
            return -1;
        return pilot->dbConnect() == 0 || pilot->OutOfService() ? 0 : -1;
    };
    TSystemGUIObject::DBPilotRequired = true;
    // The bottom bar's CASH OUT key opens a pay-out page of its own in player mode.
    TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w, int h) -> TPanelBase* {
        return new TPayoutPanel(parent, x, y, w, h);
    };
    // Pages that are not a TPayoutPanel keep their mode.
    TBottomPanel::Sources().SetPayoutMode = [](TPanelBase* page, int mode) {
        if (auto* payout = dynamic_cast<TPayoutPanel*>(page))
            payout->Mode = mode;
    };
}

}  // namespace rtapp
