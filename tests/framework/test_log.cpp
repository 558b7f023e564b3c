// Tests of the log manager: lines, cuts, history and rotation.
#include "framework/LogManager.h"
#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

// 3 February 2024, 07:05:09 UTC, a Saturday.
const time_t kWhen = 1706943909;
const std::string kStamp = "Sat Feb  3 07:05:09 2024";

// Makes a unique directory and, on destruction, unlinks every entry in it before removing the
// directory itself. List returns the entry names without "." and "..", sorted, so whole listings
// can be compared.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/fwlog_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        if (DIR* d = opendir(path.c_str())) {
            while (struct dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    unlink((path + "/" + n).c_str());
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::vector<std::string> List() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path.c_str())) {
            while (struct dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string path;
};

// Returns the whole file as one string; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Copies every entry handed to OnWriteLog. onLine lets a test run code for each line, such as
// moving a clock, and throwInHook makes the hook throw, to check that the manager contains the
// exception.
class HookedLog : public TLogManager {
public:
    std::vector<TLogEntry> seen;
    bool throwInHook = false;
    std::function<void()> onLine;
    void OnWriteLog(TLogEntry* e) override {
        seen.push_back(*e);
        if (onLine)
            onLine();
        if (throwInHook)
            throw std::runtime_error("console gone");
    }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // UTC and a fixed time source make every stamp equal kStamp. TearDown restores the real
        // time source for other code.
        setenv("TZ", "UTC", 1);
        tzset();
        SetNowSource([] { return kWhen; });
    }
    void TearDown() override { ResetNowSource(); }
    TempDir dir;
};

}  // namespace

// The table pairs each type with the line a hook should see. Case 0 is patched to its formatted
// text. The last pair uses the same type but a different call form, and only the printf-style form
// gets the ": " separator.
TEST_F(LogTest, LineFormatAndLabels) {
    HookedLog log;
    std::string file = dir.path + "/station.log";
    testing::internal::CaptureStdout();
    ASSERT_EQ(log.Init(file), 0);
    struct Case {
        Uint32 type;
        bool ready;
        std::string line;
    } cases[] = {
        {0x0303, false, kStamp + ": INFO: money %d"}, {0x0000, false, kStamp + ": plain"},
        {0x0001, true, kStamp + ": plain"},           {0x0002, true, kStamp + ": debINFO: t"},
        {0x0004, true, kStamp + ": WARN: t"},         {0x0A05, false, kStamp + ": ERROR: t"},
        {0x0006, true, kStamp + ": debERROR: t"},     {0x0007, true, kStamp + ": CRITICAL: t"},
        {0x000A, false, kStamp + ": level10"},        {0x000A, true, kStamp + "level10"},
    };
    log.WriteLog(0x0303, 0, "money %d", 5);
    log.WriteLog(0x0000, 0, "plain");
    log.WriteLog(0x0001, 0, std::string("plain"));
    log.WriteLog(0x0002, 0, std::string("t"));
    log.WriteLog(0x0004, 0, std::string("t"));
    log.WriteLog(0x0A05, 0, "%s", "t");
    log.WriteLog(0x0006, 0, std::string("t"));
    log.WriteLog(0x0007, 0, std::string("t"));
    log.WriteLog(0x000A, 0, "level10");
    log.WriteLog(0x000A, 0, std::string("level10"));
    // WriteLog only queues lines; hooks and the file receive them in Poll.
    EXPECT_TRUE(log.seen.empty());  // nothing is written before the turn
    EXPECT_EQ(log.Poll(), 0);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(log.seen.size(), 10u);
    std::string expectedFile;
    for (size_t i = 0; i < 10; i++) {
        std::string want = cases[i].line;
        if (i == 0)
            want = kStamp + ": INFO: money 5";
        EXPECT_EQ(log.seen[i].Message, want) << i;  // hooks see no newline
        EXPECT_EQ(log.seen[i].LogType, cases[i].type);
        expectedFile += want + "\n";
    }
    EXPECT_EQ(ReadFile(file), expectedFile);
}

