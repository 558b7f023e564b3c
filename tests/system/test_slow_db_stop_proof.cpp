// The running terminal with its central database behind a slow path (every
// answer of the server late): a SIGTERM at the main loop's first turn, while
// every value the start-up set still waits to be stored, ends it within the
// stop's bound; what the stop could not store is kept and stored first by
// the next start, so that every value is in the database then.  A SIGTERM
// during the start-up's longest step (the SAS module's load, a read after
// another) ends the start-up within the same bound, the module not loaded.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

// The stop's stated bound (README: "Stopping").
const long long kStopBoundMs = 15000;
// What the wall clock may add to the terminal's own measure of its stop (the
// process's end after its last line, the test's polling) on a busy machine.
const long long kExitMarginMs = 15000;

// The terminal's own measure of its stop ("The stop took N ms"), -1 when
// it did not say.
long long StopTook(const std::string& out) {
    const std::string head = "The stop took ";
    const size_t at = out.find(head);
    return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + head.size());
}

// The terminal's lines of its stop, for the record of a run.
void PrintStopLines(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.find("The stop") != std::string::npos || line.find("deadline") != std::string::npos ||
            line.find("left behind") != std::string::npos || line.find("log file alone") != std::string::npos)
            std::printf("  | %s\n", line.c_str());
}

long long MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

typedef std::set<std::pair<std::string, std::string>> TRows;  // (address, name)

// The station's and the table's rows that the terminal stored through its
// parameter queue (its own author, or the mark of a change not logged).
TRows QueuedRows(const StandIns& s) {
    TRows rows;
    for (const auto& r : s.db->Query("select CLIENT_IP as A, ATTR_NAME as N from CONFIGURATION where CLIENT_IP in ('" +
                                     std::string(apptest::kStation) +
                                     "', '192.168.0.0') and AUTHOR in ('Playboard 21', 'NOCHANGELOG');"))
        rows.insert({r["A"], r["N"]});
    return rows;
}

// The rows of the keep file (address, name; the station's own address for
// its own rows, which the file keeps without one); empty when there is none.
TRows KeptRows(const std::string& path) {
    TRows rows;
    std::istringstream in(apptest::ReadFile(path));
    std::string line;
    std::getline(in, line);  // the head
    while (std::getline(in, line)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            rows.insert({a == 0 ? std::string(apptest::kStation) : line.substr(0, a), line.substr(a + 1, b - a - 1)});
    }
    return rows;
}

// The station with the bill acceptor, the printer and the SAS host, its
// database behind the relay.
struct Station {
    StandIns standIns;
    rttest::TStallingRelay relay;
    apptest::TicketStation devices;
    ::testing::AssertionResult Start() {
        if (!standIns.Start())
            return ::testing::AssertionFailure() << standIns.error;
        if (!apptest::StartRelayToDatabase(standIns, relay))
            return ::testing::AssertionFailure() << "the relay did not start";
        return devices.Start(standIns);
    }
    std::map<std::string, std::string> Environment() const {
        auto env = standIns.Environment();
        env["DB_SRV"] = relay.Server();  // the jackpot's too
        return env;
    }
    std::string KeepFile() const { return standIns.tempDir + "/history/PARAMS_kept.db"; }
    void Stop() {
        devices.Stop();
        relay.Stop();
        standIns.Stop();
    }
};

// Runs the terminal to its main loop; with `slow`, every answer is that many
// ms late from the SAS module's last step of its start-up on (its last reads
// go slow too, so the first turn's stores meet the slow path, and the
// start-up before it takes no minutes).
::testing::AssertionResult RunToMainLoop(Station& s, Child& terminal, int slow, const char* out) {
    if (!terminal.Start({TERMINAL_BIN}, s.Environment(), RT_TEST_ASSET_DIR, s.standIns.tempDir + "/" + out))
        return ::testing::AssertionFailure() << "the terminal did not start";
    if (slow > 0) {
        if (!apptest::WaitUntil(
                [&] { return terminal.Output().find("1Credit = ") != std::string::npos; }, 300,
                1))
            return ::testing::AssertionFailure() << terminal.Output();
        s.relay.DelayAnswers(slow);
    }
    if (!terminal.WaitForOutput("Main loop running", 300000))
        return ::testing::AssertionFailure() << terminal.Output();
    return ::testing::AssertionSuccess();
}

