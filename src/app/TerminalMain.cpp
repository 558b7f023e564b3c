// The terminal's main loop, service keys, signals and orderly shut-down.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/ClockSync.h"
#include "app/RouletteClient.h"
#include "app/StartAnew.h"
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
// A stop asked before the application object exists: nothing has started
// that needs stopping but the process itself.
int StoppedBeforeStartUp() {
    printf("Start-up stopped by a signal: the terminal shuts down.\n");
    velmo::NoticeStop();
    gStopToSay = true;
    fflush(stdout);
    return 0;
}

// Waits ms (in steps of 50 ms) unless a stop is asked meanwhile.
void WaitUnlessStopped(Uint32 ms) {
    for (Uint32 waited = 0; waited < ms && !velmo::Terminate; waited += 50)
        velmo::Delay(std::min<Uint32>(50, ms - waited));
}

// The program again in this process (its id, its environment), under the
// name it was first given: every module starts from nothing and reads its
// settings anew. What the old image opened goes with it (close-on-exec), the
// station's lock too; the new one takes it again. The quit signals are held
// from here until the new image has put its handlers in place: a stop asked
// by then is acted on by the new image at once. A stop asked during the stop
// that came before (or while the signals are held here) ends the run
// instead. Returns when the run ends here.
void StartAnew() {
    HoldQuitSignals();
    HoldForTest("exec");
    if (velmo::QuitSignalCame() || QuitSignalPending()) {
        printf("A stop was asked while the terminal stopped to start anew: it does not start anew.\n");
        fflush(stdout);
        // A signal taken on another thread was sent on to this one: its line
        // is there. One that only waited here is taken now (its line).
        if (velmo::QuitSignalCame())
            DropPendingQuitSignals();
        InstallQuitHandlers();
        ReleaseQuitSignals();
        return;
    }
    if (MarkOwnDescriptorsCloseOnExec() < 0)
        printf("The terminal's open files could not be listed: those it opened may stay open in the new start.\n");
    const std::string path = PathToStartAnew(program_invocation_name, getenv("PATH"));
    printf("The terminal starts anew.\n");
    fflush(stdout);
    fflush(stderr);
    char* const argv[] = {program_invocation_name, nullptr};
    const std::vector<std::string> env = EnvironmentHandingOnHeldSince();
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(path.c_str(), argv, envp.data());
    const int failed = errno;
    printf("The terminal could not start anew (%s): it ends; started again it takes play.\n", strerror(failed));
    fflush(stdout);
    InstallQuitHandlers();
    ReleaseQuitSignals();
}
}  // namespace

int TerminalMain() {
    // Diagnostics go to standard output line by line, also into a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    NoteInheritedDescriptors();
    HoldForTest("entry");
    // The quit handlers come first; after a start anew the quit signals were
    // held across the new image: one that came meanwhile is taken now.
    InstallQuitHandlers();
    ReleaseQuitSignals();
    TakeHeldSince();
    printf("\n");
    if (velmo::Terminate)
        return StoppedBeforeStartUp();
    // A station runs once: a second terminal would unregister the first one's game.
    if (!LockStationOrExplain())
        exit(-1);
    srandom((unsigned)time(nullptr));
    srand((unsigned)time(nullptr));
    const TRunSettings settings = TRunSettings::FromEnvironment();
    if (!settings.FastStart)
        WaitUnlessStopped(1000 + 1000 * (Uint32)velmo::Random(3));
    if (velmo::Terminate)
        return StoppedBeforeStartUp();
    const char* dbSrv = getenv("DB_SRV");
    if (dbSrv && *dbSrv) {
        const long now = RequestServerTime(dbSrv, settings.ClockPort, settings.ClockTimeoutMs);
        if (velmo::Terminate)
            return StoppedBeforeStartUp();
        SetClockFromTimestamp(now);
    }
    fflush(stdout);

    // The application object starts with no stop (its framework's reset): a
    // signal while it is made waits until it is there.
    HoldQuitSignals();
    if (velmo::Terminate) {
        ReleaseQuitSignals();
        return StoppedBeforeStartUp();
    }
    auto* app = new TRouletteClientObject();
    ReleaseQuitSignals();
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
    if (startAnew)
        HoldForTest("anew");
    app->Destroy();
    gStopToSay = true;
    delete app;
    fflush(stdout);
    if (startAnew)
        StartAnew();
    return 0;
}

}  // namespace rtapp
