// Jackpot client: timer, bet report, draw, win, resets; against a scripted
// jackpot service and against a real jackpot database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "db/GameDBSrv.h"
#include "framework/Seams.h"
#include "station/JackpotClient.h"
#include "support/ModuleTestApp.h"
#include "support/StallingRelay.h"
#include "support/TestDatabase.h"

using namespace linktest;

namespace {

// The jackpot database service with scripted answers (no server needed).
class ScriptedJackpotDB : public TGameDBSrvObject {
public:
    // DB_VERSION answered by GetParamIntForIP; tests set 99 to see the client refuse the database
    // and 35 to see it accept one again.
    std::atomic<int> version{30};
    // Counts every DBConnect call, so a test can tell whether the client tried to connect at all
    // (one connect when enabled, none when disabled).
    std::atomic<int> connects{0};
    // Decides only the outcome of the next connect: clearing it leaves an open connection alone,
    // but every later DBConnect fails with -1.
    std::atomic<bool> reachable{true};
    std::atomic<bool> connected{false};
    struct Gamble {
        int result;
        long win;
        std::string caption;
    };
    // Scripted jGamble answers, consumed front first, one per draw or retry; an empty queue makes
    // jGamble answer -4 and leaves win and caption untouched.
    std::deque<Gamble> gambles;
    // Every outcome the client sent, recorded before the queue is looked at, so calls that found
    // no scripted answer are counted too.
    std::vector<short> outcomes;
    std::vector<long> bets;
    int betResult = 0;
    int resets = 0, resetResult = 0;
    std::vector<int> setValues;

    // Connects with the service's own connection fields, so whether loading leaves it connected
    // rests only on the reachable flag.
    int Load(void*) override { return DBConnect(DBServer, DBPath, DBUser, DBPass); }
    int DBConnect(std::string, std::string, std::string, std::string) override {
        ++connects;
        // The connection state copies reachable as it is at connect time.
        connected = reachable.load();
        return connected ? 0 : -1;
    }
    int DBDisconnect() override {
        connected = false;
        return 0;
    }
    bool isConnected() override { return connected; }
    // Only DB_VERSION is answered; any other parameter reads as 0.
    int GetParamIntForIP(std::string, std::string name) override { return name == "DB_VERSION" ? version.load() : 0; }
    // Records the reported bet in cents and answers betResult: 0 accepts the report, a test sets
    // -2 to refuse it.
    int jBet(std::string, std::string, long cents, std::string& caption) override {
        bets.push_back(cents);
        caption = "Bet accepted";
        return betResult;
    }
    int jGamble(std::string, std::string, short outcome, long, long& win, std::string& caption) override {
        outcomes.push_back(outcome);
        if (gambles.empty())
            return -4;
        Gamble g = gambles.front();
        gambles.pop_front();
        win = g.win;
        caption = g.caption;
        return g.result;
    }
    int jReset(std::string, std::string& caption) override {
        ++resets;
        caption = "reset";
        return resetResult;
    }
    // Records the requested pot value and always answers 0; the caption is left as it was.
    int jSetToValue(std::string, int cents, std::string&) override {
        setValues.push_back(cents);
        return 0;
    }
};

// Records each raised action with its data pointer read as an integer, which is how tests see the
// values actions carry, such as a pot increment of 1500 or win cents of 1200.
struct ActionLog : velmo::TActionHandler {
    std::vector<std::pair<std::string, intptr_t>>* out;
    explicit ActionLog(std::vector<std::pair<std::string, intptr_t>>* o) : out(o) {}
    void execute(std::string name, void* data) override { out->push_back({name, reinterpret_cast<intptr_t>(data)}); }
};

struct JackpotTest : ::testing::Test {
    velmo::FakeClock clock;
    LinkTestApp* app = nullptr;
    TJackpotClient* jc = nullptr;
    ScriptedJackpotDB* jdb = nullptr;
    std::vector<std::pair<std::string, intptr_t>> actions;
    // the neighbours' state
    int pot = 0, isJackpotGame = 1, lucky = 17, phase = 23, gameId = 100, lock = 0, betCredit = 0;
    std::string status = "COUNTING";
    long registered = 100;
    bool betsAllowed = false;
    // With 0.5 per credit, 7 credits are 3.50, reported as 350 cents.
    double creditValue = 0.5;  // money per credit
    std::map<int, int> straight;
    std::vector<std::string> events;
    struct Transfer {
        std::string req, from, to;
        long gid, amount;
    };
    // Each CreditTransfer call lands here; transferResult is what the call answers, 0 unless a
    // test sets a failure such as -4.
    std::vector<Transfer> transfers;
    int transferResult = 0;

