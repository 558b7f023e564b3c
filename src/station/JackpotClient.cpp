// "JackpotClient1": the station's part in the table's shared jackpot.
#include "station/JackpotClient.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/Bets.h"
#include "game/GameClient.h"
#include "game/GameSA.h"
#include "link/zqclientdrv.h"

namespace {
const uint32_t LT_JP_DEBINFO = 0x900;  // level 0 of the jackpot area
const uint32_t LT_JP_PLAIN = 0x901;
const uint32_t LT_JP_INFO = 0x903;
const uint32_t LT_JP_ERROR = 0x905;
const uint32_t LT_JP_TRANSFER_ERROR = 0x905;
}  // namespace

// Each row holds a setting's name, its default value as text, its caption and its description;
// DefaultOf and Declare find rows by exact name.
const TJackpotClient::TSetting TJackpotClient::Settings[] = {
    {"JACKPOT_ENABLE", "0", "Jackpot Enable", "If <> 0 the client will participate in jackpot."},
    {"JACKPOT_AUTO_RESET", "0", "Jackpot AutoReset",
     "After a Jackpot has occoured, can the machine start over with jackpot counting."},
    {"JACKPOT_MODE", "1", "Jackpot Mode",
     "If 0 jackpot will occour randomly based on J_GOLD_FREQUENCY; If 1 Jackpot will occour if player bets on lucky "
     "number..."},
    {"LUCKY_BET_TRESHOLD_CENTS", "10", "Jackpot Treshold[credits]",
     "Treshold in credits, that the player must bet on a winnumber to win the jackpot."},
    {"J_GOLD_LUCKY_WHILE_BETS_OPEN", "0", "Show Jackpot While Bet Open",
     "If false, jackpot lucky number will remain hidden while bets are open and show at bets close."},
    {"J_GOLD_EVERY_MIN", "30", "Jackpot Gold Every", "Every how many games a jackpot game is played on Gold Jackpot."},
};
// Derived from the array's size, so a row added to Settings is counted without further change.
const size_t TJackpotClient::SettingCount = sizeof(Settings) / sizeof(Settings[0]);

// A linear search by exact name: returns the row's default text, or nullptr when no row has that
// name.
const char* TJackpotClient::DefaultOf(const std::string& name) {
    for (const TSetting& s : Settings)
        if (name == s.name)
            return s.value;
    return nullptr;
}

// Reads the setting under the given table, creating it with the row's default, caption and
// description when it is missing. A name with no row falls through to the application's void
// parameter.
velmo::TAppParam* TJackpotClient::Declare(const std::string& table, const std::string& name) {
    for (const TSetting& s : Settings)
        if (name == s.name)
            return pApplication->GetOrSetParam(table, s.name, s.value, true, s.caption, s.description);
    return pApplication->GetVoidParam();
}

TJackpotClient::TJackpotClient() {}

TJackpotClient::~TJackpotClient() {
    // The thread must never outlive the module.
    if (threadRunning_)
        Unload();
}

// The text goes in as the argument of "%s", so a percent sign in a server message is printed as it
// stands and never read as a format.
void TJackpotClient::Log(uint32_t type, long gameId, const std::string& text) {
    if (pApplication)
        pApplication->WriteLog(type, static_cast<unsigned long>(gameId), "%s", text.c_str());
}

// Logs a failed jackpot call under LogGameID. The reason is the service's LastFailure, or "no
// answer" when there is none. The server is named as DBServer:DBPath, or left empty without a
// service.
void TJackpotClient::CallFailed(const char* call) {
    std::string why = pJackpotDBSrv && !pJackpotDBSrv->LastFailure.empty() ? pJackpotDBSrv->LastFailure
                                                                            : std::string("no answer");
    // Line breaks in the reason are turned into spaces.
    for (char& c : why)  // the server's message in one line
        if (c == '\n' || c == '\r')
            c = ' ';
    const std::string server = pJackpotDBSrv ? pJackpotDBSrv->DBServer + ":" + pJackpotDBSrv->DBPath : std::string();
    Log(LT_JP_ERROR, LogGameID, std::string("Jackpot(") + call + "): the jackpot database " + server + " failed: " + why);
}

// Empty without an application. Identifies this station to the jackpot database and is the
// receiving side of a win transfer.
std::string TJackpotClient::ClientIP() {
    return pApplication ? pApplication->GetParam("ClientIP")->AsString() : std::string();
}

// Empty without an application. Used as the table for this module's settings and as the paying
// side of a win transfer.
std::string TJackpotClient::RouletteIP() {
    return pApplication ? pApplication->GetParam("RouletteIP")->AsString() : std::string();
}

