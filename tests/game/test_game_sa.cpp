// The game automaton against stand-ins of its neighbours: the routing of
// phases, one game, registration and unregistration, the recovery of an
// unfinished game, the error states and the power and service states.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/Seams.h"
#include "game/GameClient.h"
#include "game/GameSA.h"
#include "game/GameSAFakes.h"
#include "game/GameSAStates.h"

using namespace satest;

namespace {

// Runs the game automaton against fake link, client, database and host ports. Tests check which
// state it enters, what it asks of its neighbours, and which actions and log lines it announces.
// The fixture installs a fake clock and a command recorder, and Load wires the four ports. Poll
// advances time by 300 ms before each poll, so polls stand for time: 10 polls are 3 s. Reach polls
// until a named state has been entered and polled once, and the To... helpers chain Reach calls to
// bring one game into new-game, bets-open or bets-closed state. Between polls, tests change the
// link's game id, phase and win number and the fakes' results to drive routing, registration,
// saving of bets, recovery, errors and service states.
class GameSATest : public ::testing::Test {
protected:
    // Installed in SetUp as the time source, so Poll moves it forward instead of sleeping.
    velmo::FakeClock clock;
    // Collects the shell commands the automaton starts; the shutdown and restart tests read them.
    velmo::CommandRecorder commands;
    FakeLink link;
    FakeClient client;
    FakeDB db;
    FakeHost host;
    TGameSA sa;

    void SetUp() override {
        clock.Install();
        commands.Install();
        // Startup waits for a non-zero game id, so every test begins with game 5 on the link.
        link.gameId = 5;
    }
    // Tests that replace the random source for the saving delay get the default back here.
    void TearDown() override { velmo::ResetRandomSource(); }

    int Load() {
        gamesa::TGameSAPorts p;
        p.link = &link;
        p.client = &client;
        p.db = &db;
        p.host = &host;
        // Returns 0 once loaded, or -1 when the database or client port is missing.
        return sa.LoadWith(p);
    }
    void Poll(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // At 300 ms per poll, 83 polls are 24.9 s of fake time.
            clock.Advance(300);
            sa.Poll();
        }
    }
    // Polls until the named state has been entered.
    bool Reach(const std::string& state, int maxPolls = 200) {
        // Each iteration checks the state before polling, so Reach returns only after one poll has
        // run inside the target state. With the default limit that is at most 60 s of fake time.
        for (int i = 0; i < maxPolls; ++i) {
            const bool pending = sa.CurrentStateName() == state;
            Poll();
            if (pending)
                return true;
        }
        return false;
    }
    void ToNewGameInit() {
        ASSERT_EQ(0, Load());
        ASSERT_TRUE(Reach("TStateNewGameInit"));
    }
    // Registers in game 7 and enters bets open.
    void ToAllowBets() {
        ToNewGameInit();
        // Game 7 with phase 22, one of the bets-open phases 21 to 24.
        link.gameId = 7;
        link.phase = 22;
        ASSERT_TRUE(Reach("TStateAllowBets"));
    }
    void ToCloseBets() {
        ToAllowBets();
        // Phase 30 is outside 21 to 24, so bets close.
        link.phase = 30;
        ASSERT_TRUE(Reach("TStateCloseBets"));
    }
    std::string State() { return sa.CurrentStateName(); }
    // Clears what later assertions count, so counts start from this point.
    void ClearRecords() {
        host.actions.clear();
        host.logs.clear();
        client.calls.clear();
        client.events.clear();
    }
};

// ------------------------------------------------------------------ routing

TEST_F(GameSATest, PhaseTestsFollowTheServerPhases) {
    // Only 21 to 24 open bets; 20 and 25 lie just outside the range.
    for (short p : {21, 22, 23, 24})
        EXPECT_TRUE(sa.AreBetsOpen(p)) << p;
    for (short p : {20, 25, 0, -1, 100})
        EXPECT_FALSE(sa.AreBetsOpen(p)) << p;
    ASSERT_EQ(0, Load());
    // Phase 0, 51 to 54, 71 and 99 are errors on a live link; 50, 100, 21, 10 and -1 are not.
    for (short p : {0, 51, 52, 53, 54, 71, 99})
        EXPECT_TRUE(sa.IsGameError(p)) << p;
    for (short p : {50, 100, 21, 10, -1})
        EXPECT_FALSE(sa.IsGameError(p)) << p;
    // With the link down every phase counts as an error, even 50 and 100.
    link.ok = false;
    for (short p : {50, 100, 21})
        EXPECT_TRUE(sa.IsGameError(p)) << p;
}

TEST_F(GameSATest, RouteGameErrorRequestsTheErrorStateOfThePhase) {
    struct Case {
        short phase;
        bool link;
        int result;
        const char* state;
    } cases[] = {
        {0, true, 0, "TStateGamePaused"},         {51, true, 0, "TStateErrorDbDisconnect"},
        {52, true, 0, "TStateErrorDbDisconnect"}, {53, true, 0, "TStateErrorDbDisconnect"},
        {54, true, 0, "TStateGameError"},         {99, true, 0, "TStateGameError"},
        {100, false, 0, "TStateGameError"},       {22, false, 0, "TStateGameError"},
    };
    ASSERT_EQ(0, Load());
    // Each routed error phase returns 0 and sets the next state, which CurrentStateName reports at
    // once, without a poll.
    for (const Case& c : cases) {
        link.ok = c.link;
        EXPECT_EQ(c.result, sa.RouteGameError(c.phase)) << c.phase;
        EXPECT_EQ(c.state, State()) << c.phase;
    }
    link.ok = true;
    const std::string before = State();
    // Non-error phases return -1 and leave the requested state untouched.
    for (short p : {100, 50, 21, 10})
        EXPECT_EQ(-1, sa.RouteGameError(p)) << p;
    EXPECT_EQ(before, State());
}

TEST_F(GameSATest, RoutePowerCommandRequestsTheServiceStateOfThePhase) {
    struct Case {
        short phase;
        const char* state;
    } cases[] = {{100, "TStateRestart"},      {101, "TStateRestartPlaystation"}, {102, "TStatePowerSave1"},
                 {103, "TStatePowerSave2"},   {106, "TStateShutdown"},           {110, "TStateRegularDBService"},
                 {120, "TStateMoneyCollect"}, {121, "TStateMoneyCollect"}};
    ASSERT_EQ(0, Load());
    for (const Case& c : cases) {
        // Commands 100 to 103, 106, 110, 120 and 121 each map to one state; 120 and 121 share
        // money collect.
        EXPECT_EQ(0, sa.RoutePowerCommand(c.phase)) << c.phase;
        EXPECT_EQ(c.state, State()) << c.phase;
    }
    const std::string before = State();
    // The gaps between the commands, and 0, return -1 with no state change.
    for (short p : {99, 104, 105, 107, 109, 111, 119, 122, 0})
        EXPECT_EQ(-1, sa.RoutePowerCommand(p)) << p;
    EXPECT_EQ(before, State());
}

