// The terminal's application object: start-up, module creation, the main loop and shut-down.
#include "app/RouletteClient.h"

#include <SDL_ttf.h>
#include <malloc.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <guichan/exception.hpp>

#include "app/Console.h"
#include "app/ModuleTable.h"
#include "app/ScreenCopy.h"
#include "app/StartAnew.h"
#include "app/wiring/Wiring.h"
#include "board/Skins.h"
#include "db/GameDBSrv.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "link/DriverParams.h"
#include "link/zqclientdrv.h"

TRouletteClientObject* pRouletteClient = nullptr;

namespace rtapp {
const char* const kProgramTitle = "Roulette client program [Q7T]";
const char* const kVersionText = "ver.: C-7.18a";
const char* const kBuildDate = "Dec 19 2013";
const char* const kBannerText3 = "Player terminal";

namespace {
bool EnvFlag(const char* name) {
    const char* v = getenv(name);
    return v && *v && std::string(v) != "0";
}
int EnvInt(const char* name, int fallback) {
    const char* v = getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return (end && *end == 0 && n > 0 && n < 1000000) ? (int)n : fallback;
}
}  // namespace

// The database client library puts its own SIGTERM and SIGINT handlers in
// place when it first attaches (its shut-down of every connection on a
// signal is refused by the database layer): the framework's handler is put
// back, so that a SIGTERM or a SIGINT (Ctrl-C) goes straight to the main
// loop's end.
static void KeepQuitSignals() {
    InstallQuitHandlers();
}

TRunSettings TRunSettings::FromEnvironment() {
    TRunSettings s;
    s.FastStart = EnvFlag("RT_FAST_START");
    s.ClockPort = EnvInt("RT_CLOCK_PORT", 6666);
    s.ClockTimeoutMs = EnvInt("RT_CLOCK_TIMEOUT_MS", 3000);
    return s;
}
}  // namespace rtapp

namespace {
// The start-up's bound on waiting for the database's answers when
// DB_START_TIMEOUT is not set.
const int kStartupBoundMs = 30000;
}  // namespace

TRouletteClient::TRouletteClient()
    : ProgramTitle(rtapp::kProgramTitle), VersionText(rtapp::kVersionText), BannerText3(rtapp::kBannerText3) {}

TRouletteClientObject::TRouletteClientObject() {
    Settings = rtapp::TRunSettings::FromEnvironment();
    hdApplication = this;
}

TRouletteClientObject::~TRouletteClientObject() {
    if (pRouletteClient == this)
        pRouletteClient = nullptr;
}

// ---------------------------------------------------------------------------
// Start-up