// Fills only the functions that are still empty, so functions set before Load are kept. Each
// lambda captures the driver handle or module pointer as it is now; changing hClientDriver later
// does not change them. Groups whose module pointer is null (a failed dynamic_cast) stay unbound,
// and callers then fall back to 0, false or an empty string.
void TJackpotClient::BindNeighbours() {
    TJackpotNeighbours& n = Neighbours;
    void* h = hClientDriver;
    if (!n.PotValueCents)
        n.PotValueCents = [h] { return zqclientdrv::JackpotPotValueCents(h); };
    if (!n.Status)
        n.Status = [h] { return zqclientdrv::JackpotStatus(h); };
    if (!n.IsJackpotGame)
        n.IsJackpotGame = [h] { return zqclientdrv::IsJackpotGame(h); };
    if (!n.LuckyNumber)
        n.LuckyNumber = [h] { return zqclientdrv::JackpotLuckyNumber(h); };
    if (!n.GamePhase)
        n.GamePhase = [h] { return static_cast<int>(zqclientdrv::GamePhase(h)); };
    if (!n.GameID)
        n.GameID = [h] { return zqclientdrv::GameID(h); };
    if (!n.IsGameError) {
        // The game automaton's own error test is used when pGameSA really is a TGameSA; otherwise
        // the fallback below is bound.
        if (TGameSA* sa = dynamic_cast<TGameSA*>(pGameSA))
            n.IsGameError = [sa](int phase) { return sa->IsGameError(static_cast<short>(phase)); };
    }
    if (!n.IsGameError) {
        // The game automaton's rule: phase 0 or 51 to 99, or no communication.
        n.IsGameError = [h](int phase) {
            // The phase is narrowed to 16 bits first. For example, 60 is an error, and 50 is one
            // only when server communication is down.
            const int16_t p = static_cast<int16_t>(phase);
            return p == 0 || (p >= 51 && p <= 99) || !zqclientdrv::IsServerCommunicationOK(h);
        };
    }
    if (TGameClient* c = pClient) {
        if (!n.RegisteredGameID)
            n.RegisteredGameID = [c] { return c->RegisteredGameID; };
        if (!n.AreBetsAllowed)
            n.AreBetsAllowed = [c] { return c->AreBetsAllowed(); };
        if (!n.ClientLock)
            n.ClientLock = [c] { return c->GetClientLock(); };
        if (!n.BetCredit)
            n.BetCredit = [c] { return c->GetClientBetCredit(); };
        if (!n.CreditToMoney)
            n.CreditToMoney = [c](long credits) { return c->CreditToMoney(credits); };
        if (!n.MoneyToCredit)
            n.MoneyToCredit = [c](double money) { return c->MoneyToCredit(money); };
        if (!n.PushGameEvent)
            n.PushGameEvent = [c](const std::string& t) { c->PushGameEvent(t, nullptr, 0); };
    }
    if (TBets* b = pBets) {
        if (!n.StraightBet)
            n.StraightBet = [b](int number) {
                int x = 0, y = 0;
                // A number with no grid position counts as no straight bet (0 credits).
                if (b->GetNumberXY(number, &x, &y) != 0)
                    return 0;
                return b->getBet(x, y);
            };
    }
    if (TGameDBSrv* db = pGameDBSrv) {
        if (!n.CreditTransfer)
            n.CreditTransfer = [db](const std::string& req, long gid, const std::string& from, const std::string& to,
                                    long amount, int cashable, bool force) {
                return db->ClientCreditTransfer(req, gid, from, to, amount, cashable, force);
            };
    }
}

