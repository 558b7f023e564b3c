// gamemaster: stand-in for the central game and wheel server on loopback.
// See sim/README.md for the options and the control methods.
#include <signal.h>
#include <unistd.h>

#include <xmlrpcpp/XmlRpc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "GameCycle.h"
#include "SimServer.h"
#include "WinRecorder.h"

namespace {

// Set by OnSignal and read by the database retry loop and by server.Run; sig_atomic_t and volatile
// make the write from the handler well defined.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

// Steady-clock milliseconds, unaffected by changes of the wall clock; the same function is the
// clock handed to the game cycle and the server.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Usage() {
    std::fprintf(stderr,
                 "usage: gamemaster [--port N] [--db HOST:PATH] [--double-zero] [--access-code CODE]\n"
                 "                  [--seed N] [--call-log FILE] [--quiet-polls] [--run-scripts]\n"
                 "                  [--last-game-id N]\n"
                 "                  [--startup-ms N] [--new-game-ms N] [--bets-ms N] [--first-bets-ms N]\n"
                 "                  [--last-bets-ms N] [--start-pressed-ms N] [--closed-ms N] [--spin-ms N]\n"
                 "                  [--result-ms N] [--waiting-ms N] [--power-ms N]\n"
                 "                  [--jackpot-every N] [--pot-start CENTS] [--pot-increment CENTS]\n"
                 "                  [--jackpot-db HOST:PATH] [--jackpot-id ID] [--master-ip ADDR]\n");
}

// What the stations show as the game master's version.
const char* const kSoftwareVersion = "GM-SIM 1.0";

