// The simulator as the stations and the tests meet it: a process on an
// ephemeral loopback port, spoken to over XML-RPC.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimProcess.h"
#include "SimServer.h"
#include "support/TestDatabase.h"

namespace {

using simtest::Client;
using simtest::Params;
using simtest::SimProcess;
using XmlRpc::XmlRpcValue;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A fast table: one game takes about 1.5 s, after 1.5 s of start-up (long
// enough for the tests that look at the start-up phase, even on a loaded machine).
std::vector<std::string> FastTable() {
    return {"--seed",      "3",   "--startup-ms",    "1500", "--new-game-ms",  "200",
            "--bets-ms",   "500", "--first-bets-ms", "100",  "--last-bets-ms", "150",
            "--closed-ms", "100", "--spin-ms",       "200",  "--result-ms",    "300"};
}

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

int Phase(Client& c) {
    XmlRpcValue r = c.Must("GetGameState");
    return r.getType() == XmlRpcValue::TypeArray && r.size() > 0 ? static_cast<int>(r[0]) : -1000;
}

class GameMaster : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> options = FastTable(), std::vector<std::string> env = {}) {
        const bool started = sim_.Start(options, env);
        // Without a simulator the calls go to a port where nothing listens and
        // fail at once: the test fails on its checks instead of crashing.
        client_.reset(new Client(started ? sim_.Port() : 1));
        ASSERT_TRUE(started) << "gamemaster did not start";
    }
    Client& C() { return *client_; }

    SimProcess sim_;
    std::unique_ptr<Client> client_;
};

TEST_F(GameMaster, GameStateAnswersBothFormsInTheStationsLayout) {
    std::vector<std::string> options = FastTable();
    options.insert(options.end(), {"--startup-ms", "10000"});  // still starting up however slow the calls
    StartSim(options);
    for (XmlRpcValue params : {XmlRpcValue(), XmlRpcValue(0), XmlRpcValue(3)}) {
        XmlRpcValue r;
        ASSERT_EQ(C().Call("GetGameState", params, r), Client::kOk);
        ASSERT_EQ(r.getType(), XmlRpcValue::TypeArray);
        ASSERT_EQ(r.size(), 19);
        for (int i = 0; i < 19; ++i)
            EXPECT_EQ(r[i].getType(), i == 13 ? XmlRpcValue::TypeString : XmlRpcValue::TypeInt) << "element " << i;
        EXPECT_EQ(static_cast<int>(r[0]), 10);  // start-up
        EXPECT_EQ(static_cast<int>(r[3]), -1);
    }
    XmlRpcValue r;
    EXPECT_EQ(C().Call("GetGameState", XmlRpcValue(4), r), Client::kFault);
    EXPECT_EQ(C().Call("GetGameState", XmlRpcValue("1"), r), Client::kFault);
    ASSERT_EQ(C().Call("GetCylinderState", XmlRpcValue(), r), Client::kOk);
    ASSERT_EQ(r.size(), 10);
    EXPECT_EQ(static_cast<int>(r[9]), 4242);
}

