// Command queue, central-server commands, scripts and configuration-file lines.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DriverFixture.h"

using namespace linktest;
namespace zq = zqclientdrv;

namespace {

// A sleep seam that holds the driver thread until released, so the queue can
// be filled without the driver taking anything from it.
struct Gate {
    // Sleep waits on cv until open is true, then sleeps as the scaled clock does; it gets the Gate
    // through the options' timeUser.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    static void Sleep(void* u, uint32_t us) {
        Gate* g = static_cast<Gate*>(u);
        std::unique_lock<std::mutex> l(g->m);
        g->cv.wait(l, [g] { return g->open; });
        l.unlock();
        ScaledClock::Sleep(nullptr, us);
    }
    // Once open, the gate stays open, and every waiting driver thread is released.
    void Open() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

// A running driver against the fake master, polling the game state.
struct Running {
    // Sink and master are declared before d, so the driver is destroyed first, while the server
    // and the log sink still exist.
    Sink sink;
    FakeMaster master;
    std::unique_ptr<Driver> d;
    explicit Running(unsigned callTimeoutMs = 500) {
        master.SetGameState({21, 10, 100, -1, 60, 30, 50});
        d.reset(new Driver(master.Port(), Options(sink, callTimeoutMs)));
        // A 150 ms poll, and up to 15000 ms of real time for the link to come up.
        zq::SetGamePollTime(*d, 150);
        up = WaitFor([&] { return zq::IsServerCommunicationOK(*d); }, 15000);
    }
    // Assigned in the constructor body; this default is set before the body runs.
    bool up = false;  // the link came up (checked by the tests that need it)
    void* h() { return *d; }
};

}  // namespace

// With the gate closed, the driver thread stays in its sleep, so every accepted command stays
// queued and the count stays exact.
TEST(CommandQueue, HoldsAtMostOneHundred) {
    Sink sink;
    Gate gate;
    zq::TDriverOptions o = Options(sink);
    o.sleep = &Gate::Sleep;
    o.timeUser = &gate;
    FakeMaster master;
    // A raw handle rather than Driver, so Destroy comes after the gate is opened; the driver
    // thread may be held inside Gate::Sleep until then.
    void* h = zq::Init("127.0.0.1", master.Port(), o);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(0, zq::GameStart(h));
    EXPECT_EQ(0, zq::GameStart(h));   // the 100th
    // Once the queue is full, every further command is refused with -2.
    EXPECT_EQ(-2, zq::GameStart(h));  // the 101st
    EXPECT_EQ(-2, zq::SendSMS(h, std::string("x")));
    EXPECT_EQ(-2, zq::ExecuteBashScriptDetach(h, "ls"));
    // A synchronous call that cannot be queued answers "!Error2!" at once.
    EXPECT_EQ("!Error2!", zq::ExecuteBashScript(h, "ls", 100));
    EXPECT_EQ("!Error2!", zq::PopLogHistory(h, 0));
    gate.Open();
    zq::Destroy(h);  // frees the queued commands (the sanitizer checks for leaks)
}

TEST(CommandQueue, RetriesUntilSuccessAndGivesUpAfterFiveAttempts) {
    Running r;
    ASSERT_TRUE(r.up);
    // Atomic because the handler runs on the server thread while the test reads the counts.
    std::atomic<int> n{0};
    r.master.On("GameStart", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res = 0;
        // ++n gives 1 and 2 for the first two calls, which fault, and 3 for the third, which
        // succeeds, so there are three calls in all.
        return ++n >= 3;  // two faults, then success
    });
    // Always faults, so the driver makes its five attempts and then drops the command.
    r.master.On("RaiseDrum", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue&) { return false; });
    ASSERT_EQ(0, zq::GameStart(r.h()));
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("GameStart") == 3; }));
    ASSERT_EQ(0, zq::RaiseDrum(r.h()));
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("RaiseDrum") == 5; }));
    // ResetGame goes out as "ResetSA".
    ASSERT_EQ(0, zq::ResetGame(r.h()));  // the queue goes on after the given-up command
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("ResetSA") == 1; }));
    EXPECT_EQ(3u, r.master.Count("GameStart"));
    EXPECT_EQ(5u, r.master.Count("RaiseDrum"));
    // Neither the retried nor the given-up command leaves a "command '" line; only a command that
    // gets no answer does (see HangingCommandIsDroppedAndLogged).
    for (auto& l : r.sink.Logs())
        EXPECT_EQ(std::string::npos, l.find("command '")) << l;
}