int TRouletteClientObject::Init() {
    printf("**********ROULETTE_CLIENT_INIT**************\n");
    // Pictures are large blocks read and let go while the terminal runs (skins
    // at start-up, pages when shown): each goes back to the system when freed
    // rather than staying in the heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        printf("Can not init SDL: %s\nExiting...\n", SDL_GetError());
        fflush(stdout);
        velmo::Delay(10000);
        return -1;
    }
    printf("Video initialized\n");
    if (!TTF_WasInit()) {
        if (TTF_Init() < 0) {
            printf("TTF_Init: %s\n", SDL_GetError());
            fflush(stdout);
            velmo::Delay(10000);
            return -1;
        }
        ttfStartedHere_ = true;
    }
    printf("TTF initialized\n");

    if (LoadEnvironmentVariables() != 0) {
        printf("Can not read basic configuration parameters from shell environment!\n");
        printf("Application cannot continue\n");
        fflush(stdout);
        ReleaseAfterFailedInit();
        return -1;
    }
    printf("Environment variables read\n");

    TLogManager::Init(GetParam("LogFilename")->AsString(), nullptr, nullptr, false);
    printf("Logmanager ok\n");

    ClientIP = GetParam("ClientIP")->AsString();
    MasterIP = GetParam("MasterIP")->AsString();
    RouletteIP = GetParam("RouletteIP")->AsString();
    PlaystationName = GetParam("PlaystationName")->AsString();

    // Sounds: muted until the main loop starts.
    Mute();
    OpenAudio();
    SetAudioPath(GetParam("WorkingDir")->AsString() + "/AUDIO/");
    LoadSoundEffect("bet_place_error.wav", 0, false);
    static const char* const kSounds[][2] = {
        {"PowerUP", "intro.wav"},
        {"JackpotWon", "jackpot_win.wav"},
        {"BetsPlainWin", "plain_win.wav"},
        {"ClientNotEnoughCreditNoneGiven", "bet_place_error.wav"},
        {"ClientLockOnNoneGiven", "bet_place_error.wav"},
        {"ClientBetsDeniedNoneGiven", "bet_place_error.wav"},
        {"ClientBetsLimited", "bet_place_error.wav"},
        {"OnTableTrackToggle", "menu_validate.wav"},
    };
    for (const auto& s : kSounds)
        AddActionListener(s[0], new velmo::TahMemberLarge<velmo::TSoundMachine>(this, &velmo::TSoundMachine::ActionPlay,
                                                                                const_cast<char*>(s[1])));
    AddActionListener(
        "PlaySound", new velmo::TahMemberLarge<velmo::TSoundMachine>(this, &velmo::TSoundMachine::ActionPlay, nullptr));

    WriteLog(3, 0, "*** %s POWER_ON %s built on %s ***", PlaystationName.c_str(), rtapp::kVersionText,
             rtapp::kBuildDate);

    const int h = (int)GetParam("ScreenH")->AsInteger();
    const int w = (int)GetParam("ScreenW")->AsInteger();
    pScreen = SDL_SetVideoMode(w, h, 16, SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL | SDL_ANYFORMAT | SDL_DOUBLEBUF);
    if (!pScreen) {
        printf("SetVideoMode FAILURE: %s\n", SDL_GetError());
        SDL_Rect** modes = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_HWSURFACE);
        if (modes == (SDL_Rect**)0)
            printf("No modes available!\n");
        else if (modes == (SDL_Rect**)-1)
            printf("All resolutions available.\n");
        else {
            printf("Available Modes\n");
            for (int i = 0; modes[i]; ++i)
                printf("  %d x %d\n", modes[i]->w, modes[i]->h);
        }
        fflush(stdout);
        ReleaseAfterFailedInit();
        return -1;
    }
    printf("SetVideoMode ok %dx%d\n", w, h);
    SDL_ShowCursor(SDL_DISABLE);
    if (SDL_Surface* loading = velmo::TAppGuiModule::LoadImage("./Loading.png", 0, 1, 255, 0, 255)) {
        rtapp::CopyStraight(loading, pScreen);
        SDL_Flip(pScreen);
        SDL_FreeSurface(loading);
    }
    fflush(stdout);

    if (!Settings.FastStart) {
        // The start-up's wait ends with a stop.
        const Uint32 wait = 2000 + 1000 * (Uint32)velmo::Random(12);
        for (Uint32 waited = 0; waited < wait && !velmo::Terminate; waited += 50)
            velmo::Delay(50);
    }
    if (stoppedInStartUp())
        return 1;

    // The database service comes first: parameters and log go through it.
    wiring::InstallAll();
    {
        auto* db = new TGameDBSrvObject();
        // The main loop draws frames: a silent database is never waited for
        // (a new connection is made aside), and the player is told.
        db->ConnectAsideWhenSilent = true;
        db->SilentAction = "DBSrvTransactionError";
        // The start-up's reads wait for an answer within its bound: none is
        // taken as a missing row (no default stands in for a value not read).
        db->StartupBoundMs = kStartupBoundMs;
        db->BeginStartUp();
        pGameDBSrv = db;
        if (db->Init(this, "GameDBSrv1", (void*)1) != 0) {
            ReleaseAfterFailedInit();
            return -1;
        }
    }
    rtapp::KeepQuitSignals();
    if (stoppedInStartUp())
        return 1;
    takeKept();
    LoadDBConfiguration();

    // The skins are read once while the modules that cut their looks from
    // them load one after the other, and let go when the last has loaded.
    // Their files are read on a thread of their own meanwhile.
    struct TSkinsHold {
        bool Held = true;
        TSkinsHold() { skins::Hold(); }
        ~TSkinsHold() { End(); }
        void End() {
            if (Held)
                skins::Release();
            Held = false;
        }
    } skinsHold;
    skins::Prefetch(GetParam("ImageDir", false)->AsString(), GetParam("IS_DOUBLE_ZERO", false)->AsInteger() != 0,
                    GetParam("ScreenW", false)->AsString());

    pConsole = new TConsole();
    pConsole->pDisplay = pScreen;
    pConsole->Init(this, "GUIConsole1", (void*)1);
    pConsole->Hide();
    pConsole->Hide();

    if (setlocale(LC_ALL, "POSIX"))
        printf("Using locale %s\n", setlocale(LC_ALL, nullptr));
    else
        printf("Failed to set locale! Using default %s\n", setlocale(LC_ALL, nullptr));
    {
        const struct lconv* lc = localeconv();
        printf("Currency symbol is: %s\n", lc->currency_symbol);
        printf("Decimal separator is: %s\n", lc->decimal_point);
        printf("Thousands separator is: %s\n", lc->thousands_sep);
    }

    const std::string rpcHost =
        GetOrSetParam(RouletteIP, "RPC_SRV_RNG1", "192.168.0.254", true, "RPC Server HostIP RNG1",
                      "RPC Server HostIP for random number generator 1(NOTE: Param RPC_SRV is "
                      "obsolete)")
            ->AsString();
    const std::string rpcPortText =
        MyUtils::trim(GetOrSetParam(RouletteIP, "RPC_PORT_RNG1", "6666", true, "RPC Port RNG1",
                                    "RPC Server Port for random number generator 1(NOTE: Param RPC_PORT is "
                                    "obsolete)")
                          ->AsString());
    const int rpcPort = rtapp::PortNumber(rpcPortText);
    if (rpcPort < 0) {
        printf("PARAMS ERROR: RPC_PORT_RNG1 '%s' is not a port number from 1024 to 65535\n", rpcPortText.c_str());
        fflush(stdout);
        ReleaseAfterFailedInit();
        return -1;
    }
    {
        // The access code is the table's parameter (default not stored).
        const zqclientdrv::TDriverOptions options = zqclientdrv::TerminalDriverOptions(this, RouletteIP);
        hClientDriver = zqclientdrv::Init(rpcHost.c_str(), rpcPort, options);
    }
    if (!hClientDriver) {
        ReleaseAfterFailedInit();
        return -1;
    }
    rtapp::WireDriver(hClientDriver, VersionText);
    fflush(stdout);

    if (createModules() != 0) {
        ReleaseAfterFailedInit();
        return -1;
    }
    if (stoppedInStartUp())
        return 1;

    rtapp::RegisterLateModuleCasts();
    for (const std::string& name : rtapp::DeferredLoads()) {
        if (velmo::Terminate)
            break;
        if (velmo::TAppModule* m = GetModuleByName(name))
            if (m->ModuleName == name)
                m->Load(nullptr);
    }
    if (stoppedInStartUp())
        return 1;
    skinsHold.End();
    // What loading read and let go goes back to the system.
    malloc_trim(0);

    // A read of the start-up that got no answer within its bound: the station
    // runs on no default, it takes no play (the outage's message shows).
    if (auto* db = dynamic_cast<TGameDBSrvObject*>(pGameDBSrv))
        if (!db->EndStartUp())
            if (auto* client = dynamic_cast<TGameClient*>(pGameClient))
                client->TakeOutOfService("the start-up's read of " + db->StartupUnanswered() + " got no answer");
    addTimedTasks();
    rtapp::KeepQuitSignals();  // the jackpot database has attached by now
    SetOutputToConsole(true);
    const SDL_version* v = SDL_Linked_Version();
    WriteLog(0, 0, "SDL_VERSION: %u.%u.%u", v->major, v->minor, v->patch);
    fflush(stdout);
    return 0;
}