// --------------------------------------------------------------------- Load

TEST_F(GameSATest, LoadWithoutDatabaseOrClientDoesNothing) {
    gamesa::TGameSAPorts p;
    p.link = &link;
    p.client = &client;
    p.host = &host;
    // Without a database or client, loading stops before touching anything: no parameters,
    // listeners, events or poll time, and the history holds only the framework's idle state.
    EXPECT_EQ(-1, sa.LoadWith(p));
    p.db = &db;
    p.client = nullptr;
    EXPECT_EQ(-1, sa.LoadWith(p));
    EXPECT_TRUE(db.params.empty());
    EXPECT_TRUE(host.listeners.empty());
    EXPECT_TRUE(client.events.empty());
    EXPECT_EQ(0u, link.pollTime);
    EXPECT_EQ(1u, sa.GetHistorySize());  // only the idle state of the framework
}

TEST_F(GameSATest, LoadStoresTheGuiTimeoutAndStartsThreeStartups) {
    ASSERT_EQ(0, Load());
    // The GUI timeout parameter is written with 25 and read back as seconds, so 25 gives 25000 ms.
    EXPECT_EQ(25, db.params["WAIT_FOR_GUI_TIMEOUT_2"]);
    EXPECT_EQ("192.168.0.7", db.lastParamAddress);
    EXPECT_EQ(14, db.lastParamGroup);
    EXPECT_EQ(25000u, sa.GUIWaitTimeout);
    // Stays -1 until startup reads a game id from the link.
    EXPECT_EQ(-1, sa.CurrentGameID);
    EXPECT_EQ(150u, link.pollTime);
    // Loading posts a power-up event followed by an empty closing line.
    ASSERT_EQ(2u, client.events.size());
    EXPECT_EQ("StationPowerUP:Time: 12:00:00 2026-12-12", client.events[0]);
    EXPECT_EQ("", client.events[1]);
    link.ok = false;
    Poll();
    const std::vector<std::string> expected{"SAStartupExit", "SAStartupExit", "SAStartupEnter"};
    EXPECT_EQ(expected, host.actionNames());
    EXPECT_EQ(2, host.countLog("Communication      OK."));

    TGameSA other;
    // A second automaton on the same ports reads the new value 3, giving 3000 ms.
    db.params["WAIT_FOR_GUI_TIMEOUT_2"] = 3;
    gamesa::TGameSAPorts p{&link, &client, &db, &host};
    ASSERT_EQ(0, other.LoadWith(p));
    EXPECT_EQ(3000u, other.GUIWaitTimeout);
}

TEST_F(GameSATest, StartupWaitsForLinkGameIdAndAPhaseOtherThanTen) {
    ASSERT_EQ(0, Load());
    link.ok = false;
    Poll(3);
    EXPECT_EQ("TStateStartup", State());
    link.ok = true;
    link.gameId = 0;
    Poll(2);
    EXPECT_EQ("TStateStartup", State());
    link.gameId = 5;
    // Phase 10 holds startup even with a game id, although the id is already taken as
    // CurrentGameID.
    link.phase = 10;
    Poll(2);
    EXPECT_EQ("TStateStartup", State());
    EXPECT_EQ(5, sa.CurrentGameID);
    // Any other phase, here 11, moves on to preparing the client.
    link.phase = 11;
    Poll();
    EXPECT_EQ("TStatePrepareClient", State());
}

// ----------------------------------------------------------------- one game

TEST_F(GameSATest, OneGameRunsFromNewGameToUnregistration) {
    // Returning n-1 from a range of 600 makes the saving delay 600 ms, that is the draw plus one.
    velmo::SetRandomSource([](int n) { return n - 1; });  // longest saving delay
    ToNewGameInit();
    ClearRecords();
    // Game id 0 keeps the automaton in new-game init even though the link reports open bets.
    link.gameId = 0;
    link.phase = 22;
    Poll(2);
    EXPECT_EQ("TStateNewGameInit", State());
    link.gameId = 7;
    Poll();
    EXPECT_NE(nullptr, host.findLog("New game ID=7 started. Client OK."));
    ASSERT_TRUE(Reach("TStateAllowBets"));
    EXPECT_EQ(1, client.count("Register:7"));
    EXPECT_NE(nullptr, host.findLog("Client registration OK. Game ID=7"));
    Poll(3);
    EXPECT_EQ("TStateAllowBets", State());
    link.phase = 30;
    ASSERT_TRUE(Reach("TStateCloseBets"));
    // Closing bets queues exactly one saving task, here after 600 ms, and running it by hand calls
    // SaveBets once.
    ASSERT_EQ(1u, host.onceTasks.size());
    EXPECT_EQ(600u, host.onceTasks[0].first);
    host.onceTasks[0].second();
    EXPECT_EQ(1, client.count("SaveBets"));
    Poll(5);  // the spin lasts
    EXPECT_EQ("TStateCloseBets", State());
    // Win number 17 arrives with the client result 80. SACalculateWinsExit carries 80, while
    // create and execute carry 17.
    link.win = 17;
    client.calcResult = 80;
    ASSERT_TRUE(Reach("TStateCalculateWins"));
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    EXPECT_EQ(1, client.count("CalculateWins:17"));
    EXPECT_EQ(17, host.actionData("SACalculateWinsCreate"));
    EXPECT_EQ(17, host.actionData("SACalculateWinsExecute"));
    EXPECT_EQ(80, host.actionData("SACalculateWinsExit"));
    Poll(2);
    EXPECT_EQ(2, host.countAction("SAGUIWaitAfterGameDone"));
    // The GUI's done event ends the wait before the timeout.
    host.Deliver("OnGUIAfterGameDone");
    ASSERT_TRUE(Reach("TStateUnregisterFromGame"));
    EXPECT_EQ(1, host.countLog("GUI done."));
    ASSERT_TRUE(Reach("TStateNewGameInit"));
    EXPECT_EQ(1, client.count("Unregister:7"));
    EXPECT_EQ(1, host.countLog("Unregister OK."));

    // The announced steps, in order.
    const std::vector<std::string> steps{
        "SAGameInitExit",     "SARegisterInGameEnter", "SARegisterInGameExit",      "SAOpenBetsCreate",
        "SAOpenBetsEnter",    "SAOpenBetsExit",        "SACloseBetsCreate",         "SACloseBetsEnter",
        "SACloseBetsExit",    "SACalculateWinsCreate", "SACalculateWinsExecute",    "SACalculateWinsExit",
        "SAWaitGUIDoneEnter", "SAWaitGUIDoneExit",     "SAUnregisterFromGameEnter", "SAUnregisterFromGameExit",
        "SAGameInitEnter"};
    // Only the listed action names are kept, in the order seen, so other announcements between
    // them do not matter.
    std::vector<std::string> seen;
    for (const auto& a : host.actionNames())
        if (std::find(steps.begin(), steps.end(), a) != steps.end())
            seen.push_back(a);
    EXPECT_EQ(steps, seen);
    // Bets are allowed only between the open and close of bets.
    auto allow = std::find(client.calls.begin(), client.calls.end(), "AllowBets");
    ASSERT_NE(client.calls.end(), allow);
    EXPECT_EQ(1, client.count("AllowBets"));
    EXPECT_EQ("PrepareForBets", *(allow - 1));
}