TEST(CommandQueue, CommandsGoInOrderWithOneGamePollBetween) {
    Running r;
    ASSERT_TRUE(r.up);
    // Drops the polls made while the link came up.
    r.master.ClearCalls();
    ASSERT_EQ(0, zq::PauseGame(r.h()));
    ASSERT_EQ(0, zq::ResumeGame(r.h()));
    ASSERT_EQ(0, zq::RestartGame(r.h()));
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("RestartGame") == 1; }));
    std::vector<std::string> seq;
    for (auto& c : r.master.Calls())
        seq.push_back(c.method);
    std::vector<std::string> cmds;
    // First and last index of a non-poll call; when there is none, first stays at seq.size().
    size_t first = seq.size(), last = 0;
    for (size_t i = 0; i < seq.size(); ++i)
        if (seq[i] != "GetGameState") {
            cmds.push_back(seq[i]);
            first = std::min(first, i);
            last = i;
        }
    EXPECT_EQ((std::vector<std::string>{"PauseSA", "ResumeSA", "RestartGame"}), cmds);
    // For the sequence GetGameState, PauseSA, GetGameState, ResumeSA, GetGameState, RestartGame,
    // first is 1 and last is 5.
    ASSERT_EQ(4u, last - first);  // P, poll, R, poll, RS
    EXPECT_EQ("GetGameState", seq[first + 1]);
    EXPECT_EQ("GetGameState", seq[first + 3]);
}

TEST(CommandQueue, RefusedCommandsAreGivenUpQuietlyAfterTheirAttempts) {
    Sink sink;
    // On the refused port the link never comes up, so no poll interleaves with the commands.
    Driver d(RefusedPort(), Options(sink));  // polls nothing: only the commands go out
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(0, zq::GameStart(d));
    // The wait below calls GameStart until one is accepted again; refused calls queue nothing, and
    // the first accepted one queues a single command and ends the wait.
    ASSERT_EQ(-2, zq::GameStart(d));
    // Each refused attempt fails at once: the front command leaves the queue
    // after its five attempts, long before the 5000 ms limit.
    ASSERT_TRUE(WaitFor([&] { return zq::GameStart(d) == 0; }, 10000));
    // No "command '" line for the refused commands either.
    for (auto& l : sink.Logs())
        EXPECT_EQ(std::string::npos, l.find("command '")) << l;
}

TEST(CommandQueue, HangingCommandIsDroppedAndLogged) {
    Sink sink;
    SilentServer silent;
    Gate gate;
    zq::TDriverOptions o = Options(sink, 300);
    Driver d(silent.Port(), o);
    // The driver never gets an answer: a fire-and-forget command still leaves the queue.
    ASSERT_EQ(0, zq::GameStart(d));
    // Unlike a faulted or refused command, one that gets no answer is logged by name when the
    // driver drops it; the wait allows 15000 ms of real time.
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: command 'GameStart' failed."); }, 15000));
}

TEST(SynchronousCalls, FaultEndsTheWaitAtOnce) {
    Running r;
    ASSERT_TRUE(r.up);
    r.master.On("IncCounters", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue&) { return false; });
    // Ticks are driver milliseconds, so the difference below is driver time.
    const uint32_t t0 = ScaledClock::Ticks(nullptr);
    // The result is -4 after five faulted attempts; each fault ends its wait without running into
    // the call timeout.
    EXPECT_EQ(-4, zq::IncrementGlobalMecanicalCounter(r.h(), 1, 10));
    EXPECT_EQ(5u, r.master.Count("IncCounters"));
    EXPECT_LT(ScaledClock::Ticks(nullptr) - t0, 4000u);  // well before the 5000 ms limit
}

TEST(SynchronousCalls, TimedOutCommandIsStillSentAndFreedByTheDriver) {
    // A call timeout of 3000 ms of driver time, well below the 8000 ms the GameStart handler
    // takes.
    Running r(3000);
    ASSERT_TRUE(r.up);
    // The command ahead of ours keeps the driver busy for 8000 ms of driver time.
    r.master.On("GameStart", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        // 8000 / 5 = 1600 ms of real time, which is 8000 ms on the scaled clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(8000 / ScaledClock::kScale));
        res = 0;
        return true;
    });
    r.master.On("PopLogHistory", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(1);
        res[0] = std::string("late");
        return true;
    });
    ASSERT_EQ(0, zq::GameStart(r.h()));
    // The wait times out at 3000 ms while GameStart still holds the driver, so PopLogHistory has
    // not reached the server yet.
    EXPECT_EQ("!timeout!", zq::PopLogHistory(r.h(), 0));
    EXPECT_EQ(0u, r.master.Count("PopLogHistory"));
    // Sent later all the same; the driver frees it (the sanitizer checks for leaks).
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("PopLogHistory") == 1; }));
}