int TRouletteClientObject::createModules() {
    std::vector<std::string> missing;
    for (const rtapp::TModuleSpec& spec : rtapp::ModuleTable())
        if (!spec.Create)
            missing.push_back(spec.Name);
    modulesMissing_ = !missing.empty();

    for (const rtapp::TModuleSpec& spec : rtapp::ModuleTable()) {
        if (velmo::Terminate)
            break;  // a stop: Init ends the start-up here
        if (!spec.Create) {
            printf("application::Module %s is not part of this build, skipped.\n", spec.Name);
            continue;
        }
        velmo::TAppModule* m = spec.Create();
        const std::string name = spec.Name;
        if (name == "GameClient1")
            pGameClient = m;
        else if (name == "BoardGraphics1")
            pBoardGraphics = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "Playboard1")
            pPlayboard = m;
        else if (name == "GUI1")
            pGUI = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "LastGames1")
            pLastGames = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "Help1")
            pHelp = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "ScreenSaver1")
            pScreenSaver = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "MoneyAcceptor1")
            pMoneyAcceptor = m;
        else if (name == "HID1")
            pHID = dynamic_cast<velmo::TAppGuiModule*>(m);
        else if (name == "AdminKeySystem1")
            pAdminKeySystem = m;
        else if (name == "GameSA1")
            pGameSA = m;
        else if (name == "SystemDevices1")
            pSystemDevices = m;
        else if (name == "JackpotClient1")
            pJackpotClient = m;
        else if (name == "FileCommandService1")
            pFileCmdSrv = m;
        rtapp::PrepareModule(name, m, hClientDriver);
        const int result = m->Init(this, name, rtapp::InitDatum(name, spec.LoadAtOnce, hClientDriver));
        rtapp::AfterRegister(name, m, hClientDriver);
        if (spec.LoadAtOnce && result != 0) {
            if (!modulesMissing_) {
                printf("application::Module %s failed to load.\n", spec.Name);
                return -1;
            }
            // A module may need one that this build does not have yet.
            std::string list;
            for (const std::string& n : missing)
                list += (list.empty() ? "" : ", ") + n;
            printf("application::Module %s failed to load (not in this build: %s); going on.\n", spec.Name,
                   list.c_str());
        }
    }
    fflush(stdout);
    return 0;
}