    void SetUp() override {
        // The fake clock drives every timer, so Advance moves the client's time in exact steps
        // instead of waiting in real time.
        clock.Install();
        // A fixed random source keeps random delays identical between runs;
        // BetReportSendsTheBetInCents swaps in 150 to get a 1500 ms delay.
        velmo::SetRandomSource([](int) { return 0; });
        app = new LinkTestApp();
        app->SetParam("", "ClientIP", "192.168.0.3", false);
        app->SetParam("", "RouletteIP", "192.168.0.0", false);
        app->SetParam("", "BILL_CURRENCY", "EUR", false);
        app->SetParam("", "JACKPOT_ENABLE", "1", false);
        // The neighbour modules Load needs; LoadNeedsItsNeighbours destroys Bets1 and loading then
        // fails with -1.
        for (const char* n : {"GameDBSrv1", "GameClient1", "GameSA1", "Bets1"})
            (new NamedModule())->Init(app, n, nullptr);
        // Listeners for the three actions the client raises, all recorded into the same log.
        for (const char* n : {"JackpotPotIncrement", "JackpotWon", "JackpotLost"})
            app->AddActionListener(n, new ActionLog(&actions));
        jc = new TJackpotClient();
        // UnreachableServerCostsTheWindowAndSkipsTheDraw expects a draw on an unreachable server
        // to take at least this window, less 10 ms, of real time.
        jc->ConnectionWindowMs = 1078;  // the default: a loaded machine still reconnects within it
        jdb = new ScriptedJackpotDB();
        // Presetting the service makes the client use the scripted one; TearDown deletes it only
        // if it never became part of the application.
        jc->pPresetJackpotDBSrv = jdb;
        TJackpotNeighbours& n = jc->Neighbours;
        n.PotValueCents = [this] { return pot; };
        n.Status = [this] { return status; };
        n.IsJackpotGame = [this] { return isJackpotGame; };
        n.LuckyNumber = [this] { return lucky; };
        n.GamePhase = [this] { return phase; };
        n.GameID = [this] { return gameId; };
        // Phase 0 and phases 51 to 99 count as game errors; LuckyNumberVisibility uses 71 to hide
        // the lucky number.
        n.IsGameError = [](int p) { return p == 0 || (p >= 51 && p <= 99); };
        n.RegisteredGameID = [this] { return registered; };
        n.AreBetsAllowed = [this] { return betsAllowed; };
        n.ClientLock = [this] { return lock; };
        n.BetCredit = [this] { return betCredit; };
        n.CreditToMoney = [this](long c) { return c * creditValue; };
        // Truncates to whole credits and turns negative money into 0 credits: 12.34 / 0.5 = 24.68
        // gives 24 credits, which CreditToMoney turns back into 12.00.
        n.MoneyToCredit = [this](double m) { return m < 0 ? 0 : static_cast<int>(m / creditValue); };
        n.PushGameEvent = [this](const std::string& t) { events.push_back(t); };
        // count is checked first so that asking about a number with no straight bet answers 0
        // without inserting it into the map.
        n.StraightBet = [this](int number) { return straight.count(number) ? straight[number] : 0; };
        // Only the request, game id, both addresses and amount are recorded; the last two
        // arguments are ignored.
        n.CreditTransfer = [this](const std::string& req, long gid, const std::string& from, const std::string& to,
                                  long amount, int, bool) {
            transfers.push_back({req, from, to, gid, amount});
            return transferResult;
        };
    }
    void TearDown() override {
        // A module may take others with it (the jackpot client its database service).
        for (auto* m : std::vector<velmo::TAppModule*>(app->ModuleList.begin(), app->ModuleList.end()))
            if (std::find(app->ModuleList.begin(), app->ModuleList.end(), m) != app->ModuleList.end())
                m->Destroy();
        // RealJackpotTest and AStopEndsPromptlyWhileTheHostIsSilent set jdb to null, so this
        // deletes only a scripted service that no module owns.
        if (jdb && !jdb->pApplication)
            delete jdb;
        delete app;
        velmo::ResetRandomSource();
    }
    // Answers the client's Init result: 0 when loaded, -1 when a neighbour module is missing.
    int Load() { return jc->Init(app, "JackpotClient1", reinterpret_cast<void*>(1)); }
    // Steps of 10 ms with a Poll after each let timers fire in order; a span that is not a
    // multiple of 10 rounds up, so Advance(1010) is 101 steps.
    void Advance(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            app->Poll();
        }
        app->Poll();  // actions raised in the last turn
    }
    size_t Count(const std::string& name) {
        size_t n = 0;
        for (auto& a : actions)
            if (a.first == name)
                ++n;
        return n;
    }
    // Bets open, a reported bet, then the winning number.
    void PlayGame(int winNumber) {
        app->GenerateAction("SAOpenBetsEnter");
        app->Poll();
        app->GenerateAction("ClientAfterBet");
        Advance(2000);
        app->GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(static_cast<intptr_t>(winNumber)));
        app->Poll();
        app->Poll();
    }
};

// Line types the log checks match against.
const uint32_t JP0 = 0x900, JP1 = 0x901, JP3 = 0x903, JP5 = 0x905;

}  // namespace

// Disabled by its parameter, loading still succeeds: the disabled line is logged, no connect is
// tried, no service module is made, the ID stays GOLD, and no pot timer runs even when the pot
// rises.
TEST_F(JackpotTest, DisabledJackpotCreatesNothing) {
    app->SetParam("", "JACKPOT_ENABLE", "0", false);
    ASSERT_EQ(0, Load());
    app->Poll();
    EXPECT_TRUE(app->HasLine("Jackpot is disabled.", JP3));
    EXPECT_FALSE(jc->IsJackpotEnabled());
    EXPECT_FALSE(jc->IsConnected());
    EXPECT_EQ("GOLD", jc->GetJackpotID());
    EXPECT_EQ(nullptr, app->GetModuleByName("JackpotDBSrv1"));
    EXPECT_EQ(0, jdb->connects.load());
    pot = 500;
    Advance(3000);
    EXPECT_EQ(0u, Count("JackpotPotIncrement"));  // no timer
}