// pInitData becomes the client driver handle only when none was set before. All four neighbour
// modules must exist, or -1 is returned before anything is bound.
int TJackpotClient::Load(void* pInitData) {
    if (!pApplication)
        return -1;
    if (!hClientDriver)
        hClientDriver = pInitData;
    velmo::TAppModule* db = pApplication->GetModuleByName("GameDBSrv1");
    velmo::TAppModule* gc = pApplication->GetModuleByName("GameClient1");
    velmo::TAppModule* sa = pApplication->GetModuleByName("GameSA1");
    velmo::TAppModule* bets = pApplication->GetModuleByName("Bets1");
    if (!db || !gc || !sa || !bets)
        return -1;
    pGameDBSrv = dynamic_cast<TGameDBSrv*>(db);
    pClient = dynamic_cast<TGameClient*>(gc);
    pGameSA = sa;
    pBets = dynamic_cast<TBets*>(bets);
    BindNeighbours();

    // Game state is reset on each load: no bet result yet (-1), no gamble resolved (0), bets-open
    // not seen and no pot value known.
    JackpotID = "GOLD";
    BetResult = -1;
    GambleResult = 0;
    BetsOpenSeen = false;
    LastPotValueCents = 0;

    const std::string table = RouletteIP();
    LuckyNumberVisible = false;
    // Not read is not off: a switch the database refused or did not answer keeps
    // the jackpot out of this run (as off), and the log says why.
    if (pApplication->IsVoid(pApplication->GetParamFromCache("JACKPOT_ENABLE")) &&
        pApplication->ReadParam(std::string(), "JACKPOT_ENABLE", nullptr) == velmo::TParamRead::Failed) {
        // The module returns 0 without a thread, timer or handlers, so every handler stays idle.
        JackpotEnabled = false;
        Log(LT_JP_ERROR, 0, "Jackpot not loaded: its settings could not be read (JACKPOT_ENABLE: the database refused "
                            "the read or did not answer).");
        return 0;
    }
    // Declare creates JACKPOT_ENABLE with its default "0" when it is missing.
    JackpotEnabled = Declare(table, "JACKPOT_ENABLE")->AsInteger() != 0;
    if (!JackpotEnabled) {
        Log(LT_JP_INFO, 0, "Jackpot is disabled.");
        return 0;
    }

    // A preset service is used but not owned. Otherwise a new one is made and registered under
    // "JackpotDBSrv1". jackpotDBSrvRegistered_ records whether the application really returns this
    // object for that name, which decides in Unload whether it is destroyed through the
    // application or deleted directly.
    if (pPresetJackpotDBSrv) {
        pJackpotDBSrv = pPresetJackpotDBSrv;
        ownsJackpotDBSrv_ = false;
    } else {
        pJackpotDBSrv = new TGameDBSrvObject();
        pJackpotDBSrv->Init(pApplication, "JackpotDBSrv1", nullptr);  // registered, not loaded
        ownsJackpotDBSrv_ = true;
        jackpotDBSrvRegistered_ = pApplication->GetModuleByName("JackpotDBSrv1") == pJackpotDBSrv;
    }
    // JACKPOT_DB_SRV defaults to the station's general DBServer parameter.
    const std::string server =
        pApplication
            ->GetOrSetParam(table, "JACKPOT_DB_SRV", pApplication->GetParam("DBServer")->AsString(), true,
                            "Jackpot DBServer Socket", "IP/Port pair for jackpot db server. Default is 127.0.0.1/3050")
            ->AsString();
    pJackpotDBSrv->DBServer = server;
    // The connection thread checks the schema version without asking the
    // parameter manager (the main thread waits for it meanwhile).
    if (pJackpotDBSrv->ClientIP.empty())
        pJackpotDBSrv->ClientIP = ClientIP();
    // A failed first connection does not stop the load: the connection thread tries again at each
    // connection check.
    if (pJackpotDBSrv->Load(nullptr) != 0) {
        printf("Con not connect to %s. Jackpot will try to reconect later...\n", server.c_str());
        Log(LT_JP_INFO, 0, "Con not connect to " + server + ". Jackpot will try to reconect later...");
    } else {
        Log(LT_JP_INFO, 0, "Jackpot connected to " + server + ".");
    }
    // Only the state after the first load; each DoConnectionCheck overwrites it.
    Connected = pJackpotDBSrv->isConnected();

    // The state is shared through a shared_ptr, so a thread that is detached at Unload keeps its
    // mutex and flags alive after the module is gone.
    ts_ = std::make_shared<TJackpotThreadState>();
    ts_->db = pJackpotDBSrv;
    threadLeftBehind_ = false;
    // std::thread throws when no thread can be started. The jackpot is then switched off, but the
    // load goes on: threadRunning_ stays false, so DoConnectionCheck waits out its window and
    // reports no connection.
    try {
        std::shared_ptr<TJackpotThreadState> state = ts_;
        ConnectionThread = std::thread([state] { MainInThread(state); });
        threadRunning_ = true;
        printf("Jackpot thread started and running.\n");
    } catch (...) {
        printf("Error while starting thread for TJackpotClient. Jackpot will remain disabled.\n");
        JackpotEnabled = false;
    }

    AutoResetRetries = 0;
    AutoReset = Declare(table, "JACKPOT_AUTO_RESET")->AsInteger() != 0;
    JackpotMode = static_cast<int16_t>(Declare(table, "JACKPOT_MODE")->AsInteger());
    LuckyBetTresholdCents = static_cast<int32_t>(Declare(table, "LUCKY_BET_TRESHOLD_CENTS")->AsInteger());
    LuckyWhileBetsOpen = Declare(table, "J_GOLD_LUCKY_WHILE_BETS_OPEN")->AsInteger() != 0;
    GoldEveryMin = static_cast<int32_t>(Declare(table, "J_GOLD_EVERY_MIN")->AsInteger());
    // GoldEveryMin is used as a divisor in the timer; a value below 1 falls back to 30.
    if (GoldEveryMin < 1)
        GoldEveryMin = 30;

    // Once every 1000 ms, without end, the timer refreshes the pot, the status and lucky-number
    // visibility.
    pApplication->AddTimedTask(new velmo::TtthMember<TJackpotClient, int>(
        this, &TJackpotClient::OnGetUpdateLuckyNumberTimer, 1000, velmo::ENDLESS));
    typedef velmo::TahMember<TJackpotClient> H;
    pApplication->AddActionListener("SAPrepareClientRecoverBets", new H(this, &TJackpotClient::OnRecoverBetsEnter));
    pApplication->AddActionListener("SAEnterErrorGameError", new H(this, &TJackpotClient::OnGameError));
    pApplication->AddActionListener("SAOpenBetsEnter", new H(this, &TJackpotClient::OnBetsOpen));
    pApplication->AddActionListener("ClientAfterBet", new H(this, &TJackpotClient::OnPlayerBet));
    pApplication->AddActionListener("SACalculateWinsCreate", new H(this, &TJackpotClient::OnWinsCalculate));
    pApplication->AddActionListener("NewGameInitExit", new H(this, &TJackpotClient::OnNewGameStart));
    // Tells Unload that these six listeners must be unregistered.
    handlersBound_ = true;
    return 0;
}