namespace {
// The game client's periodic credit read: one database attempt per period
// (the next period is its retry), so an outage never holds the main loop for
// the whole retry frame.
class TCreditPollTask : public velmo::TTimedTaskHandler {
public:
    TCreditPollTask(velmo::TAppModule* client, TGameDBSrv* db)
        : velmo::TTimedTaskHandler(3000, velmo::ENDLESS, client),
          client_(client),
          db_(dynamic_cast<TGameDBSrvObject*>(db)) {
        LastExecuted = velmo::GetTicks();
    }
    void execute(void*) override {
        TGameDBSrvObject::TOneAttempt once(db_);
        client_->Poll();
    }

private:
    velmo::TAppModule* client_;
    TGameDBSrvObject* db_;
};

// While the station is out of service since its start: asks the database
// for what it plays with, one attempt per turn (the next turn is its retry).
class TReadAgainTask : public velmo::TTimedTaskHandler {
public:
    explicit TReadAgainTask(TRouletteClientObject* app)
        : velmo::TTimedTaskHandler(TRouletteClientObject::kReadAgainMs, velmo::ENDLESS, app), app_(app) {
        LastExecuted = velmo::GetTicks();
    }
    void execute(void*) override { app_->ReadAgainWhileOutOfService(); }

private:
    TRouletteClientObject* app_;
};
}  // namespace

void TRouletteClientObject::ReadAgainWhileOutOfService() {
    auto* client = dynamic_cast<TGameClient*>(pGameClient);
    if (startAnew_ || !client || !client->IsOutOfService())
        return;
    TGameDBSrvObject::TOneAttempt once(dynamic_cast<TGameDBSrvObject*>(pGameDBSrv));
    if (!client->ReadsWhatItPlaysWith())
        return;
    startAnew_ = true;
    WriteLog(4, 0, "The station's settings and balance can be read again: the terminal stops in order and starts anew "
                   "to take play.");
}

bool TRouletteClientObject::stoppedInStartUp() {
    if (!velmo::Terminate)
        return false;
    printf("Start-up stopped by a signal: the terminal shuts down.\n");
    fflush(stdout);
    ReleaseAfterFailedInit();
    return true;
}