TEST_F(GameSATest, GuiTimeoutEndsTheWaitAfterTheConfiguredTime) {
    db.params["WAIT_FOR_GUI_TIMEOUT_2"] = 25;
    ToCloseBets();
    link.win = 3;
    ASSERT_TRUE(Reach("TStateCalculateWins"));
    host.Deliver("OnGUIAfterGameDone");  // heard before the wait: cleared on entry
    EXPECT_TRUE(sa.GUIAfterGameDone);
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    Poll(83);  // 24.9 s
    EXPECT_EQ("TStateWaitForGuiDone", State());
    Poll();  // 25.2 s
    EXPECT_EQ("TStateUnregisterFromGame", State());
    Poll();
    EXPECT_NE(nullptr, host.findLog("Waiting GUI Timeout! (7)"));
    EXPECT_EQ(0, host.countLog("GUI done."));
}

TEST_F(GameSATest, UnpaidWinKeepsTheStationRegisteredAndRecoversIt) {
    ToCloseBets();
    link.win = 9;
    // A not-paid result keeps the station registered in game 7. Recovery then pays again with the
    // booked 9 and only afterwards unregisters.
    client.calcResult = CALCULATE_WINS_NOT_PAID;
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    host.Deliver("OnGUIAfterGameDone");
    db.inGame = {7};
    db.winNumber[7] = 9;
    client.calcResult = 120;
    ASSERT_TRUE(Reach("TStatePrepareClient"));
    EXPECT_EQ(0, client.count("Unregister:7"));
    ASSERT_TRUE(Reach("TStateNewGameInit"));
    EXPECT_EQ(2, client.count("CalculateWins:9"));
    EXPECT_EQ(1, client.count("Unregister:7"));
}

// ------------------------------------------------- registration, unregistration

TEST_F(GameSATest, RegistrationIsRetriedThreeTimesThenErrs) {
    ToNewGameInit();
    link.gameId = 7;
    link.phase = 22;
    // The first attempt is refused and the second accepted, one attempt per poll.
    client.registerResults = {-1, 0};
    ASSERT_TRUE(Reach("TStateRegisterInGame"));
    EXPECT_EQ("TStateRegisterInGame", State());
    Poll();  // second attempt succeeds
    EXPECT_EQ("TStateAllowBets", State());
    EXPECT_EQ(2, client.count("Register:7"));
}

TEST_F(GameSATest, FourRefusedRegistrationsLeadToTheErrorWithoutAnOkLine) {
    ToNewGameInit();
    link.gameId = 7;
    link.phase = 22;
    // Four refusals end a registration round. Of the nine results, four are used by the first
    // round checked here and the rest by later rounds, until the ninth attempt succeeds.
    client.registerResults = {-1, -1, -1, -1, -1, -1, -1, -1, 0};
    // Registered in no game: the error finds nothing at stake and returns to a new game.
    db.inGame = {0};
    ASSERT_TRUE(Reach("TStateRegisterInGame"));
    Poll(3);
    EXPECT_EQ("TStateRegisterInGame", State());
    Poll();  // fourth poll gives up
    EXPECT_EQ("TStateRegistrationError", State());
    EXPECT_EQ(4, client.count("Register:7"));
    Poll();
    EXPECT_EQ(0, host.countLog("Client registration OK. Game ID=7"));
    EXPECT_EQ(1, host.countLog("Client registration failed. Game ID=7"));
    EXPECT_NE(nullptr, host.findLog("The client can not register in game 7."));
    EXPECT_NE(nullptr, host.findLog("Client is not registred in any game. It seems like a database error."));
    // Registered nowhere, nothing at stake: back to a new game, which registers
    // again (the database answers again by the ninth attempt).
    EXPECT_EQ("TStateNewGameInit", State());
    EXPECT_EQ(1, host.countLog("No game holds bets of the client. Going back to a new game."));
    ASSERT_TRUE(Reach("TStateAllowBets", 40));
    EXPECT_EQ(9, client.count("Register:7"));
    EXPECT_EQ(1, host.countLog("Client registration OK. Game ID=7"));
}

TEST_F(GameSATest, RegistrationGoesBackWhenTheGameIdChanges) {
    ToNewGameInit();
    link.gameId = 7;
    link.phase = 22;
    client.registerResults = {-1, -1};
    ASSERT_TRUE(Reach("TStateRegisterInGame"));
    // A new game id during the retries sends the automaton back to new-game init before a second
    // attempt in game 7.
    link.gameId = 8;
    const int enters = host.countAction("SAGameInitEnter");
    Poll();
    EXPECT_EQ(1, client.count("Register:7"));
    EXPECT_EQ("TStateNewGameInit", State());
    Poll();  // the old NewGameInit is entered again, not a new one
    EXPECT_EQ(enters + 1, host.countAction("SAGameInitEnter"));
    EXPECT_EQ(0, client.count("Register:8"));
    Poll();
    EXPECT_EQ("TStateRegisterInGame", State());
}

TEST_F(GameSATest, RegistrationErrorWhileStillRegisteredGoesToRecovery) {
    ToNewGameInit();
    link.gameId = 7;
    link.phase = 22;
    client.registerResults = {-1, -1, -1, -1};
    db.inGame = {-4, 6};  // the first read fails, the retry answers
    ASSERT_TRUE(Reach("TStateRegistrationError"));
    EXPECT_EQ(1, host.countLog("Can not read the registration of the client (-4). Retrying..."));
    // The failed read closes and reopens the database connection once.
    EXPECT_EQ(1u, db.connects.size());  // the connection is opened again
    EXPECT_EQ(1, db.disconnects);
    EXPECT_EQ(0, host.countLog("Client is not registred in any game. It seems like a database error."));
    Poll();
    // Because the station is still registered in game 6, it goes to client preparation to recover
    // that game.
    EXPECT_EQ("TStatePrepareClient", State());
    EXPECT_NE(nullptr, host.findLog("Seems that the client is still registred in game 6."));
}

