// The terminal as a process that starts anew: a station that comes up out of
// service (its money conversion row holds what no integer takes) starts anew
// once the row is written right. A stop asked at any moment of the start anew
// ends the run in order; the new start has the descriptors and the name the
// first start had. The program holds at a named moment for the test
// (RT_TEST_HOLD_AT, RT_TEST_HOLD_FILE), which acts on it meanwhile.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_system_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

// A number no integer takes.
const long kUnreadable = 99999999999L;
const char* const kOutOfService =
    "The station is out of service: its setting BILL_CURRENCY_TO_CREDIT/BILL_CREDIT_TO_CURRENCY could not be read.";
const char* const kReadAgain = "The station's settings and balance can be read again";

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The last line of the text that is not empty.
std::string LastLine(const std::string& text) {
    const std::string t = Trimmed(text);
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The process's descriptors: number -> what it is (a file's path; a socket,
// pipe or other object by its kind alone).
std::map<int, std::string> Descriptors(pid_t pid) {
    std::map<int, std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& n : names) {
        char target[4096];
        const ssize_t len = readlink((dir + "/" + n).c_str(), target, sizeof target - 1);
        if (len <= 0)
            continue;
        target[len] = 0;
        std::string what = target;
        const size_t bracket = what.find(":[");
        if (bracket != std::string::npos)
            what = what.substr(0, bracket);  // socket, pipe: the kind
        out[std::stoi(n)] = what;
    }
    return out;
}

std::string Describe(const std::map<int, std::string>& fds) {
    std::string s;
    for (const auto& kv : fds)
        s += std::to_string(kv.first) + " " + kv.second + "\n";
    return s;
}

// How many of each file and kind (socket, pipe, ...) are open, one a line.
std::string Counts(const std::map<int, std::string>& fds) {
    std::map<std::string, int> n;
    for (const auto& kv : fds)
        n[kv.second.substr(kv.second.rfind('/') + 1)]++;
    std::string s;
    for (const auto& kv : n)
        s += "  " + kv.first + " x" + std::to_string(kv.second) + "\n";
    return s;
}

std::string Comm(pid_t pid) {
    return Trimmed(apptest::ReadFile("/proc/" + std::to_string(pid) + "/comm"));
}

// The signals waiting for the process: its own and its main thread's.
unsigned long long PendingOf(pid_t pid) {
    unsigned long long pending = 0;
    std::istringstream in(apptest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            pending |= std::stoull(line.substr(7), nullptr, 16);
    return pending;
}

// The process runs (it is neither gone nor a zombie).
bool Alive(pid_t pid) {
    std::istringstream in(apptest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos;
    return false;
}

class TerminalStartAnew : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        holdFile = standIns.tempDir + "/go";
        env = standIns.Environment();
        env["RT_TEST_HOLD_FILE"] = holdFile;
    }
    void TearDown() override { standIns.Stop(); }

    ::testing::AssertionResult Refuse() {
        if (standIns.SetStationParam("BILL_CURRENCY_TO_CREDIT", kUnreadable))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the row was not set";
    }
    ::testing::AssertionResult Mend() {
        if (standIns.SetStationParam("BILL_CURRENCY_TO_CREDIT", 1))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the row was not set";
    }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    // The program holds at the moment for the count-th time.
    ::testing::AssertionResult WaitHeld(const Child& terminal, const std::string& moment, int count) const {
        const std::string line = "Held for a test at " + moment + ".";
        if (apptest::WaitUntil([&] { return apptest::Occurrences(terminal.Output(), line) >= count; }, 180))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not held at " << moment << " (" << count << ")\n" << terminal.Output();
    }
    void Release() const { std::ofstream(holdFile) << "go\n"; }
    // The terminal out of service in its main loop for the count-th time.
    ::testing::AssertionResult WaitOutOfService(const Child& terminal, int count) const {
        if (!apptest::WaitUntil([&] { return apptest::Occurrences(terminal.Output(), "Main loop running") >= count; },
                                180))
            return ::testing::AssertionFailure() << "no main loop (" << count << ")\n" << terminal.Output();
        if (!apptest::WaitUntil([&] { return apptest::Occurrences(Log(), kOutOfService) >= count; }, 120))
            return ::testing::AssertionFailure() << "not out of service (" << count << ")\n" << Log();
        return ::testing::AssertionSuccess();
    }

    StandIns standIns;
    std::string holdFile;
    std::map<std::string, std::string> env;
};