TEST_F(GameMaster, CycleBooksEachWinningNumberSoTheDatabaseAnswersIt) {
    if (!rttest::FbServer::FromEnvironment().Usable())
        GTEST_SKIP() << "no Firebird credentials in the environment";
    rttest::TestDatabase db(rttest::TestDatabase::Kind::CentralNoSeed);
    ASSERT_TRUE(db.Ok()) << db.Error();
    ASSERT_TRUE(db.RunSql("INSERT INTO GAMES (GAME_ID, WIN_NUM) VALUES (500, 12);").Ok());

    std::vector<std::string> options = FastTable();
    options.insert(options.end(), {"--db", db.ConnectionString(), "--startup-ms", "4000"});
    std::vector<std::string> env = {"RT_FB_USER=" + db.User(), "RT_FB_PASS=" + db.Password()};
    StartSim(options, env);
    XmlRpcValue ignored;
    ASSERT_EQ(C().Call("SimNextWinNumber", XmlRpcValue(17), ignored), Client::kOk);
    // Another writer books game 501 while the table starts: the table must not
    // reuse that id (nor overwrite its number).
    ASSERT_EQ(Phase(C()), 10);
    ASSERT_TRUE(db.RunSql("INSERT INTO GAMES (GAME_ID, WIN_NUM) VALUES (501, 33);").Ok());
    ASSERT_EQ(Phase(C()), 10) << "start-up ended before the fixture was in place";

    // Follow the phases until the first game has its number (bounded). A
    // stall of this machine longer than a whole game may carry the table into
    // the next game before a poll sees the first one's number: then the
    // database alone answers for it (below).
    std::vector<int> phases;
    int gameId = 0, win = -1;
    bool ranThrough = false;
    for (int64_t end = NowMs() + 60000; NowMs() < end; SleepMs(15)) {
        XmlRpcValue r = C().Must("GetGameState");
        ASSERT_EQ(r.getType(), XmlRpcValue::TypeArray);
        int phase = r[0];
        if (static_cast<int>(r[2]) > 502) {
            ranThrough = true;
            break;
        }
        if (phases.empty() || phases.back() != phase)
            phases.push_back(phase);
        gameId = r[2];
        win = r[3];
        if (gameId == 502 && win >= 0)
            break;
    }
    ASSERT_TRUE(ranThrough || win >= 0) << "the first game got no number within a minute";
    EXPECT_EQ(phases.front(), 10);
    if (!ranThrough) {
        EXPECT_EQ(win, 17);
        EXPECT_EQ(gameId, 502);  // continues after the highest game in the database
        EXPECT_EQ(phases.back(), 35);
    }
    std::vector<int> order = {10, 20, 21, 22, 23, 30, 31, 35};
    size_t at = 0;  // the polled phases follow the cycle's order (a short phase may be missed)
    for (int p : phases) {
        while (at < order.size() && order[at] != p)
            ++at;
        ASSERT_LT(at, order.size()) << "phase " << p << " out of order";
    }

    EXPECT_EQ(db.Scalar("SELECT RES_WIN_NUM FROM C_GET_WIN_NUM(502);"), "17");
    EXPECT_EQ(db.Scalar("SELECT RES_WIN_NUM FROM C_GET_WIN_NUM(501);"), "33");
    // The history lists the newest first; a loaded machine may have let
    // later games be drawn before this query, so game 502 is looked up.
    std::vector<rttest::SqlRow> hist = db.Query("SELECT RES_WIN_NUM, RES_GAME_ID FROM C_WIN_NUM_HIST(10);");
    size_t at502 = 0;
    while (at502 < hist.size() && hist[at502]["RES_GAME_ID"] != "502") {
        EXPECT_GT(std::stoi(hist[at502]["RES_GAME_ID"]), 502) << "newer games come first";
        ++at502;
    }
    ASSERT_LT(at502 + 2, hist.size()) << "games 502, 501 and 500 in the history";
    EXPECT_EQ(hist[at502]["RES_WIN_NUM"], "17");
    EXPECT_EQ(hist[at502 + 1]["RES_GAME_ID"], "501");
    EXPECT_EQ(hist[at502 + 2]["RES_GAME_ID"], "500");

    // The next game is opened at once, still without a number: caught while
    // its bets are open and held there (on a loaded machine the queries below
    // may take longer than a whole game). A stall of the test through the
    // draw is no finding: the next game is caught instead.
    std::string open = "?";
    int openGame = 0;
    for (int attempt = 0; attempt < 5 && open != "-1"; ++attempt) {
        int phase = -1;
        for (int64_t end = NowMs() + 5000; NowMs() < end && !(phase >= 20 && phase <= 24); SleepMs(15)) {
            XmlRpcValue r = C().Must("GetGameState");
            phase = r[0];
            openGame = r[2];
        }
        ASSERT_EQ(C().Call("SimPause", XmlRpcValue(), ignored), Client::kOk);
        open = db.Scalar("SELECT RES_WIN_NUM FROM C_GET_WIN_NUM(" + std::to_string(openGame) + ");");
        if (open != "-1") {
            ASSERT_EQ(C().Call("SimResume", XmlRpcValue(), ignored), Client::kOk);
        }
    }
    EXPECT_GE(openGame, 503);
    EXPECT_EQ(open, "-1");
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM GAMES WHERE GAME_ID = " + std::to_string(openGame) + ";"), "1");
    EXPECT_EQ(sim_.Stop(60000), 0);  // a clean end (the leak checker at exit takes seconds under load)
}