// The switch as the database answers for it: a row, no row (its default,
// off, is stored), or no answer: then the jackpot is not loaded (as off), the
// log says that it was not read, and no default is stored for it.
struct TSwitchCase {
    const char* name;
    const char* row;  // nullptr: no row
    bool answered;
    bool enabled;
    const char* line;
    uint32_t type;
    bool defaultStored;
};
// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const TSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class JackpotSwitch : public JackpotTest, public ::testing::WithParamInterface<TSwitchCase> {};

// Dropping the parameter makes the client read it through rows and unanswered, so each case
// controls what the database returns.
TEST_P(JackpotSwitch, ReadMissingOrNotReadDecidesAndTheLogSaysWhich) {
    const TSwitchCase& c = GetParam();
    app->DropParam("JACKPOT_ENABLE");
    if (c.row)
        app->rows[{"", "JACKPOT_ENABLE"}] = c.row;
    if (!c.answered)
        app->unanswered.insert("JACKPOT_ENABLE");
    ASSERT_EQ(0, Load());
    // Read right after Load and before any Poll, so it reflects only what loading itself queued.
    const bool queued = app->StorePending("JACKPOT_ENABLE");
    app->Poll();
    bool logged = false;
    for (const auto& l : app->lines)
        logged = logged || (l.type == c.type && l.message.find(c.line) != std::string::npos);
    EXPECT_TRUE(logged) << c.line;
    EXPECT_EQ(c.enabled, jc->IsJackpotEnabled());
    // A connect is tried exactly when the jackpot ends up enabled.
    EXPECT_EQ(c.enabled ? 1 : 0, jdb->connects.load());
    EXPECT_EQ(c.defaultStored, queued);
    // A read that got no answer must not pass itself off as a switch that is off.
    if (!c.answered) {
        EXPECT_FALSE(app->HasLine("Jackpot is disabled.", JP3));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, JackpotSwitch,
    ::testing::Values(
        TSwitchCase{"RowOn", "1", true, true, "Jackpot connected to ", JP3, false},
        TSwitchCase{"NoRow", nullptr, true, false, "Jackpot is disabled.", JP3, true},
        TSwitchCase{"NoAnswer", nullptr, false, false,
                    "Jackpot not loaded: its settings could not be read (JACKPOT_ENABLE: the database refused the "
                    "read or did not answer).",
                    JP5, false}),
    [](const ::testing::TestParamInfo<TSwitchCase>& i) { return std::string(i.param.name); });

TEST_F(JackpotTest, LoadNeedsItsNeighbours) {
    app->GetModuleByName("Bets1")->Destroy();
    EXPECT_EQ(-1, Load());
}

// J_GOLD_EVERY_MIN below 1 falls back to every 30 games; the pot timer raises JackpotPotIncrement
// only when the pot rises, with the rise as data, 1500 from 0 and then 50 from 1200.
TEST_F(JackpotTest, TimerFollowsThePotAndTheJackpotGame) {
    app->SetParam("", "J_GOLD_EVERY_MIN", "0", false);  // below 1: every 30 games
    ASSERT_EQ(0, Load());
    EXPECT_TRUE(jc->IsConnected());
    EXPECT_EQ(30, jc->GoldEveryMin);
    pot = 1500;
    Advance(1010);
    ASSERT_EQ(1u, Count("JackpotPotIncrement"));
    EXPECT_EQ(1500, actions.back().second);
    pot = 1200;  // falls: nothing; the next rise counts from 1200
    Advance(1010);
    pot = 1250;
    Advance(1010);
    ASSERT_EQ(2u, Count("JackpotPotIncrement"));
    EXPECT_EQ(50, actions.back().second);
    EXPECT_EQ(1250, jc->GetPotValueCents());

    isJackpotGame = -1;  // the server has not said: every 30th game
    // With the server undecided, game ids 30, 60, 90 and 0 are jackpot games; 61 is not.
    for (long g : {30L, 60L, 90L, 0L}) {
        registered = g;
        jc->OnGetUpdateLuckyNumberTimer();
        EXPECT_EQ(1, jc->JackpotGame) << g;
    }
    registered = 61;
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_EQ(0, jc->JackpotGame);
}

// Shown only while bets are closed, the station is unlocked, the status is not WIN, the phase is
// not a game error and bets have been opened since the last error.
TEST_F(JackpotTest, LuckyNumberVisibility) {
    ASSERT_EQ(0, Load());
    app->GenerateAction("SAOpenBetsEnter");
    app->Poll();
    EXPECT_EQ(17, jc->GetLuckyNumber());
    betsAllowed = true;  // bets open: hidden
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_FALSE(jc->IsLuckyNumberVisible());
    betsAllowed = false;  // bets closed: shown
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_TRUE(jc->IsLuckyNumberVisible());
    lock = 1;  // locked station: hidden
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_FALSE(jc->IsLuckyNumberVisible());
    lock = 0;
    status = "WIN";
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_FALSE(jc->IsLuckyNumberVisible());
    status = "RESET";
    phase = 71;  // game error
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_FALSE(jc->IsLuckyNumberVisible());
    phase = 23;
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_TRUE(jc->IsLuckyNumberVisible());
    // After this action the number stays hidden even though every other condition allows it.
    app->GenerateAction("SAEnterErrorGameError");  // clears the bets-open mark
    app->Poll();
    jc->OnGetUpdateLuckyNumberTimer();
    EXPECT_FALSE(jc->IsLuckyNumberVisible());
}

// The random 150 gives a 1500 ms delay, so nothing is sent at 1470 ms and the report is out by
// 1530 ms: 7 credits at 0.50 is 350 cents.
TEST_F(JackpotTest, BetReportSendsTheBetInCents) {
    ASSERT_EQ(0, Load());
    betCredit = 7;                                    // 3.50 money
    velmo::SetRandomSource([](int) { return 150; });  // 1500 ms
    app->GenerateAction("ClientAfterBet");
    Advance(1470);
    EXPECT_TRUE(jdb->bets.empty());
    Advance(60);
    ASSERT_EQ(1u, jdb->bets.size());
    EXPECT_EQ(350, jdb->bets[0]);
    EXPECT_EQ(0, jc->BetResult);
    // The Poll delivers the log line the report wrote.
    app->Poll();
    EXPECT_TRUE(app->HasLine("Jackpot(jBet): Bet result: 0, Msg: Bet accepted", JP0));
}

TEST_F(JackpotTest, LuckyNumberOutcomeNeedsTheThresholdOnTheStraightBet) {
    app->SetParam("", "LUCKY_BET_TRESHOLD_CENTS", "150", false);
    ASSERT_EQ(0, Load());
    struct Case {
        int straightCredits;
        int winNumber;
        short outcome;
    };
    // A credit is worth 0.50: 3 credits reach 150 cents, 2 do not.
    const std::vector<Case> cases = {{3, 17, 1}, {2, 17, 2}, {3, 18, 2}, {0, 17, 2}};
    // Outcome 1 needs the winning number to be the lucky number, 17, and the straight bet on it to
    // reach the threshold; every other case sends 2.
    for (const auto& c : cases) {
        straight.clear();
        straight[c.winNumber] = c.straightCredits;
        // Each game gets a no-jackpot answer, so each draw raises JackpotLost, four in all.
        jdb->gambles.push_back({0, 0, "No jackpot"});
        PlayGame(c.winNumber);
        ASSERT_FALSE(jdb->outcomes.empty());
        EXPECT_EQ(c.outcome, jdb->outcomes.back()) << c.straightCredits << " on " << c.winNumber;
        // A draw uses up the bet report, leaving BetResult at -1 until the next report.
        EXPECT_EQ(-1, jc->BetResult);
    }
    EXPECT_EQ(4u, Count("JackpotLost"));
}

// A refused report (-2) means no draw at all; a game that is not a jackpot game skips the draw and
// keeps the accepted report, BetResult 0, for the next one.
TEST_F(JackpotTest, NoDrawWithoutASuccessfulBetReport) {
    ASSERT_EQ(0, Load());
    straight[17] = 10;
    jdb->betResult = -2;  // refused
    jdb->gambles.push_back({2, 1000, "1 player(s) won"});
    PlayGame(17);
    EXPECT_TRUE(jdb->outcomes.empty());
    isJackpotGame = 0;  // not a jackpot game: skipped, the report stays for the next one
    jdb->betResult = 0;
    jc->OnGetUpdateLuckyNumberTimer();
    PlayGame(17);
    EXPECT_TRUE(jdb->outcomes.empty());
    EXPECT_EQ(0, jc->BetResult);
}

// With a threshold of 0 the outcome is 2 even with 100 credits on the lucky number.
TEST_F(JackpotTest, ZeroThresholdAlwaysSendsNoHit) {
    app->SetParam("", "LUCKY_BET_TRESHOLD_CENTS", "0", false);
    ASSERT_EQ(0, Load());
    straight[17] = 100;
    jdb->gambles.push_back({0, 0, "No jackpot"});
    PlayGame(17);
    ASSERT_EQ(1u, jdb->outcomes.size());
    EXPECT_EQ(2, jdb->outcomes[0]);
}

// An answer of 1 leaves the draw undecided and it is asked again 2000 ms later: three waits and
// the win make four calls, one at the draw and at 2000, 4000 and 6000 ms after it.
TEST_F(JackpotTest, UndecidedDrawIsAskedAgainEveryTwoSeconds) {
    app->SetParam("", "JACKPOT_MODE", "0", false);  // random mode: outcome 0, also on retries
    ASSERT_EQ(0, Load());
    for (int i = 0; i < 3; ++i)
        jdb->gambles.push_back({1, 0, "Waiting"});
    jdb->gambles.push_back({2, 1234, "1 player(s) won jackpot GOLD"});
    PlayGame(5);
    EXPECT_EQ(1u, jdb->outcomes.size());
    Advance(1990);
    EXPECT_EQ(1u, jdb->outcomes.size());
    Advance(20);
    EXPECT_EQ(2u, jdb->outcomes.size());
    Advance(4100);
    EXPECT_EQ((std::vector<short>{0, 0, 0, 0}), jdb->outcomes);
    EXPECT_EQ(1u, Count("JackpotWon"));
}

// A threshold of 10 cents is reached by one credit (50 cents), so the draw is a hit.
TEST_F(JackpotTest, WinIsCutToWholeCreditsAnnouncedPaidAndRecorded) {
    app->SetParam("", "LUCKY_BET_TRESHOLD_CENTS", "10", false);
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    jdb->gambles.push_back({2, 1234, "1 player(s) won jackpot GOLD"});
    PlayGame(17);
    app->Poll();
    // 1234 cents is 24.68 credits, cut to 24, which pays 1200 cents.
    EXPECT_EQ(1200, jc->WinCents);
    ASSERT_EQ(1u, Count("JackpotWon"));
    for (auto& a : actions) {
        if (a.first == "JackpotWon") {
            EXPECT_EQ(1200, a.second);
        }
    }
    // One transfer of the 24 credits, with request JACKPOT, from the RouletteIP set in SetUp to
    // the ClientIP, for game 100.
    ASSERT_EQ(1u, transfers.size());
    EXPECT_EQ("JACKPOT", transfers[0].req);
    EXPECT_EQ("192.168.0.0", transfers[0].from);
    EXPECT_EQ("192.168.0.3", transfers[0].to);
    EXPECT_EQ(24, transfers[0].amount);
    EXPECT_EQ(100, transfers[0].gid);
    EXPECT_TRUE(app->HasLine("Jackpot won by 192.168.0.3; PotValue = 12.00(24 credits)", JP3));
    EXPECT_TRUE(app->HasLine("1 player(s) won jackpot GOLD", JP3));
    // Three game events: a time-stamped line naming the game id, the win text with amount and
    // currency, then an empty one.
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(0u, events[0].find("Jackpopt:Time: "));
    EXPECT_NE(std::string::npos, events[0].find(" GameID:100"));
    EXPECT_EQ("Jackpot:WIN Amount: 12.00 EUR, 1player(s) won.", events[1]);
    EXPECT_EQ("", events[2]);
    EXPECT_FALSE(app->HasLine("Jackpot win transfer of 24 credits failed with result -4.", JP5));
}

// A failed transfer still raises JackpotWon; its result is kept and logged with the credit count,
// 1000 cents being 20 credits.
TEST_F(JackpotTest, FailedWinTransferIsLoggedAsAnError) {
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    transferResult = -4;
    jdb->gambles.push_back({2, 1000, "1 player(s) won jackpot GOLD"});
    PlayGame(17);
    app->Poll();
    EXPECT_EQ(1u, Count("JackpotWon"));
    EXPECT_EQ(-4, jc->WinTransferResult);
    EXPECT_TRUE(app->HasLine("Jackpot win transfer of 20 credits failed with result -4.", JP5));
}

// While the status is WIN, bet reports are not sent and jSetToValue answers -1 without reaching
// the database; once the status leaves WIN, the next report goes out again.
TEST_F(JackpotTest, WinBlocksReportsUntilTheStatusLeavesWin) {
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    jdb->gambles.push_back({2, 1000, "1 player(s) won"});
    PlayGame(17);
    status = "WIN";
    Advance(1000);
    const size_t bets = jdb->bets.size();
    app->GenerateAction("ClientAfterBet");
    Advance(2000);
    EXPECT_EQ(bets, jdb->bets.size());
    EXPECT_EQ(-1, jc->jSetToValue(5000));  // refused while "WIN", no database work
    EXPECT_TRUE(jdb->setValues.empty());
    status = "COUNTING";
    Advance(1000);
    app->GenerateAction("ClientAfterBet");
    Advance(2000);
    EXPECT_EQ(bets + 1, jdb->bets.size());
}

// With auto reset on and the status stuck at WIN, the first reset comes between 17.9 and 18.1 s
// after the draw.
TEST_F(JackpotTest, AutomaticResetRetriesSevenTimesThenGivesUp) {
    app->SetParam("", "JACKPOT_AUTO_RESET", "1", false);
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    jdb->gambles.push_back({2, 1000, "1 player(s) won"});
    PlayGame(17);
    status = "WIN";  // the server keeps reporting the win
    Advance(17900);
    EXPECT_EQ(0, jdb->resets);
    Advance(200);
    EXPECT_EQ(1, jdb->resets);
    // checks after 7 s, then retries 1 s, 2 s, ... 6 s apart, then the last check after 7 s
    Advance(7000 + 1000 + 2000 + 3000 + 4000 + 5000 + 6000 + 7000 + 500);
    // The first reset and seven retries make eight; after giving up, the retry counter is back at
    // 0.
    EXPECT_EQ(8, jdb->resets);
    EXPECT_TRUE(app->HasLine("Jackpot: Previous auto_reset was not successful, retrying 7 of 7", JP1));
    EXPECT_TRUE(
        app->HasLine("Jackpot: Can not reset JP after several retries. Giving up. Please try to reset manualy.", JP5));
    EXPECT_EQ(0, jc->AutoResetRetries);
}

// The status leaves WIN before the 7 s check, so that check logs success and no further reset
// follows.
TEST_F(JackpotTest, AutomaticResetSucceeds) {
    app->SetParam("", "JACKPOT_AUTO_RESET", "1", false);
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    jdb->gambles.push_back({2, 1000, "1 player(s) won"});
    PlayGame(17);
    status = "WIN";
    Advance(18100);
    EXPECT_EQ(1, jdb->resets);
    status = "COUNTING";
    Advance(8000);
    EXPECT_TRUE(app->HasLine("Jackpot: auto_reset(1) was successful.", JP0));
    EXPECT_EQ(1, jdb->resets);
}

TEST_F(JackpotTest, OperatorResetAndSetToValue) {
    ASSERT_EQ(0, Load());
    // Before resetting, the client reports one credit, 50 cents, as a bet.
    EXPECT_EQ(0, jc->JackpotReset());
    EXPECT_EQ((std::vector<long>{50}), jdb->bets);  // one credit reported first
    jdb->resetResult = -1;
    EXPECT_EQ(-1, jc->JackpotReset());
    EXPECT_EQ(0, jc->jSetToValue(15000));
    EXPECT_EQ((std::vector<int>{15000}), jdb->setValues);
    // With the database unreachable, neither call reaches the service: the reset count stays at
    // the two already made.
    jdb->reachable = false;
    EXPECT_EQ(-1, jc->JackpotReset());
    EXPECT_EQ(-1, jc->jSetToValue(100));
    EXPECT_EQ(2, jdb->resets);
}

// A connection check re-reads DB_VERSION: with 99 it fails and disconnects the service, with 35 it
// succeeds again.
TEST_F(JackpotTest, ReconnectedDatabaseIsUsedOnlyWithAKnownSchemaVersion) {
    ASSERT_EQ(0, Load());
    EXPECT_TRUE(jc->DoConnectionCheck());
    jdb->version = 99;
    EXPECT_FALSE(jc->DoConnectionCheck());
    EXPECT_FALSE(jc->IsConnected());
    EXPECT_FALSE(jdb->isConnected());
    // No draw, reset or bet report on such a database.
    EXPECT_EQ(-1, jc->JackpotReset());
    EXPECT_EQ(0, jdb->resets);
    jdb->version = 35;
    EXPECT_TRUE(jc->DoConnectionCheck());
}

// The bet report has gone out (BetResult 0) before the server becomes unreachable, so only the
// draw meets the dead connection.
TEST_F(JackpotTest, UnreachableServerCostsTheWindowAndSkipsTheDraw) {
    ASSERT_EQ(0, Load());
    straight[17] = 1;
    app->GenerateAction("SAOpenBetsEnter");
    app->Poll();
    app->GenerateAction("ClientAfterBet");
    Advance(2000);
    ASSERT_EQ(0, jc->BetResult);
    jdb->reachable = false;
    jdb->gambles.push_back({2, 1000, "won"});
    auto t0 = std::chrono::steady_clock::now();
    app->GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(17));
    app->Poll();
    // Measured on the steady clock because the connection wait runs in real time, not on the fake
    // clock.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(jc->ConnectionWindowMs - 10));
    EXPECT_TRUE(jdb->outcomes.empty());
    EXPECT_EQ(-1, jc->BetResult);  // this station sits the draw out
}