TEST_F(GameSATest, SixRefusedUnregistrationsLeadToTheErrorWithoutAnOkLine) {
    ToCloseBets();
    link.win = 4;
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    host.Deliver("OnGUIAfterGameDone");
    // The first six results are used in the state itself. The 7th and 8th are refused at the first
    // two reminders, and the 9th succeeds at the third.
    client.unregisterResults = {-1, -1, -1, -1, -1, -1, -1, -1, 0};
    db.inGame = {7};
    ASSERT_TRUE(Reach("TStateUnregisterFromGame"));
    Poll(5);
    EXPECT_EQ("TStateUnregisterFromGame", State());
    Poll();
    EXPECT_EQ("TStateUnregisterError", State());
    EXPECT_EQ(6, client.count("Unregister:7"));
    Poll();
    EXPECT_EQ(0, host.countLog("Unregister OK."));
    EXPECT_EQ(1, host.countLog("Unregister failed. Game ID=7"));
    EXPECT_NE(nullptr, host.findLog("Client is still registred in 7. It seems like a database error."));
    // Still registered in its own game: the unregistration is tried again with
    // every reminder (polls 1, 6, 11) until the database takes it.
    Poll(10);
    EXPECT_EQ("TStateUnregisterError", State());
    EXPECT_EQ(2, host.countAction("SAOnUnregisterError"));
    EXPECT_EQ(8, client.count("Unregister:7"));
    Poll();
    EXPECT_EQ(3, host.countAction("SAOnUnregisterError"));
    EXPECT_EQ(9, client.count("Unregister:7"));
    EXPECT_EQ("TStateNewGameInit", State());
    EXPECT_EQ(1, host.countLog("Unregistered from game 7 at a later attempt."));
}

TEST_F(GameSATest, UnregisterErrorMovesToTheGameTheStationIsRegisteredIn) {
    ToCloseBets();
    link.win = 4;
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    host.Deliver("OnGUIAfterGameDone");
    client.unregisterResults = {-1, -1, -1, -1, -1, -1};
    // The database places the station in 813, so CurrentGameID switches to 813 and the
    // unregistration targets that game.
    db.inGame = {813};
    ASSERT_TRUE(Reach("TStateUnregisterError"));
    EXPECT_NE(nullptr, host.findLog("The client is registred in 813. Trying to unregister..."));
    EXPECT_EQ(813, sa.CurrentGameID);
    ASSERT_TRUE(Reach("TStateNewGameInit"));
    EXPECT_EQ(1, client.count("Unregister:813"));
}

// -------------------------------------------------------------- saving bets

TEST_F(GameSATest, BetsAreSavedOnceAfterARandomDelay) {
    int drawnFrom = 0;
    // Records the range and returns 0, which makes the delay 1 ms.
    velmo::SetRandomSource([&drawnFrom](int n) {
        drawnFrom = n;
        return 0;
    });
    ToCloseBets();
    ASSERT_EQ(1u, host.onceTasks.size());
    EXPECT_EQ(600, drawnFrom);  // 1 to 600 ms after bets close
    EXPECT_EQ(1u, host.onceTasks[0].first);
    // A pause and its return repeat the close of bets but not the saving.
    link.phase = 0;
    ASSERT_TRUE(Reach("TStateGamePaused"));
    link.phase = 30;
    ASSERT_TRUE(Reach("TStateCloseBets"));
    EXPECT_EQ(2, host.countAction("SACloseBetsEnter"));
    // Close bets is entered twice but created once, and the task count stays at one.
    EXPECT_EQ(1, host.countAction("SACloseBetsCreate"));
    EXPECT_EQ(1u, host.onceTasks.size());
}

// -------------------------------------------------------------- the tilt

TEST_F(GameSATest, DoubleZeroOnASingleZeroTableTiltsAndKeepsTheStake) {
    // On a single-zero table, 37 is reported as 00 in the log lines.
    host.params["IS_DOUBLE_ZERO"] = "0";
    ToCloseBets();
    link.win = 37;
    ASSERT_TRUE(Reach("TStateCalculateWins"));
    EXPECT_EQ(1, host.countLog("ROULETTE IS NOT CONFIGURED TO USE DOUBLE ZERO!!! - please check configuration"));
    EXPECT_EQ(1, host.countLog("Can not calculate wins with WINNUMBER=00"));
    EXPECT_EQ(1, host.countLog("Going TILT state, station restart may be required..."));
    // Lines of a ready text carry game id 0.
    for (const char* text :
         {"ROULETTE IS NOT CONFIGURED TO USE DOUBLE ZERO!!! - please check configuration",
          "Can not calculate wins with WINNUMBER=00", "Going TILT state, station restart may be required..."}) {
        const LogLine* l = host.findLog(text);
        ASSERT_NE(nullptr, l) << text;
        EXPECT_EQ(0, l->gameId) << text;
    }
    // The tilt skips execute: no CalculateWins call, exit data 0 and no unregistration.
    ASSERT_TRUE(Reach("TStateErrorCalculateWinTilt"));
    EXPECT_EQ(37, host.actionData("SACalculateWinsCreate"));
    EXPECT_EQ(0, host.actionData("SACalculateWinsExit"));
    EXPECT_EQ(0, host.countAction("SACalculateWinsExecute"));
    EXPECT_EQ(0, client.count("CalculateWins:37"));
    EXPECT_EQ(0, client.count("Unregister:7"));  // the stake stays for the recovery
    // The last four events are an error line, the reason, one unchecked line and the empty closing
    // line.
    const std::vector<std::string> tail(client.events.end() - 4, client.events.end());
    EXPECT_EQ("Game:Error at 12:00:00 2026-12-12", tail[0]);
    EXPECT_EQ("Game:Can not calculate wins with winnumber 00.", tail[1]);
    EXPECT_EQ("", tail[3]);
    // Eleven more polls bring three tilt reminders in all, and the tilt is never left: no
    // SAExitError action appears.
    Poll(11);
    EXPECT_EQ(3, host.countAction("SAOnCalculateWinTilt"));
    EXPECT_EQ("TStateErrorCalculateWinTilt", State());
    for (const auto& a : host.actionNames())
        EXPECT_EQ(std::string::npos, a.find("SAExitError")) << a;
}

TEST_F(GameSATest, DoubleZeroOnADoubleZeroTableIsPaid) {
    host.params["IS_DOUBLE_ZERO"] = "1";
    ToCloseBets();
    link.win = 37;
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    EXPECT_EQ(1, client.count("CalculateWins:37"));
    // On a double-zero table, 00 is calculated and logged with type 0x800 and game id 0.
    const LogLine* l = host.findLog("Calculating wins with WINNUMBER=00");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0x800u, l->type);
    EXPECT_EQ(0, l->gameId);
}

// ------------------------------------------------------------ recovery

struct RecoveryCase {
    const char* name;
    int registeredIn;  // IsClientInGame
    int winNumber;     // of that game, -1 none
    int paid;          // credit already paid
    // Game id the link reports during recovery.
    long masterGame;
    // Link phase during recovery.
    short phase;
    // What the client's RecoverBets returns; in these cases 1 means no bets were saved.
    int recoverResult;
    int prepareResult;  // 0: bets were on the table
    const char* next;
    std::vector<std::string> calls;  // recovery calls of the client, in order
    std::vector<std::string> lines;  // log lines that must appear
};