// The stations' setup menu shows the game master's version: its
// SOFTWARE_VERSION row under the address they know it by.
TEST_F(GameMaster, WritesItsVersionForTheStations) {
    if (!rttest::FbServer::FromEnvironment().Usable())
        GTEST_SKIP() << "no Firebird credentials in the environment";
    rttest::TestDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Error();
    std::vector<std::string> options = FastTable();
    options.insert(options.end(), {"--db", db.ConnectionString(), "--master-ip", "192.168.0.254"});
    StartSim(options, {"RT_FB_USER=" + db.User(), "RT_FB_PASS=" + db.Password()});
    // Written before the simulator listens, as the stations read it (mode 11).
    EXPECT_EQ("GM-SIM 1.0", db.Scalar("SELECT RES_STR_VALUE FROM GET_PARAM('192.168.0.254', 'SOFTWARE_VERSION', 11);"));
    EXPECT_EQ(sim_.Stop(), 0);
}

TEST_F(GameMaster, JackpotElementsFollowTheJackpotDatabase) {
    if (!rttest::FbServer::FromEnvironment().Usable())
        GTEST_SKIP() << "no Firebird credentials in the environment";
    rttest::TestDatabase db(rttest::TestDatabase::Kind::Jackpot);
    ASSERT_TRUE(db.Ok()) << db.Error();
    std::vector<std::string> options = FastTable();
    options.insert(options.end(), {"--jackpot-db", db.ConnectionString()});
    StartSim(options, {"RT_FB_USER=" + db.User(), "RT_FB_PASS=" + db.Password()});

    auto waitFor = [this](int pot, const std::string& status) {
        XmlRpcValue r;
        for (int64_t end = NowMs() + 5000; NowMs() < end; SleepMs(50)) {
            r = C().Must("GetGameState");
            if (r.getType() == XmlRpcValue::TypeArray && r.size() == 19 && static_cast<int>(r[12]) == pot &&
                static_cast<std::string>(r[13]) == status)
                return true;
        }
        ADD_FAILURE() << "pot/status still " << gm::SimServer::Format(r);
        return false;
    };
    EXPECT_TRUE(waitFor(10000, "COUNTING"));  // the seeded pot of 100.00
    ASSERT_TRUE(db.RunSql("UPDATE JACKPOT_PHASE_DATA SET JACKPOT_STATUS = 'WIN', POT_VALUE_MONEY = 250.50 "
                          "WHERE JACKPOT_ID = 'GOLD';")
                    .Ok());
    EXPECT_TRUE(waitFor(25050, "WIN"));
    // A station's bet report does not move the pot by itself: the database decides.
    XmlRpcValue r;
    ASSERT_EQ(C().Call("jBet", Params({"GOLD", "127.0.0.1", 100000}), r), Client::kOk);
    ASSERT_TRUE(db.RunSql("SELECT * FROM J_RESET('GOLD');").Ok());
    EXPECT_TRUE(waitFor(10000, "COUNTING"));
    EXPECT_EQ(sim_.Stop(), 0);
}