// Accepts only a whole decimal number within lo..hi: null, empty, trailing characters ("12x"),
// overflow (errno set by strtoll) and out-of-range values ("-5" with lo 0) all return false and
// leave *out untouched; strtoll skips leading spaces, so " 5" passes.
bool ParseInt(const char* s, long long lo, long long hi, long long* out) {
    if (!s || !*s)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gm::CycleOptions cycleOptions;
    gm::ServerOptions serverOptions;
    // Port 0 is in the accepted range; the PORT line prints whatever server.Port() reports.
    long long port = 6666;
    long long lastGameId = 0;
    std::string database;
    std::string jackpotDatabase;
    std::string jackpotId = "GOLD";
    std::string masterIp = "127.0.0.1";  // the stations' MASTER_IP
    bool seeded = false;

    // The access code from the environment is applied first, so --access-code on the command line
    // overrides it; an empty variable is ignored.
    if (const char* code = std::getenv("RT_GAMEMASTER_ACCESS_CODE")) {
        if (*code)
            serverOptions.accessCode = code;
    }

    // Each table entry binds an option name to the int it sets and its allowed range; every hi
    // fits an int, so the cast on assignment never narrows.
    struct IntOption {
        const char* name;
        int* target;
        long long lo, hi;
    };
    gm::Timings& t = cycleOptions.timings;
    const IntOption intOptions[] = {
        {"--startup-ms", &t.startupMs, 0, 3600000},
        {"--new-game-ms", &t.newGameMs, 0, 3600000},
        {"--bets-ms", &t.betsMs, 1, 3600000},
        {"--first-bets-ms", &t.firstBetsMs, 0, 3600000},
        {"--last-bets-ms", &t.lastBetsMs, 0, 3600000},
        {"--start-pressed-ms", &t.startPressedMs, 0, 3600000},
        {"--closed-ms", &t.closedMs, 0, 3600000},
        {"--spin-ms", &t.spinMs, 0, 3600000},
        {"--result-ms", &t.resultMs, 0, 3600000},
        {"--waiting-ms", &t.waitingMs, 0, 3600000},
        {"--power-ms", &t.powerMs, 0, 86400000},
        {"--jackpot-every", &cycleOptions.jackpotEvery, 1, 1000000},
        {"--pot-start", &cycleOptions.potStartCents, 0, 2000000000},
        {"--pot-increment", &cycleOptions.potIncrementCents, 0, 100000000},
    };

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long long v = 0;
        bool used = false;
        // Every entry is compared; a match consumes the following argument as its value, and a bad
        // value ends the program with 2.
        for (const IntOption& o : intOptions) {
            if (a == o.name) {
                if (!ParseInt(next, o.lo, o.hi, &v)) {
                    std::fprintf(stderr, "gamemaster: bad value for %s\n", o.name);
                    return 2;
                }
                *o.target = static_cast<int>(v);
                ++i;
                used = true;
            }
        }
        if (used)
            continue;
        if (a == "--port") {
            if (!ParseInt(next, 0, 65535, &port)) {
                std::fprintf(stderr, "gamemaster: bad --port\n");
                return 2;
            }
            ++i;
        } else if (a == "--db") {
            if (!next || !*next) {
                std::fprintf(stderr, "gamemaster: --db needs HOST:PATH\n");
                return 2;
            }
            database = next;
            ++i;
        } else if (a == "--jackpot-db") {
            if (!next || !*next) {
                std::fprintf(stderr, "gamemaster: --jackpot-db needs HOST:PATH\n");
                return 2;
            }
            jackpotDatabase = next;
            ++i;
        } else if (a == "--master-ip") {
            // The address is limited to 40 characters and the jackpot id below to 16.
            if (!next || !*next || std::strlen(next) > 40) {
                std::fprintf(stderr, "gamemaster: bad --master-ip\n");
                return 2;
            }
            masterIp = next;
            ++i;
        } else if (a == "--jackpot-id") {
            if (!next || !*next || std::strlen(next) > 16) {
                std::fprintf(stderr, "gamemaster: bad --jackpot-id\n");
                return 2;
            }
            jackpotId = next;
            ++i;
        } else if (a == "--double-zero") {
            cycleOptions.doubleZero = true;
        } else if (a == "--access-code") {
            if (!next || !*next) {
                std::fprintf(stderr, "gamemaster: --access-code needs a value\n");
                return 2;
            }
            serverOptions.accessCode = next;
            ++i;
        } else if (a == "--seed") {
            if (!ParseInt(next, 0, 4294967295LL, &v)) {
                std::fprintf(stderr, "gamemaster: bad --seed\n");
                return 2;
            }
            cycleOptions.seed = static_cast<uint32_t>(v);
            seeded = true;
            ++i;
        } else if (a == "--call-log") {
            // Only a missing file name is refused; an empty string is passed through.
            if (!next) {
                std::fprintf(stderr, "gamemaster: --call-log needs a file\n");
                return 2;
            }
            serverOptions.callLogPath = next;
            ++i;
        } else if (a == "--quiet-polls") {
            serverOptions.logPolls = false;
        } else if (a == "--run-scripts") {
            serverOptions.runScripts = true;
        } else if (a == "--last-game-id") {
            if (!ParseInt(next, 0, 2000000000, &lastGameId)) {
                std::fprintf(stderr, "gamemaster: bad --last-game-id\n");
                return 2;
            }
            ++i;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "gamemaster: unknown option %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // Without --seed a random seed is drawn; the flag lets --seed 0 stand as a real seed.
    if (!seeded)
        cycleOptions.seed = std::random_device{}();
    cycleOptions.externalJackpot = !jackpotDatabase.empty();

    // The handler is installed with zeroed flags, so SA_RESTART is not set and a blocking call in
    // progress returns with EINTR when one of these signals arrives.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a station that hangs up must not end the server
    XmlRpc::setVerbosity(0);

    // Games are booked only with --db; the credentials come from the environment and are empty
    // strings when unset.
    std::unique_ptr<gm::WinRecorder> recorder;
    if (!database.empty()) {
        const char* user = std::getenv("RT_FB_USER");
        const char* pass = std::getenv("RT_FB_PASS");
        recorder.reset(new gm::WinRecorder(database, user ? user : "", pass ? pass : ""));
        long long last = -1;
        // Up to 30 reads 100 ms apart, about three seconds, stopping early on a signal; a negative
        // result means the games table was not read.
        for (int tries = 0; tries < 30 && last < 0 && !gStop; ++tries) {
            last = recorder->LastGameId();
            if (last < 0)
                ::usleep(100000);
        }
        // The larger of --last-game-id and the table's highest id wins: with --last-game-id 100, a
        // table at 250 gives 250 and a table at 50 leaves 100; an unreadable table keeps the
        // option's value.
        if (last < 0) {
            std::fprintf(stderr, "gamemaster: games table not readable (%s); game ids start after %lld\n",
                         recorder->LastError().c_str(), lastGameId);
        } else if (last > lastGameId) {
            lastGameId = last;
        }
        // The stations show the game master's version (their setup menu reads
        // it under the address they know the game master by, MASTER_IP).
        if (recorder->SetSoftwareVersion(masterIp, kSoftwareVersion) != 0)
            std::fprintf(stderr, "gamemaster: version not written for %s: %s\n", masterIp.c_str(),
                         recorder->LastError().c_str());
    }

    // The cycle starts from the options, the current clock value and the last game id; the hooks
    // below are set afterwards.
    gm::GameCycle cycle(cycleOptions, NowMs(), static_cast<int>(lastGameId));
    if (recorder) {
        gm::WinRecorder* rec = recorder.get();
        // The hook returns the game id the cycle goes on with; only a -2 result causes one retry
        // at the table's highest id plus one, for example a proposed 101 against a table at 140
        // opens 141; the 2000000000 cap keeps last + 1 within int, and any other failure is logged
        // but the proposed id is still returned.
        cycle.SetNewGameHook([rec](int gameId) {
            int r = rec->OpenGame(gameId);
            if (r == -2) {
                // The database holds this game already (it was not readable when
                // the table started): go on after its highest game.
                long long last = rec->LastGameId();
                if (last >= gameId && last < 2000000000) {
                    std::fprintf(stderr, "gamemaster: game %d exists in the database; going on with %lld\n", gameId,
                                 last + 1);
                    gameId = static_cast<int>(last + 1);
                    r = rec->OpenGame(gameId);
                }
            }
            if (r != 0)
                std::fprintf(stderr, "gamemaster: opening game %d failed (%d) %s\n", gameId, r,
                             rec->LastError().c_str());
            return gameId;
        });
        cycle.SetWinHook([rec](int gameId, int number) {
            // Returns true on success and on any failure other than -100, false only for -100.
            int r = rec->SetWinNumber(gameId, number);
            if (r == 0)
                return true;
            std::fprintf(stderr, "gamemaster: booking number %d of game %d failed (%d) %s\n", number, gameId, r,
                         rec->LastError().c_str());
            // Without the database the number waits (phase 52); a refusal of the
            // procedure is not cured by waiting and the game goes on.
            return r != -100;
        });
    }

    gm::SimServer server(cycle, serverOptions, NowMs);
    std::unique_ptr<gm::WinRecorder> jackpot;
    if (!jackpotDatabase.empty()) {
        const char* user = std::getenv("RT_FB_USER");
        const char* pass = std::getenv("RT_FB_PASS");
        jackpot.reset(new gm::WinRecorder(jackpotDatabase, user ? user : "", pass ? pass : ""));
        gm::WinRecorder* jp = jackpot.get();
        gm::GameCycle* cy = &cycle;
        // The flag is shared by every copy of the lambda, so a lasting failure logs one line when
        // reading stops and one when it works again, not one a second.
        auto failing = std::make_shared<bool>(false);
        // The pot and the status the stations see follow the jackpot database once a second.
        server.SetPeriodic(1000, [jp, cy, jackpotId, failing]() {
            int pot = 0;
            std::string status;
            // Only a zero result updates the pot and status; on failure the cycle keeps the last
            // values it was given.
            int r = jp->JackpotStatus(jackpotId, &pot, &status);
            if (r == 0) {
                cy->SetPot(pot);
                cy->SetJackpotStatus(status);
                if (*failing)
                    std::fprintf(stderr, "gamemaster: jackpot status readable again\n");
                *failing = false;
            } else if (!*failing) {
                std::fprintf(stderr, "gamemaster: jackpot status of %s not readable (%d) %s\n", jackpotId.c_str(), r,
                             jp->LastError().c_str());
                *failing = true;
            }
        });
    }
    // A failed Listen leaves errno from the socket call, which is printed before exiting with 1.
    if (!server.Listen(static_cast<int>(port))) {
        std::fprintf(stderr, "gamemaster: cannot listen on 127.0.0.1:%lld: %s\n", port, std::strerror(errno));
        return 1;
    }
    // The bound port goes to standard output, flushed, for the launching script; the
    // human-readable log line goes to standard error.
    std::printf("PORT %d\n", server.Port());
    std::fflush(stdout);
    std::fprintf(stderr, "gamemaster: serving on 127.0.0.1:%d, %s table, last game id %lld%s\n", server.Port(),
                 cycleOptions.doubleZero ? "double-zero" : "single-zero", lastGameId,
                 recorder ? ", booking games in the database" : "");
    // Run is handed the flag the signal handler sets; the log line and exit code 0 follow once it
    // returns.
    server.Run(&gStop);
    std::fprintf(stderr, "gamemaster: stopped\n");
    return 0;
}