// ---------------------------------------------------------------------------
// Against a real jackpot database

namespace {

// Runs against a real jackpot database: the scripted service is dropped so the client makes its
// own JackpotDBSrv1 from the DB parameters.
struct RealJackpotTest : JackpotTest {
    std::unique_ptr<rttest::TestDatabase> db;
    void SetUp() override {
        JackpotTest::SetUp();
        db.reset(new rttest::TestDatabase(rttest::TestDatabase::Kind::Jackpot));
        // Skipping in SetUp also skips the test body when no database is available.
        if (!db->Ok())
            GTEST_SKIP() << "no jackpot database: " << db->Error();
        jc->pPresetJackpotDBSrv = nullptr;
        // Nothing owns the scripted service here; nulling jdb keeps TearDown from deleting it a
        // second time.
        delete jdb;
        jdb = nullptr;
        jc->ConnectionWindowMs = 5000;
        app->SetParam("", "DBServer", db->Host(), false);
        app->SetParam("", "DBPath", db->Path(), false);
        app->SetParam("", "DBUser", db->User(), false);
        app->SetParam("", "DBPass", db->Password(), false);
        app->SetParam("", "DBConnectTimeout", std::to_string(rttest::kSetUpConnectSec), false);
        clock.Uninstall();  // the database service pauses on the real clock
    }
};

}  // namespace