TEST_F(GameMaster, RecordsEveryCallInOrderWithTheAccessCodeMasked) {
    std::string log = TempPath("gamemaster-calls");
    std::vector<std::string> options = FastTable();
    options.insert(options.end(), {"--call-log", log, "--access-code", "s3cr3tx9"});
    StartSim(options);
    XmlRpcValue r;
    ASSERT_EQ(C().Call("SimClearCalls", XmlRpcValue(), r), Client::kOk);
    ASSERT_EQ(C().Call("GameStart", XmlRpcValue(), r), Client::kOk);
    ASSERT_EQ(C().Call("SetMotorSpeed", Params({3, 255}), r), Client::kOk);
    ASSERT_EQ(C().Call("RunScript", Params({"hostname", "s3cr3tx9"}), r), Client::kOk);
    ASSERT_EQ(C().Call("SetDateTime", Params({3, 4, 5, 2, 1, "s3cr3tx9"}), r), Client::kOk);
    ASSERT_EQ(C().Call("SendSMSInfo", XmlRpcValue("pay-in 20"), r), Client::kOk);

    XmlRpcValue calls = C().Must("SimCalls");
    ASSERT_EQ(calls.getType(), XmlRpcValue::TypeArray);
    ASSERT_EQ(calls.size(), 5);
    const char* methods[] = {"GameStart", "SetMotorSpeed", "RunScript", "SetDateTime", "SendSMSInfo"};
    int lastSeq = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<std::string>(calls[i]["method"]), methods[i]);
        EXPECT_GT(static_cast<int>(calls[i]["seq"]), lastSeq);
        lastSeq = calls[i]["seq"];
    }
    EXPECT_EQ(calls[0]["params"].size(), 0);
    EXPECT_EQ(static_cast<int>(calls[1]["params"][0]), 3);
    EXPECT_EQ(static_cast<int>(calls[1]["params"][1]), 255);
    EXPECT_EQ(static_cast<std::string>(calls[2]["params"][0]), "hostname");
    EXPECT_EQ(static_cast<std::string>(calls[2]["params"][1]), "********");
    EXPECT_EQ(static_cast<int>(calls[3]["params"][0]), 3);
    EXPECT_EQ(static_cast<std::string>(calls[3]["params"][5]), "********");
    EXPECT_EQ(static_cast<std::string>(calls[4]["params"][0]), "pay-in 20");

    XmlRpcValue only = C().Must("SimCalls", Params({"SetMotorSpeed"}));
    ASSERT_EQ(only.size(), 1);
    // A method the server does not have is refused but still on record.
    EXPECT_EQ(C().Call("SendSMSWarnig", XmlRpcValue("door"), r), Client::kFault);
    XmlRpcValue unknown = C().Must("SimCalls", Params({"SendSMSWarnig"}));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(static_cast<std::string>(unknown[0]["params"][0]), "door");

    EXPECT_EQ(sim_.Stop(), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("SetMotorSpeed [3, 255]"), std::string::npos);
    EXPECT_NE(text.str().find("RunScript [\"hostname\", \"********\"]"), std::string::npos);
    EXPECT_EQ(text.str().find("s3cr3tx9"), std::string::npos);
    ::unlink(log.c_str());
}