int TJackpotClient::Unload() {
    if (threadRunning_) {
        bool ended;
        {
            std::unique_lock<std::mutex> l(ts_->m);
            ts_->stop = true;
            ts_->gateOpen = true;  // a thread waiting at the gate runs into the stop request
            ts_->cv.notify_all();
            // Waits up to StopWaitMs for the thread to set ended under the same mutex. The
            // predicate guards against wake-ups that the thread's own notifications cause.
            ended = ts_->cv.wait_for(l, std::chrono::milliseconds(StopWaitMs), [this] { return ts_->ended; });
        }
        if (ended) {
            if (ConnectionThread.joinable())
                ConnectionThread.join();
        } else {
            // Stuck in a call to a host that does not answer: it holds its own
            // state, and the service it is in is never freed (see below).
            ConnectionThread.detach();
            threadLeftBehind_ = true;
            printf("Jackpot thread still waiting for the jackpot host after %u ms; left behind.\n", StopWaitMs);
            Log(LT_JP_ERROR, 0, "Jackpot thread still waiting for the jackpot host at shut-down; left behind.");
        }
        threadRunning_ = false;
    }
    if (pApplication) {
        velmo::TTimedTaskHandler* t;
        // Removes every timed task tied to this module, including pending one-shot retries, bet
        // reports and auto-resets.
        while ((t = pApplication->GetTimedTask(this)) != nullptr)
            pApplication->RemoveTimedTask(t, true);
        if (handlersBound_) {
            for (const char* name : {"SAPrepareClientRecoverBets", "SAEnterErrorGameError", "SAOpenBetsEnter",
                                     "ClientAfterBet", "SACalculateWinsCreate", "NewGameInitExit"}) {
                velmo::TAction* a = pApplication->GetAction(name);
                if (a)
                    a->UnregisterActionHandlerByRelatedObject(this, true);
            }
        }
    }
    handlersBound_ = false;
    // The service this module made goes with it (the thread that used it has ended).
    if (ownsJackpotDBSrv_ && pJackpotDBSrv && threadLeftBehind_) {
        // The thread left behind may still return into it: it is taken out of
        // the application and kept for the rest of the process.
        if (pApplication && pApplication->GetModuleByName("JackpotDBSrv1") == pJackpotDBSrv)
            pApplication->DropModule(pJackpotDBSrv);
        static std::vector<TGameDBSrvObject*>* const kept = new std::vector<TGameDBSrvObject*>();
        kept->push_back(pJackpotDBSrv);
        pJackpotDBSrv = nullptr;
        ownsJackpotDBSrv_ = false;
    }
    // Reached only when no thread was left behind (the branch above clears ownsJackpotDBSrv_).
    if (ownsJackpotDBSrv_ && pJackpotDBSrv) {
        // Registered: destroyed through the application unless a shut-down
        // already destroyed it; a refused registration left it to us alone.
        if (!jackpotDBSrvRegistered_)
            delete pJackpotDBSrv;
        else if (pApplication && pApplication->GetModuleByName("JackpotDBSrv1") == pJackpotDBSrv)
            pJackpotDBSrv->Destroy();
        pJackpotDBSrv = nullptr;
        ownsJackpotDBSrv_ = false;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Connection thread and check

void TJackpotClient::MainInThread(std::shared_ptr<TJackpotThreadState> s) {
    // Each pass waits for the gate to open or a stop request. connected is cleared before every
    // attempt, so only the attempt just made can report success.
    for (;;) {
        {
            std::unique_lock<std::mutex> l(s->m);
            s->cv.wait(l, [&s] { return s->gateOpen || s->stop; });
            s->connected = false;
            if (s->stop) {
                s->ended = true;
                s->cv.notify_all();
                return;
            }
            // Set under the lock so DoConnectionCheck's wait sees that an attempt is running while
            // the lock is released.
            s->inside = true;
        }
        try {
            // The attempt runs without the lock, so the main thread's timed wait can end while a
            // slow host is still being asked.
            TestReconectToJPDatabase(*s);
        } catch (...) {
            printf("TJackpotClient Thread exception1\n");
        }
        bool connected;
        {
            std::lock_guard<std::mutex> g(s->m);
            s->inside = false;
            connected = s->connected;
            // On success the gate closes and the thread waits again. On failure the gate stays
            // open, and after velmo::Delay(2) the thread tries again until a check or Unload
            // closes it.
            if (connected)
                s->gateOpen = false;  // hand the connection back to the main thread
        }
        s->cv.notify_all();
        if (!connected)
            velmo::Delay(2);
    }
}

// Connects with the service's own server, path, user and password, then reads DB_VERSION for the
// station's ClientIP. Only versions 30 to 39 are accepted; any other version disconnects. A
// failure only prints, because connected was already cleared by the loop.
void TJackpotClient::TestReconectToJPDatabase(TJackpotThreadState& state) {
    TGameDBSrvObject* s = state.db;
    bool ok = false;
    try {
        if (s && s->DBConnect(s->DBServer, s->DBPath, s->DBUser, s->DBPass) == 0 && s->isConnected()) {
            // Use the jackpot database only when its schema version is one we know.
            const int version = s->GetParamIntForIP(s->ClientIP, "DB_VERSION");
            ok = version >= 30 && version <= 39;
            if (!ok)
                s->DBDisconnect();
        }
    } catch (...) {
        ok = false;
    }
    if (ok) {
        std::lock_guard<std::mutex> g(state.m);
        state.connected = true;
    } else {
        printf("ERROR no connection to JACKPOT Server. Will retry later...\n");
    }
}

// Blocks the calling thread for up to ConnectionWindowMs while the connection thread makes an
// attempt. Returns true only when an attempt succeeded and none is still running.
bool TJackpotClient::DoConnectionCheck() {
    if (!threadRunning_) {
        // Without a thread no reconnection can come: the full window, then no.
        velmo::Delay(ConnectionWindowMs);
        Connected = false;
        return false;
    }
    TJackpotThreadState& s = *ts_;
    std::unique_lock<std::mutex> l(s.m);
    // Clears an earlier success so that only an attempt made in this window can count.
    s.connected = false;
    s.gateOpen = true;
    s.cv.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectionWindowMs);
    s.cv.wait_until(l, deadline, [&s] { return s.connected && !s.inside; });
    // Close the gate. An attempt still in progress (a host that takes its time
    // to answer) is not waited for: the check ends within its window and
    // reports no connection; the attempt ends by itself within the connect
    // timeout and closes the gate behind it when it succeeded.
    s.gateOpen = false;
    // The result is stored in Connected for the handlers that call pJackpotDBSrv right after this
    // check.
    Connected = s.connected && !s.inside;
    l.unlock();
    // An outage is logged once; the next successful check re-arms the log line.
    if (!Connected && !unreachableLogged_) {
        const std::string server = pJackpotDBSrv ? pJackpotDBSrv->DBServer + ":" + pJackpotDBSrv->DBPath : std::string();
        Log(LT_JP_ERROR, LogGameID, "Jackpot: no connection to the jackpot database " + server + ".");
        unreachableLogged_ = true;
    } else if (Connected) {
        unreachableLogged_ = false;
    }
    return Connected;
}

// ---------------------------------------------------------------------------
// Timer and handlers

int TJackpotClient::OnGetUpdateLuckyNumberTimer() {
    // A rising pot raises JackpotPotIncrement with the difference in the data pointer; for
    // example, 1200 then 1250 passes 50. A falling pot, as after a reset, raises nothing but is
    // still remembered.
    TJackpotNeighbours& n = Neighbours;
    const int pot = n.PotValueCents ? n.PotValueCents() : 0;
    if (pot > LastPotValueCents && pApplication)
        pApplication->GenerateAction("JackpotPotIncrement",
                                     reinterpret_cast<void*>(static_cast<intptr_t>(pot - LastPotValueCents)));
    LastPotValueCents = pot;

    JackpotStatus = n.Status ? n.Status() : std::string();
    // A resolved gamble is forgotten once the status leaves WIN, which lets bets and gambles go to
    // the database again.
    if (JackpotStatus != "WIN")
        GambleResult = 0;

    const long registered = n.RegisteredGameID ? n.RegisteredGameID() : 0;
    const int flag = n.IsJackpotGame ? n.IsJackpotGame() : 0;
    // -1 from the driver leaves the choice to this station: every GoldEveryMin-th registered game
    // is a jackpot game. With 30, game 60 is one and game 61 is not.
    if (flag == -1)
        JackpotGame = (registered % GoldEveryMin == 0) ? 1 : 0;
    else
        JackpotGame = flag;

    const int phase = n.GamePhase ? n.GamePhase() : 0;
    const bool gameError = n.IsGameError ? n.IsGameError(phase) : false;
    const int gameId = n.GameID ? n.GameID() : 0;
    const bool betsAllowed = n.AreBetsAllowed ? n.AreBetsAllowed() : false;
    const int lock = n.ClientLock ? n.ClientLock() : 0;
    // The lucky number shows only after bets opened in this game, with no game error, a registered
    // game, a jackpot game and a game id above 21. Bets must also be closed and the client
    // unlocked, unless LuckyWhileBetsOpen is set, and the status must be COUNTING or RESET.
    LuckyNumberVisible = BetsOpenSeen && !gameError && registered > 0 && JackpotGame != 0 && gameId > 21 &&
                         (LuckyWhileBetsOpen || (!betsAllowed && lock == 0)) &&
                         (JackpotStatus == "COUNTING" || JackpotStatus == "RESET");
    return 0;
}

// Entering bet recovery or a game error hides the lucky number until bets open again.
void TJackpotClient::OnRecoverBetsEnter(std::string, void*) {
    BetsOpenSeen = false;
}
void TJackpotClient::OnGameError(std::string, void*) {
    BetsOpenSeen = false;
}

// Blocks for a connection check, then takes the lucky number for this game, or -1 when no source
// is bound.
void TJackpotClient::OnBetsOpen(std::string, void*) {
    DoConnectionCheck();
    LuckyNumber = Neighbours.LuckyNumber ? Neighbours.LuckyNumber() : -1;
    BetsOpenSeen = true;
}

void TJackpotClient::OnNewGameStart(std::string, void*) {
    LuckyNumber = -1;
    JackpotGame = 0;
    BetsOpenSeen = false;
}

void TJackpotClient::OnPlayerBet(std::string, void*) {
    if (!pApplication)
        return;
    // Each bet report is put off by velmo::Random(200) steps of 10 ms.
    const uint32_t delay = static_cast<uint32_t>(velmo::Random(200)) * 10;
    pApplication->AddTimedTask(new velmo::TtthMember<TJackpotClient, int>(this, &TJackpotClient::OnPlayerBetDelayed,
                                                                          delay, velmo::EXECUTE_ONCE));
}

int TJackpotClient::OnPlayerBetDelayed() {
    // After a gamble resolved above 0, no bets are reported until the timer sees the status leave
    // WIN.
    if (GambleResult > 0)
        return 0;
    if (DoConnectionCheck()) {
        const int credits = Neighbours.BetCredit ? Neighbours.BetCredit() : 0;
        const double money = Neighbours.CreditToMoney ? Neighbours.CreditToMoney(credits) : 0.0;
        // Truncated to whole cents: 0.25 money gives 25.
        const long cents = static_cast<long>(money * 100.0);
        // Without a connection BetResult keeps its earlier value, and the log line below repeats
        // it. A result of -4 is logged as a failed call.
        BetResult = pJackpotDBSrv->jBet(JackpotID, ClientIP(), cents, LastMessage);
        if (BetResult == -4)
            CallFailed("jBet");
    }
    char buf[600];
    snprintf(buf, sizeof buf, "Jackpot(jBet): Bet result: %d, Msg: %s", BetResult, LastMessage.c_str());
    Log(LT_JP_DEBINFO, LogGameID, buf);
    return 0;
}

// ---------------------------------------------------------------------------
// Draw and win

void TJackpotClient::OnWinsCalculate(std::string, void* data) {
    // Draws are gambled only after the last bet report returned 0 and while no gamble is resolved.
    if (GambleResult > 0 || BetResult != 0)
        return;
    // The win number comes in the action's data pointer.
    const int winNumber = static_cast<int>(reinterpret_cast<intptr_t>(data));
    LogGameID = static_cast<int32_t>(Neighbours.RegisteredGameID ? Neighbours.RegisteredGameID() : 0);
    // Mode 0 gambles with outcome 0, whatever was bet and drawn.
    if (JackpotMode == 0) {
        WaitingPrize(0);
        BetResult = -1;
        return;
    }
    if (JackpotGame == 0) {
        printf("Not Jackpot game, skipping Gamble\n");
        return;
    }
    // Outcome 1 needs the lucky number drawn with a straight bet worth at least the threshold;
    // otherwise it is 2. With a threshold of 10 and a straight bet worth 0.10, 10 >= 10 gives 1.
    const int credits = Neighbours.StraightBet ? Neighbours.StraightBet(winNumber) : 0;
    const double money = Neighbours.CreditToMoney ? Neighbours.CreditToMoney(credits) : 0.0;
    int16_t outcome = 2;
    if (winNumber == LuckyNumber && LuckyBetTresholdCents > 0 &&
        money * 100.0 >= static_cast<double>(LuckyBetTresholdCents))
        outcome = 1;
    WaitingPrize(outcome);
    // Each game must report its bet again before its draw can be gambled.
    BetResult = -1;
}

// Called 2000 ms after a gamble returned 1; it asks again with outcome 2.
int TJackpotClient::WaitingPrizeRetry() {
    WaitingPrize(2);
    return 0;
}

// Without a connection, WinCents stays 0 and GambleResult keeps its earlier value.
void TJackpotClient::WaitingPrize(int16_t outcome) {
    WinCents = 0;
    if (JackpotMode == 0)
        outcome = 0;
    if (!DoConnectionCheck())
        return;
    long win = 0;
    GambleResult = static_cast<int16_t>(pJackpotDBSrv->jGamble(JackpotID, ClientIP(), outcome, 1, win, LastMessage));
    WinCents = static_cast<int32_t>(win);
    if (GambleResult == -4) {
        CallFailed("jGamble");
        return;
    }

    // The win is cut to what whole credits are worth: WinCents becomes the money value of the
    // credits that MoneyToCredit gives for it.
    const double money = WinCents / 100.0;
    const int credits = Neighbours.MoneyToCredit ? Neighbours.MoneyToCredit(money) : 0;
    WinCents = static_cast<int32_t>((Neighbours.CreditToMoney ? Neighbours.CreditToMoney(credits) : 0.0) * 100.0);

    char buf[600];
    snprintf(buf, sizeof buf, "Jackpot(jGamble): Gamble result: %d, Msg: %s", GambleResult, LastMessage.c_str());
    Log(LT_JP_DEBINFO, LogGameID, buf);

    // 1 asks again later, 0 raises JackpotLost, 2 pays the win, and any other result only logs the
    // server's message.
    switch (GambleResult) {
        case 1:
            if (pApplication)
                pApplication->AddTimedTask(new velmo::TtthMember<TJackpotClient, int>(
                    this, &TJackpotClient::WaitingPrizeRetry, 2000, velmo::EXECUTE_ONCE));
            break;
        case 0:
            if (pApplication)
                pApplication->GenerateAction("JackpotLost");
            break;
        case 2:
            Win();
            break;
        default:
            Log(LT_JP_INFO, LogGameID, LastMessage);
            break;
    }
}

// Raises JackpotWon with WinCents in the data pointer, logs the win, then moves the credits from
// the roulette address to this station, cashable and forced. The transfer result is -1 when no
// transfer function is bound.
void TJackpotClient::Win() {
    if (pApplication)
        pApplication->GenerateAction("JackpotWon", reinterpret_cast<void*>(static_cast<intptr_t>(WinCents)));
    Log(LT_JP_INFO, LogGameID, LastMessage);
    const double money = WinCents / 100.0;
    const int credits = Neighbours.MoneyToCredit ? Neighbours.MoneyToCredit(money) : 0;
    char buf[300];
    snprintf(buf, sizeof buf, "Jackpot won by %s; PotValue = %.2f(%d credits)", ClientIP().c_str(), money, credits);
    Log(LT_JP_INFO, LogGameID, buf);

    WinTransferResult = Neighbours.CreditTransfer ? Neighbours.CreditTransfer("JACKPOT", LogGameID, RouletteIP(),
                                                                              ClientIP(), credits, 1, true)
                                                  : -1;
    if (WinTransferResult != 0) {
        // The win is announced; its payment failed and must be seen.
        snprintf(buf, sizeof buf, "Jackpot win transfer of %d credits failed with result %d.", credits,
                 WinTransferResult);
        Log(LT_JP_TRANSFER_ERROR, LogGameID, buf);
    }

    if (Neighbours.PushGameEvent) {
        Neighbours.PushGameEvent("Jackpopt:Time: " + MyUtils::GetCurrentTimeStampString() +
                                 " GameID:" + std::to_string(LogGameID));
        std::string currency = pApplication ? pApplication->GetParam("BILL_CURRENCY")->AsString() : std::string();
        // Only the first character of the server's message goes before "player(s) won.".
        std::string first = LastMessage.empty() ? std::string() : LastMessage.substr(0, 1);
        Neighbours.PushGameEvent("Jackpot:WIN Amount: " + MyUtils::CurrencyToString(money) + " " + currency + ", " +
                                 first + "player(s) won.");
        // An empty event follows the two win lines.
        Neighbours.PushGameEvent("");
    }
    // With auto-reset on, a reset is tried 18000 ms after the win.
    if (AutoReset && pApplication)
        pApplication->AddTimedTask(new velmo::TtthMember<TJackpotClient, int>(
            this, &TJackpotClient::JackpotAutomaticReset, 18000, velmo::EXECUTE_ONCE));
}

// ---------------------------------------------------------------------------
// Reset and set-to-value

long TJackpotClient::OneCreditCents() {
    // The cents one credit is worth, truncated; 0 without a conversion function.
    const double money = Neighbours.CreditToMoney ? Neighbours.CreditToMoney(1) : 0.0;
    return static_cast<long>(money * 100.0);
}

// A bet of one credit's worth is reported before the reset. Only a reset result of 0 returns 0,
// and it refreshes the status at once, so CheckIfAutoResetSuccessful sees the new state.
int TJackpotClient::JackpotReset() {
    if (!DoConnectionCheck())
        return -1;
    pJackpotDBSrv->jBet(JackpotID, ClientIP(), OneCreditCents(), LastMessage);
    const int r = pJackpotDBSrv->jReset(JackpotID, LastMessage);
    if (r == -4)
        CallFailed("jReset");
    Log(LT_JP_INFO, 0, LastMessage);
    if (r == 0) {
        OnGetUpdateLuckyNumberTimer();
        return 0;
    }
    return -1;
}

int TJackpotClient::JackpotAutomaticReset() {
    JackpotReset();
    // The first check comes after 7000 ms plus up to a second at random; retry n waits n times
    // 1000 ms plus the random part. For example, retry 3 waits 3000 ms plus the random part.
    const uint32_t delay = (AutoResetRetries == 0 ? 7000u : 0u) + static_cast<uint32_t>(AutoResetRetries) * 1000u +
                           static_cast<uint32_t>(velmo::Random(1000));
    if (pApplication)
        pApplication->AddTimedTask(new velmo::TtthMember<TJackpotClient, int>(
            this, &TJackpotClient::CheckIfAutoResetSuccessful, delay, velmo::EXECUTE_ONCE));
    return 0;
}

// Success means the status, refreshed by the timer, has left WIN. Retries 0 to 6 reset again, so
// the seventh retry logs "retrying 7 of 7" and the next failed check gives up and clears the
// count.
int TJackpotClient::CheckIfAutoResetSuccessful() {
    char buf[200];
    if (JackpotStatus != "WIN") {
        snprintf(buf, sizeof buf, "Jackpot: auto_reset(%d) was successful.", AutoResetRetries + 1);
        Log(LT_JP_DEBINFO, LogGameID, buf);
        AutoResetRetries = 0;
        return 0;
    }
    const int n = AutoResetRetries;
    AutoResetRetries = static_cast<int16_t>(n + 1);
    if (n <= 6) {
        snprintf(buf, sizeof buf, "Jackpot: Previous auto_reset was not successful, retrying %d of %d", n + 1, 7);
        Log(LT_JP_PLAIN, LogGameID, buf);
        JackpotAutomaticReset();
    } else {
        Log(LT_JP_ERROR, LogGameID,
            "Jackpot: Can not reset JP after several retries. Giving up. Please try to reset manualy.");
        AutoResetRetries = 0;
    }
    return 0;
}

// Refused while the jackpot stands at WIN or without a connection. Like JackpotReset, it reports a
// one-credit bet first, and any result other than 0 is logged as a failed call.
int TJackpotClient::jSetToValue(int valueCents) {
    if (JackpotStatus == "WIN")
        return -1;
    if (!DoConnectionCheck())
        return -1;
    pJackpotDBSrv->jBet(JackpotID, ClientIP(), OneCreditCents(), LastMessage);
    const int r = pJackpotDBSrv->jSetToValue(JackpotID, valueCents, LastMessage);
    if (r != 0) {
        CallFailed("jSetToValue");
        return -1;
    }
    Log(LT_JP_INFO, 0, LastMessage);
    OnGetUpdateLuckyNumberTimer();
    return 0;
}
