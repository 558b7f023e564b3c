// The terminal's main loop, service keys, signals and orderly shut-down.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/ClockSync.h"
#include "app/RouletteClient.h"
#include "app/StationLock.h"
#include "framework/Seams.h"

namespace rtapp {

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
        if (started > 0)
            return 0;  // stopped by a signal during start-up, shut down in order
        exit(-1);
    }
    app->Run();
    app->Destroy();
    delete app;
    fflush(stdout);
    return 0;
}

}  // namespace rtapp
