// The terminal's main loop, service keys, signals and orderly shut-down.
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/ClockSync.h"
#include "app/RouletteClient.h"
#include "app/StationLock.h"
#include "framework/Application.h"
#include "framework/Seams.h"

namespace {
// The terminal stopped: what its stop took is said as the process ends.
std::atomic<bool> gStopToSay{false};

// The last the program does: after main, after every exit handler and every
// static object's destructor; only the libraries' own end functions and the
// system's end of the process follow.  In a build with the leak checker its
// check at exit is made here first, so that the figure covers it too.
__attribute__((destructor)) void SayWhatTheStopTook() {
    if (!gStopToSay.load())
        return;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    const long long took = velmo::StopClockAgeMs();
    if (took < 0)
        return;
    fflush(stdout);
    char line[96];
    const int n =
        snprintf(line, sizeof line, "The stop took %lld ms (its deadline: %u ms).\n", took, velmo::kStopDeadlineMs);
    if (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, line, static_cast<size_t>(n));
        (void)w;
    }
}
}  // namespace

namespace rtapp {

namespace {
// The program again in this process (its id, its environment): every
// module starts from nothing and reads its settings anew. The station's
// lock goes with this image (its file is closed on exec) and the new one
// takes it again. Returns only when the program could not be started.
void StartAnew() {
    printf("The terminal starts anew.\n");
    fflush(stdout);
    fflush(stderr);
    char self[] = "/proc/self/exe";
    char* const argv[] = {program_invocation_name, nullptr};
    execv(self, argv);
    printf("The terminal could not start anew (%s): it ends; started again it takes play.\n", strerror(errno));
    fflush(stdout);
}
}  // namespace

int TerminalMain() {
    // Diagnostics go to standard output line by line, also into a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("\n");
    // A station runs once: a second terminal would unregister the first one's game.
    if (!LockStationOrExplain())
        exit(-1);
    srandom((unsigned)time(nullptr));
    srand((unsigned)time(nullptr));
    const TRunSettings settings = TRunSettings::FromEnvironment();
    if (!settings.FastStart) {
        velmo::Delay(1000);
        velmo::Delay(1000 * (Uint32)velmo::Random(3));
    }
    const char* dbSrv = getenv("DB_SRV");
    if (dbSrv && *dbSrv) {
        const long now = RequestServerTime(dbSrv, settings.ClockPort, settings.ClockTimeoutMs);
        SetClockFromTimestamp(now);
    }
    fflush(stdout);

    auto* app = new TRouletteClientObject();
    pRouletteClient = app;
    velmo::pApp = app;
    const int started = app->Init();
    if (started != 0) {
        fflush(stdout);
        delete app;
        if (started > 0) {
            gStopToSay = true;
            return 0;  // stopped by a signal during start-up, shut down in order
        }
        exit(-1);
    }
    app->Run();
    const bool startAnew = app->StartAnewWanted();
    app->Destroy();
    gStopToSay = true;
    delete app;
    fflush(stdout);
    if (startAnew)
        StartAnew();
    return 0;
}

}  // namespace rtapp