// Three starts anew in one run, the terminal started through a link of a
// name of its own (as a site may name it): at the entry of each new image
// the process has exactly the descriptors the first image had at its entry
// (what the old image opened went with it), and the same name and command
// line. How many it has open out of service in its main loop is printed (the
// screens open fonts as they show things: not the same in every image).
TEST_F(TerminalStartAnew, TheNewStartHasTheDescriptorsAndTheNameOfTheFirst) {
    const int kStartsAnew = 3;
    ASSERT_TRUE(Refuse());
    const std::string link = standIns.tempDir + "/rt_station";
    ASSERT_EQ(0, symlink(TERMINAL_BIN, link.c_str()));
    env["RT_TEST_HOLD_AT"] = "entry";
    Child terminal;
    ASSERT_TRUE(terminal.Start({link}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    const pid_t pid = terminal.Pid();
    auto cmdline = [&] { return apptest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline"); };
    std::map<int, std::string> firstEntry;
    std::string firstCmdline;
    for (int image = 1; image <= kStartsAnew + 1; ++image) {
        SCOPED_TRACE("image " + std::to_string(image));
        ASSERT_TRUE(WaitHeld(terminal, "entry", image));
        const std::map<int, std::string> entry = Descriptors(pid);
        EXPECT_EQ("rt_station", Comm(pid));
        if (image == 1) {
            firstEntry = entry;
            firstCmdline = cmdline();
            ASSERT_FALSE(firstEntry.empty());
        } else {
            EXPECT_EQ(Describe(firstEntry), Describe(entry));
            EXPECT_EQ(firstCmdline, cmdline());
        }
        Release();
        ASSERT_TRUE(WaitOutOfService(terminal, image));
        const std::map<int, std::string> running = Descriptors(pid);
        printf("image %d: %zu descriptors at its entry, %zu out of service in its main loop:\n%s", image, entry.size(),
               running.size(), Counts(running).c_str());
        if (image == kStartsAnew + 1)
            break;
        ASSERT_TRUE(Mend());
        ASSERT_TRUE(apptest::WaitUntil(
            [&] { return apptest::Occurrences(terminal.Output(), "The terminal starts anew.") == image; }, 120))
            << terminal.Output();
        ASSERT_TRUE(Refuse());  // the next start is out of service again
    }
    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
}

// The moments of a start anew at which a stop is asked, and the signal.
struct TStopCase {
    const char* name;
    const char* moment;  // where the program holds while the signal is sent
    int signal;
    bool newImage;  // the new image is there (its entry's second hold)
};

void PrintTo(const TStopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWhileStartingAnew : public TerminalStartAnew, public ::testing::WithParamInterface<TStopCase> {};

// A SIGTERM or SIGINT at a moment between the decision to start anew and the
// new image's quit handlers ends the run in order: exit 0, the stop's figure
// the last line, no second main loop. Right after the decision (handlers in
// place) and with the signals held right before the new image, the old image
// ends after its stop and does not start anew; in the new image before its
// handlers the signal waits (held across the new image) and the new start
// ends at once, before anything starts.
TEST_P(StopWhileStartingAnew, EndsTheRunInOrderNeverANewStart) {
    const TStopCase c = GetParam();
    ASSERT_TRUE(Refuse());
    env["RT_TEST_HOLD_AT"] = c.moment;
    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    const pid_t pid = terminal.Pid();
    if (c.newImage) {
        ASSERT_TRUE(WaitHeld(terminal, c.moment, 1));
        Release();
    }
    ASSERT_TRUE(WaitOutOfService(terminal, 1));
    ASSERT_TRUE(Mend());
    ASSERT_TRUE(WaitHeld(terminal, c.moment, c.newImage ? 2 : 1));
    const std::string received = "Signal " + std::to_string(c.signal) + " received. Exiting...";
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, c.signal);
    // Taken by a handler, or waiting as held (or the process gone).
    const unsigned long long bit = 1ULL << (c.signal - 1);
    EXPECT_TRUE(apptest::WaitUntil(
        [&] {
            return terminal.Output().find(received) != std::string::npos || (PendingOf(pid) & bit) != 0 || !Alive(pid);
        },
        60));
    // The moment lasts on past the signal, as a new image slow to start on a
    // loaded machine: the stop's figure counts the time the signal waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Release();
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    const std::string out = terminal.Output();
    const std::string head = "The stop took ";
    const size_t said = out.rfind(head);
    ASSERT_NE(std::string::npos, said) << out;
    const long long own = std::atoll(out.c_str() + said + head.size());
    printf("the stop took %lld ms, the process ended %lld ms after the signal\n", own, took);
    EXPECT_GE(own, took - std::max<long long>(250, took / 4)) << out;
    EXPECT_EQ(1, apptest::Occurrences(out, "Main loop running")) << out;
    EXPECT_EQ(1, apptest::Occurrences(out, "**********ROULETTE_CLIENT_INIT")) << out;
    EXPECT_NE(std::string::npos, out.find(received)) << out;
    EXPECT_EQ(0u, LastLine(out).rfind("The stop took ", 0)) << out;
    EXPECT_NE(std::string::npos, out.find("Terminal shut down")) << out;
    if (c.newImage) {
        const size_t anew = out.find("The terminal starts anew.");
        ASSERT_NE(std::string::npos, anew) << out;
        EXPECT_EQ(1, apptest::Occurrences(out, "The terminal starts anew.")) << out;
        const auto pos = apptest::Positions(
            out.substr(anew), {received, "Start-up stopped by a signal: the terminal shuts down.", "The stop took "});
        for (size_t i = 0; i < pos.size(); ++i) {
            ASSERT_NE(std::string::npos, pos[i]) << i << "\n" << out;
            if (i) {
                EXPECT_LT(pos[i - 1], pos[i]) << out;
            }
        }
        // Nothing of a start after the signal: no clock request, no lock.
        EXPECT_EQ(std::string::npos, out.find("Setting localtime", anew)) << out;
    } else {
        EXPECT_EQ(std::string::npos, out.find("The terminal starts anew.")) << out;
        EXPECT_NE(std::string::npos,
                  out.find("A stop was asked while the terminal stopped to start anew: it does not start anew."))
            << out;
    }
}

INSTANTIATE_TEST_SUITE_P(EachMoment, StopWhileStartingAnew,
                         ::testing::Values(TStopCase{"SigtermAfterTheDecision", "anew", SIGTERM, false},
                                           TStopCase{"SigintAfterTheDecision", "anew", SIGINT, false},
                                           TStopCase{"SigtermRightBeforeTheNewImage", "exec", SIGTERM, false},
                                           TStopCase{"SigtermInTheNewImageBeforeItsHandlers", "entry", SIGTERM, true},
                                           TStopCase{"SigintInTheNewImageBeforeItsHandlers", "entry", SIGINT, true}),
                         [](const ::testing::TestParamInfo<TStopCase>& i) { return std::string(i.param.name); });

}  // namespace