void TRouletteClientObject::addTimedTasks() {
    if (velmo::TAppModule* gc = GetModuleByName("GameClient1")) {
        AddTimedTask(new TCreditPollTask(gc, pGameDBSrv));
        if (auto* client = dynamic_cast<TGameClient*>(gc))
            if (client->IsOutOfService())
                AddTimedTask(new TReadAgainTask(this));
    }
    if (velmo::TAppModule* sa = GetModuleByName("GameSA1")) {
        auto* t = new velmo::TtthMember<velmo::TAppModule>(sa, &velmo::TAppModule::Poll, 300, velmo::ENDLESS);
        t->LastExecuted = velmo::GetTicks();
        AddTimedTask(t);
    }
    if (pConsole) {
        auto* t = new velmo::TtthMember<velmo::TAppGuiModule, void>(pConsole, &velmo::TAppGuiModule::Hide, 10000,
                                                                    velmo::EXECUTE_ONCE);
        t->LastExecuted = velmo::GetTicks();
        AddTimedTask(t);
    }
}

void TRouletteClientObject::ReleaseAfterFailedInit() {
    // The modules first (their threads end in Unload), then the driver's
    // thread and the database service, so that nothing outlives the object.
    shutDown(true);
}

// ---------------------------------------------------------------------------
// Main loop

void TRouletteClientObject::Run() {
    // Without one of the modules the loop drives there is no game to run.
    const std::string missing = rtapp::FirstMissingForRun([this](const std::string& name) {
        velmo::TAppModule* m = GetModuleByName(name);
        return m && m->ModuleName == name ? m : nullptr;
    });
    if (!missing.empty()) {
        printf("Module %s is missing: the main loop does not start\n", missing.c_str());
        fflush(stdout);
        return;
    }
    if (pGUI) {
        pGUI->Enable();
        pGUI->Show();
    }
    if (pPlayboard)
        pPlayboard->Enable();
    SDL_ShowCursor(SDL_DISABLE);
    rtapp::ShowStartBanner(pGUI, ProgramTitle, VersionText + " build on " + rtapp::kBuildDate, BannerText3, 10000);
    if (pSystemDevices)
        pSystemDevices->Open();
    for (const std::string& name : rtapp::ListenerOrder()) {
        velmo::TAppModule* m = GetModuleByName(name);
        if (m && m->ModuleName == name)
            AddEventListener(m, false);
    }
    Unmute();
    GenerateAction("PowerUP", nullptr);
    printf("Main loop running\n");
    fflush(stdout);
    for (;;) {
        bool goOn = true;
        try {
            goOn = Turn();
        } catch (gcn::Exception& e) {
            printf("%s\n", e.getMessage().c_str());
        } catch (std::exception& e) {
            printf("Std exception: %s\n", e.what());
        } catch (...) {
            printf("Unknown exception\n");
        }
        if (!goOn)
            break;
    }
}

bool TRouletteClientObject::Turn() {
    if (startAnew_)
        return false;  // the terminal stops in order and starts anew
    const Uint32 period = 1000u / static_cast<Uint32>(FrameRateLimit > 0 ? FrameRateLimit : 60);
    if (ProcessNextEvent() > 0) {
        if (LastEvent.type == SDL_QUIT)
            return false;
        if (LastEvent.type == SDL_KEYDOWN && !ServiceKey(LastEvent.key.keysym.sym))
            return false;
        // Events that keep coming (a device flooding its line) never hold
        // the frame back longer than one frame period.
        if (velmo::GetTicks() - LastFrameTicks < period)
            return true;
    } else if (FrameRateLimit > 0) {
        // Until the frame is due, look for events every 2 ms at the most, so
        // a touch is handled at once and an idle loop sleeps.
        const Uint32 since = velmo::GetTicks() - LastFrameTicks;
        if (since < period) {
            velmo::Delay(std::min<Uint32>(period - since, 2));
            return true;
        }
    }
    LastFrameTicks = velmo::GetTicks();
    DrawFrame();
    if (OnFrame)
        OnFrame();
    return true;
}