TEST(Commands, MethodsAndParametersAsTheServerSeesThem) {
    Running r;
    ASSERT_TRUE(r.up);
    // Each case holds a call, the method name the server should see, and its parameters as
    // Describe prints them.
    struct Case {
        std::function<int()> call;
        std::string method;
        std::vector<std::string> params;
    };
    void* h = r.h();
    // The out-parameter of the jackpot calls, captured by reference by their lambdas.
    std::string msg;
    // SetTime(1, 2, 3, 4, 5) sends its arguments as 3, 4, 5, 2, 1 and then the access code; the
    // std::string overload of SendSMS sends "%d" as it is, while SendSMSInfo and SendSMSError
    // format their arguments; booleans go out as 1 and 0.
    std::vector<Case> cases = {
        {[&] { return zq::GameStart(h); }, "GameStart", {}},
        {[&] { return zq::ContinueGame(h); }, "GameContinue", {}},
        {[&] { return zq::PauseGame(h); }, "PauseSA", {}},
        {[&] { return zq::ResumeGame(h); }, "ResumeSA", {}},
        {[&] { return zq::ResetGame(h); }, "ResetSA", {}},
        {[&] { return zq::RestartGame(h); }, "RestartGame", {}},
        {[&] { return zq::RaiseDrum(h); }, "RaiseDrum", {}},
        {[&] { return zq::OpenCylinderCover(h); }, "OpenCylinder", {}},
        {[&] { return zq::StopCylinderCover(h); }, "StopCylinderDoor", {}},
        {[&] { return zq::CloseCylinderCover(h); }, "CloseCylinder", {}},
        {[&] { return zq::SetNextPhase(h, 23); }, "SetNextPhase", {"i:23"}},
        {[&] { return zq::FinishGame(h, 4); }, "FinishGame", {"i:4"}},
        {[&] { return zq::SetAfterGameFinishState(h, 107); }, "SetAfterGameFinishState", {"i:107"}},
        {[&] { return zq::SetMotorSpeed(h, 7, 255); }, "SetMotorSpeed", {"i:7", "i:255"}},
        {[&] { return zq::SetMotorSpeedRegister(h, 200, 255); }, "SetMotorSpeedRaw", {"i:200", "i:255"}},
        {[&] { return zq::Blow(h, 2000, 255); }, "StartBlow", {"i:2000", "i:255"}},
        {[&] { return zq::SetBetCreditStatus(h, true, false); }, "SetBetCreditStatus", {"i:1", "i:0"}},
        {[&] { return zq::SetTime(h, 1, 2, 3, 4, 5); },
         "SetDateTime",
         {"i:3", "i:4", "i:5", "i:2", "i:1", std::string("s:") + zq::kDefaultAccessCode}},
        {[&] { return zq::SendSMS(h, std::string("plain %d")); }, "SendSMS", {"s:plain %d"}},
        {[&] { return zq::SendSMSInfo(h, "pay-in %d credits", 50); }, "SendSMSInfo", {"s:pay-in 50 credits"}},
        {[&] { return zq::SendSMSWarnig(h, std::string("w")); }, "SendSMSWarning", {"s:w"}},
        {[&] { return zq::SendSMSError(h, "e%s", "rr"); }, "SendSMSError", {"s:err"}},
        {[&] { return zq::ExecuteBashScriptDetach(h, "/Rotavia/CallHome1.sh;"); },
         "RunScriptDetach",
         {"s:/Rotavia/CallHome1.sh;", std::string("s:") + zq::kDefaultAccessCode}},
        {[&] { return zq::jReset(h, "GOLD", msg); }, "jReset", {"s:GOLD"}},
        {[&] { return zq::jSetToValue(h, "GOLD", 1500, msg); }, "jSetToValue", {"s:GOLD", "i:1500"}},
        {[&] { return zq::jOnOff(h, "GOLD", 1, msg); }, "jOnOff", {"s:GOLD", "i:1"}},
        {[&] { return zq::jBet(h, "GOLD", "10.0.0.3", 150, msg); }, "jBet", {"s:GOLD", "s:10.0.0.3", "i:150"}},
    };
    for (auto& c : cases) {
        // Each command is queued and answers 0 at once; the server-side check follows.
        ASSERT_EQ(0, c.call()) << c.method;
        ASSERT_TRUE(WaitFor([&] { return r.master.Count(c.method) >= 1; })) << c.method;
        auto calls = r.master.Calls(c.method);
        // The method's last call is compared, then the record is cleared so the next case starts
        // empty.
        EXPECT_EQ(c.params, calls.back().params) << c.method;
        r.master.ClearCalls();
    }
}

TEST(Commands, FormattedMessageIsCutTo1023Characters) {
    Running r;
    ASSERT_TRUE(r.up);
    // 2000 characters go through "%s", and the formatted text is cut to 1023.
    std::string big(2000, 'x');
    ASSERT_EQ(0, zq::SendSMSInfo(r.h(), "%s", big.c_str()));
    ASSERT_TRUE(WaitFor([&] { return r.master.Count("SendSMSInfo") == 1; }));
    EXPECT_EQ("s:" + std::string(1023, 'x'), r.master.Calls("SendSMSInfo")[0].params[0]);
    // A null format and a null handle each answer -1.
    EXPECT_EQ(-1, zq::SendSMSInfo(r.h(), static_cast<const char*>(nullptr)));
    EXPECT_EQ(-1, zq::SendSMSError(nullptr, "x"));
}