TEST_F(GameMaster, AccessCodeGuardsDateAndScriptCalls) {
    StartSim(FastTable(), {"RT_GAMEMASTER_ACCESS_CODE=k9k9k9k9"});
    struct Case {
        const char* method;
        XmlRpcValue params;
        Client::Result expected;
        int status;  // RunScript's element 0, -1 when not checked
    };
    std::vector<Case> cases = {
        {"RunScript", Params({"hostname", "k9k9k9k9"}), Client::kOk, 0},
        {"RunScript", Params({"hostname", "r0t4v1a7"}), Client::kOk, 1},
        {"RunScript", Params({"hostname", "k9k9k9k9x"}), Client::kOk, 1},
        {"RunScript", Params({"hostname"}), Client::kOk, 1},
        {"RunScriptDetach", Params({"call-home.sh", "k9k9k9k9"}), Client::kOk, -1},
        {"RunScriptDetach", Params({"call-home.sh", "wrong"}), Client::kFault, -1},
        {"SetDateTime", Params({3, 4, 5, 2, 1, "k9k9k9k9"}), Client::kOk, -1},
        {"SetDateTime", Params({3, 4, 5, 2, 1, ""}), Client::kFault, -1},
    };
    for (const Case& k : cases) {
        XmlRpcValue r;
        ASSERT_EQ(C().Call(k.method, k.params, r), k.expected) << k.method;
        if (k.status >= 0) {
            ASSERT_EQ(r.size(), 3);
            EXPECT_EQ(static_cast<int>(r[0]), k.status) << k.method;
        }
    }
    XmlRpcValue r = C().Must("RunScript", Params({"hostname", "k9k9k9k9"}));
    EXPECT_EQ(static_cast<std::string>(r[2]), "gamemaster\n");
    // Unknown scripts are never run: they succeed with no output and stay on record.
    r = C().Must("RunScript", Params({"touch /tmp/gamemaster-must-not-exist", "k9k9k9k9"}));
    EXPECT_EQ(static_cast<int>(r[0]), 0);
    EXPECT_EQ(static_cast<std::string>(r[2]), "");
    EXPECT_NE(::access("/tmp/gamemaster-must-not-exist", F_OK), 0);
    ASSERT_EQ(C().Call("SimScriptAnswer", Params({"cat /etc/issue", 0, "Debian\n"}), r), Client::kOk);
    r = C().Must("RunScript", Params({"cat /etc/issue", "k9k9k9k9"}));
    EXPECT_EQ(static_cast<std::string>(r[2]), "Debian\n");
}

TEST_F(GameMaster, ScriptedFaultsAndAnswersLastForTheirCount) {
    StartSim();
    XmlRpcValue r;
    ASSERT_EQ(C().Call("SimFault", Params({"IncCounters", 2}), r), Client::kOk);
    EXPECT_EQ(C().Call("IncCounters", Params({1, 5}), r), Client::kFault);
    EXPECT_EQ(C().Call("IncCounters", Params({1, 6}), r), Client::kFault);
    ASSERT_EQ(C().Call("IncCounters", Params({1, 7}), r), Client::kOk);
    EXPECT_EQ(static_cast<int>(r[0]), 7);
    XmlRpcValue counters = C().Must("SimCounters");
    ASSERT_EQ(counters.size(), 1);
    EXPECT_EQ(static_cast<int>(counters[0][1]), 7);  // faulted calls were not carried out

    ASSERT_EQ(C().Call("SimShortAnswer", Params({"GetGameState", 7}), r), Client::kOk);
    EXPECT_EQ(C().Must("GetGameState").size(), 7);
    EXPECT_EQ(C().Must("GetGameState").size(), 19);

    ASSERT_EQ(C().Call("SimWrongType", Params({"GetGameState", 13}), r), Client::kOk);
    ASSERT_EQ(C().Call("SimWrongType", Params({"GetGameState", 2}), r), Client::kOk);
    ASSERT_EQ(C().Call("SimWrongType", Params({"GetGameState", -1}), r), Client::kOk);
    EXPECT_EQ(C().Must("GetGameState")[13].getType(), XmlRpcValue::TypeInt);
    EXPECT_EQ(C().Must("GetGameState")[2].getType(), XmlRpcValue::TypeDouble);
    EXPECT_EQ(C().Must("GetGameState").getType(), XmlRpcValue::TypeString);

    XmlRpcValue two = Params({"part one, ", "part two"});
    ASSERT_EQ(C().Call("SimSetAnswer", Params({"PopLogHistory", two, -1}), r), Client::kOk);
    for (int i = 0; i < 3; ++i) {
        r = C().Must("PopLogHistory");
        ASSERT_EQ(r.size(), 2);
        EXPECT_EQ(static_cast<std::string>(r[1]), "part two");
    }
    ASSERT_EQ(C().Call("SimClearFaults", XmlRpcValue(), r), Client::kOk);
    ASSERT_EQ(C().Call("SendSMSError", XmlRpcValue("wheel jam"), r), Client::kOk);
    r = C().Must("PopLogHistory");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(static_cast<std::string>(r[0]), "SendSMSError: wheel jam\n");
    EXPECT_EQ(C().Must("PopLogHistory").size(), 0);

    EXPECT_EQ(C().Call("SimFault", Params({"GameStart", 0}), r), Client::kFault);
    EXPECT_EQ(C().Call("SimNextWinNumber", XmlRpcValue(38), r), Client::kFault);
}

