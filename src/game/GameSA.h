// The game automaton "GameSA1": makes the station follow the central
// server's game cycle (start-up, recovery of an unfinished game, one game
// after another, errors, power and service commands).  Polled every 300 ms
// on the main thread.
//
// The automaton reaches its neighbours through the narrow ports below.  Load()
// has them made by the binder the shell's wiring installs (the game client,
// the database service, the screens' database connection and the
// central-server driver); tests hand in fakes with LoadWith().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/StateAutomat.h"

class TGameClient;

namespace gamesa {

// The central server's cached game state (the driver's getters).
class ISALink {
public:
    virtual ~ISALink() = default;
    virtual short GamePhase() = 0;
    virtual long GameID() = 0;
    virtual short WinNumber() = 0;
    virtual bool IsLinkOK() = 0;
    virtual void SetGamePollTime(unsigned ms) = 0;
};

// What the automaton uses of the game client "GameClient1".
class ISAClient {
public:
    virtual ~ISAClient() = default;
    virtual int PrepareForBets() = 0;
    virtual void AllowBets() = 0;
    virtual void DenyBets() = 0;
    virtual int SaveBets() = 0;
    virtual int RecoverBets() = 0;
    virtual int RestoreBetsCredit(bool keepBets) = 0;
    virtual int RepeatBets() = 0;
    virtual int CalculateWins(int winNumber) = 0;
    virtual int RegisterClient(long gameId) = 0;
    virtual int UnregisterClient(long gameId) = 0;
    virtual void PushGameEvent(const std::string& text) = 0;
    // The game the client books recovery and wins against.
    virtual void SetRegisteredGameID(long gameId) = 0;
};

// What the automaton uses of the central database ("GameDBSrv1") and of the
// GUI's own database module ("DBPilot1").  The GUI module may be missing:
// HasPilot() false, and its calls are skipped.
class ISADatabase {
public:
    virtual ~ISADatabase() = default;
    // Id of the game the station is registered in, 0 when none, negative when
    // the database could not answer.
    virtual int IsClientInGame(const std::string& address) = 0;
    // 0..37, -1 when the game has no number yet, below -1 on a failure.
    virtual int GetWinNumberForGame(long gameId) = 0;
    // Credit already paid to the station in that game; negative on a failure.
    virtual int GetWinCreditForGame(const std::string& address, long gameId) = 0;
    virtual long ReadOrAddParamPS(const std::string& address, const char* name, long numberDefault, const char* caption,
                                  const char* description, int group) = 0;
    // Waits until no booking of the station is still on its way to the
    // database (one whose commit got no answer): the rows read afterwards
    // tell what is stored. 0 settled, negative when the database could not
    // answer.
    virtual int SettleBookings(const std::string& address) {
        (void)address;
        return 0;
    }
    virtual int DBDisconnect() = 0;
    // 0 when connected.
    virtual int DBConnect(const std::string& server, const std::string& path, const std::string& user,
                          const std::string& password) = 0;
    virtual bool HasPilot() = 0;
    virtual int PilotDisconnect() = 0;
    virtual int PilotConnect() = 0;
};

// The application: actions, log, parameters, tasks, keyboard.
class ISAHost {
public:
    virtual ~ISAHost() = default;
    virtual void GenerateAction(const std::string& name, void* data) = 0;
    virtual void WriteLog(unsigned type, long gameId, const std::string& text) = 0;
    // Parameter of this station ("IS_DOUBLE_ZERO", "DBServer", ...).
    virtual std::string GetParamString(const std::string& name) = 0;
    virtual std::string ClientIP() = 0;
    // Local time as "%02d:%02d:%02d %04d-%02d-%02d".
    virtual std::string TimeStampString() = 0;
    // A one-shot timed task that runs body once, delayMs from now, in the
    // main loop's task turn.
    virtual void AddOnceTask(unsigned delayMs, std::function<void()> body) = 0;
    // A run-once listener of exactly this action name.
    virtual void AddRunOnceListener(const std::string& name, std::function<void()> body) = 0;
    // A persistent listener of the action name (and names it begins).
    virtual void AddListener(const std::string& name, std::function<void()> body) = 0;
    // Posts a pressed Escape key with no modifiers.
    virtual void PostEscapeKey() = 0;
};

struct TGameSAPorts {
    ISALink* link = nullptr;
    ISAClient* client = nullptr;
    ISADatabase* db = nullptr;
    ISAHost* host = nullptr;
};

// Phases of the central server as the automaton reads them.
const short PHASE_PAUSED = 0;
const short PHASE_STARTING = 10;
const short PHASE_MONEY_COLLECT_TOLERATED = 40;

}  // namespace gamesa

class TGameSA : public velmo::TStateAutomat {
public:
    TGameClient* pGameClient = nullptr;  // "GameClient1" (null with LoadWith)
    long CurrentGameID = -1;
    unsigned GUIWaitTimeout = 25000;  // ms
    bool GUIAfterGameDone = false;
    // The last win calculation could not credit the win: the station stays
    // registered and the recovery pays it.
    bool WinNotPaid = false;

    TGameSA();
    ~TGameSA() override;

    int Load(void* pInitData) override;
    int Unload() override;
    // The body of Load with explicit collaborators: -1 when the client or the
    // database is missing (nothing else done).  The ports stay the caller's.
    int LoadWith(const gamesa::TGameSAPorts& ports);
    // Installed by the shell's wiring: makes the ports from the application's
    // modules (kept in glue); non-zero when the client or the database is missing.
    using TBinder = std::function<int(velmo::TApplication& app, gamesa::TGameSAPorts& ports, TGameClient*& client,
                                      std::unique_ptr<velmo::TGlue>& glue)>;
    static TBinder Binder;

    int SetNextByIndex(int PhaseIndex) override;
    void* GetDerived_this() override { return this; }

    bool AreBetsOpen(short phase);
    bool IsGameError(short phase);
    int RouteGameError(short phase);
    int RoutePowerCommand(short phase);
    void SetGUIAfterGameDone();
    // Closes and opens the central database connection again with the
    // station's "DBServer", "DBPath", "DBUser" and "DBPass"; 0 when connected.
    // Used after the database could not answer: a connection lost on the way
    // (server restarted, database shut down) is not opened again by itself.
    int ReconnectDatabase();

    // Ports, for the states.
    gamesa::ISALink* Link() { return ports_.link; }
    gamesa::ISAClient* Client() { return ports_.client; }
    gamesa::ISADatabase* DB() { return ports_.db; }
    gamesa::ISAHost* Host() { return ports_.host; }
    // WriteLog with a printf format.
    void Log(unsigned type, long gameId, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void Action(const char* name, long data = 0);
    void GameEvent(const std::string& text);

    // The state now running (tests, diagnostics).
    std::string CurrentStateName();

private:
    gamesa::TGameSAPorts ports_;
    std::unique_ptr<velmo::TGlue> Glue;
};