// At a threshold of 100 cents, a straight bet of 2 credits (1.00) on 17 is exactly enough: the
// draw answers 2, pays a positive transfer, and the database status becomes WIN.
TEST_F(RealJackpotTest, BetDrawWinAndResetOnTheJackpotDatabase) {
    app->SetParam("", "LUCKY_BET_TRESHOLD_CENTS", "100", false);
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(jc->IsConnected());
    EXPECT_NE(nullptr, app->GetModuleByName("JackpotDBSrv1"));
    // Gives the pot a value, so the paid amount checked below is above zero.
    ASSERT_TRUE(db->RunSql("UPDATE JACKPOT_PHASE_DATA SET POT_VALUE_MONEY = 250 WHERE JACKPOT_ID = 'GOLD';").Ok());
    betCredit = 4;  // 2.00
    ASSERT_EQ(0, jc->OnPlayerBetDelayed());
    ASSERT_EQ(0, jc->BetResult) << jc->LastMessage;
    // The report reaches the database as 200 cents for this station, 4 credits at 0.50.
    EXPECT_EQ("200", db->Scalar("SELECT BET_CENTS FROM JACKPOT_CLIENTS WHERE CLIENT_IP = '192.168.0.3';"));
    straight[17] = 2;                   // 1.00: the threshold exactly
    jc->OnGetUpdateLuckyNumberTimer();  // a jackpot game
    // The table reports the won jackpot from here on, as the game master does
    // once it is drawn: the lucky-number timer (on the real clock here) clears
    // the result whenever the table's status is not WIN.
    status = "WIN";
    app->GenerateAction("SAOpenBetsEnter");
    app->Poll();
    app->GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>(17));
    app->Poll();
    app->Poll();
    EXPECT_EQ(2, jc->GambleResult) << jc->LastMessage;
    ASSERT_EQ(1u, Count("JackpotWon"));
    ASSERT_EQ(1u, transfers.size());
    EXPECT_GT(transfers[0].amount, 0);
    EXPECT_EQ("WIN", db->Scalar("SELECT JACKPOT_STATUS FROM JACKPOT_PHASE_DATA WHERE JACKPOT_ID = 'GOLD';"));
    status = "COUNTING";  // what the table reports once the reset is taken
    EXPECT_EQ(0, jc->JackpotReset());
    EXPECT_EQ("COUNTING", db->Scalar("SELECT JACKPOT_STATUS FROM JACKPOT_PHASE_DATA WHERE JACKPOT_ID = 'GOLD';"));
    // 15000 cents is stored as 150.00 money.
    EXPECT_EQ(0, jc->jSetToValue(15000));
    EXPECT_EQ("150.00", db->Scalar("SELECT POT_VALUE_MONEY FROM JACKPOT_PHASE_DATA WHERE JACKPOT_ID = 'GOLD';"));
    // Unloading the client also removes the service module it created.
    jc->Unload();  // the service it made goes with it
    EXPECT_EQ(nullptr, app->GetModuleByName("JackpotDBSrv1"));
}

