// The jackpot client "JackpotClient1": takes part in the table's shared
// jackpot. Pot, status and lucky number come from the central-server
// driver's cached game state; the station's bet of each game, the draw and
// the operator commands go to the jackpot database through its own service
// instance "JackpotDBSrv1", whose connection a background thread rebuilds at
// every connection check.
#ifndef LINK_JACKPOTCLIENT_H
#define LINK_JACKPOTCLIENT_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/AppModule.h"
#include "framework/ParamMan.h"

class TGameDBSrv;
class TGameDBSrvObject;
class TBets;
class TGameClient;

// What the jackpot client reads and calls of its neighbours. Load binds every
// empty entry to the real modules ("GameClient1", "Bets1", "GameDBSrv1") and
// to the central-server driver handle; tests bind their own.
struct TJackpotNeighbours {
    // central-server driver (cached game state)
    std::function<int()> PotValueCents;
    std::function<std::string()> Status;
    std::function<int()> IsJackpotGame;  // 1, 0, or -1 while the server has not said
    std::function<int()> LuckyNumber;
    std::function<int()> GamePhase;
    std::function<int()> GameID;
    std::function<bool(int phase)> IsGameError;
    // game client
    std::function<long()> RegisteredGameID;
    std::function<bool()> AreBetsAllowed;
    std::function<int()> ClientLock;
    std::function<int()> BetCredit;
    std::function<double(long credits)> CreditToMoney;
    std::function<int(double money)> MoneyToCredit;
    std::function<void(const std::string& text)> PushGameEvent;
    // bet table: the credits bet straight on a number (0 to 37)
    std::function<int(int number)> StraightBet;
    // central database: a credit transfer
    std::function<int(const std::string& requester, long gameId, const std::string& from, const std::string& to,
                      long amount, int cashable, bool forceCommit)>
        CreditTransfer;
};

// What the connection thread shares with the module. The thread holds its own
// reference: a thread left behind at shut-down (stuck in a call to a silent
// host) never touches the module again.
struct TJackpotThreadState {
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = false;  // the main thread asks for a connection attempt
    bool stop = false;
    bool inside = false;     // an attempt is in progress
    bool connected = false;  // the last attempt connected
    bool ended = false;      // the thread has returned
    TGameDBSrvObject* db = nullptr;
};

class TJackpotClient : public velmo::TAppModule {
public:
    // The table's jackpot settings the client declares under the table's
    // address, each with the default it stores when the row is missing and
    // works with until then.
    struct TSetting {
        const char* name;
        const char* value;
        const char* caption;
        const char* description;
    };
    static const TSetting Settings[];
    static const size_t SettingCount;
    // The default of a setting the client declares; null for any other name.
    static const char* DefaultOf(const std::string& name);

    // ---- members ----
    bool Connected = false;
    TGameDBSrv* pGameDBSrv = nullptr;
    TGameDBSrvObject* pJackpotDBSrv = nullptr;
    bool ownsJackpotDBSrv_ = false;  // made by Load (not preset): destroyed by Unload
    bool jackpotDBSrvRegistered_ = false;
    TBets* pBets = nullptr;
    TGameClient* pClient = nullptr;
    velmo::TAppModule* pGameSA = nullptr;
    int32_t LastPotValueCents = 0;
    std::string JackpotID;
    std::string JackpotStatus;
    int32_t WinCents = 0;
    int32_t LuckyNumber = 0;
    int32_t WinTransferResult = 0;
    int32_t BetResult = -1;
    std::string LastMessage;
    int16_t GambleResult = 0;
    int32_t LuckyBetTresholdCents = 0;
    bool JackpotEnabled = false;
    bool LuckyNumberVisible = false;
    bool LuckyWhileBetsOpen = false;
    int32_t GoldEveryMin = 30;
    int32_t JackpotGame = 0;
    bool AutoReset = false;
    int16_t AutoResetRetries = 0;
    int16_t JackpotMode = 1;
    bool BetsOpenSeen = false;
    int32_t LogGameID = 0;

    // The central-server driver handle (the application's hClientDriver).
    // Load takes it from its init data when it is not set before.
    void* hClientDriver = nullptr;
    TJackpotNeighbours Neighbours;
    // Window of one connection check (ms) and the jackpot database service to
    // use instead of a new "JackpotDBSrv1" (tests).
    unsigned ConnectionWindowMs = 1078;
    TGameDBSrvObject* pPresetJackpotDBSrv = nullptr;
    // How long Unload waits for the connection thread (ms). A thread still in
    // a call then (a host that never answers) is left behind with the
    // database service it uses, and shut-down goes on.
    unsigned StopWaitMs = 3000;
    // Unload left the connection thread behind.
    bool ThreadLeftBehind() const { return threadLeftBehind_; }

    TJackpotClient();
    ~TJackpotClient() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override { return 0; }

    // ---- accessors ----
    bool IsJackpotEnabled() const { return JackpotEnabled; }
    bool IsConnected() const { return Connected; }
    int GetJackpotMode() const { return JackpotMode; }
    bool IsLuckyNumberVisible() const { return LuckyNumberVisible; }
    int GetLuckyNumber() const { return LuckyNumber; }
    int GetPotValueCents() const { return LastPotValueCents; }
    int GetLuckyBetTresholdCents() const { return LuckyBetTresholdCents; }
    std::string GetJackpotStatus() const { return JackpotStatus; }
    std::string GetJackpotID() const { return JackpotID; }
    TGameDBSrv* GetGameDBSrv() const { return pGameDBSrv; }

    // ---- connection ----
    bool DoConnectionCheck();

    // ---- timer, handlers, bet report ----
    int OnGetUpdateLuckyNumberTimer();
    void OnRecoverBetsEnter(std::string, void*);
    void OnGameError(std::string, void*);
    void OnBetsOpen(std::string, void*);
    void OnPlayerBet(std::string, void*);
    void OnWinsCalculate(std::string, void* data);
    void OnNewGameStart(std::string, void*);
    int OnPlayerBetDelayed();

    // ---- draw, win, reset ----
    void WaitingPrize(int16_t outcome);
    int WaitingPrizeRetry();  // WaitingPrize() with outcome 2
    int JackpotReset();
    int JackpotAutomaticReset();
    int CheckIfAutoResetSuccessful();
    int jSetToValue(int valueCents);

private:
    static void MainInThread(std::shared_ptr<TJackpotThreadState> s);
    static void TestReconectToJPDatabase(TJackpotThreadState& s);
    void Log(uint32_t type, long gameId, const std::string& text);
    // An ERROR line for a jackpot call that got no answer (why, from the service).
    void CallFailed(const char* call);
    void BindNeighbours();
    long OneCreditCents();
    void Win();
    std::string ClientIP();
    std::string RouletteIP();
    // GetOrSetParam of one of Settings under the table's address.
    velmo::TAppParam* Declare(const std::string& table, const std::string& name);

    std::shared_ptr<TJackpotThreadState> ts_;
    std::thread ConnectionThread;
    bool threadLeftBehind_ = false;
    bool threadRunning_ = false;
    bool handlersBound_ = false;
    bool unreachableLogged_ = false;  // one ERROR line per loss of the jackpot server
};

#endif