TEST(Commands, AccessCodeComesFromTheOptions) {
    Sink sink;
    FakeMaster master;
    master.SetGameState({21, 10, 100, -1, 60, 30, 50});
    zq::TDriverOptions o = Options(sink);
    // A code set in the options replaces zq::kDefaultAccessCode as the second parameter of
    // RunScriptDetach.
    o.accessCode = "zz99yy88";
    Driver d(master.Port(), o);
    zq::SetGamePollTime(d, 150);
    ASSERT_EQ(0, zq::ExecuteBashScriptDetach(d, "true"));
    ASSERT_TRUE(WaitFor([&] { return master.Count("RunScriptDetach") == 1; }));
    EXPECT_EQ("s:zz99yy88", master.Calls("RunScriptDetach")[0].params[1]);
    // The code never shows up in a log line.
    for (auto& l : sink.Logs())
        EXPECT_EQ(std::string::npos, l.find("zz99yy88"));
}

TEST(Commands, JackpotCommandsWithTheLinkDown) {
    Sink sink;
    FakeMaster master;
    // No poll time is set, so the driver never polls and the link stays down.
    Driver d(master.Port(), Options(sink));  // never polls: the link stays down
    std::string msg = "before";
    // With the link down, jReset still answers 0 but leaves msg as it was.
    EXPECT_EQ(0, zq::jReset(d, "GOLD", msg));
    EXPECT_EQ("before", msg);
    long win = 7;
    EXPECT_EQ(0, zq::jGamble(d, "GOLD", "x", 1, 1, win, msg));
    // With the link down, a synchronous counter call answers -3 and the timestamp is 0.
    EXPECT_EQ(-3, zq::IncrementGlobalMecanicalCounter(d, 1, 1));
    EXPECT_EQ(0, zq::CurrentTimestamp(d));
    EXPECT_EQ(-1, zq::jReset(nullptr, "GOLD", msg));
}

TEST(Commands, JackpotCommandsWithTheLinkUp) {
    Running r;
    ASSERT_TRUE(r.up);
    std::string msg = "before";
    EXPECT_EQ(0, zq::jReset(r.h(), "GOLD", msg));
    // With the link up, the message says the command went out.
    EXPECT_EQ("Command sent to master", msg);
}

TEST(SynchronousCalls, AnswersAreRead) {
    Running r;
    ASSERT_TRUE(r.up);
    r.master.On("IncCounters", [](XmlRpc::XmlRpcValue& p, XmlRpc::XmlRpcValue& res) {
        res.setSize(1);
        // p[1] is the second argument: 250 / 10 = 25, which IncrementGlobalMecanicalCounter
        // returns.
        res[0] = static_cast<int>(p[1]) / 10;  // units counted
        return true;
    });
    EXPECT_EQ(25, zq::IncrementGlobalMecanicalCounter(r.h(), 3, 250));
    EXPECT_EQ((std::vector<std::string>{"i:3", "i:250"}), r.master.Calls("IncCounters")[0].params);
    r.master.On("IncCounters", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(0);
        return true;
    });
    EXPECT_EQ(0, zq::IncrementGlobalMecanicalCounter(r.h(), 1, 1));  // empty array
    r.master.On("IncCounters", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res = std::string("no");
        return true;
    });
    EXPECT_EQ(-1, zq::IncrementGlobalMecanicalCounter(r.h(), 1, 1));  // not an array
    r.master.On("GetTimestamp", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(1);
        // The timestamp is the first element of the answer array.
        res[0] = 1765000000;
        return true;
    });
    EXPECT_EQ(1765000000, zq::CurrentTimestamp(r.h()));
    r.master.On("jGamble", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        // Three elements: the return value, the message, then the win.
        res.setSize(3);
        res[0] = 2;
        res[1] = std::string("1 winner");
        res[2] = 1200;
        return true;
    });
    long win = 0;
    std::string msg;
    EXPECT_EQ(2, zq::jGamble(r.h(), "GOLD", "10.0.0.3", 1, 1, win, msg));
    EXPECT_EQ(1200, win);
    EXPECT_EQ("1 winner", msg);
    EXPECT_EQ((std::vector<std::string>{"s:GOLD", "s:10.0.0.3", "i:1", "i:1"}), r.master.Calls("jGamble")[0].params);
    r.master.On("jGamble", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(2);
        res[0] = 2;
        res[1] = 5;  // wrong type
        return true;
    });
    // A second element that is not a string fails the whole answer with -212.
    EXPECT_EQ(-212, zq::jGamble(r.h(), "GOLD", "x", 1, 1, win, msg));
}