TEST_F(LogTest, ABoundedTurnHandsAtMostItsShareInOrder) {
    // A flood of lines (a device sending garbage) is written over several
    // turns: by count, and by time on a clock that each hook call moves.
    HookedLog log;
    ASSERT_EQ(log.Init(dir.path + "/flood.log"), 0);
    for (int i = 0; i < 40; ++i)
        log.WriteLog(0x0404, 0, std::string("line ") + std::to_string(i));
    // The first argument caps the number of lines and the second the milliseconds; 0 means no cap,
    // as the unbounded Poll() that finishes the queue shows.
    EXPECT_EQ(log.Poll(16, 0), 0);
    EXPECT_EQ(log.seen.size(), 16u);
    EXPECT_EQ(log.QueuedLines(), 24u);
    FakeClock clock;
    clock.Install();
    const size_t before = log.seen.size();
    log.onLine = [&] { clock.Advance(3); };  // each line costs 3 ms: a budget of 8 ms hands three
    // The time is checked after each line. After lines one and two, 3 and 6 ms have passed, under
    // 8; the third reaches 9 and the turn ends.
    EXPECT_EQ(log.Poll(0, 8), 0);
    EXPECT_EQ(log.seen.size() - before, 3u);
    log.onLine = nullptr;
    EXPECT_EQ(log.Poll(), 0);  // unbounded: the rest
    ASSERT_EQ(log.seen.size(), 40u);
    // Lines keep their order across the three turns.
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(log.seen[i].Message.find("line " + std::to_string(i)), std::string::npos) << i;
    EXPECT_EQ(log.QueuedLines(), 0u);
}

TEST_F(LogTest, PrintfFormCutsReadyTextKeepsWhole) {
    HookedLog log;
    testing::internal::CaptureStdout();
    log.Init(dir.path + "/a.log");
    std::string big(3000, 'x');
    // The printf-style form cuts 3000 characters to 2047, while a ready std::string is kept whole.
    log.WriteLog(3, 0, "%s", big.c_str());
    log.WriteLog(3, 0, big);
    log.Poll();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_EQ(log.seen[0].Message, kStamp + ": INFO: " + std::string(2047, 'x'));
    EXPECT_EQ(log.seen[1].Message, kStamp + ": INFO: " + big);
}

TEST_F(LogTest, UserTypesAreWrittenIntoTheFileLine) {
    HookedLog log;
    std::string file = dir.path + "/u.log";
    testing::internal::CaptureStdout();
    log.Init(file);
    // For a type of 65536+3, the file line gains "LT_USER_65539: " before the usual "INFO:" label,
    // while the hook sees the line without it. Type 65536 gets no label at all. GameId 9 is passed
    // through to the entry.
    log.WriteLog(65536 + 3, 9, std::string("abc"));
    log.WriteLog(65536, 0, std::string("def"));
    log.Poll();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(file), kStamp + ": LT_USER_65539: INFO: abc\n" + kStamp + ": def\n");
    EXPECT_EQ(log.seen[0].Message, kStamp + ": INFO: abc");  // the hook saw the plain line
    EXPECT_EQ(log.seen[0].GameId, 9u);
}

TEST_F(LogTest, HistoryKeepsLastFifty) {
    HookedLog log;
    testing::internal::CaptureStdout();
    log.Init(dir.path + "/h.log");
    for (int i = 0; i < 60; i++)
        log.WriteLog(1, 0, "line %d", i);
    log.Poll();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.GetLogHistoryCount(), 50u);
    EXPECT_EQ(log.PopLogHistory(), kStamp + ": line 10\n");
    EXPECT_EQ(log.PopLogHistory(), kStamp + ": line 11\n");
    EXPECT_EQ(log.GetLogHistoryCount(), 48u);
    // Running numbers identify the lines.
    EXPECT_EQ(log.seen[59].LogEntryIndex, log.seen[0].LogEntryIndex + 59);
}

TEST_F(LogTest, WithoutFileOrCallbackLinesGoToStdout) {
    TLogManager log;
    testing::internal::CaptureStdout();
    // With no file name and no callback, Init warns, and Poll prints each line to standard output
    // after "logman(logfile error): ", followed by an extra empty line.
    log.Init("");
    std::string initOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(initOut, "\nlogman WARNING: no channels to output. Will output to console.\n");
    log.WriteLog(3, 0, std::string("hello"));
    testing::internal::CaptureStdout();
    log.Poll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "logman(logfile error): " + kStamp + ": INFO: hello\n\n");
}