TEST_F(GameMaster, ScriptedPhasesAndStationCommandsChangeTheGameState) {
    StartSim();
    XmlRpcValue r;
    int64_t set = NowMs();
    // Shown for its time (long enough that a call held up by a busy machine
    // still finds it), then the cycle goes on.
    ASSERT_EQ(C().Call("SimSetPhase", Params({55, 0, 3000}), r), Client::kOk);
    EXPECT_EQ(Phase(C()), 55);
    int shown = 55;
    while (shown == 55 && NowMs() - set < 30000) {
        SleepMs(20);
        shown = Phase(C());
    }
    EXPECT_NE(shown, 55);
    EXPECT_GE(NowMs() - set, 2950);

    ASSERT_EQ(C().Call("PauseSA", XmlRpcValue(), r), Client::kOk);
    EXPECT_EQ(Phase(C()), 0);
    ASSERT_EQ(C().Call("ResumeSA", XmlRpcValue(), r), Client::kOk);
    EXPECT_NE(Phase(C()), 0);

    // Phase 110 freezes the cycle until SimResume, so no game ends (and
    // changes the jackpot status or takes the pending state) while the
    // checks below run, however slowly.
    ASSERT_EQ(C().Call("SimSetPhase", XmlRpcValue(110), r), Client::kOk);
    SleepMs(300);
    EXPECT_EQ(Phase(C()), 110);

    ASSERT_EQ(C().Call("OpenCylinder", XmlRpcValue(), r), Client::kOk);
    int doors = C().Must("GetGameState")[7];
    ASSERT_EQ(C().Call("SimDoors", XmlRpcValue(doors | 0x08), r), Client::kOk);
    EXPECT_EQ(static_cast<int>(C().Must("GetGameState")[7]), 0x09);
    ASSERT_EQ(C().Call("CloseCylinder", XmlRpcValue(), r), Client::kOk);
    EXPECT_EQ(static_cast<int>(C().Must("GetGameState")[7]), 0x08);

    XmlRpcValue jackpot;
    jackpot["status"] = "WIN";
    jackpot["pot"] = 123456;
    jackpot["lucky"] = 7;
    ASSERT_EQ(C().Call("SimJackpot", jackpot, r), Client::kOk);
    r = C().Must("GetGameState");
    EXPECT_EQ(static_cast<int>(r[11]), 7);
    EXPECT_EQ(static_cast<int>(r[12]), 123456);
    EXPECT_EQ(static_cast<std::string>(r[13]), "WIN");
    ASSERT_EQ(C().Call("jReset", Params({"GOLD"}), r), Client::kOk);
    EXPECT_EQ(static_cast<std::string>(C().Must("GetGameState")[13]), "RESET");

    EXPECT_EQ(C().Call("SetAfterGameFinishState", XmlRpcValue(99), r), Client::kFault);
    ASSERT_EQ(C().Call("SetAfterGameFinishState", XmlRpcValue(120), r), Client::kOk);
    XmlRpcValue state = C().Must("SimState");
    EXPECT_EQ(static_cast<int>(state["pendingAfterGame"]), 120);

    ASSERT_EQ(C().Call("SimSetTimestamp", XmlRpcValue(1700000000), r), Client::kOk);
    EXPECT_EQ(static_cast<int>(C().Must("GetTimestamp")[0]), 1700000000);
    ASSERT_EQ(C().Call("SimResume", XmlRpcValue(), r), Client::kOk);
    EXPECT_NE(Phase(C()), 110);
}