// A database that answers DB_VERSION but holds no jackpot: every call that
// fails is an ERROR line that names the database and the server's reason.
TEST_F(RealJackpotTest, ACallTheDatabaseRefusesIsAnErrorLine) {
    // Without these procedures, each failing call must produce exactly one single-line error
    // naming the database and the server's reason.
    ASSERT_TRUE(db->RunSql("DROP PROCEDURE J_BET; DROP PROCEDURE J_RESET;").Ok());
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(jc->IsConnected());
    betCredit = 4;
    ASSERT_EQ(0, jc->OnPlayerBetDelayed());
    EXPECT_EQ(-4, jc->BetResult);
    EXPECT_EQ(-1, jc->JackpotReset());
    app->Poll();
    // Counts error lines for one call that name host and path, carry the server's Procedure
    // unknown reason and hold no line break.
    auto errors = [&](const std::string& call) {
        size_t n = 0;
        for (const auto& l : app->lines)
            if (l.type == JP5 && l.message.find("Jackpot(" + call + "): the jackpot database " + db->Host() + ":" +
                                                db->Path() + " failed: ") != std::string::npos &&
                l.message.find("Procedure unknown") != std::string::npos && l.message.find('\n') == std::string::npos)
                ++n;
        return n;
    };
    EXPECT_EQ(1u, errors("jBet"));
    EXPECT_EQ(1u, errors("jReset"));
}

