// A headless station for the long proofs of the game cycle: the real database
// service, meters, bet table, game client, central-server driver and game
// automaton, created and loaded as the terminal does, polled by the same
// timed tasks, and an automatic player in place of the screen.
//
//   game_station --port N --db-host HOST --db-path PATH --ip ADDRESS
//                [--pay-in CREDITS] [--log FILE] [--double-zero 0|1]
//
// Commands and the long sleeps of the power states (5 s and more) go through
// the seams: they are reported ("@COMMAND <line>", "@DELAY <ms>") and
// neither run nor wait.
// A posted Escape key ends the station ("@ESCAPE").  Every action of the
// automaton's catalogue is reported as "@ACTION <name> <data>".
//
// The database user and password come from RT_FB_USER / RT_FB_PASS (never
// printed).  --pay-in: books that many credits for the station and ends.
// Otherwise plays until SIGTERM (or SIGKILL).  Progress lines on stdout, one
// per event, each beginning with "@": "STARTED_MS <ms>", "READY", "STATE <action>",
// "GAME <id> RESULT <r>", "UNREGISTERED <id>", "BETS <id> <result>".
#include <SDL.h>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "../support/AppStubs.h"
#include "app/wiring/Wiring.h"
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "game/GameSA.h"
#include "link/zqclientdrv.h"