TEST_F(LogTest, UnopenableFileReportsAndFallsBack) {
    TLogManager log;
    testing::internal::CaptureStdout();
    // A path that cannot be opened is reported, and lines then go to standard output with the same
    // fallback prefix.
    log.Init(dir.path + "/no/such/dir/x.log");
    log.WriteLog(3, 0, std::string("kept"));
    log.Poll();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nlogman: Can not open log file with message:\n"), std::string::npos);
    EXPECT_NE(out.find("logman(logfile error): " + kStamp + ": INFO: kept"), std::string::npos);
}

TEST_F(LogTest, CallbackAndConsoleAndThrowingHooks) {
    HookedLog log;
    std::vector<std::string> viaCallback;
    // The callback throws an int and the hook throws runtime_error. Both are caught, so the line
    // still reaches the callback, the hook, the file and the console.
    auto cb = [](void* user, TLogEntry* e) {
        static_cast<std::vector<std::string>*>(user)->push_back(e->Message);
        throw 42;  // swallowed
    };
    std::string file = dir.path + "/c.log";
    testing::internal::CaptureStdout();
    log.Init(file, cb, &viaCallback, false);
    log.throwInHook = true;
    log.SetOutputToConsole(true);
    log.WriteLog(3, 0, std::string("both"));
    log.Poll();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(viaCallback, (std::vector<std::string>{kStamp + ": INFO: both"}));
    EXPECT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(ReadFile(file), kStamp + ": INFO: both\n");  // still written
    EXPECT_NE(out.find(kStamp + ": INFO: both\n"), std::string::npos);
}

// A bulky diagnostic reaches the log file whole and nothing else: no hook
// (console, central log), no echo on standard output, no history.
TEST_F(LogTest, FileOnlyLinesReachOnlyTheFile) {
    HookedLog log;
    std::vector<std::string> viaCallback;
    auto cb = [](void* user, TLogEntry* e) { static_cast<std::vector<std::string>*>(user)->push_back(e->Message); };
    std::string file = dir.path + "/f.log";
    testing::internal::CaptureStdout();
    log.Init(file, cb, &viaCallback, false);
    log.SetOutputToConsole(true);
    const std::string big(4000, 'x');
    // WriteLogFileOnly skips the callback, hooks, console and history, and keeps all 4000
    // characters. In the file it keeps its place before the later WriteLog line.
    log.WriteLogFileOnly(0x302, 0, "big " + big);
    log.WriteLog(3, 0, std::string("after"));
    log.Poll();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(file), kStamp + ": debINFO: big " + big + "\n" + kStamp + ": INFO: after\n");
    EXPECT_EQ(viaCallback, (std::vector<std::string>{kStamp + ": INFO: after"}));
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.GetLogHistoryCount(), 1u);
    EXPECT_EQ(out.find("big"), std::string::npos);
    EXPECT_NE(out.find(kStamp + ": INFO: after\n"), std::string::npos);
}

TEST_F(LogTest, LifecycleBeforeInitAndDestroy) {
    HookedLog log;
    // Before Init, every write form returns -1, including a null format, Poll returns -1, and the
    // history pops an empty string.
    EXPECT_EQ(log.WriteLog(3, 0, std::string("early")), -1);
    EXPECT_EQ(log.WriteLog(3, 0, "early"), -1);
    EXPECT_EQ(log.WriteLog(3, 0, (const char*)nullptr), -1);
    EXPECT_EQ(log.Poll(), -1);
    EXPECT_EQ(log.PopLogHistory(), "");

    std::string file = dir.path + "/d.log";
    testing::internal::CaptureStdout();
    log.Init(file);
    // Init makes this manager the default instance. Destroy runs one last Poll that writes the
    // pending line, closes the file and clears pDefInst, after which writes return -1 again.
    EXPECT_EQ(logman::pDefInst, &log);
    log.WriteLog(3, 0, std::string("pending"));
    log.Destroy();  // writes what is still pending
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("logman: calling Poll() for the last time.\n"), std::string::npos);
    EXPECT_NE(out.find(file + " closed.\n"), std::string::npos);
    EXPECT_EQ(ReadFile(file), kStamp + ": INFO: pending\n");
    EXPECT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.WriteLog(3, 0, std::string("late")), -1);
    EXPECT_EQ(logman::pDefInst, nullptr);
}