// With DB_VERSION at 99 the client loads but stays unconnected, logs that it will retry, fails a
// check within a shorter window, and refuses a reset.
TEST_F(RealJackpotTest, UnknownSchemaVersionKeepsTheClientUnconnected) {
    ASSERT_TRUE(db->RunSql("UPDATE CONFIGURATION SET NUM_VALUE = 99 WHERE ATTR_NAME = 'DB_VERSION';").Ok());
    ASSERT_EQ(0, Load());
    app->Poll();
    EXPECT_FALSE(jc->IsConnected());
    EXPECT_TRUE(app->HasLine("Con not connect to " + db->Host() + ". Jackpot will try to reconect later...", JP3));
    jc->ConnectionWindowMs = 1000;
    EXPECT_FALSE(jc->DoConnectionCheck());
    EXPECT_EQ(-1, jc->JackpotReset());
}

// A jackpot host that accepts connections and never answers: every connect
// ends within the connect timeout, a check within its window, and the
// service this module made goes with it.
TEST_F(RealJackpotTest, ASilentHostCostsACheckNoMoreThanItsWindow) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free loopback port, read back with getsockname.
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // Listening without ever accepting: connections complete but nothing answers.
    ASSERT_EQ(0, listen(fd, 16));
    socklen_t len = sizeof a;
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
    // The server is given as host/port.
    app->SetParam("", "DBServer", "127.0.0.1/" + std::to_string(ntohs(a.sin_port)), false);
    app->SetParam("", "DBConnectTimeout", "2", false);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Load());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));  // not the library's 180 s
    EXPECT_FALSE(jc->IsConnected());
    jc->ConnectionWindowMs = 1000;
    // Each of two checks must end within 1.5 s against the 1 s window while the host stays silent.
    for (int i = 0; i < 2; ++i) {
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(jc->DoConnectionCheck());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    }
    // The service module stays until Unload, which must finish within the connect timeout's bound.
    EXPECT_NE(nullptr, app->GetModuleByName("JackpotDBSrv1"));
    t0 = std::chrono::steady_clock::now();
    jc->Unload();  // waits for an attempt in progress: bounded by the connect timeout
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(nullptr, app->GetModuleByName("JackpotDBSrv1"));
    close(fd);
}

