// The terminal's application object: start-up (Init), the single-threaded
// main loop with its service keys (Run), the orderly shut-down (Destroy),
// the parameter and log hooks into the central database, and the station's
// configuration from the environment and the database.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Application.h"

class TConsole;
class TGameDBSrv;

namespace rtapp {
extern const char* const kProgramTitle;  // "Roulette client program [Q7T]"
extern const char* const kVersionText;   // "ver.: C-7.18a"
extern const char* const kBuildDate;     // "Dec 19 2013"
extern const char* const kBannerText3;   // last row of the start banner

// Settings of the local run and of tests, read from the environment when the
// application object is built (defaults: the behaviour of a real terminal).
struct TRunSettings {
    bool FastStart = false;     // RT_FAST_START=1: no random start-up waits
    int ClockPort = 6666;       // RT_CLOCK_PORT: port of "GetTimestamp" on DB_SRV
    int ClockTimeoutMs = 3000;  // RT_CLOCK_TIMEOUT_MS: bound of the "GetTimestamp" call
    static TRunSettings FromEnvironment();
};

// "1" to "254": the last part of CLIENT_IP, which makes the station's addresses.
bool IsStationNumber(const std::string& text);
// A port the central-server driver accepts (1024 to 65535), or -1.
int PortNumber(const std::string& text);
}  // namespace rtapp

class TRouletteClient : public velmo::TApplication {
public:
    SDL_Surface* pScreen = nullptr;
    std::string ProgramTitle;
    std::string VersionText;
    std::string BannerText3;
    // Cached copies of four parameters, read by other modules.
    std::string ClientIP = "192.168.0.249";
    std::string MasterIP = "192.168.0.254";
    std::string RouletteIP = "192.168.0.0";
    std::string PlaystationName;

    TRouletteClient();
};

class TRouletteClientObject : public TRouletteClient {
public:
    void* hClientDriver = nullptr;
    TGameDBSrv* pGameDBSrv = nullptr;
    TConsole* pConsole = nullptr;
    // Modules the application keeps (null while not created or not part of
    // this build).
    velmo::TAppModule* pGameClient = nullptr;
    velmo::TAppGuiModule* pBoardGraphics = nullptr;
    velmo::TAppModule* pPlayboard = nullptr;
    velmo::TAppGuiModule* pGUI = nullptr;
    velmo::TAppGuiModule* pLastGames = nullptr;
    velmo::TAppGuiModule* pHelp = nullptr;
    velmo::TAppGuiModule* pScreenSaver = nullptr;
    velmo::TAppModule* pMoneyAcceptor = nullptr;
    velmo::TAppGuiModule* pHID = nullptr;
    velmo::TAppModule* pAdminKeySystem = nullptr;
    velmo::TAppModule* pGameSA = nullptr;
    velmo::TAppModule* pSystemDevices = nullptr;
    velmo::TAppModule* pJackpotClient = nullptr;
    velmo::TAppModule* pFileCmdSrv = nullptr;
    // The display is turned by 180 degrees while set.
    bool FlipScreen = true;
    // At most this many frames a second ("FRAME_RATE_LIMIT", default 60); 0
    // draws a frame on every turn that finds no event. Events that keep
    // coming hold a frame back by one frame period at most (1/60 s unpaced).
    int FrameRateLimit = 60;
    Uint32 LastFrameTicks = 0;

    rtapp::TRunSettings Settings;
    // Called after every drawn frame of the main loop (tests drive the
    // running program through it).
    std::function<void()> OnFrame;

    TRouletteClientObject();
    ~TRouletteClientObject() override;

    void* GetDerived_this() override { return this; }
    // 0 ready to run; -1 failed; 1 stopped by a signal during start-up (what
    // had started is shut down in order, as after a failure).
    int Init() override;
    void Destroy() override;
    void Run() override;

    // Hooks of the framework (parameters and log into the central database).
    void OnWriteLog(velmo::TLogEntry* pLogEntry) override;
    bool OnRequestValue(std::string UserAddress, std::string ParamName, std::string& StrValue, std::string& Caption,
                        std::string& Description) override;
    void OnStoreValue(std::string UserAddress, std::string ParamName, std::string StrValue, std::string Caption,
                      std::string Description, bool QuietSave) override;
    // The queued values together: one transaction, several rows to a
    // statement (during the stop one attempt, ended by the stop's bound).
    void OnStoreValues(std::vector<velmo::TParamMan::TStore>& values) override;

    int LoadEnvironmentVariables();
    int LoadDBConfiguration();

    // One turn of the main loop: one event, or one frame when none is
    // pending.  False when the loop must end (quit event or Escape).
    bool Turn();
    // Acts on a service key; false for Escape (the loop ends).
    bool ServiceKey(SDLKey key);
    // Draws one frame: framework turn, board, module polls, screen copy,
    // console, flip.
    void DrawFrame();
    // What the display shows: the surface and the turn it was copied with,
    // and whether the console was drawn over it.
    SDL_Surface* pShown = nullptr;
    bool ShownTurned = false;
    bool ConsoleShown = false;
    std::vector<SDL_Rect> Parts, Shown;  // the GUI surface's changed parts, where they land on the display
    // The top-most visible screen (calibration, screen saver, help, history,
    // player screen), or null.
    SDL_Surface* TopScreen();

    // After a failed Init: stops the threads and frees what Init created so
    // far, so that nothing outlives the application object.
    void ReleaseAfterFailedInit();

    // A station out of service since its start (a read of the start got no
    // answer, or what it plays with could not be read) asks the database
    // again every kReadAgainMs, one attempt at a time: once its settings and
    // balance read, the main loop ends, the terminal stops in order and
    // starts anew (TerminalMain), so that every module reads its settings
    // with the database answering and nothing plays on a value not read.
    static constexpr uint32_t kReadAgainMs = 3000;
    // The read again succeeded: the main loop ends for the new start.
    bool StartAnewWanted() const { return startAnew_; }
    // One ask of the database while out of service (the timed task's turn).
    void ReadAgainWhileOutOfService();

private:
    bool startAnew_ = false;
    bool modulesMissing_ = false;
    bool ttfStartedHere_ = false;
    int createModules();
    void addTimedTasks();
    // A stop asked for during start-up (SIGTERM) ends the start-up at its
    // next step: true when it was asked; what had started is then shut down.
    bool stoppedInStartUp();
    // Destroy's order; after a failed start-up also the modules that are
    // left in the registry.
    void shutDown(bool afterFailedInit);
    // Start-up, once the database service is there: the values the last
    // stop kept (in the station's folder) are stored before anything reads
    // the settings.
    void takeKept();
    // End of the stop: what could not be stored is kept for the next start.
    void keepUnstored();
    // The stop's last log turn writes to the central log until then (GetTicks
    // time; 0: no bound), later lines go to the log file alone.
    uint32_t centralLogEnds_ = 0;
    unsigned fileOnlyLines_ = 0;

public:
    static constexpr uint32_t kStopCentralLogMs = 2000;
};

extern TRouletteClientObject* pRouletteClient;

namespace rtapp {
// The process entry (main calls it): start-up wait, clock, Init, Run,
// Destroy.  0 after a normal run and after a stop asked at any step, -1 when
// Init failed. A run that ended to start anew (StartAnewWanted) is followed
// by the program again, in this process, with the same environment and name
// (StartAnew.h), unless a stop was asked meanwhile.
int TerminalMain();
}  // namespace rtapp