bool TRouletteClientObject::ServiceKey(SDLKey key) {
    switch (key) {
        case SDLK_ESCAPE:
            return false;
        case SDLK_F3:
            FlipScreen = !FlipScreen;
            break;
        case SDLK_F4:
            SDL_ShowCursor(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? SDL_DISABLE : SDL_ENABLE);
            rtapp::ShowGuiMessage(pGUI, "", "CURSOR VISIBILITY TOGGLE", "OK", 3000);
            break;
        case SDLK_F5:
            rtapp::ToggleAutoPlay(pGameClient);
            rtapp::ShowGuiMessage(pGUI, "", "AUTOPLAY TOGGLE", "OK", 3000);
            break;
        case SDLK_F7:
            rtapp::StartTouchCalibration(pHID);
            break;
        case SDLK_F9:
            rtapp::CancelCalibration(pHID);
            zqclientdrv::ExecuteBashScriptDetach(hClientDriver, "/Rotavia/CallHome1.sh;");
            rtapp::ShowGuiMessage(pGUI, "", "CALL HOME 1", "OK", 3000);
            break;
        case SDLK_F12:
            if (pConsole) {
                if (pConsole->Visible)
                    pConsole->Hide();
                else
                    pConsole->Show();
            }
            break;
        default:
            break;
    }
    return true;
}

SDL_Surface* TRouletteClientObject::TopScreen() {
    SDL_Surface* src = nullptr;
    if (pGUI && pGUI->Visible)
        src = pGUI->pMySurface;
    for (velmo::TAppGuiModule* m : {pLastGames, pHelp, pScreenSaver, pHID})
        if (m && m->Visible && m->pMySurface)
            src = m->pMySurface;
    return src;
}

void TRouletteClientObject::DrawFrame() {
    Poll();
    if (pBoardGraphics)
        rtapp::DrawBoard(pBoardGraphics, (pGUI && pGUI->Visible) ? pGUI->pMySurface : nullptr);
    for (velmo::TAppModule* m : {(velmo::TAppModule*)pGUI, (velmo::TAppModule*)pHelp, (velmo::TAppModule*)pScreenSaver,
                                 (velmo::TAppModule*)pLastGames, pSystemDevices})
        if (m)
            m->Poll();
    // The display already shows the player screen but where the screen
    // changed: only that part is copied and shown, nothing when nothing
    // changed (a double-buffered display flips whole frames: it gets a
    // whole copy whenever something changed).
    SDL_Surface* src = TopScreen();
    const bool console = pConsole && pConsole->Drawn();
    Parts.clear();
    const bool partOnly = src && pGUI && src == pGUI->pMySurface && rtapp::GuiSurfaceChangedOnlyIn(pGUI, &Parts) &&
                          src == pShown && FlipScreen == ShownTurned && !console && !ConsoleShown;
    const bool unchanged = partOnly && Parts.empty();
    const bool partial = partOnly && !unchanged && pScreen && !(pScreen->flags & SDL_DOUBLEBUF);
    if (src && !unchanged) {
        auto copy = [&](const SDL_Rect* part) {
            if (FlipScreen)
                rtapp::CopyRotated180(src, pScreen, part);
            else
                rtapp::CopyStraight(src, pScreen, part);
        };
        if (partial)
            for (const SDL_Rect& part : Parts)
                copy(&part);
        else
            copy(nullptr);
    }
    pShown = src;
    ShownTurned = FlipScreen;
    ConsoleShown = console;
    if (pConsole)
        pConsole->Poll();
    if (pScreen && partial) {
        Shown.clear();
        for (const SDL_Rect& part : Parts) {
            const SDL_Rect shown = rtapp::DisplayPart(src, pScreen, part, FlipScreen);
            if (shown.w && shown.h)
                Shown.push_back(shown);
        }
        if (!Shown.empty())
            SDL_UpdateRects(pScreen, (int)Shown.size(), Shown.data());
    } else if (pScreen && !unchanged) {
        SDL_Flip(pScreen);
    }
}

// ---------------------------------------------------------------------------
// Shut-down

namespace {
const char* const kKeepFileName = "PARAMS_kept.db";
}  // namespace

void TRouletteClientObject::takeKept() {
    const std::string dir = GetParam("OldGamesDir")->AsString();
    if (dir.empty())
        return;
    SetKeepFile(dir + "/" + kKeepFileName);
    const int n = TakeKept();
    if (n < 0)
        WriteLog(5, 0, "Parameters kept by the last stop in %s could not be read.", KeepFile().c_str());
    else if (n > 0)
        WriteLog(4, 0, "%d parameter values kept by the last stop are stored first%s.", n,
                 KeptStored() ? "" : " (not stored yet: they are kept until they are)");
}