TEST_F(LogTest, FreeFunctionsWriteThroughDefaultManager) {
    // With no default manager, the free functions return -1. Once Init has run, they write through
    // pDefInst.
    EXPECT_EQ(logman::WriteLog(std::string("nobody")), -1);
    HookedLog log;
    testing::internal::CaptureStdout();
    log.Init(dir.path + "/f.log");
    // The argument "%d" is formatted only once, so it stays as literal text in the line.
    EXPECT_EQ(logman::WriteLog(3, 7, "pct %s", "%d"), 0);  // formatted once only
    EXPECT_EQ(logman::WriteLog(4, std::string("w")), 0);
    EXPECT_EQ(logman::WriteLog(std::string("z")), 0);
    log.Poll();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(log.seen.size(), 3u);
    EXPECT_EQ(log.seen[0].Message, kStamp + ": INFO: pct %d");
    EXPECT_EQ(log.seen[0].GameId, 7u);
    EXPECT_EQ(log.seen[1].Message, kStamp + ": WARN: w");
    EXPECT_EQ(log.seen[2].Message, kStamp + ": z");
}

TEST_F(LogTest, LinesFromManyThreadsAllArriveInOrderPerThread) {
    HookedLog log;
    testing::internal::CaptureStdout();
    log.Init(dir.path + "/t.log");
    std::vector<std::thread> ts;
    // Four threads each write 100 lines. The order between threads is not fixed, so next[t]
    // tracks, for each thread, the number expected next, with GameId carrying the thread number.
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 100; i++)
                log.WriteLog(1, t, "t%d n%d", t, i);
        });
    for (auto& t : ts)
        t.join();
    log.Poll();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(log.seen.size(), 400u);
    std::vector<int> next(4, 0);
    for (const auto& e : log.seen) {
        int t = (int)e.GameId;
        EXPECT_EQ(e.Message, kStamp + ": t" + std::to_string(t) + " n" + std::to_string(next[t]));
        next[t]++;
    }
}

TEST_F(LogTest, OldLogsMovedAsideAndPrunedWithoutShell) {
    // The recorder must stay empty, showing that the old logs are moved and pruned without running
    // any command.
    CommandRecorder rec;
    rec.Install();
    std::string file = dir.path + "/station.log";
    { std::ofstream(file) << "old run\n"; }
    // Six old rotated files, five of them 100 days old, one 10 days old.
    const time_t day = 86400;
    for (int i = 0; i < 6; i++) {
        std::string p = dir.path + "/station0" + std::to_string(i) + ".01.24_00:00:00.log";
        { std::ofstream(p) << "x"; }
        struct timeval tv[2];
        // Access and modification times are set back 100 days for five files and 10 days for the
        // one with i==5.
        tv[0].tv_sec = tv[1].tv_sec = kWhen - (i == 5 ? 10 : 100) * day;
        tv[0].tv_usec = tv[1].tv_usec = 0;
        utimes(p.c_str(), tv);
    }
    { std::ofstream(dir.path + "/other.log") << "not ours"; }

    TLogManager log;
    testing::internal::CaptureStdout();
    log.Init(file, nullptr, nullptr, true);
    log.WriteLog(3, 0, std::string("new run"));
    log.Poll();
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(rec.Commands().empty());
    EXPECT_TRUE(rec.Argvs().empty());
    // The existing station.log is moved to a name built from the current time,
    // station03.02.24_07:05:09.log. The five 100-day-old files are removed, while the 10-day-old
    // one and other.log stay.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"other.log", "station.log", "station03.02.24_07:05:09.log",
                                                    "station05.01.24_00:00:00.log"}));
    EXPECT_EQ(ReadFile(dir.path + "/station03.02.24_07:05:09.log"), "old run\n");
    EXPECT_EQ(ReadFile(file), kStamp + ": INFO: new run\n");
}

TEST_F(LogTest, FewOldLogsAreKept) {
    std::string file = dir.path + "/s.log";
    // Three files 200 days old are written beside a log that does not exist yet.
    for (int i = 0; i < 3; i++) {
        std::string p = dir.path + "/s0" + std::to_string(i) + ".log";
        { std::ofstream(p) << "x"; }
        struct timeval tv[2];
        tv[0].tv_sec = tv[1].tv_sec = kWhen - 200 * 86400;
        tv[0].tv_usec = tv[1].tv_usec = 0;
        utimes(p.c_str(), tv);
    }
    TLogManager log;
    testing::internal::CaptureStdout();
    log.Init(file, nullptr, nullptr, true);  // no old log to move: fine
    testing::internal::GetCapturedStdout();
    // All three old files stay, plus the new log: 4 entries.
    EXPECT_EQ(dir.List().size(), 4u);  // three old ones and the new file
}