TEST(Scripts, ResultMarks) {
    Running r;
    ASSERT_TRUE(r.up);
    struct Case {
        std::function<void(XmlRpc::XmlRpcValue&)> answer;
        std::string expected;
    };
    // Builds an answer setter that fills res with a copy of v.
    auto arr = [](std::vector<XmlRpc::XmlRpcValue> v) {
        return [v](XmlRpc::XmlRpcValue& res) {
            res.setSize(static_cast<int>(v.size()));
            for (size_t i = 0; i < v.size(); ++i)
                res[static_cast<int>(i)] = v[i];
        };
    };
    // Going by the cases: a first element other than 0, or fewer than two elements, gives
    // "!Error3!"; exactly two elements give "!NoData!"; a third element that is a string is the
    // output, even when empty; a wrong element type, or an answer that is not an array, gives
    // "!Error1!".
    std::vector<Case> cases = {
        {arr({XmlRpc::XmlRpcValue(0)}), "!Error3!"},
        {arr({XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(0)}), "!NoData!"},
        {arr({XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(std::string("out"))}), "out"},
        {arr({XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(std::string(""))}), ""},
        {arr({XmlRpc::XmlRpcValue(1), XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(std::string("out"))}), "!Error3!"},
        {arr({}), "!Error3!"},
        {arr({XmlRpc::XmlRpcValue(std::string("0")), XmlRpc::XmlRpcValue(0)}), "!Error1!"},
        {arr({XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(0), XmlRpc::XmlRpcValue(5)}), "!Error1!"},
        {[](XmlRpc::XmlRpcValue& res) { res = 0; }, "!Error1!"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto a = cases[i].answer;
        // Replaces the handler on each round; a is captured by value, so the case's setter
        // outlives the loop body.
        r.master.On("RunScript", [a](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
            a(res);
            return true;
        });
        EXPECT_EQ(cases[i].expected, zq::ExecuteBashScript(r.h(), "uptime", 100)) << "case " << i;
    }
    auto calls = r.master.Calls("RunScript");
    ASSERT_FALSE(calls.empty());
    // The script and then the access code, as two strings.
    EXPECT_EQ((std::vector<std::string>{"s:uptime", std::string("s:") + zq::kDefaultAccessCode}), calls[0].params);
    // Empty script: nothing is sent.
    r.master.ClearCalls();
    // An empty script sends nothing: the synchronous call returns "" and the detached one returns
    // -1.
    EXPECT_EQ("", zq::ExecuteBashScript(r.h(), "", 100));
    EXPECT_EQ(-1, zq::ExecuteBashScriptDetach(r.h(), ""));
    EXPECT_EQ(0u, r.master.Count("RunScript"));
    r.master.On("RunScript", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue&) { return false; });
    // A faulting RunScript reads as "!timeout!", not as one of the error marks.
    EXPECT_EQ("!timeout!", zq::ExecuteBashScript(r.h(), "uptime", 100));
}

TEST(Scripts, PopLogHistoryJoinsStrings) {
    Running r;
    ASSERT_TRUE(r.up);
    r.master.On("PopLogHistory", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(2);
        res[0] = std::string("ab");
        res[1] = std::string("cd");
        return true;
    });
    // The answer's strings are joined with no separator.
    EXPECT_EQ("abcd", zq::PopLogHistory(r.h(), 0));
    r.master.On("PopLogHistory", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(0);
        return true;
    });
    EXPECT_EQ("", zq::PopLogHistory(r.h(), 0));
    r.master.On("PopLogHistory", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& res) {
        res.setSize(2);
        res[0] = std::string("ab");
        res[1] = 3;
        return true;
    });
    // One element that is not a string fails the whole answer with "!Error1!", even after a good
    // string.
    EXPECT_EQ("!Error1!", zq::PopLogHistory(r.h(), 0));
    // A null handle gives an empty string.
    EXPECT_EQ("", zq::PopLogHistory(nullptr, 0));
}

// ---------------------------------------------------------------------------
// Configuration-file lines

TEST(FileParamLines, GetLinesKeepTheirShape) {
    // Unquoted values are cut at '=' and quoted ones at '"'; the file name sits in single quotes.
    EXPECT_EQ("/bin/echo -n `/bin/cat '/etc/net.conf' | grep -e 'IP=' | cut -d '=' -f '2'`",
              zq::BuildGetFileParamLine("/etc/net.conf", "IP=", false, "2"));
    EXPECT_EQ("/bin/echo -n `/bin/cat '/etc/net.conf' | grep -e 'NAME' | cut -d '\"' -f '2'`",
              zq::BuildGetFileParamLine("/etc/net.conf", "NAME", true, "2"));
    // A newline in the name, or a 2000-character name, gives an empty line.
    EXPECT_EQ("", zq::BuildGetFileParamLine("/etc/x\n; reboot", "K", false, "2"));
    EXPECT_EQ("", zq::BuildGetFileParamLine(std::string(2000, 'a'), "K", false, "2"));
}