struct SlowCase {
    const char* name;
    int delayMs;
    bool pastDeadline;  // the stop's deadline passes: the rest of it goes without the database
};
void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowDatabaseStopProof : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowDatabaseStopProof, ASigtermAtTheFirstTurnEndsWithinTheBoundAndEveryValueIsStored) {
    const int delay = GetParam().delayMs;

    // What a start and its stop store, on a database that answers at once:
    // the terminal stopped once its first turn has stored its queue.
    TRows wanted;
    {
        Station ref;
        ASSERT_TRUE(ref.Start());
        Child terminal;
        ASSERT_TRUE(RunToMainLoop(ref, terminal, 0, "reference.txt"));
        ASSERT_TRUE(apptest::WaitUntil(
            [&] { return apptest::ReadFile(ref.standIns.LogFile()).find("SDL_VERSION") != std::string::npos; }, 60));
        terminal.Signal(SIGTERM);
        ASSERT_EQ(0, terminal.Wait(60000)) << terminal.Output();
        PrintStopLines(terminal.Output());
        // Stored, or (on a busy machine) kept by the stop for the next start.
        wanted = QueuedRows(ref.standIns);
        const TRows kept = KeptRows(ref.KeepFile());
        wanted.insert(kept.begin(), kept.end());
        ref.Stop();
    }
    ASSERT_GT(wanted.size(), 100u) << "the start stores its defaults through the queue";

    Station s;
    ASSERT_TRUE(s.Start());
    {
        Child terminal;
        ASSERT_TRUE(RunToMainLoop(s, terminal, delay, "slow.txt"));
        const auto t0 = std::chrono::steady_clock::now();
        terminal.Signal(SIGTERM);
        const int status = terminal.Wait(180000);
        const long long took = MsSince(t0);
        const std::string out = terminal.Output();
        std::printf("SIGTERM at the first turn, every answer %d ms late: ended after %lld ms\n", delay, took);
        PrintStopLines(out);
        EXPECT_EQ(0, status) << out;
        EXPECT_NE(std::string::npos, out.find("Terminal shut down")) << out;
        const long long own = StopTook(out);
        EXPECT_GE(own, 0) << out;
        EXPECT_LT(own, kStopBoundMs) << out;
        EXPECT_LT(took, kStopBoundMs + kExitMarginMs) << out;
        if (GetParam().pastDeadline) {
            const std::string log = apptest::ReadFile(s.standIns.LogFile());
            EXPECT_NE(std::string::npos, log.find("The stop's deadline of 10 s passed ")) << log;
        }
    }
    // Every value is stored or kept.
    const TRows stored = QueuedRows(s.standIns), kept = KeptRows(s.KeepFile());
    std::printf("stored by the stop's time: %zu rows; kept for the next start: %zu\n", stored.size(), kept.size());
    for (const auto& row : wanted)
        EXPECT_TRUE(stored.count(row) || kept.count(row)) << row.first << " " << row.second << " was lost";
    if (!kept.empty()) {
        EXPECT_NE(std::string::npos, apptest::ReadFile(s.standIns.LogFile()).find("not stored within the stop's bound"));
    }

    // The next start (the database answers at once again) stores what was
    // kept before anything else, and the file goes.
    s.relay.DelayAnswers(0);
    {
        Child terminal;
        ASSERT_TRUE(RunToMainLoop(s, terminal, 0, "next.txt"));
        terminal.Signal(SIGTERM);
        EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    }
    const TRows after = QueuedRows(s.standIns);
    for (const auto& row : kept)
        EXPECT_TRUE(after.count(row)) << row.first << " " << row.second << " kept but not stored by the next start";
    EXPECT_NE(0, access(s.KeepFile().c_str(), F_OK)) << "the keep file is left after its values were stored";
    if (!kept.empty()) {
        EXPECT_NE(std::string::npos,
                  apptest::ReadFile(s.standIns.LogFile()).find("kept by the last stop are stored first."));
    }
    s.Stop();
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowDatabaseStopProof,
                         // 80 ms: a round trip of 40 ms each way.
                         ::testing::Values(SlowCase{"Answers40MsLate", 40, false},
                                           SlowCase{"Answers80MsLate", 80, false},
                                           SlowCase{"Answers150MsLate", 150, false},
                                           SlowCase{"Answers400MsLate", 400, true}),
                         [](const ::testing::TestParamInfo<SlowCase>& i) { return std::string(i.param.name); });

// A SIGTERM while the SAS module loads (its parameters and its meters'
// counters, one read after another: the start-up's longest step, some 75 s
// on a round trip of 80 ms) ends the start-up within the stop's bound: the
// load looks at the signal between its reads and ends as not loaded.
TEST(SlowDatabaseStartUpStopProof, ASigtermDuringTheSasModulesLoadEndsTheStartUpWithinTheBound) {
    Station s;
    ASSERT_TRUE(s.Start());
    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, s.Environment(), RT_TEST_ASSET_DIR, s.standIns.tempDir + "/out.txt"));
    // The module is registered, then loads: its reads meet a round trip of
    // 80 ms (40 ms each way) from its first on.
    ASSERT_TRUE(terminal.WaitForOutput("application::Module SAS1 added.", 300000)) << terminal.Output();
    s.relay.DelayAnswers(80);
    const long before = s.relay.Answers();
    ASSERT_TRUE(apptest::WaitUntil([&] { return s.relay.Answers() >= before + 40; }, 60, 5)) << terminal.Output();
    ASSERT_EQ(std::string::npos, terminal.Output().find("1Credit = ")) << "the load ended before the signal";

    const auto t0 = std::chrono::steady_clock::now();
    terminal.Signal(SIGTERM);
    const int status = terminal.Wait(180000);
    const long long took = MsSince(t0);
    const std::string out = terminal.Output();
    std::printf("SIGTERM during the SAS module's load, every answer 80 ms late: ended after %lld ms\n", took);
    PrintStopLines(out);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("Start-up stopped by a signal: the terminal shuts down.")) << out;
    const long long own = StopTook(out);
    EXPECT_GE(own, 0) << out;
    EXPECT_LT(own, kStopBoundMs) << out;
    EXPECT_LT(took, kStopBoundMs + kExitMarginMs) << out;
    // Not loaded: the rest of its load (the machine's facts) never ran, and
    // the main loop never started.
    EXPECT_EQ(std::string::npos, out.find("1Credit = ")) << out;
    EXPECT_EQ(std::string::npos, out.find("Main loop running")) << out;
    const std::string log = apptest::ReadFile(s.standIns.LogFile());
    EXPECT_NE(std::string::npos, log.find("SAS module not loaded: the start-up was stopped while it read")) << log;
    EXPECT_EQ(std::string::npos, log.find("SAS_6.0.2 with network address")) << log;
    s.Stop();
}

}  // namespace