// The jackpot host falls silent while the connection is open (the relay to
// the database passes nothing more): the stop ends within the thread's wait
// and the close's bound, the connection is cut with a warning line, and the
// service goes with the module.
TEST_F(RealJackpotTest, AStopEndsWithinItsBoundWhenTheHostFallsSilent) {
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.StartToServer(db->Host()));
    app->SetParam("", "DBServer", relay.Server(), false);
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(jc->IsConnected());
    relay.Stall();
    jc->StopWaitMs = 1000;
    const auto t0 = std::chrono::steady_clock::now();
    jc->Unload();
    const auto took = std::chrono::steady_clock::now() - t0;
    // Allows the thread's stop wait, the database close bound, and 2000 ms of slack.
    EXPECT_LT(took, std::chrono::milliseconds(jc->StopWaitMs + rtdb::Database::kDefaultCloseBoundMs + 2000));
    EXPECT_EQ(nullptr, app->GetModuleByName("JackpotDBSrv1"));
    app->Poll();
    // Exactly one line of that type, naming the relay's server and the database path, reports the
    // close that went unanswered.
    EXPECT_EQ(1u, std::count_if(app->lines.begin(), app->lines.end(), [&](const linktest::LoggedLine& l) {
                  return l.type == 0x304 && l.message.find("JackpotDBSrv1: the server did not answer the close of " +
                                                           relay.Server() + ":" + db->Path()) != std::string::npos;
              }));
}

// A jackpot host that accepts the connection and then never answers, with a
// connect timeout far longer than any shut-down may take: stopping the module
// ends within its bound all the same, and the attempt left behind ends by
// itself once the host goes away.
TEST_F(JackpotTest, AStopEndsPromptlyWhileTheHostIsSilent) {
    // Runs on the real clock without a database; the scripted service is removed so the client
    // makes its own from the parameters below.
    clock.Uninstall();
    jc->pPresetJackpotDBSrv = nullptr;
    delete jdb;
    jdb = nullptr;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
    app->SetParam("", "DBServer", "127.0.0.1/" + std::to_string(ntohs(a.sin_port)), false);
    app->SetParam("", "DBPath", "/nonexistent/jackpot.fdb", false);
    app->SetParam("", "DBUser", "SYSDBA", false);
    app->SetParam("", "DBPass", "x", false);
    app->SetParam("", "DBConnectTimeout", "600", false);
    // The socket is bound but not yet listening, so the connect during loading is refused at once.
    ASSERT_EQ(0, Load());  // nothing listens yet: refused at once
    EXPECT_FALSE(jc->IsConnected());
    ASSERT_EQ(0, listen(fd, 16));  // from now on connections are taken and never answered
    jc->ConnectionWindowMs = 300;
    // With the socket now listening, this attempt is left waiting on the host, which would hold it
    // for the 600 s connect timeout.
    EXPECT_FALSE(jc->DoConnectionCheck());  // an attempt now waits on the silent host
    jc->StopWaitMs = 1000;

    std::atomic<bool> stopped{false};
    // Unloading on its own thread lets the test keep watching the clock instead of blocking if the
    // stop hangs.
    std::thread stopper([&] {
        jc->Unload();
        stopped = true;
    });
    // A generous bound: the module's own is 1 s, the host would hold it 600 s.
    for (int i = 0; i < 300 && !stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(stopped) << "the stop waited for the silent host";
    // Closing the socket ends the connect still waiting, so the join cannot hang.
    close(fd);  // the host goes away: an attempt still waiting ends
    stopper.join();
    // The stop returned while the attempt still waited; the client reports that its thread was
    // left behind.
    EXPECT_TRUE(jc->ThreadLeftBehind());
    EXPECT_EQ(nullptr, app->GetModuleByName("JackpotDBSrv1"));  // kept for the thread, out of the application
    app->Poll();
    EXPECT_TRUE(app->HasLine("Jackpot thread still waiting for the jackpot host at shut-down; left behind.", JP5));
}