TEST(FileParamLines, SetLineShape) {
    EXPECT_EQ(
        "{ t=$(readlink -f '/etc/f') && [ -n \"$t\" ] && grep -q -e '^IP=\\(..*$\\)' \"$t\" && "
        "cp -pf \"$t\" \"$t\"_NEW && sed 's/\\(^IP=\\)\\(..*$\\)/\\110.0.0.1/' \"$t\" > \"$t\"_NEW && "
        "sync \"$t\"_NEW && mv -f \"$t\"_NEW \"$t\"; } "
        "2>/dev/null || { [ -z \"$t\" ] || rm -f \"$t\"_NEW; printf '%s' '!NotWritten!'; false; }",
        zq::BuildSetFileParamLine("/etc/f", "IP=", "10.0.0.1", false, "", ""));
    // A newline in the optional seventh argument, like a newline, escape or carriage return in any
    // other field below, gives an empty line.
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f", "N=", "a", false, " ", "", "80\n"));
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f", "N=", "a\nb", false, "", ""));
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f", "N=", "a", false, "\x1b", ""));
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f", "N=", "a", false, "", "\r"));
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f\n", "N=", "a", false, "", ""));
    // A 1100-character value is refused as well.
    EXPECT_EQ("", zq::BuildSetFileParamLine("/etc/f", "N=", std::string(1100, 'v'), false, "", ""));
    // SetFileParam answers -1 for a value holding a control character.
    EXPECT_EQ(-1, zq::SetFileParam(reinterpret_cast<void*>(1), "/etc/f", "N=", "a\x01", false, "", ""));
}