void TRouletteClientObject::keepUnstored() {
    std::string names;
    const int n = KeepUnstored(&names);
    if (n > 0)
        WriteLog(4, 0, "%d parameter values were not stored within the stop's bound; kept in %s and stored first at "
                 "the next start: %s",
                 n, KeepFile().c_str(), names.c_str());
    else if (n < 0)
        WriteLog(5, 0, "Parameter values not stored within the stop's bound could not be kept: %s", names.c_str());
}

void TRouletteClientObject::Destroy() {
    shutDown(false);
    printf("Terminal shut down\n");
    fflush(stdout);
}

void TRouletteClientObject::shutDown(bool afterFailedInit) {
    // The stop's one deadline runs from its signal, or from now (Escape,
    // the console's quit, a failed start-up).
    velmo::NoticeStop();
    // The stores of the stop (the modules' and the last one below) have the
    // stop's bound for stores in all, whatever the database's answer time.
    BeginStop();
    // The screens and their fonts go with the modules: the stop's log lines
    // reach the log file (and the central log), no longer the console.
    if (pConsole)
        pConsole->Retire();
    for (const std::string& name : rtapp::DestroyOrder()) {
        velmo::TAppModule* m = GetModuleByName(name);
        if (m && m->ModuleName == name)
            m->Destroy();
    }
    if (afterFailedInit) {
        // Modules that registered themselves and are still there, newest
        // first (a start-up that stopped half-way has not unloaded them).
        std::vector<velmo::TAppModule*> rest;
        for (velmo::TAppModule* m : ModuleList)
            if (m != pGameDBSrv && m != pConsole)
                rest.insert(rest.begin(), m);
        for (velmo::TAppModule* m : rest)
            m->Destroy();
    }
    pGameClient = pPlayboard = pMoneyAcceptor = pAdminKeySystem = pGameSA = pSystemDevices = pJackpotClient =
        pFileCmdSrv = nullptr;
    pBoardGraphics = pGUI = pLastGames = pHelp = pScreenSaver = pHID = nullptr;
    // Values set while the modules stopped (a ticket the printer confirmed
    // during the stop) are stored while the database service is still there;
    // what the stop's bound leaves unstored is kept for the next start.
    StoreQueued();
    keepUnstored();
    if (velmo::StopOverdue())
        WriteLog(4, 0, "The stop's deadline of %u s passed %u ms into the stop: what is left of it goes without the "
                 "database.",
                 velmo::kStopDeadlineMs / 1000, velmo::StopAgeMs());
    // The last log turn still reaches the database, for kStopCentralLogMs
    // at most (none past the stop's deadline): every line is in the log file.
    centralLogEnds_ = velmo::GetTicks() + std::min(kStopCentralLogMs, velmo::StopLeftMs());
    if (centralLogEnds_ == 0)
        centralLogEnds_ = 1;
    TLogManager::Destroy();
    if (fileOnlyLines_ > 0)
        printf("%u log lines of the stop are in the log file alone: the central log's time in the stop was over\n",
               fileOnlyLines_);
    // The console, the driver and the database service; one whose
    // registration was refused belongs to nobody else and is deleted here.
    if (pConsole) {
        if (GetModuleByName("GUIConsole1") == pConsole)
            pConsole->Destroy();
        else
            delete pConsole;
        pConsole = nullptr;
    }
    if (hClientDriver) {
        zqclientdrv::Destroy(hClientDriver);
        hClientDriver = nullptr;
        rtapp::WireDriver(nullptr, VersionText);
    }
    if (pGameDBSrv) {
        if (GetModuleByName("GameDBSrv1") == pGameDBSrv)
            pGameDBSrv->Destroy();
        else
            delete pGameDBSrv;
        pGameDBSrv = nullptr;
    }
    CloseAudio();
    pScreen = nullptr;
    if (ttfStartedHere_ && TTF_WasInit())
        TTF_Quit();
    SDL_Quit();
}