TEST_F(GameMaster, HangLastsOnlyTheScriptedTime) {
    StartSim();
    XmlRpcValue r;
    int64_t start = NowMs();
    ASSERT_EQ(C().Call("SimHang", Params({0, "", 2000}), r), Client::kOk);
    Client impatient(sim_.Port());
    EXPECT_EQ(impatient.Call("GetGameState", XmlRpcValue(), r, 200), Client::kFailed);  // no answer while it hangs
    // The control methods still answer, and the unanswered call is on record.
    Client control(sim_.Port());
    ASSERT_EQ(control.Call("SimCalls", Params({"GetGameState"}), r, 2000), Client::kOk);
    EXPECT_EQ(r.size(), 1);
    ASSERT_EQ(C().Call("GetGameState", XmlRpcValue(), r, 10000), Client::kOk);
    int64_t waited = NowMs() - start;
    EXPECT_GE(waited, 1950);
    EXPECT_LT(waited, 8000);
    // Over: the next call is answered at once, not held.
    ASSERT_EQ(C().Call("GetGameState", XmlRpcValue(), r, 1500), Client::kOk);
}

TEST_F(GameMaster, HangOfOneMethodLeavesTheOthersAnswering) {
    StartSim();
    XmlRpcValue r;
    ASSERT_EQ(C().Call("SimHang", Params({30, "RunScript"}), r), Client::kOk);
    Client scripts(sim_.Port());
    int64_t start = NowMs();
    EXPECT_EQ(scripts.Call("RunScript", Params({"hostname", "r0t4v1a7"}), r, 300), Client::kFailed);
    ASSERT_EQ(C().Call("GetGameState", XmlRpcValue(), r, 2000), Client::kOk);
    EXPECT_LT(NowMs() - start, 10000);  // far below the 30 s of the hang
    // Clearing the faults ends the hang at once.
    ASSERT_EQ(C().Call("SimClearFaults", XmlRpcValue(), r), Client::kOk);
    ASSERT_EQ(scripts.Call("RunScript", Params({"hostname", "r0t4v1a7"}), r, 2000), Client::kOk);
    EXPECT_EQ(static_cast<std::string>(r[2]), "gamemaster\n");
}

TEST_F(GameMaster, RefusedConnectionsComeBackAfterTheScriptedTime) {
    StartSim();
    XmlRpcValue r;
    int64_t start = NowMs();  // before the call: the refusal is counted from the simulator's answer
    ASSERT_EQ(C().Call("SimRefuse", Params({0, 2000}), r), Client::kOk);
    SleepMs(200);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(sim_.Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int err = errno;
    ::close(fd);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, ECONNREFUSED);

    Client fresh(sim_.Port());
    bool back = false;
    while (!back && NowMs() - start < 10000) {
        back = fresh.Call("GetGameState", XmlRpcValue(), r, 300) == Client::kOk;
        if (!back)
            SleepMs(50);
    }
    ASSERT_TRUE(back);
    EXPECT_GE(NowMs() - start, 1950);
}

TEST_F(GameMaster, StopsPromptlyOnTerminationAndRefusesBadOptions) {
    // A bad option ends the program at once: how long one such run of it
    // takes, start to end, is what this machine needs right now for the
    // program's own start and exit (the leak checker's pass included).  A
    // stop may take that plus two seconds, no more.
    int64_t machineMs = 0;
    auto refuseBadOptions = [&] {
        for (std::vector<std::string> bad :
             std::vector<std::vector<std::string>>{{"--bets-ms", "0"}, {"--seed", "x"}, {"--frobnicate"}, {"--db"}}) {
            SimProcess p;
            const int64_t t0 = NowMs();
            EXPECT_FALSE(p.Start(bad)) << bad[0];
            EXPECT_EQ(p.Stop(), 2) << bad[0];
            machineMs = std::max(machineMs, NowMs() - t0);
        }
    };
    refuseBadOptions();
    StartSim();
    int64_t start = NowMs();
    EXPECT_EQ(sim_.Stop(60000), 0);
    const int64_t stopMs = NowMs() - start;
    refuseBadOptions();
    EXPECT_LT(stopMs, 2000 + machineMs) << "a run of the program with a bad option took " << machineMs << " ms";
}

}  // namespace