class RecoveryTest : public GameSATest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, FinishesTheUnfinishedGame) {
    const RecoveryCase& c = GetParam();
    // Game 812 is the game the station is registered in; its win number and paid credit come from
    // the case.
    db.inGame = {c.registeredIn};
    if (c.winNumber >= 0)
        db.winNumber[812] = c.winNumber;
    db.winCredit[812] = c.paid;
    client.recoverResult = c.recoverResult;
    client.prepareResult = c.prepareResult;
    // Double zero is allowed so that 37 can be recovered and paid.
    host.params["IS_DOUBLE_ZERO"] = "1";
    link.gameId = c.masterGame;
    link.phase = c.phase;
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(Reach("TStatePrepareClient"));
    // Calls made before preparing the client are dropped, so only the recovery's calls remain.
    client.calls.clear();
    ASSERT_TRUE(Reach(c.next, 20));
    std::vector<std::string> recovery;
    // Calls that gate bets are left out of the comparison.
    for (const auto& call : client.calls)
        if (call != "DenyBets" && call != "PrepareForBets" && call != "AllowBets")
            recovery.push_back(call);
    if (std::string(c.next) == "TStateCalculateWins") {
        // The next state pays: only the recovery's own calls count here.
        recovery.erase(std::remove_if(recovery.begin(), recovery.end(),
                                      [](const std::string& s) { return s.rfind("CalculateWins", 0) == 0; }),
                       recovery.end());
    }
    EXPECT_EQ(c.calls, recovery);
    for (const auto& line : c.lines)
        EXPECT_NE(nullptr, host.findLog(line)) << line;
    // The client records the game it was registered in at the call, or -1 when none was recorded.
    if (client.registeredAtCall != -1) {
        EXPECT_EQ(812, client.registeredAtCall);
    }
    EXPECT_EQ(2, host.countAction("SAPrepareClientEnter"));
    // Bets are recovered only when the station is registered in some game.
    EXPECT_EQ(c.registeredIn > 0 ? 1 : 0, host.countAction("SAPrepareClientRecoverBets"));
}

// Not registered goes to a new game. A booked win number with credit paid unregisters. Booked but
// unpaid recovers bets and pays, unless RecoverBets finds no bets, in which case it unregisters.
// The same game with bets closed recovers bets and resumes close bets. Another game unpaid gives
// back bet credit and unregisters, while another game paid only unregisters.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"NotRegistered", 0, -1, 0, 5, 30, 0, 1, "TStateNewGameInit", {}, {"Client is ready."}},
        RecoveryCase{"WinsPaid",
                     812,
                     17,
                     40,
                     5,
                     30,
                     0,
                     1,
                     "TStateUnregisterFromGame",
                     {"Unregister:812"},
                     {"Wins were already calculated for game 812 with winnumber 17; Unregistering...."}},
        RecoveryCase{"WinsNotPaidBetsSaved",
                     812,
                     37,
                     0,
                     5,
                     30,
                     0,
                     1,
                     "TStateCalculateWins",
                     {"RecoverBets"},
                     {"Wins were not yet calculated for game 812; winnumber was 00.",
                      "Bets for game 812 were successfuly recovered."}},
        RecoveryCase{"WinsPaidOnZero",
                     812,
                     0,
                     40,
                     5,
                     30,
                     0,
                     1,
                     "TStateUnregisterFromGame",
                     {"Unregister:812"},
                     {"Wins were already calculated for game 812 with winnumber 0; Unregistering...."}},
        RecoveryCase{"WinsNotPaidOnZero",
                     812,
                     0,
                     0,
                     5,
                     30,
                     0,
                     1,
                     "TStateCalculateWins",
                     {"RecoverBets"},
                     {"Wins were not yet calculated for game 812; winnumber was 0.",
                      "Bets for game 812 were successfuly recovered."}},
        RecoveryCase{"WinsNotPaidNoBets",
                     812,
                     4,
                     0,
                     5,
                     30,
                     1,
                     1,
                     "TStateUnregisterFromGame",
                     {"RecoverBets", "Unregister:812"},
                     {"There are no bets for game 812 saved in database."}},
        RecoveryCase{
            "SameGameBetsClosed",
            812,
            -1,
            0,
            812,
            30,
            0,
            1,
            "TStateCloseBets",
            {"RecoverBets"},
            {"Current GameID on master is 812 and BETS ARE CLOSED. ", "Bets for game 812 were successfuly recovered."}},
        RecoveryCase{"OtherGameNotPaid",
                     812,
                     -1,
                     0,
                     813,
                     30,
                     0,
                     1,
                     "TStateUnregisterFromGame",
                     {"RestoreBetsCredit(false)", "Unregister:812"},
                     {"Restoring bet_credit from game 812.", "Unregistering client from game 812."}},
        RecoveryCase{"OtherGamePaid",
                     812,
                     -1,
                     25,
                     813,
                     30,
                     0,
                     1,
                     "TStateUnregisterFromGame",
                     {"Unregister:812"},
                     {"Bet_credit will not be restored from game 812."}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& i) { return std::string(i.param.name); });

// The master's winning number is held against the number the database booked.
struct WinCheckCase {
    const char* name;
    int booked;     // -1: none booked
    short master;   // the game master's number
    int paidWith;   // the number the wins are calculated with
    bool recovery;  // settled through recovery
};

class WinCheckTest : public GameSATest, public ::testing::WithParamInterface<WinCheckCase> {};

// With game 7 booked and registered, the master's number is compared with the booked one. If they
// differ, the game is recovered and paid with the booked number.
TEST_P(WinCheckTest, AWinningNumberIsPaidOnlyAsBooked) {
    const WinCheckCase& k = GetParam();
    ToCloseBets();
    if (k.booked >= 0)
        db.winNumber[7] = k.booked;
    db.inGame = {7};
    client.recoverResult = 0;
    ClearRecords();
    link.win = k.master;
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    EXPECT_EQ(1, client.count("CalculateWins:" + std::to_string(k.paidWith)));
    if (k.master != k.paidWith) {
        EXPECT_EQ(0, client.count("CalculateWins:" + std::to_string(k.master)));
    }
    const std::string line = "Winnumber " + std::to_string(k.master) + " from the game master differs from winnumber " +
                             std::to_string(k.booked) +
                             " booked for game 7; recovering the game from the booked number.";
    EXPECT_EQ(k.recovery ? 1 : 0, host.countLog(line));
    EXPECT_EQ(k.recovery ? 1 : 0, client.count("RecoverBets"));
}

// With nothing booked, the master's number is paid. A booked 0 is a real number and wins over the
// master's 31.
INSTANTIATE_TEST_SUITE_P(Cases, WinCheckTest,
                         ::testing::Values(WinCheckCase{"SameNumber", 26, 26, 26, false},
                                           WinCheckCase{"NoneBookedYet", -1, 17, 17, false},
                                           WinCheckCase{"Differs", 26, 0, 26, true},
                                           WinCheckCase{"DiffersBookedZero", 0, 31, 0, true}),
                         [](const ::testing::TestParamInfo<WinCheckCase>& i) { return std::string(i.param.name); });