namespace {
// A scratch folder with one configuration file; `bin` comes first on the PATH
// of the shell that runs a line (for commands that fail on purpose).
struct Scratch {
    std::string dir, file, bin;
    // mkdtemp writes the unique name into t, so dir is a new folder each time.
    Scratch() {
        char t[] = "/tmp/linkfpXXXXXX";
        dir = mkdtemp(t);
        file = dir + "/net.conf";
        bin = dir + "/bin";
        mkdir(bin.c_str(), 0700);
        // Three lines: an unquoted key, a quoted key and one more key.
        std::ofstream(file) << "HOST=old\nNAME=\"old\"\nOTHER=1\n";
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Failing(const std::string& command) {
        // A script with the command's name that exits 1; bin is first on the PATH that Run sets,
        // so the line's call to that command fails.
        std::ofstream(bin + "/" + command) << "#!/bin/sh\nexit 1\n";
        chmod((bin + "/" + command).c_str(), 0700);
    }
    // The line's exit status (-1 for an empty line).
    int Run(const std::string& line) {
        EXPECT_FALSE(line.empty());
        if (line.empty())
            return -1;
        // The child's environment holds only PATH; exit 126 means chdir failed and 127 means exec
        // failed.
        pid_t pid = fork();
        if (pid == 0) {
            std::string path = "PATH=" + bin + ":/usr/bin:/bin";
            char* envp[] = {const_cast<char*>(path.c_str()), nullptr};
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execle("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr), envp);
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        // -1 when the shell was ended by a signal.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Text() const {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
};
}  // namespace

TEST(FileParamLines, EveryFieldArrivesLiterallyAndRunsNothing) {
    struct {
        const char* what;
        std::string key, value, before, after;
        bool quoted;
        std::string expect;
    } cases[] = {
        {"plain", "HOST=", "10.0.0.1", "", "", false, "HOST=10.0.0.1\nNAME=\"old\"\nOTHER=1\n"},
        {"quoted", "NAME=", "a b", "", "", true, "HOST=old\nNAME=\"a b\"\nOTHER=1\n"},
        {"before runs nothing", "HOST=", "v", "=$(touch PWNED)", "", false,
         "HOST==$(touch PWNED)v\nNAME=\"old\"\nOTHER=1\n"},
        {"after runs nothing", "HOST=", "v", "", "`touch PWNED`;", false,
         "HOST=v`touch PWNED`;\nNAME=\"old\"\nOTHER=1\n"},
        {"quotes in before and after", "NAME=", "v", "'", "\"", true, "HOST=old\nNAME=\"'v\"\"\nOTHER=1\n"},
        {"key runs nothing", "$(touch PWNED)", "v", "", "", false, "HOST=old\nNAME=\"old\"\nOTHER=1\n"},
        {"key is literal", "H.ST=", "v", "", "", false, "HOST=old\nNAME=\"old\"\nOTHER=1\n"},
    };
    for (auto& k : cases) {
        // A new scratch folder per case, so each case starts from the same three lines.
        Scratch s;
        s.Run(zq::BuildSetFileParamLine(s.file, k.key, k.value, k.quoted, k.before, k.after));
        // before and after land literally around the value; the key "$(touch PWNED)" matches no
        // line, and "H.ST=" does not match "HOST=", so a '.' in a key is no pattern.
        EXPECT_EQ(k.expect, s.Text()) << k.what;
        // The marker file would exist only if some field had been run as a command.
        EXPECT_FALSE(s.Exists("PWNED")) << k.what;
        EXPECT_FALSE(s.Exists("net.conf_TMP")) << k.what;
        EXPECT_FALSE(s.Exists("net.conf_NEW")) << k.what;
    }
    // The file's name is one word too.
    Scratch s;
    // A file name with a space and a semicolon.
    const std::string odd = s.dir + "/a b;touch PWNED";
    std::ofstream(odd) << "HOST=old\n";
    s.Run(zq::BuildSetFileParamLine(odd, "HOST=", "new", false, "", ""));
    std::ifstream in(odd);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("HOST=new", line);
    EXPECT_FALSE(s.Exists("PWNED"));
    const std::string get = zq::BuildGetFileParamLine(odd, "HOST=", false, "2");
    // The get line puts the whole name in single quotes.
    EXPECT_NE(std::string::npos, get.find("'" + odd + "'"));
}

TEST(FileParamLines, AFailedStepLeavesTheFileAsItWasAndFailsTheLine) {
    for (const char* failing : {"readlink", "grep", "cp", "sed", "sync", "mv"}) {
        Scratch s;
        // Each step fails in turn through a script on the PATH.
        s.Failing(failing);
        EXPECT_NE(0, s.Run(zq::BuildSetFileParamLine(s.file, "HOST=", "new", false, "", ""))) << failing;
        EXPECT_EQ("HOST=old\nNAME=\"old\"\nOTHER=1\n", s.Text()) << failing << " failed";
        EXPECT_FALSE(s.Exists("net.conf_NEW")) << failing;
    }
    // A key the file does not hold: nothing to rewrite is a failure too.
    Scratch s;
    // PORT= is not in the file, so the grep step fails the line; the same folder then takes a good
    // line with status 0.
    EXPECT_NE(0, s.Run(zq::BuildSetFileParamLine(s.file, "PORT=", "1", false, "", "")));
    EXPECT_EQ(0, s.Run(zq::BuildSetFileParamLine(s.file, "HOST=", "new", false, "", "")));
    EXPECT_EQ("HOST=new\nNAME=\"old\"\nOTHER=1\n", s.Text());
}

// Runs the built line with a POSIX shell and the system's own cp on a scratch
// copy of a file and returns the file's new text.
static std::string RunSetLine(const std::string& value, bool quoted) {
    Scratch s;
    // Unquoted values go to HOST= and quoted ones to NAME=.
    s.Run(zq::BuildSetFileParamLine(s.file, quoted ? "NAME=" : "HOST=", value, quoted, "", ""));
    return s.Text();
}

TEST(FileParamLines, ValuesArriveLiterallyWhateverTheyHold) {
    // Quotes, '&', '/' and '\' mean something to the shell or to sed's replacement text; each
    // value must come out exactly as given.
    const std::vector<std::string> values = {"10.0.0.1",       "a b.c", "it's", "x&y",        "a/b\\c",
                                             "$(touch PWNED)", "`id`",  "a\"b", "semi;colon", "*"};
    for (const auto& v : values) {
        EXPECT_EQ("HOST=" + v + "\nNAME=\"old\"\nOTHER=1\n", RunSetLine(v, false)) << v;
        EXPECT_EQ("HOST=old\nNAME=\"" + v + "\"\nOTHER=1\n", RunSetLine(v, true)) << v;
    }
}

namespace {
// The output and the exit status of a line run by bash in `dir`. With
// `unprivileged` it runs as nobody when the test runs as root (root may write
// into any folder).
struct Ran {
    // Stays -1 when the pipe, the fork or the wait fails, or when the child does not exit
    // normally.
    int status = -1;
    std::string out;
};
Ran RunBash(const std::string& dir, const std::string& line, bool unprivileged) {
    Ran ran;
    int p[2];
    if (pipe(p) != 0)
        return ran;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe.
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        const uid_t nobody = 65534;
        // Groups and gid are dropped before uid, since after setuid a non-root process can no
        // longer change them; exit 125 marks a failed drop.
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // Only PATH and the C locale are passed, so the output does not depend on the caller's
        // environment.
        char path[] = "PATH=/usr/bin:/bin", lang[] = "LC_ALL=C";
        char* envp[] = {path, lang, nullptr};
        execle("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr), envp);
        _exit(127);
    }
    // The write end is closed here so that read sees end of file once the child exits.
    close(p[1]);
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        ran.out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = 0;
    // The pid > 0 check keeps a failed fork from being waited for.
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st))
        ran.status = WEXITSTATUS(st);
    return ran;
}
}  // namespace

TEST(FileParamLines, TheFileANameStandsForIsRewrittenInPlaceOrNotAtAll) {
    // The real file, named as it is or through a symbolic link, gets the new
    // line and keeps its mode, and a link stays the same link; a file that
    // cannot be rewritten is left as it was and the line answers the mark.
    // No copy is left beside the file.
    const std::string before = "HOST=old\nNAME=\"old\"\nOTHER=1\n";
    struct {
        const char* what;
        bool link;          // named through a relative symbolic link
        const char* key;    // the line to rewrite
        bool lockedFolder;  // the file's folder is not writable by the line
        bool written;
    } cases[] = {
        {"a plain file", false, "HOST=", false, true},
        {"a link", true, "HOST=", false, true},
        {"a file lacking the key", false, "PORT=", false, false},
        {"a link to a file lacking the key", true, "PORT=", false, false},
        {"an unwritable folder", false, "HOST=", true, false},
        {"a link into an unwritable folder", true, "HOST=", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        // real is always under etc; named is the link beside etc when the case uses one.
        const std::string real = s.dir + "/etc/net.conf", named = c.link ? s.dir + "/net.link" : real;
        ASSERT_EQ(0, mkdir((s.dir + "/etc").c_str(), 0755));
        std::ofstream(real) << before;
        // Mode 0604 is set here and checked after the run, to see that it is kept.
        ASSERT_EQ(0, chmod(real.c_str(), 0604));
        if (c.link) {
            // A relative link target, read back after the run.
            ASSERT_EQ(0, symlink("etc/net.conf", named.c_str()));
        }
        // Only the file's own folder is locked: the link's may be written.
        ASSERT_EQ(0, chmod(s.dir.c_str(), 0777));
        if (c.lockedFolder) {
            // With 0555, the line cannot create or replace files in etc.
            ASSERT_EQ(0, chmod((s.dir + "/etc").c_str(), 0555));
        }

        // With a locked folder, the line runs as nobody when the test runs as root.
        const Ran ran = RunBash(s.dir, zq::BuildSetFileParamLine(named, c.key, "new", false, "", ""), c.lockedFolder);
        // Opened again so the scratch folder can be removed.
        chmod((s.dir + "/etc").c_str(), 0755);

        // A failed rewrite ends with the line's false, giving status 1, and prints
        // zq::kScriptNotWritten.
        EXPECT_EQ(c.written ? 0 : 1, ran.status);
        EXPECT_EQ(c.written ? "" : zq::kScriptNotWritten, ran.out);
        std::ifstream in(real);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(c.written ? "HOST=new\nNAME=\"old\"\nOTHER=1\n" : before, text.str());
        struct stat st = {};
        ASSERT_EQ(0, lstat(real.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0604u, st.st_mode & 07777u);
        if (c.link) {
            char target[64] = {};
            // "etc/net.conf" is 12 characters; any other count means the link was replaced.
            EXPECT_EQ(12, readlink(named.c_str(), target, sizeof target - 1)) << "the link was replaced";
            EXPECT_STREQ("etc/net.conf", target);
        }
        // No _NEW copy is left beside the real file or beside the link.
        for (const char* copy : {"/etc/net.conf_NEW", "/net.link_NEW"})
            EXPECT_NE(0, access((s.dir + copy).c_str(), F_OK)) << copy;
    }
}

TEST(FileParamLines, ARuleMoveTakesPortNumbersAndRunsNothingOfItsFields) {
    const std::vector<std::string> files = {"/etc/f"};
    const std::string key = "-A INPUT --dport";
    ASSERT_NE("", zq::BuildMoveRulePortLine(files, key, "4433", "22"));
    // A port must be plain digits from 1 to 65535, with no leading zero, space or shell character;
    // each bad value is refused both as the old and as the new port.
    for (const char* bad : {"22;reboot", "22\n", "0", "65536", "022", "", "2 2", "$(id)", "`id`"}) {
        EXPECT_EQ("", zq::BuildMoveRulePortLine(files, key, "4433", bad)) << bad;
        EXPECT_EQ("", zq::BuildMoveRulePortLine(files, key, bad, "4433")) << bad;
    }
    // Moving a port onto itself is refused.
    EXPECT_EQ("", zq::BuildMoveRulePortLine(files, key, "4433", "4433"));
    // A newline in a file name or key, or a 1000-character file name, also gives an empty line.
    EXPECT_EQ("", zq::BuildMoveRulePortLine({"/etc/f\n; reboot"}, key, "4433", "22"));
    EXPECT_EQ("", zq::BuildMoveRulePortLine(files, "-A\nX", "4433", "22"));
    EXPECT_EQ("", zq::BuildMoveRulePortLine({std::string(1000, 'f')}, key, "4433", "22"));
    // A null handle answers -1 in the result.
    EXPECT_EQ(-1, zq::MoveRulePort(nullptr, files, key, "4433", "22").result);
    // A file named with the shell's specials, and a key with sed's and the
    // shell's: each is one word, taken literally, by a POSIX shell too.
    Scratch s;
    // A file name holding a space, a semicolon, a single quote and $( ).
    const std::string odd = s.dir + "/a b;touch PWNED'$(touch PWNED)";
    const std::string oddKey = "-A IN.PUT* $(touch PWNED) --dport";
    std::ofstream(odd) << "-A INPUT --dport 4433 -j ACCEPT\n" << oddKey << " 4433 -j DROP\n";
    EXPECT_EQ(0, s.Run(zq::BuildMoveRulePortLine({odd}, oddKey, "4433", "5555")));
    std::ifstream in(odd);
    std::stringstream text;
    text << in.rdbuf();
    // Only the line with the odd key has 4433 moved to 5555; the first line, with another key,
    // keeps 4433.
    EXPECT_EQ("-A INPUT --dport 4433 -j ACCEPT\n" + oddKey + " 5555 -j DROP\n", text.str());
    EXPECT_FALSE(s.Exists("PWNED"));
}