namespace {

const char* const kTable = "192.168.0.0";
std::atomic<bool> gQuit(false);

void OnSignal(int) {
    gQuit = true;
}

// An exception nobody catches (thrown in a thread or out of a destructor)
// names the thread and where it came from before the abort.
[[noreturn]] void OnTerminate() {
    char name[17] = {0};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    std::fprintf(stderr, "\n@TERMINATE thread %ld (%s)\n", static_cast<long>(syscall(SYS_gettid)), name);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
    std::fflush(stderr);
    std::abort();
}

using StationApp = rttest::ValuesApp;
using rttest::StubModule;

// Each progress line starts on a line of its own, after a marker, whatever
// other output was left without its newline.
void Out(const std::string& line) {
    std::printf("\n@%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Arg(int argc, char** argv, const char* name, const char* def = "") {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return def;
}

// Writes the log lines of the station to stdout as well.
void EchoLog(void*, velmo::TLogEntry* e) {
    if (!e)
        return;
    std::printf("\nLOG %u %lu %s\n", e->LogType, e->GameId, e->Message.c_str());
    std::fflush(stdout);
}

// The automatic player: the same layout in every game, once the table is
// empty and bets are open: 2 on 17, 5 on red, 3 on the first dozen.
class Player {
public:
    Player(StationApp* app, TGameClientObject* client) : app_(app), client_(client) {}
    void Bet() {
        if (!client_->AreBetsAllowed())
            return;
        if (client_->GetClientBetCredit() != 0)
            return;  // bets already on the table (repeated)
        const long game = client_->RegisteredGameID;
        if (game == lastGame_)
            return;
        lastGame_ = game;
        int r = client_->_AddBet(12, 3, 2);
        r |= client_->_AddBet(15, 7, 5);
        r |= client_->_AddBet(5, 8, 3);
        Out("BETS " + std::to_string(game) + " " + std::to_string(r));
    }

private:
    StationApp* app_;
    TGameClientObject* client_;
    long lastGame_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const auto begun = std::chrono::steady_clock::now();
    const std::string port = Arg(argc, argv, "--port");
    const std::string dbHost = Arg(argc, argv, "--db-host", "127.0.0.1");
    const std::string dbPath = Arg(argc, argv, "--db-path");
    const std::string ip = Arg(argc, argv, "--ip", "192.168.0.5");
    const std::string payIn = Arg(argc, argv, "--pay-in");
    const std::string logFile = Arg(argc, argv, "--log");
    const char* user = std::getenv("RT_FB_USER");
    const char* pass = std::getenv("RT_FB_PASS");
    if (dbPath.empty() || !user || !pass || (payIn.empty() && port.empty())) {
        std::fprintf(stderr, "usage: game_station --port N --db-path PATH [--db-host H] [--ip A] [--pay-in C]\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::set_terminate(OnTerminate);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    velmo::SetCommandHook([](const std::string& line) {
        Out("COMMAND " + line);
        return 0;
    });
    // The long waits of the power states (5 s and more) are reported only.
    velmo::SetDelayHook([](uint32_t ms) {
        if (ms >= 5000)
            Out("DELAY " + std::to_string(ms));
        else
            SDL_Delay(ms);
    });

    StationApp app;
    app.values = {
        {"ClientIP", ip},         {"RouletteIP", kTable}, {"IS_DOUBLE_ZERO", Arg(argc, argv, "--double-zero", "0")},
        {"BILL_CURRENCY", "EUR"}, {"OUT_OF_ORDER", "0"},  {"PlaystationName", "Playboard 5"},
        {"DBServer", dbHost},     {"DBPath", dbPath},     {"DBUser", user},
        {"DBPass", pass}};
    if (!logFile.empty())
        app.velmo::TLogManager::Init(logFile, EchoLog, nullptr, false);

    TGameDBSrvObject db;
    db.DBServer = dbHost;
    db.DBPath = dbPath;
    db.DBUser = user;
    db.DBPass = pass;
    db.ClientIP = ip;
    db.RouletteIP = kTable;
    TCounterSystem meters;
    meters.ClientIP = ip;
    StubModule lang, board;
    TBets bets;
    TGameClientObject client;
    TGameSA sa;

    void* driver = nullptr;
    if (!port.empty()) {
        driver = zqclientdrv::Init("127.0.0.1", std::atoi(port.c_str()));
        if (!driver) {
            Out("FAILED driver");
            return 1;
        }
    }
    TGameClientObject::pServerDriver = driver;
    wiring::InstallAll();

    if (db.Init(&app, "GameDBSrv1", nullptr) != 0 || db.Load(nullptr) != 0) {
        Out("FAILED database");
        return 1;
    }
    meters.Init(&app, "CounterSystem1", nullptr);
    wiring::BindCounterSystem(&meters, &app, driver);
    lang.Init(&app, "LangMessages1", nullptr);
    client.Init(&app, "GameClient1", nullptr);
    bets.Init(&app, "Bets1", nullptr);
    board.Init(&app, "BoardGraphics1", nullptr);
    if (meters.Load(nullptr) != 0 || bets.Load(nullptr) != 0 || client.Load(nullptr) != 0) {
        Out("FAILED modules");
        return 1;
    }

    if (!payIn.empty()) {
        // Attendant key, playable: 100 credits per unit of money.
        const int r = client.PayIN(1001, std::atof(payIn.c_str()) / 100.0, 1);
        Out("PAYIN " + std::to_string(r) + " " + std::to_string(client.GetClientPlayCredit()));
        client.Unload();
        bets.Unload();
        db.DBDisconnect();
        return r == 0 ? 0 : 1;
    }

    sa.Init(&app, "GameSA1", nullptr);
    if (sa.Load(nullptr) != 0) {
        Out("FAILED automaton");
        return 1;
    }
    app.AddTimedTask(velmo::MakeTask([&]() { client.Poll(); }, 3000, velmo::ENDLESS));
    app.AddTimedTask(velmo::MakeTask([&]() { sa.Poll(); }, 300, velmo::ENDLESS));

    Player player(&app, &client);
    app.AddTimedTask(velmo::MakeTask([&]() { player.Bet(); }, 100, velmo::ENDLESS));
    // The screen: done at once with every game.
    app.AddActionListener("SAGUIWaitAfterGameDone", velmo::MakeHandler([&](const std::string&, void*) {
                              app.GenerateAction("OnGUIAfterGameDone", nullptr);
                          }));
    app.AddActionListener("SACalculateWinsExit", velmo::MakeHandler([&](const std::string&, void* d) {
                              Out("GAME " + std::to_string(sa.CurrentGameID) + " RESULT " +
                                  std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(d))));
                          }));
    app.AddActionListener("SAUnregisterFromGameExit", velmo::MakeHandler([&](const std::string&, void*) {
                              Out("UNREGISTERED " + std::to_string(sa.CurrentGameID));
                          }));
    for (const char* name : {"SAEnterError", "SAExitError", "SAEnterGamePaused", "SAExitGamePaused", "SAStartupEnter",
                             "SAPrepareClientRecoverBets"})
        app.AddActionListener(name, velmo::MakeHandler([](const std::string& n, void*) { Out("STATE " + n); }));
    // The catalogue of the automaton's actions, each under its exact name.
    for (const char* name : {"SAStartupEnter",
                             "SAStartupExit",
                             "SAPrepareClientEnter",
                             "SAPrepareClientExit",
                             "SAPrepareClientRecoverBets",
                             "SAGameInitEnter",
                             "SAGameInitExit",
                             "SARegisterInGameEnter",
                             "SARegisterInGameExit",
                             "SAOpenBetsCreate",
                             "SAOpenBetsEnter",
                             "SAOpenBetsExit",
                             "SACloseBetsCreate",
                             "SACloseBetsEnter",
                             "SACloseBetsExit",
                             "SACalculateWinsCreate",
                             "SACalculateWinsExecute",
                             "SACalculateWinsExit",
                             "SAWaitGUIDoneEnter",
                             "SAWaitGUIDoneExit",
                             "SAUnregisterFromGameEnter",
                             "SAUnregisterFromGameExit",
                             "SAEnterErrorGameError",
                             "SAExitErrorGameError",
                             "SAOnGameError",
                             "SAEnterGamePaused",
                             "SAExitGamePaused",
                             "SAOnGamePaused",
                             "SAEnterErrorRepairDB",
                             "SAExitErrorRepairDB",
                             "SAOnRepairDBError",
                             "SAEnterErrorGameID",
                             "SAExitErrorGameID",
                             "SAOnGameIDError",
                             "SAEnterErrorClientRegistration",
                             "SAExitErrorClientRegistration",
                             "SAOnRegistrationError",
                             "SAEnterErrorClientUnregister",
                             "SAExitErrorClientUnregister",
                             "SAOnUnregisterError",
                             "SAEnterErrorCalculateWinTilt",
                             "SAOnCalculateWinTilt",
                             "SAPowerRestartRouletteEnter",
                             "SAPowerRestartPlaystationEnter",
                             "SAPowerPowerSave2Enter",
                             "SAPowerPowerSave2Exit",
                             "SAPowerShutdownRouletteEnter",
                             "SAEnterRegularDBService",
                             "SAExitRegularDBService",
                             "SAOnRegularDBService",
                             "SAEnterMoneyCollect",
                             "SAExitMoneyCollect",
                             "SAOnMoneyCollect"}) {
        // No name of the catalogue begins another, so each listener hears its own action only.
        app.AddActionListener(
            name, velmo::MakeHandler([](const std::string& n, void* d) {
                Out("ACTION " + n + " " + std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(d))));
            }));
    }

    // How long this start took: the test's measure of how fast the machine
    // runs the station now, for the bound of its orderly end.
    Out("STARTED_MS " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - begun)
                                            .count()));
    Out("READY");
    while (!gQuit && !velmo::Terminate) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE) {
                Out("ESCAPE");
                gQuit = true;
            }
        }
        app.Poll();
        SDL_Delay(5);
    }
    Out("STOPPING");
    sa.Unload();
    client.Unload();
    bets.Unload();
    zqclientdrv::Destroy(driver);
    TGameClientObject::pServerDriver = nullptr;
    db.DBDisconnect();
    return 0;
}