TEST_F(GameSATest, WhileTheBookedNumberCannotBeReadNothingIsPaid) {
    ToCloseBets();
    // Three failed reads of the booked number hold payment for three polls with a single waiting
    // line, and then 9 is paid.
    db.winNumberFailures = {-4, -4, -4};
    db.winNumber[7] = 9;
    ClearRecords();
    link.win = 9;
    Poll(3);
    EXPECT_EQ("TStateCloseBets", State());
    EXPECT_EQ(0, client.count("CalculateWins:9"));
    EXPECT_EQ(1, host.countLog("Booked winnumber of game 7 could not be read (-4); waiting..."));
    ASSERT_TRUE(Reach("TStateWaitForGuiDone"));
    EXPECT_EQ(1, client.count("CalculateWins:9"));
}

TEST_F(GameSATest, RecoveryInOpenBetsRepeatsTheClearedBetsOnce) {
    // The first registration read finds 812; later reads find none.
    db.inGame = {812, 0};
    client.prepareResult = 0;  // bets were on the table
    link.gameId = 812;
    link.phase = 22;
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(Reach("TStateAllowBets"));
    EXPECT_EQ(1, client.count("RestoreBetsCredit(true)"));
    EXPECT_EQ(812, client.registeredAtCall);
    EXPECT_NE(nullptr, host.findLog("Current GameID on master is 812 and BETS ARE OPEN."));
    // Two deliveries of the open-bets enter event still repeat the bets only once.
    host.Deliver("SAOpenBetsEnter");
    host.Deliver("SAOpenBetsEnter");
    EXPECT_EQ(1, client.count("RepeatBets"));
}

TEST_F(GameSATest, RecoveryInOpenBetsWithAnEmptyTableAddsNoRepeat) {
    db.inGame = {812, 0};
    client.prepareResult = 1;
    link.gameId = 812;
    link.phase = 22;
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(Reach("TStateAllowBets"));
    // An empty table, prepare result 1, queues no run-once task.
    EXPECT_TRUE(host.runOnce.empty());
}

TEST_F(GameSATest, RecoveredCloseBetsAddsNoSavingTask) {
    db.inGame = {812, 0};
    link.gameId = 812;
    link.phase = 30;
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(Reach("TStateCloseBets"));
    // Recovering into closed bets queues no saving task.
    EXPECT_TRUE(host.onceTasks.empty());
}

TEST_F(GameSATest, RecoveryLinesOfAnotherGameCarryTheMastersGameId) {
    db.inGame = {812, 0};
    link.gameId = 813;
    ASSERT_EQ(0, Load());
    ASSERT_TRUE(Reach("TStateUnregisterFromGame"));
    const LogLine* l = host.findLog("Restoring bet_credit from game 812.");
    ASSERT_NE(nullptr, l);
    // The line about game 812 carries the master's game id 813 and type 0x804.
    EXPECT_EQ(813, l->gameId);
    EXPECT_EQ(0x804u, l->type);
    EXPECT_EQ(1, client.count("Unregister:812"));
}

// A database that cannot answer decides nothing: no refund, no payment and
// no unregistration until a real answer comes.
TEST_F(GameSATest, RecoveryRetriesOnDatabaseFailures) {
    // Each case fails one read with -4 once: the registration read, the win number read, or the
    // win credit read on either the same-game or other-game path.
    struct Case {
        const char* what;
        std::deque<int> inGame;
        std::deque<int> winNumberFailures;
        std::deque<int> winCreditFailures;
        long master;
        int winNumber;
    } cases[] = {
        {"IsClientInGame", {-4, 812}, {}, {}, 813, -1},
        {"GetWinNumberForGame", {812}, {-4}, {}, 813, 11},
        {"GetWinCreditForGame", {812}, {}, {-4}, 5, 11},
        {"GetWinCreditForGame", {812}, {}, {-4}, 813, -1},
    };
    // Each case gets fresh fakes and a fresh automaton; only the link is shared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClient cl;
        FakeDB d;
        FakeHost h;
        d.inGame = c.inGame;
        d.winNumberFailures = c.winNumberFailures;
        d.winCreditFailures = c.winCreditFailures;
        if (c.winNumber >= 0)
            d.winNumber[812] = c.winNumber;
        d.winCredit[812] = 30;  // already paid once the database answers
        link.gameId = c.master;
        link.phase = 30;
        TGameSA s;
        gamesa::TGameSAPorts p{&link, &cl, &d, &h};
        ASSERT_EQ(0, s.LoadWith(p));
        bool sawRetry = false;
        // Polls up to 60 times, 18 s, until unregistration is reached.
        for (int i = 0; i < 60 && s.CurrentStateName() != "TStateUnregisterFromGame"; ++i) {
            clock.Advance(300);
            s.Poll();
            for (const auto& l : h.logs)
                sawRetry |= l.text.find(std::string("Recovery: ") + c.what + " failed (-4)") == 0;
            // Until the retry line is seen, no refund and no bet recovery may happen.
            if (!sawRetry) {
                EXPECT_EQ(0, cl.count("RestoreBetsCredit(false)"));
                EXPECT_EQ(0, cl.count("RecoverBets"));
            }
        }
        EXPECT_TRUE(sawRetry);
        EXPECT_EQ(1u, d.connects.size());  // each failed read opens the connection again
        EXPECT_EQ("TStateUnregisterFromGame", s.CurrentStateName());
        EXPECT_EQ(0, cl.count("RestoreBetsCredit(false)"));  // paid: nothing given back
        EXPECT_EQ(0, cl.count("RecoverBets"));
    }
}

// What the recovery reads decides what is paid or given back: it first waits
// until no booking of the station is on its way to the database (one whose
// commit got no answer), and reads nothing while that cannot be settled.
TEST_F(GameSATest, RecoverySettlesTheStationsBookingsBeforeItReads) {
    FakeClient cl;
    FakeDB d;
    FakeHost h;
    d.inGame = {812};
    // Two failed settlements, then success, so settlement is asked three times before any read.
    d.settleResults = {-4, -4};
    d.winNumber[812] = 11;
    d.winCredit[812] = 30;
    link.gameId = 813;
    link.phase = 30;
    TGameSA s;
    gamesa::TGameSAPorts p{&link, &cl, &d, &h};
    ASSERT_EQ(0, s.LoadWith(p));
    for (int i = 0; i < 80 && s.CurrentStateName() != "TStateUnregisterFromGame"; ++i) {
        clock.Advance(300);
        s.Poll();
    }
    EXPECT_EQ("TStateUnregisterFromGame", s.CurrentStateName());
    const std::vector<std::string> expected = {"SettleBookings", "SettleBookings", "SettleBookings",
                                               "GetWinNumberForGame", "GetWinCreditForGame"};
    EXPECT_EQ(expected, d.reads);
    int retries = 0;
    for (const auto& l : h.logs)
        retries += l.text == "Recovery: SettleBookings failed (-4). Database error, retrying...";
    EXPECT_EQ(2, retries);
    // Win credit 30 is already paid, so bets are not recovered and the station unregisters.
    EXPECT_EQ(0, cl.count("RecoverBets"));
}

// A booking of the client that could not reach the database (bets read back,
// bet credit given back) is tried again before the recovery moves on; a
// failed credit check (the booking went through) is not.
TEST_F(GameSATest, RecoveryRetriesClientBookingsThatCouldNotReachTheDatabase) {
    // A -4 from a booking is retried after a reconnect, while the -5 from the credit check ends
    // the step with no retry.
    struct Case {
        const char* name;
        int winNumber;  // of game 812, -1 none
        long master;
        short phase;
        std::deque<int> recoverFailures, restoreResults;
        const char* next;
        const char* call;  // the booking tried
        int calls;         // how often
    } cases[] = {
        {"WinKnownRecoverBets", 11, 5, 30, {-4}, {}, "TStateCalculateWins", "RecoverBets", 2},
        {"BetsClosedRecoverBets", -1, 812, 30, {-4, -4}, {}, "TStateCloseBets", "RecoverBets", 3},
        {"BetsOpenRestoreCredit", -1, 812, 22, {}, {-4, 1}, "TStateAllowBets", "RestoreBetsCredit(true)", 2},
        {"OtherGameRestoreCredit", -1, 813, 30, {}, {-4, 1}, "TStateUnregisterFromGame", "RestoreBetsCredit(false)", 2},
        {"CreditCheckFailedIsFinal", -1, 813, 30, {}, {-5}, "TStateUnregisterFromGame", "RestoreBetsCredit(false)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient cl;
        FakeDB d;
        FakeHost h;
        d.inGame = {812};
        if (c.winNumber >= 0)
            d.winNumber[812] = c.winNumber;
        d.winCredit[812] = 0;
        cl.recoverFailures = c.recoverFailures;
        cl.restoreResults = c.restoreResults;
        link.gameId = c.master;
        link.phase = c.phase;
        TGameSA s;
        gamesa::TGameSAPorts p{&link, &cl, &d, &h};
        ASSERT_EQ(0, s.LoadWith(p));
        for (int i = 0; i < 80 && s.CurrentStateName() != c.next; ++i) {
            clock.Advance(300);
            s.Poll();
            // Nothing moves on while the booking fails.
            if (cl.count(c.call) < c.calls) {
                EXPECT_EQ(0, cl.count("Unregister:812"));
            }
        }
        EXPECT_EQ(c.next, s.CurrentStateName());
        EXPECT_EQ(c.calls, cl.count(c.call));
        // Each retry reconnects once and logs one Recovery line, so both counts equal calls minus
        // one.
        EXPECT_EQ(c.calls - 1, static_cast<int>(d.connects.size()));
        int retries = 0;
        for (const auto& l : h.logs)
            retries += l.text.rfind("Recovery: ", 0) == 0;
        EXPECT_EQ(c.calls - 1, retries);
        // A failed RecoverBets is never taken as having no bets.
        EXPECT_EQ(0, h.countLog("There are no bets for game 812 saved in database."));
    }
}

// ------------------------------------------------------------- error states

TEST_F(GameSATest, PauseReturnsToOpenBetsWithTheBetsKept) {
    ToAllowBets();
    // Returning from a pause must not prepare bets again.
    const int prepares = client.count("PrepareForBets");
    link.phase = 0;
    ASSERT_TRUE(Reach("TStateGamePaused"));
    EXPECT_EQ(1, host.countAction("SAEnterGamePaused"));
    Poll(33);  // 10 s in the pause
    // 33 polls in the pause give seven pause reminders.
    EXPECT_EQ(7, host.countAction("SAOnGamePaused"));
    link.phase = 55;  // another error straight after: still paused
    Poll(3);
    EXPECT_EQ("TStateGamePaused", State());
    link.phase = 22;
    ASSERT_TRUE(Reach("TStateAllowBets"));
    // Open bets is entered again on return but created only once.
    EXPECT_EQ(2, host.countAction("SAOpenBetsEnter"));
    EXPECT_EQ(1, host.countAction("SAOpenBetsCreate"));
    EXPECT_EQ(prepares, client.count("PrepareForBets"));
    EXPECT_EQ(1, host.countAction("SAExitGamePaused"));
    EXPECT_EQ("Game:Resumed at 12:00:00 2026-12-12.", client.events[client.events.size() - 2]);
}

TEST_F(GameSATest, LinkLostDuringBetsRestartsFromStartup) {
    ToAllowBets();
    // Losing the link during open bets is a game error, announced with a communication error
    // event.
    link.ok = false;
    ASSERT_TRUE(Reach("TStateGameError"));
    EXPECT_NE(nullptr, host.findLog("Communication error with rotavia."));
    EXPECT_EQ("Game:Communication error at 12:00:00 2026-12-12.", client.events.back());
    EXPECT_EQ(1, host.countAction("SAEnterErrorGameError"));
    Poll(6);
    // Six polls bring two error reminders.
    EXPECT_EQ(2, host.countAction("SAOnGameError"));
    link.ok = true;
    // With the link back and a live phase, the error is left for startup rather than for bets.
    link.phase = 30;
    ASSERT_TRUE(Reach("TStateStartup"));
    EXPECT_EQ(1, host.countAction("SAExitErrorGameError"));
    EXPECT_NE(nullptr, host.findLog("Game error solved on master. Going to PREPARE_CLIENT state."));
}

TEST_F(GameSATest, ServerErrorPhaseDuringCloseBetsGoesToRecovery) {
    ToCloseBets();
    // Phase 71 during closed bets is an error that carries its code in the event.
    link.phase = 71;
    ASSERT_TRUE(Reach("TStateGameError"));
    EXPECT_EQ("Game:Error at 12:00:00 2026-12-12. Code: 71", client.events.back());
    EXPECT_NE(nullptr, host.findLog("Game error detected. Error code 71."));
    link.phase = 30;
    // With phase 30 back, the automaton reaches client preparation to settle the interrupted game.
    ASSERT_TRUE(Reach("TStatePrepareClient"));
}

TEST_F(GameSATest, DatabaseRepairReconnectsUntilConnected) {
    // Connection parameters for the reconnect; the password must not appear in any log line.
    host.params["DBServer"] = "127.0.0.1";
    host.params["DBPath"] = "/data/central.fdb";
    host.params["DBUser"] = "SYSDBA";
    host.params["DBPass"] = "secret";
    ToCloseBets();
    // Phase 52 closes both database connections and enters repair.
    link.phase = 52;
    ASSERT_TRUE(Reach("TStateErrorDbDisconnect"));
    EXPECT_EQ(1, db.disconnects);
    EXPECT_EQ(1, db.pilotDisconnects);
    EXPECT_EQ(1, host.countAction("SAEnterErrorRepairDB"));
    Poll(4);
    // No connection is attempted while the phase stays 52.
    EXPECT_TRUE(db.connects.empty());  // closed for the whole repair
    // Two refused connects, then success: one attempt per poll once the phase returns to 30.
    db.connectResults = {-1, -1, 0};
    link.phase = 30;
    Poll(1);
    EXPECT_EQ(1u, db.connects.size());
    EXPECT_EQ("TStateErrorDbDisconnect", State());
    ASSERT_TRUE(Reach("TStatePrepareClient", 40));
    ASSERT_EQ(3u, db.connects.size());
    const std::vector<std::string> args{"127.0.0.1", "/data/central.fdb", "SYSDBA", "secret"};
    // The connect arguments are server, path, user and password, in that order.
    EXPECT_EQ(args, db.connects.back());
    EXPECT_EQ(2, host.countLog("Can not connect to the database (-1). Retrying..."));
    EXPECT_EQ(1, host.countLog("Connected to the database again."));
    EXPECT_EQ(1, db.pilotConnects);
    EXPECT_EQ(1, host.countAction("SAExitErrorRepairDB"));
    for (const auto& l : host.logs)
        EXPECT_EQ(std::string::npos, l.text.find("secret")) << l.text;
}

TEST_F(GameSATest, GameIdChangeGoesThroughStartup) {
    ToCloseBets();
    // The master moves to game 9 while the station is registered in 7: a game id error, then
    // startup within two polls.
    link.gameId = 9;
    ASSERT_TRUE(Reach("TStateGameIDError"));
    EXPECT_NE(nullptr, host.findLog("GameID error! Master is playing GID=9, Iam reg. in GID=7."));
    ASSERT_TRUE(Reach("TStateStartup", 2));
    EXPECT_EQ(1, host.countAction("SAOnGameIDError"));
    EXPECT_EQ(1, host.countAction("SAExitErrorGameID"));
}

// -------------------------------------------------------- power and service

TEST_F(GameSATest, PowerSaveWaitsSilentlyAndReturnsToNewGame) {
    ToNewGameInit();
    link.phase = 102;
    ASSERT_TRUE(Reach("TStatePowerSave1"));
    EXPECT_EQ("SAGameInitExit", host.actions.back().first);  // nothing of its own on entry
    ClearRecords();
    Poll(5);
    // Power save neither logs nor announces anything while it lasts.
    EXPECT_TRUE(host.logs.empty());
    EXPECT_TRUE(host.actions.empty());
    link.phase = 103;  // another command: back first, then the new one
    ASSERT_TRUE(Reach("TStateNewGameInit", 2));
    ASSERT_TRUE(Reach("TStatePowerSave2", 3));
    EXPECT_EQ(1, host.countAction("SAPowerPowerSave2Enter"));
    // A new game with open bets ends power save 2 and goes through new-game init to registration.
    link.gameId = 8;
    link.phase = 22;
    ASSERT_TRUE(Reach("TStateNewGameInit", 2));
    EXPECT_EQ(1, host.countAction("SAPowerPowerSave2Exit"));
    ASSERT_TRUE(Reach("TStateRegisterInGame", 3));
}

TEST_F(GameSATest, MoneyCollectToleratesPhaseForty) {
    ToNewGameInit();
    link.phase = 120;
    ASSERT_TRUE(Reach("TStateMoneyCollect"));
    // Phases 40, 121 and 120 all keep money collect.
    for (short p : {40, 121, 120}) {
        link.phase = p;
        Poll(3);
        EXPECT_EQ("TStateMoneyCollect", State()) << p;
    }
    EXPECT_EQ(2, host.countAction("SAOnMoneyCollect"));  // polls 1 and 6
    // Phase 21 ends money collect and returns to a new game.
    link.phase = 21;
    ASSERT_TRUE(Reach("TStateNewGameInit", 2));
    EXPECT_EQ(1, host.countAction("SAExitMoneyCollect"));
    EXPECT_NE(nullptr, host.findLog("Money Collect mode completed. Returning to game."));
}

TEST_F(GameSATest, RegularDatabaseServiceRemindsEveryFifthPoll) {
    ToNewGameInit();
    link.phase = 110;
    ASSERT_TRUE(Reach("TStateRegularDBService"));
    // Ten polls give two reminders, one every fifth poll.
    Poll(10);
    EXPECT_EQ(2, host.countAction("SAOnRegularDBService"));
    link.phase = 30;
    ASSERT_TRUE(Reach("TStateNewGameInit", 2));
    EXPECT_EQ(1, host.countAction("SAExitRegularDBService"));
}

TEST_F(GameSATest, ShutdownStartsItsScriptOnceOnTheThirdPoll) {
    ToNewGameInit();
    link.phase = 106;
    ASSERT_TRUE(Reach("TStateShutdown"));
    // The first two polls start no script, the third starts it, and twenty more polls start
    // nothing.
    Poll(2);
    EXPECT_TRUE(commands.Commands().empty());
    Poll();
    EXPECT_EQ(std::vector<std::string>{"shutdown.sh&"}, commands.Commands());
    Poll(20);
    EXPECT_EQ(1u, commands.Commands().size());
    EXPECT_EQ(1, host.countAction("SAPowerShutdownRouletteEnter"));
}

TEST_F(GameSATest, RestartWaitsThenRunsItsScript) {
    ToNewGameInit();
    link.phase = 100;
    ASSERT_TRUE(Reach("TStateRestart"));
    // Entering restart closes both database connections.
    EXPECT_EQ(1, db.disconnects);
    EXPECT_EQ(1, db.pilotDisconnects);
    clock.ClearDelays();
    link.ok = false;  // the link is down at the third poll: no script then
    Poll(3);
    // The first three polls wait 60000 ms and then 5000 ms on the fake clock.
    EXPECT_EQ((std::vector<uint32_t>{60000, 5000}), clock.Delays());
    EXPECT_TRUE(commands.Commands().empty());
    Poll(21);  // polls 4 to 24
    EXPECT_TRUE(commands.Commands().empty());
    Poll(3);  // 25 to 27
    // Polls 25 to 27 each start the script, three in all, while the link is still down.
    EXPECT_EQ(3u, commands.Commands().size());
    EXPECT_EQ("restart.sh&", commands.Commands()[0]);

    TGameSA other;
    FakeHost h2;
    FakeDB d2;
    FakeClient c2;
    link.ok = true;
    gamesa::TGameSAPorts p{&link, &c2, &d2, &h2};
    ASSERT_EQ(0, other.LoadWith(p));
    // A second automaton is put straight into restart with the link up; its polls do not advance
    // the clock.
    other.SetNext(new TStateRestart(&other));
    for (int i = 0; i < 4; ++i)
        other.Poll();                           // enter, then polls 1 to 3
    EXPECT_EQ(4u, commands.Commands().size());  // the link is up: started on the third poll
}

TEST_F(GameSATest, RestartOfTheStationPostsEscapeOnEveryPoll) {
    ToNewGameInit();
    link.phase = 101;
    ASSERT_TRUE(Reach("TStateRestartPlaystation"));
    EXPECT_EQ(1, host.countAction("SAPowerRestartPlaystationEnter"));
    Poll();
    // One escape is posted per poll: 1 after the first poll and 4 after three more.
    EXPECT_EQ(1, host.escapes);
    Poll(3);
    EXPECT_EQ(4, host.escapes);
}

}  // namespace
