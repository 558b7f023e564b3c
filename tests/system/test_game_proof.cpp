// Long proofs of the game cycle: a headless station (game_station: the real
// database service, meters, bet table, game client, driver and automaton)
// plays against the game-master simulator and a fresh stand-in database.
// After every run the books must balance to the credit, game by game: what
// the station staked in a game comes back as the win of that layout on that
// game's winning number (or as a refund of a game without a number); nothing
// is paid twice and no stake is lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimProcess.h"
#include "support/TestDatabase.h"

extern char** environ;

const char* const kStation = "192.168.0.5";

namespace {

const char* const kTable = "192.168.0.0";
const int kPayIn = 100000;  // credits

rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

std::vector<std::string> FbEnv() {
    return {"RT_FB_USER=" + Db().User(), "RT_FB_PASS=" + Db().Password()};
}

std::string TempDir() {
    char tmpl[] = "/tmp/rt_game_proof_XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return d ? d : "/tmp";
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Every proof has a budget.  Waits end at a soft deadline a minute before
// it, so a slow run fails with its progress; at the budget itself an alarm
// kills every child (simulator, station) and ends the test program, well
// before the test driver's own time limit.
const int kBudgetSeconds = 600;
const int kSoftMarginSeconds = 60;
std::chrono::steady_clock::time_point gSoftDeadline = std::chrono::steady_clock::time_point::max();

// Milliseconds left before the soft deadline (0 when passed).
int LeftMs() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= gSoftDeadline)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(gSoftDeadline - now).count();
    return left > 1000000000 ? 1000000000 : static_cast<int>(left);
}
int Bounded(int timeoutMs) {
    return std::min(timeoutMs, LeftMs());
}

// Nanoseconds a thread has been ready to run while the machine ran others
// (the kernel's scheduler statistics of the thread or process).
int64_t WaitingNs(const std::filesystem::path& schedstat) {
    std::ifstream in(schedstat);
    int64_t onCpu = 0, waiting = 0;
    return (in >> onCpu >> waiting) ? waiting : int64_t{0};
}

// The same summed over every thread of a process, in milliseconds.
int64_t ProcessWaitedForCpuMs(pid_t pid) {
    if (pid <= 0)
        return 0;
    int64_t ns = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        ns += WaitingNs(task.path() / "schedstat");
    return ns / 1000000;
}

// Children the alarm kills: the simulator and the stations running.
const int kMaxChildren = 64;
std::atomic<pid_t> gChildren[kMaxChildren];

void Track(pid_t pid) {
    for (auto& c : gChildren) {
        pid_t none = 0;
        if (c.compare_exchange_strong(none, pid))
            return;
    }
}
void Untrack(pid_t pid) {
    for (auto& c : gChildren) {
        pid_t p = pid;
        c.compare_exchange_strong(p, 0);
    }
}

// Writes "<pid> (<name>) <state> ..." of a child from /proc, as far as the
// first fields go, so that a spent budget says what each child was doing.
// Only async-signal-safe calls.
void WriteChildState(pid_t pid) {
    char path[40] = "/proc/";
    char digits[16];
    int n = 0;
    for (pid_t v = pid; v > 0 && n < 15; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    size_t at = 6;
    while (n > 0)
        path[at++] = digits[--n];
    for (const char* t = "/stat"; *t;)
        path[at++] = *t++;
    path[at] = 0;
    char buf[96];
    const int fd = ::open(path, O_RDONLY);
    ssize_t got = fd >= 0 ? ::read(fd, buf, sizeof buf - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    if (got <= 0)
        return;
    // Up to the state letter and the parent's pid.
    int fields = 0;
    ssize_t end = 0;
    while (end < got && fields < 4)
        fields += buf[end++] == ' ';
    buf[end] = '\n';
    static const char head[] = "  child ";
    ssize_t ignored = ::write(2, head, sizeof head - 1);
    ignored = ::write(2, buf, static_cast<size_t>(end + 1));
    (void)ignored;
}

// Nannies whose station has ended; each is reaped once it has reaped its
// station (never waited for: the program's end leaves the rest to init).
std::vector<pid_t> gNannies;

void ReapNannies() {
    gNannies.erase(std::remove_if(gNannies.begin(), gNannies.end(),
                                  [](pid_t n) { return ::waitpid(n, nullptr, WNOHANG) != 0; }),
                   gNannies.end());
}

void OnBudgetSpent(int) {
    for (auto& c : gChildren) {
        const pid_t p = c.load();
        if (p > 0)
            WriteChildState(p);
    }
    for (auto& c : gChildren) {
        const pid_t p = c.load();
        if (p > 0)
            ::kill(p, SIGKILL);
    }
    static const char msg[] = "game proof: time budget spent, children killed\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(3);
}

// RT_GAME_PROOF_BUDGET_S and RT_GAME_PROOF_MARGIN_S shorten them to try the
// two ends by hand.
int SecondsFromEnv(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) >= 0 ? std::atoi(v) : def;
}

// A watcher process that kills target when the test program ends without
// its TearDown (a crash, a sanitizer's exit): it waits for the death signal
// of its parent.  Only async-signal-safe calls after the fork.
pid_t StartReaper(pid_t target) {
    const pid_t parent = ::getpid();
    const pid_t w = ::fork();
    if (w == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
        if (::getppid() == parent) {
            int sig = 0;
            ::sigwait(&set, &sig);
        }
        ::kill(target, SIGKILL);
        ::_exit(0);
    }
    return w;
}

void StopReaper(pid_t reaper) {
    if (reaper <= 0)
        return;
    ::kill(reaper, SIGKILL);
    ::waitpid(reaper, nullptr, 0);
    Untrack(reaper);
}

void StartBudget() {
    const int budget = SecondsFromEnv("RT_GAME_PROOF_BUDGET_S", kBudgetSeconds);
    const int margin = std::min(budget, SecondsFromEnv("RT_GAME_PROOF_MARGIN_S", kSoftMarginSeconds));
    gSoftDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget - margin);
    struct sigaction sa {};
    sa.sa_handler = OnBudgetSpent;
    ::sigaction(SIGALRM, &sa, nullptr);
    ::alarm(static_cast<unsigned>(budget));
}
void EndBudget() {
    ::alarm(0);
    gSoftDeadline = std::chrono::steady_clock::time_point::max();
}

// One run of the headless station as a child process, its output in a file.
class Station {
public:
    Station(std::string dir, int run) : out_(dir + "/station" + std::to_string(run) + ".out") {}
    ~Station() {
        if (pid_ > 0 || nanny_ > 0)
            Kill();
    }

    bool Start(const std::vector<std::string>& args) {
        ReapNannies();
        // Everything the children use is made before the forks: after a fork
        // of this multi-threaded program only async-signal-safe calls follow.
        std::vector<std::string> argv{GAME_STATION_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = FbEnv();
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(&s[0]);
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(&s[0]);
        e.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = ::getpid();
        nanny_ = ::fork();
        if (nanny_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (nanny_ == 0)
            RunNanny(parent, fds[1], out_.c_str(), a.data(), e.data());
        ::close(fds[1]);
        status_ = fds[0];
        Track(nanny_);
        Report r{};
        if (!ReadReport(&r, 60000) || r.pid <= 0) {
            Kill();
            return false;
        }
        pid_ = r.pid;
        Track(pid_);
        return true;
    }
    // Waits for the end of a run that ends by itself (bounded); a run still
    // going at the bound is killed unless `kill` is false.
    int Wait(int timeoutMs, bool kill = true) {
        if (pid_ <= 0)
            return -2;
        Report r{};
        if (ReadReport(&r, Bounded(timeoutMs))) {
            Ended();
            return r.exited ? r.code : -1;
        }
        if (kill)
            Kill();
        return -2;
    }
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Report r{};
            if (ReadReport(&r, 60000)) {
                Ended();
                return;
            }
        }
        // No word from the nanny: it goes, and with it the station.
        if (nanny_ > 0)
            ::kill(nanny_, SIGKILL);
        Ended();
    }
    // SIGTERM and a bounded wait for the orderly end: the larger of the bound
    // and four of this run's own start-ups (a machine that gave the start
    // little of a core gives the end as little). A station that did not end is
    // named with how far it came.
    int Stop(int timeoutMs = 8000) {
        if (pid_ <= 0)
            return -1;
        int bound = std::max(timeoutMs, 4 * StartedMs());
        // Beyond the bound, the time this test program stood ready to run
        // while the machine ran other work, up to a minute in all: the
        // machine's share of the wait. Nothing of the ending station is read
        // in /proc while it ends.
        const int64_t waited0 = ProcessWaitedForCpuMs(::getpid());
        ::kill(pid_, SIGTERM);
        int rc = Wait(bound, false);
        for (int more = 0; rc == -2 && more < 60000;) {
            const int extra =
                static_cast<int>(std::min<int64_t>(ProcessWaitedForCpuMs(::getpid()) - waited0, 60000)) - more;
            if (extra <= 0)
                break;
            bound += extra;
            more += extra;
            rc = Wait(extra, false);
        }
        if (rc == -2)
            Kill();
        if (rc == -2)
            ADD_FAILURE() << "the station did not end within " << bound << " ms of SIGTERM ("
                          << (Count("STOPPING") > 0 ? "its main loop had ended" : "its main loop never ended")
                          << "); last lines:\n"
                          << Progress();
        return rc;
    }
    // Milliseconds the station's threads have spent ready to run while the
    // machine ran others (summed over its threads, from the kernel's
    // scheduler statistics): the machine's share of any wait on the running
    // station.
    int64_t WaitedForCpuMs() const { return ProcessWaitedForCpuMs(pid_); }
    // The station's own start-up time (0 until it has reported it).
    int StartedMs() const {
        std::istringstream in(Output());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("@STARTED_MS ", 0) == 0)
                return std::atoi(line.c_str() + 12);
        return 0;
    }
    std::string Output() const {
        std::ifstream in(out_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The progress lines (the last 80), for failure messages.
    std::string Progress() const {
        std::istringstream in(Output());
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(in, line))
            if (line.rfind("@", 0) == 0)
                lines.push_back(line);
        if (lines.empty()) {
            // Not one state yet: whatever the station printed while starting.
            std::istringstream raw(Output());
            while (std::getline(raw, line))
                lines.push_back(line);
            if (lines.empty())
                return "(the station printed nothing)\n";
        }
        std::string out;
        for (size_t i = lines.size() > 80 ? lines.size() - 80 : 0; i < lines.size(); ++i)
            out += lines[i] + "\n";
        return out;
    }
    // Log lines of the station ("LOG <type> <game id> <stamp>: [<level>: ]<text>")
    // of this type and text; game id -1: any.
    int CountLog(unsigned type, long gameId, const std::string& text) const {
        std::istringstream in(Output());
        std::string line;
        const std::string head = "LOG " + std::to_string(type) + " ";
        int n = 0;
        while (std::getline(in, line)) {
            if (line.rfind(head, 0) != 0)
                continue;
            std::istringstream fields(line.substr(head.size()));
            long id = 0;
            fields >> id;
            std::string rest;
            std::getline(fields, rest);
            // The message carries its time stamp and level label before the text.
            const std::string tail = ": " + text;
            n += (gameId < 0 || id == gameId) && rest.size() >= tail.size() &&
                 rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0;
        }
        return n;
    }
    int Count(const std::string& prefix) const {
        std::istringstream in(Output());
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.rfind("@" + prefix, 0) == 0;
        return n;
    }
    bool WaitFor(const std::string& prefix, int count, int timeoutMs) {
        timeoutMs = Bounded(timeoutMs);
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (Count(prefix) >= count)
                return true;
            SleepMs(100);
        }
        return false;
    }

private:
    // What the nanny tells: first the station's pid, then how it ended.
    struct Report {
        pid_t pid;
        int exited;
        int code;
    };
    // The station is the child of a nanny process of its own, which tells
    // the station's end (read without reaping it) before it reaps it. Reaping
    // a station of the sanitizer build on a saturated machine has been seen
    // to hold the reaper in the kernel for minutes (invalidating the ended
    // process's /proc entries); the nanny stands that wait, the test goes on.
    [[noreturn]] static void RunNanny(pid_t parent, int report, const char* out, char* const* argv,
                                      char* const* envp) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const pid_t self = ::getpid();
        const pid_t station = ::fork();
        if (station == 0) {
            // The station dies with its nanny, and so with the test program.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != self)
                ::_exit(127);
            const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0)
                ::_exit(127);
            ::close(fd);
            ::execve(argv[0], argv, envp);
            ::_exit(127);
        }
        Report r{station, 0, 0};
        if (::write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r) || station < 0)
            ::_exit(1);
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(station), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        r.exited = info.si_code == CLD_EXITED;
        r.code = info.si_status;
        ssize_t ignored = ::write(report, &r, sizeof r);
        (void)ignored;
        ::close(report);
        ::waitpid(station, nullptr, 0);
        ::_exit(0);
    }
    // The nanny's next report, waited for up to timeoutMs.
    bool ReadReport(Report* r, int timeoutMs) {
        if (status_ < 0)
            return false;
        struct pollfd p {status_, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
            if (n > 0)
                return ::read(status_, r, sizeof *r) == static_cast<ssize_t>(sizeof *r);
            if (n == 0 || errno != EINTR)
                return false;
        }
    }
    // The station has ended (or is gone with its nanny): the nanny is reaped
    // when it has done its work, without waiting for it here.
    void Ended() {
        Untrack(pid_);
        Untrack(nanny_);
        pid_ = -1;
        if (status_ >= 0)
            ::close(status_);
        status_ = -1;
        if (nanny_ > 0)
            gNannies.push_back(nanny_);
        nanny_ = -1;
        ReapNannies();
    }

    std::string out_;
    pid_t pid_ = -1;
    pid_t nanny_ = -1;
    int status_ = -1;
};

std::string gLogDir = "/tmp";

std::vector<std::string> StationArgs(int port) {
    return {"--port", std::to_string(port),    "--db-host", Db().Host(), "--db-path", Db().Path(), "--ip", kStation,
            "--log",  gLogDir + "/station.log"};
}

// A short game cycle (about 5 s a game). The spin stays longer than the
// longest delay of the bets' saving; the result stays long enough for the
// station to finish the game (a step per 300 ms poll) and register in the
// next one.
std::vector<std::string> SimOptions() {
    return {"--db",
            Db().ConnectionString(),
            "--seed",
            "11",
            "--startup-ms",
            "500",
            "--new-game-ms",
            "200",
            "--bets-ms",
            "1400",
            "--first-bets-ms",
            "200",
            "--last-bets-ms",
            "200",
            "--closed-ms",
            "300",
            "--spin-ms",
            "800",
            "--result-ms",
            "2400",
            "--waiting-ms",
            "300"};
}

bool IsRed(int n) {
    static const std::set<int> red{1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    return red.count(n) != 0;
}

// The automatic player's layout (10 credits): 2 on 17, 5 on red, 3 on the
// first dozen; what it wins on n.
long LayoutWin(int n) {
    long win = 0;
    if (n == 17)
        win += 2 * 36;
    if (IsRed(n))
        win += 5 * 2;
    if (n >= 1 && n <= 12)
        win += 3 * 3;
    return win;
}

long long Meter(const std::string& address, int id) {
    const std::string v = Db().Scalar("select COUNTER_VALUE from DIGITAL_COUNTERS where CLIENT_IP='" + address +
                                      "' and COUNTER_INDEX=" + std::to_string(id) + ";");
    return v.empty() ? 0 : std::stoll(v);
}

long long Balance(const std::string& station = kStation) {
    return Meter(station, 10) + Meter(station, 11);
}

struct Books {
    int games = 0;  // games in which the station staked
    int refunds = 0;
    long long staked = 0, returned = 0;
};

// Checks every game of the station; fills *books.
::testing::AssertionResult BooksBalance(long long balanceBefore, Books* books,
                                        const std::string& kStation = ::kStation) {
    std::ostringstream sql;
    sql << "select T.GAME_ID, "
           "sum(case when T.FROM_IP='"
        << kStation << "' then T.CREDIT_VALUE else 0 end) as STAKE, "
        << "sum(case when T.TO_IP='" << kStation << "' then T.CREDIT_VALUE else 0 end) as BACK, "
        << "(select G.WIN_NUM from GAMES G where G.GAME_ID=T.GAME_ID) as WIN "
        << "from CREDIT_TRANSFERS T where (T.FROM_IP='" << kStation << "' and T.TO_IP='" << kTable
        << "') or (T.FROM_IP='" << kTable << "' and T.TO_IP='" << kStation << "') group by T.GAME_ID;";
    bool ok = false;
    const std::vector<rttest::SqlRow> rows = Db().Query(sql.str(), &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "query of the transfers failed";
    std::ostringstream faults;
    for (const rttest::SqlRow& r : rows) {
        const long game = std::stol(r["GAME_ID"]);
        const long stake = std::stol(r["STAKE"]);
        const long back = std::stol(r["BACK"]);
        const std::string win = r["WIN"];
        books->staked += stake;
        books->returned += back;
        if (stake == 0) {
            if (back != 0)
                faults << "game " << game << ": " << back << " paid without a stake\n";
            continue;
        }
        ++books->games;
        if (stake % 10 != 0) {
            faults << "game " << game << ": stake " << stake << " is not a whole number of layouts\n";
            continue;
        }
        if (win == "<null>" || win.empty()) {
            if (back == stake)
                ++books->refunds;
            else
                faults << "game " << game << " without a number: stake " << stake << ", given back " << back << "\n";
            continue;
        }
        const long expected = (stake / 10) * LayoutWin(std::stoi(win));
        if (back != expected)
            faults << "game " << game << " number " << win << ": stake " << stake << ", paid " << back << ", expected "
                   << expected << "\n";
    }
    const long long balance = Balance(kStation);
    if (balance != balanceBefore - books->staked + books->returned)
        faults << "balance " << balance << " != " << balanceBefore << " - " << books->staked << " + " << books->returned
               << "\n";
    const std::string registered = Db().Scalar(std::string("select RESULT from C_IS_REG('") + kStation + "');");
    if (registered != "0")
        faults << kStation << " still registered in game " << registered << "\n";
    if (!faults.str().empty())
        return ::testing::AssertionFailure() << faults.str();
    return ::testing::AssertionSuccess();
}

class GameProof : public ::testing::Test {
protected:
    void SetUp() override {
        StartBudget();
        ASSERT_TRUE(Db().Ok()) << Db().Error();
        dir_ = TempDir();
        gLogDir = dir_;
        const bool simStarted = sim_.Start(SimOptions(), FbEnv());
        if (sim_.Pid() > 0) {
            Track(sim_.Pid());
            reaper_ = StartReaper(sim_.Pid());
            if (reaper_ > 0)
                Track(reaper_);
        }
        ASSERT_TRUE(simStarted);
        Station payIn(dir_, 0);
        std::vector<std::string> args{"--db-host", Db().Host(), "--db-path", Db().Path(),
                                      "--ip",      kStation,    "--pay-in",  std::to_string(kPayIn)};
        ASSERT_TRUE(payIn.Start(args));
        ASSERT_EQ(0, payIn.Wait(30000)) << payIn.Output();
        balance0_ = Balance();
        ASSERT_EQ(kPayIn, balance0_);
    }
    void TearDown() override {
        const pid_t sim = sim_.Pid();
        StopReaper(reaper_);
        reaper_ = -1;
        sim_.Stop();
        Untrack(sim);
        ReapNannies();
        EndBudget();
        // The stations' output stays for a failed test only.
        if (!HasFailure() && dir_.rfind("/tmp/rt_game_proof_", 0) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // A last run without disturbance finishes whatever is open; then the books.
    void FinishAndCheck(int run, Books* books) {
        Station last(dir_, run);
        ASSERT_TRUE(last.Start(StationArgs(sim_.Port())));
        ASSERT_TRUE(last.WaitFor("UNREGISTERED", 2, 60000)) << last.Progress();
        // Stop between games: right after an unregistration.
        const int seen = last.Count("UNREGISTERED");
        ASSERT_TRUE(last.WaitFor("UNREGISTERED", seen + 1, 30000));
        SleepMs(100);
        EXPECT_EQ(0, last.Stop());
        EXPECT_TRUE(BooksBalance(balance0_, books));
    }

    std::string dir_;
    simtest::SimProcess sim_;
    pid_t reaper_ = -1;
    long long balance0_ = 0;
};

TEST_F(GameProof, FiftyGamesBalanceToTheCredit) {
    Books books;
    Station s(dir_, 1);
    ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
    // A game that the station missed because the machine held it back (its
    // threads stood ready to run while others ran, a second or more around
    // that game) ends in the game-ID error, as it should. Any other error, or
    // a game missed while the station ran freely, is a fault.
    constexpr int64_t kHeldBackMs = 1000;
    int errors = 0, unexplained = 0;
    int64_t waited[2] = {s.WaitedForCpuMs(), s.WaitedForCpuMs()};
    const auto start = std::chrono::steady_clock::now();
    for (int game = 1; game <= 50; ++game) {
        // About 5 s a game; slower on a loaded machine.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(s.WaitFor("GAME ", game, 520000 - static_cast<int>(spent.count()))) << s.Progress();
        const int64_t now = s.WaitedForCpuMs();
        const int e = s.Count("STATE SAEnterError");
        if (e > errors && (now - waited[0] < kHeldBackMs || s.Count("ACTION SAEnterErrorGameID") < e)) {
            ADD_FAILURE() << "error state before game " << game << " with " << now - waited[0]
                          << " ms of processor wait in the last two games:\n"
                          << s.Progress();
            unexplained += e - errors;
        }
        errors = e;
        waited[0] = waited[1];
        waited[1] = now;
    }
    if (errors > 0)
        std::printf("game-ID errors of a held-back station: %d\n", errors);
    const int seen = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", seen + 1, 30000));
    SleepMs(100);
    EXPECT_EQ(0, s.Stop());
    EXPECT_TRUE(BooksBalance(balance0_, &books));
    EXPECT_GE(books.games, 50);
    EXPECT_EQ(0, books.refunds);
    EXPECT_EQ(0, unexplained);
}

TEST_F(GameProof, KilledStationRecoversEveryGame) {
    // Each run is killed at a random moment of one part of the cycle, the
    // parts taken in turn: start-up and recovery, bets open, bets closed and
    // saved (the spin), wins paid, between games.
    struct Moment {
        const char* after;  // progress line the moment follows
        int fromMs, toMs;
    } moments[] = {
        {"READY", 0, 3000}, {"BETS", 0, 1200}, {"BETS", 1300, 2600}, {"GAME", 0, 500}, {"UNREGISTERED", 0, 600}};
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> gap(0, 1500);
    std::map<std::string, int> killedAfter;
    int kills = 0;
    for (int run = 1; run <= 30; ++run) {
        ASSERT_GT(LeftMs(), 0) << "time budget spent after " << kills << " kills";
        const Moment& m = moments[(run - 1) % 5];
        Station s(dir_, run);
        ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
        // A run that does not get there in time is killed where it is.
        const bool reached = s.WaitFor(m.after, 1, 20000);
        SleepMs(std::uniform_int_distribution<int>(m.fromMs, m.toMs)(rng));
        s.Kill();
        ++kills;
        killedAfter[reached ? m.after : "(timeout)"]++;
        SleepMs(gap(rng));
    }
    std::string summary;
    for (const auto& kv : killedAfter)
        summary += kv.first + "=" + std::to_string(kv.second) + " ";
    std::printf("kills after: %s\n", summary.c_str());
    Books books;
    FinishAndCheck(100, &books);
    EXPECT_EQ(30, kills);
    EXPECT_GE(books.games, 5);  // kills with credit at stake, not only between games
    std::printf("games with stakes: %d, refunds: %d, staked %lld, returned %lld\n", books.games, books.refunds,
                books.staked, books.returned);
}

// The game master goes away and comes back, repairs its database, and the
// database server shuts the database down for a while, each in the middle of
// a game: the station goes to its error states and back, and nothing is lost.
TEST_F(GameProof, StationRidesOutServerAndDatabaseOutages) {
    simtest::Client master(sim_.Port());
    Station s(dir_, 1);
    ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", 2, 60000)) << s.Progress();

    // 1. The game master stops answering for 4 s while bets are open.
    int bets = s.Count("BETS");
    ASSERT_TRUE(s.WaitFor("BETS", bets + 1, 30000)) << s.Progress();
    master.Must("SimRefuse", simtest::Params({4}));
    ASSERT_TRUE(s.WaitFor("STATE SAEnterError", 1, 20000)) << s.Progress();
    ASSERT_TRUE(s.WaitFor("STATE SAExitError", 1, 30000)) << s.Progress();
    int done = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", done + 2, 60000)) << s.Progress();

    // 2. The game master repairs its database (phase 52) during a game.
    bets = s.Count("BETS");
    ASSERT_TRUE(s.WaitFor("BETS", bets + 1, 30000)) << s.Progress();
    master.Must("SimSetPhase", simtest::Params({52, 3}));
    ASSERT_TRUE(s.WaitFor("STATE SAEnterError", 2, 20000)) << s.Progress();
    ASSERT_TRUE(s.WaitFor("STATE SAExitError", 2, 30000)) << s.Progress();
    done = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", done + 2, 60000)) << s.Progress();

    // 3. The database is shut down for 4 s right after the bets of a game.
    bets = s.Count("BETS");
    ASSERT_TRUE(s.WaitFor("BETS", bets + 1, 30000)) << s.Progress();
    const std::vector<std::string> fbEnv{"ISC_USER=" + Db().User(), "ISC_PASSWORD=" + Db().Password()};
    rttest::SqlOutput down =
        rttest::RunProgram({"gfix", "-shut", "full", "-force", "0", Db().ConnectionString()}, fbEnv, "", 30000);
    ASSERT_EQ(0, down.status) << down.text;
    SleepMs(4000);
    rttest::SqlOutput up = rttest::RunProgram({"gfix", "-online", Db().ConnectionString()}, fbEnv, "", 30000);
    ASSERT_EQ(0, up.status) << up.text;
    done = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", done + 3, 90000)) << s.Progress();
    const int seen = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", seen + 1, 30000));
    SleepMs(100);
    EXPECT_EQ(0, s.Stop());
    Books books;
    EXPECT_TRUE(BooksBalance(balance0_, &books));
    EXPECT_GE(books.games, 6);
}

// Every error and power state scripted through the game master, checked
// against the actions the station raises.
TEST_F(GameProof, ScriptedPhasesDriveEveryErrorAndPowerState) {
    simtest::Client master(sim_.Port());
    int run = 1;
    auto betweenGames = [&](Station& s) {
        const int n = s.Count("UNREGISTERED");
        return s.WaitFor("UNREGISTERED", n + 1, 30000);
    };
    auto inBets = [&](Station& s) {
        const int n = s.Count("BETS");
        return s.WaitFor("BETS", n + 1, 30000);
    };
    auto action = [](Station& s, const std::string& name) { return s.Count("ACTION " + name + " "); };
    // A power command of the table is taken between games: after the
    // station's unregistration, while the table is waiting or has a new game
    // whose bets are not open yet (a station that reported its unregistration
    // late on a busy machine may already see the next game's bets).
    auto tableBetweenGames = [&] {
        for (int waited = 0; waited < Bounded(60000); waited += 20) {
            XmlRpc::XmlRpcValue st = master.Must("SimState");
            const int phase = st.valid() && st.hasMember("phase") ? static_cast<int>(st["phase"]) : -1;
            if (phase == 20 || phase == 40)
                return true;
            SleepMs(20);
        }
        return false;
    };
    // A phase is shown for 2 s and until the station has answered it with
    // these actions (as the game master holds a state until it is done), then
    // the cycle goes on: a station that polls late on a busy machine still sees it.
    auto showUntil = [&](Station& s, int phase, const std::vector<std::string>& seen) {
        const auto shown = std::chrono::steady_clock::now();
        master.Must("SimSetPhase", simtest::Params({phase}));
        for (const std::string& a : seen)
            if (!s.WaitFor("ACTION " + a + " ", 1, 40000)) {
                master.Must("SimResume");
                return ::testing::AssertionFailure() << "phase " << phase << ": no " << a << "\n" << s.Progress();
            }
        std::this_thread::sleep_until(shown + std::chrono::seconds(2));
        master.Must("SimResume");
        return ::testing::AssertionSuccess();
    };

    {
        Station s(dir_, run++);
        ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
        ASSERT_TRUE(s.WaitFor("UNREGISTERED", 1, 60000)) << s.Progress();

        // Service commands between games: each is obeyed and left again.
        struct Service {
            int phase;
            std::vector<std::string> actions;
            int shown;  // how many of the actions come while the phase is shown
        } services[] = {
            {103, {"SAPowerPowerSave2Enter", "SAPowerPowerSave2Exit"}, 1},
            {110, {"SAEnterRegularDBService", "SAOnRegularDBService", "SAExitRegularDBService"}, 2},
            {120, {"SAEnterMoneyCollect", "SAOnMoneyCollect", "SAExitMoneyCollect"}, 2},
            {102, {}, 0},
        };
        for (const Service& sv : services) {
            SCOPED_TRACE(sv.phase);
            ASSERT_TRUE(betweenGames(s)) << s.Progress();
            const int games = s.Count("UNREGISTERED");
            if (sv.shown > 0)
                ASSERT_TRUE(showUntil(s, sv.phase, {sv.actions.begin(), sv.actions.begin() + sv.shown}));
            else
                master.Must("SimSetPhase", simtest::Params({sv.phase, 2}));
            ASSERT_TRUE(s.WaitFor("UNREGISTERED", games + 1, 40000)) << s.Progress();
            for (const std::string& a : sv.actions) {
                if (a.rfind("SAOn", 0) == 0)
                    EXPECT_GE(action(s, a), 1) << a;  // the reminder: first poll and every fifth
                else
                    EXPECT_EQ(1, action(s, a)) << a;
            }
        }
        EXPECT_EQ(1, s.CountLog(0x800, 0, "Regular DBService on rotavia. Waiting..."));
        EXPECT_EQ(1, s.CountLog(0x800, 0, "Regular DBService on rotavia completed."));
        EXPECT_EQ(1, s.CountLog(0x800, 0, "Money Collect mode. Waiting..."));
        EXPECT_EQ(1, s.CountLog(0x800, 0, "Money Collect mode completed. Returning to game."));

        // A pause while bets are open: back to the same game.
        ASSERT_TRUE(inBets(s)) << s.Progress();
        const int opened = action(s, "SAOpenBetsEnter") + action(s, "SACloseBetsEnter");
        ASSERT_TRUE(showUntil(s, 0, {"SAEnterGamePaused", "SAOnGamePaused"}));
        ASSERT_TRUE(s.WaitFor("ACTION SAExitGamePaused", 1, 20000)) << s.Progress();
        EXPECT_EQ(1, action(s, "SAEnterGamePaused"));
        EXPECT_GE(action(s, "SAOnGamePaused"), 1);
        ASSERT_TRUE(betweenGames(s)) << s.Progress();
        EXPECT_EQ(opened + 2, action(s, "SAOpenBetsEnter") + action(s, "SACloseBetsEnter"));
        EXPECT_EQ(1, s.CountLog(0x800, -1, "The game is paused."));
        EXPECT_EQ(1, s.CountLog(0x800, -1, "Game was resumed. Exiting game error state..."));

        // A game error: recovery afterwards.
        ASSERT_TRUE(inBets(s)) << s.Progress();
        const int prepared = action(s, "SAPrepareClientEnter");
        ASSERT_TRUE(showUntil(s, 55, {"SAEnterErrorGameError", "SAOnGameError"}));
        ASSERT_TRUE(s.WaitFor("ACTION SAExitErrorGameError", 1, 20000)) << s.Progress();
        EXPECT_EQ(1, action(s, "SAEnterErrorGameError"));
        EXPECT_GE(action(s, "SAOnGameError"), 1);
        ASSERT_TRUE(betweenGames(s)) << s.Progress();
        EXPECT_EQ(prepared + 2, action(s, "SAPrepareClientEnter"));
        EXPECT_EQ(1, s.CountLog(0x800, -1, "Game error detected. Error code 55."));
        EXPECT_EQ(1, s.CountLog(0x804, -1, "Game error solved on master. Going to PREPARE_CLIENT state."));

        // The game master drops the game: game id error, then recovery.
        ASSERT_TRUE(inBets(s)) << s.Progress();
        master.Must("ResetSA");
        ASSERT_TRUE(s.WaitFor("ACTION SAExitErrorGameID", 1, 20000)) << s.Progress();
        EXPECT_EQ(1, action(s, "SAEnterErrorGameID"));
        EXPECT_EQ(1, action(s, "SAOnGameIDError"));
        EXPECT_EQ(1, s.CountLog(0x804, -1, "Clearing bets and going to prepare client state..."));
        ASSERT_TRUE(betweenGames(s)) << s.Progress();

        // "00" on a single-zero table: the tilt, which only a restart ends.
        ASSERT_TRUE(inBets(s)) << s.Progress();
        master.Must("SimNextWinNumber", simtest::Params({37}));
        ASSERT_TRUE(s.WaitFor("ACTION SAEnterErrorCalculateWinTilt", 1, 20000)) << s.Progress();
        ASSERT_TRUE(s.WaitFor("ACTION SAOnCalculateWinTilt", 2, 10000)) << s.Progress();
        EXPECT_EQ(1, s.Count("ACTION SACalculateWinsCreate 37"));
        EXPECT_EQ(0, s.Count("ACTION SACalculateWinsExecute 37"));
        EXPECT_EQ(1, s.CountLog(0x805, 0, "Can not calculate wins with WINNUMBER=00"));
        EXPECT_EQ(
            1, s.CountLog(0x807, -1, "Can not calculate wins. Check that Single/Double zero is properly configured."));
        EXPECT_EQ(0, s.Stop());
    }
    {
        // Configured for double zero now: the restart pays the tilted game.
        Station s(dir_, run++);
        std::vector<std::string> args = StationArgs(sim_.Port());
        args.insert(args.end(), {"--double-zero", "1"});
        ASSERT_TRUE(s.Start(args));
        ASSERT_TRUE(s.WaitFor("ACTION SACalculateWinsExecute 37", 1, 30000)) << s.Progress();
        ASSERT_TRUE(s.WaitFor("UNREGISTERED", 1, 30000)) << s.Progress();

        // Shut-down: the script once, on the third poll.
        ASSERT_TRUE(betweenGames(s)) << s.Progress();
        ASSERT_TRUE(tableBetweenGames()) << s.Progress();
        master.Must("SimSetPhase", simtest::Params({106}));  // held until the station has gone
        ASSERT_TRUE(s.WaitFor("ACTION SAPowerShutdownRouletteEnter", 1, 20000)) << s.Progress();
        ASSERT_TRUE(s.WaitFor("COMMAND shutdown.sh&", 1, 20000)) << s.Progress();
        SleepMs(2000);  // and no second time
        EXPECT_EQ(1, s.Count("COMMAND shutdown.sh&"));
        EXPECT_EQ(1, s.CountLog(0x800, 0, "PowerShutdown on master. Powering off playboard now."));
        EXPECT_EQ(0, s.Stop());
        master.Must("SimResume");
    }
    {
        // Restart: 60 s and 5 s of waiting (reported, not waited), then the script.
        Station s(dir_, run++);
        ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
        ASSERT_TRUE(s.WaitFor("UNREGISTERED", 1, 60000)) << s.Progress();
        ASSERT_TRUE(betweenGames(s)) << s.Progress();
        ASSERT_TRUE(tableBetweenGames()) << s.Progress();
        master.Must("SimSetPhase", simtest::Params({100}));  // held until the station has gone
        ASSERT_TRUE(s.WaitFor("ACTION SAPowerRestartRouletteEnter", 1, 20000)) << s.Progress();
        ASSERT_TRUE(s.WaitFor("COMMAND restart.sh&", 3, 30000)) << s.Progress();
        EXPECT_EQ(1, s.Count("DELAY 60000"));
        EXPECT_EQ(1, s.Count("DELAY 5000"));
        EXPECT_EQ(1, s.CountLog(0x800, 0, "PowerRestart on master. Restarting playboard after about 60 secs..."));
        EXPECT_EQ(0, s.Stop());
        master.Must("SimResume");
    }
    {
        // Restart of this station: Escape ends the program.
        Station s(dir_, run++);
        ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
        ASSERT_TRUE(s.WaitFor("UNREGISTERED", 1, 60000)) << s.Progress();
        ASSERT_TRUE(betweenGames(s)) << s.Progress();
        ASSERT_TRUE(tableBetweenGames()) << s.Progress();
        master.Must("SimSetPhase", simtest::Params({101}));  // held until the station has gone
        EXPECT_EQ(0, s.Wait(20000)) << s.Progress();
        master.Must("SimResume");
        EXPECT_EQ(1, s.Count("ACTION SAPowerRestartPlaystationEnter"));
        EXPECT_EQ(1, s.Count("ESCAPE"));
        EXPECT_EQ(1, s.CountLog(0x800, -1, "Restarting  playboard..."));
    }
    Books books;
    FinishAndCheck(run, &books);
}

// ---------------------------------------------------------------------------
// Faults: the station's database connection is taken away for 3 s at each
// part of the cycle, and the game master sends answers that are not whole
// (short, wrongly typed, out of range, nested 100,000 deep, a megabyte) for
// 2 s at each part. The books balance to the credit, nothing is paid on a
// number the database did not book, the station never crashes, and it is
// back in play (bets on the table) within 10 s of each fault's end.

namespace {

struct Part {
    const char* name;
    const char* after;  // progress line the fault follows
    int fromMs, toMs;
};
const Part kParts[] = {{"bets open", "BETS", 0, 400},
                       {"spin", "BETS", 1300, 1700},
                       {"result", "GAME", 0, 300},
                       {"between games", "UNREGISTERED", 0, 300}};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Figures(std::vector<int64_t> v) {
    if (v.empty())
        return "none";
    std::sort(v.begin(), v.end());
    return "min " + std::to_string(v.front()) + " ms, median " + std::to_string(v[v.size() / 2]) + " ms, max " +
           std::to_string(v.back()) + " ms";
}

}  // namespace

TEST_F(GameProof, FaultsOfTheDatabaseAndTheGameMasterLoseNothing) {
    simtest::Client master(sim_.Port());
    Station s(dir_, 1);
    ASSERT_TRUE(s.Start(StationArgs(sim_.Port())));
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", 1, 60000)) << s.Progress();

    // The hostile answers of "GetGameState": each rule lasts until cleared.
    const std::string gs = "GetGameState";
    XmlRpc::XmlRpcValue outOfRange;
    outOfRange.setSize(19);
    for (int i = 0; i < 19; ++i)
        outOfRange[i] = 0;
    outOfRange[0] = 35;
    outOfRange[3] = 65567;  // a winning number far outside its field
    outOfRange[13] = std::string("COUNTING");
    struct Hostile {
        const char* name;
        std::string method;
        XmlRpc::XmlRpcValue params;
    } hostile[] = {
        {"short", "SimShortAnswer", simtest::Params({gs, 3, -1})},
        {"wrongly typed", "SimWrongType", simtest::Params({gs, 3, -1})},
        {"out of range", "SimSetAnswer", simtest::Params({gs, outOfRange, -1})},
        {"nested 100000 deep", "SimDeepAnswer", simtest::Params({gs, 100000, -1})},
        {"one megabyte", "SimBigAnswer", simtest::Params({gs, 1000000, -1})},
    };

    std::mt19937 rng(20261213);
    std::vector<int64_t> recovery;
    std::map<std::string, int> injected;
    int faults = 0;
    // Waits for the part, runs the fault, and measures how long after its end
    // the station has bets on the table again.
    int64_t lastBetsMs = 0;  // when the station was last seen back in play
    std::string faultError;  // why a fault could not be set up
    auto inject = [&](const Part& part, const std::string& what, const std::function<bool()>& fault) {
        const int offset = std::uniform_int_distribution<int>(part.fromMs, part.toMs)(rng);
        if (std::string(part.after) == "BETS" && NowMs() - lastBetsMs < part.fromMs) {
            SleepMs(static_cast<int>(lastBetsMs + offset - NowMs()));  // the bets just seen
        } else {
            const int seen = s.Count(part.after);
            if (!s.WaitFor(part.after, seen + 1, 30000))
                return ::testing::AssertionFailure() << "no " << part.after << " before " << what << "\n"
                                                     << s.Progress();
            SleepMs(offset);
        }
        faultError.clear();
        if (!fault())
            return ::testing::AssertionFailure() << what << " could not be injected " << faultError;
        const int64_t end = NowMs();
        const int64_t waited0 = s.WaitedForCpuMs(), masterWaited0 = ProcessWaitedForCpuMs(sim_.Pid());
        const int bets = s.Count("BETS");
        if (!s.WaitFor("BETS", bets + 1, 30000))
            return ::testing::AssertionFailure() << "not back in play after " << what << " at " << part.name << "\n"
                                                 << s.Progress();
        lastBetsMs = NowMs();
        recovery.push_back(lastBetsMs - end);
        ++faults;
        ++injected[what];
        // 10 s on a quiet machine; on a loaded one, plus the time the station
        // and the game master (who opens the bets) were ready to run and the
        // machine ran other work.
        const int64_t station = s.WaitedForCpuMs() - waited0;
        const int64_t gameMaster = ProcessWaitedForCpuMs(sim_.Pid()) - masterWaited0;
        const int64_t allowed = 10000 + station + gameMaster;
        if (recovery.back() > allowed)
            return ::testing::AssertionFailure() << what << " at " << part.name << ": back in play after "
                                                 << recovery.back() << " ms (allowed " << allowed << " ms: 10 s, "
                                                 << station << " ms the station and " << gameMaster
                                                 << " ms the game master waited for the processor)";
        return ::testing::AssertionSuccess();
    };

    for (const Part& part : kParts) {
        SCOPED_TRACE(part.name);
        ASSERT_TRUE(inject(part, "database outage", [&] {
            if (!Db().Shutdown(&faultError))
                return false;
            SleepMs(3000);
            return Db().Online(&faultError);
        }));
    }
    for (const Hostile& h : hostile) {
        for (const Part& part : kParts) {
            SCOPED_TRACE(std::string(h.name) + " at " + part.name);
            ASSERT_TRUE(inject(part, h.name, [&] {
                XmlRpc::XmlRpcValue r;
                if (master.Call(h.method, h.params, r) != simtest::Client::kOk)
                    return false;
                SleepMs(2000);
                return master.Call("SimClearFaults", XmlRpc::XmlRpcValue(), r) == simtest::Client::kOk;
            }));
        }
    }
    const int seen = s.Count("UNREGISTERED");
    ASSERT_TRUE(s.WaitFor("UNREGISTERED", seen + 1, 30000)) << s.Progress();
    SleepMs(100);
    EXPECT_EQ(0, s.Stop()) << "the station did not end in order (a crash?)\n" << s.Progress();
    EXPECT_EQ(0, s.Count("FAILED"));
    Books books;
    EXPECT_TRUE(BooksBalance(balance0_, &books));
    std::string kinds;
    for (const auto& kv : injected)
        kinds += kv.first + "=" + std::to_string(kv.second) + " ";
    std::printf("fault proof: faults injected %d (%s), games %d, refunds %d, credits staked %lld, returned %lld\n",
                faults, kinds.c_str(), books.games, books.refunds, books.staked, books.returned);
    std::printf("fault proof: back in play after a fault: %s\n", Figures(recovery).c_str());
    EXPECT_EQ(4 * 6, faults);
    EXPECT_GE(books.games, 12);
}

// ---------------------------------------------------------------------------
// One table: twenty headless stations against one game master and one
// database; a random station is killed every few games and started again.
// Every station's books and the table's balance to the credit.
//
// The number of games is kept small for the suite's time (RT_TABLE_PROOF_GAMES,
// default 12): twenty stations of the sanitizer build on two cores.

TEST_F(GameProof, TwentyStationsPlayOneTable) {
    const int kStations = 20;
    const int games = std::max(3, SecondsFromEnv("RT_TABLE_PROOF_GAMES", 12));
    auto address = [](int i) { return "192.168.0." + std::to_string(10 + i); };
    auto args = [&](int i) {
        return std::vector<std::string>{"--port",    std::to_string(sim_.Port()),
                                        "--db-host", Db().Host(),
                                        "--db-path", Db().Path(),
                                        "--ip",      address(i),
                                        "--log",     dir_ + "/station" + std::to_string(i) + ".log"};
    };
    // Pay in for every station, at once.
    std::vector<long long> before(kStations);
    {
        std::vector<std::unique_ptr<Station>> payIns;
        for (int i = 0; i < kStations; ++i) {
            payIns.emplace_back(new Station(dir_, 1000 + i));
            ASSERT_TRUE(payIns.back()->Start({"--db-host", Db().Host(), "--db-path", Db().Path(), "--ip", address(i),
                                              "--pay-in", std::to_string(kPayIn)}));
        }
        for (auto& p : payIns)
            ASSERT_EQ(0, p->Wait(120000)) << p->Output();
        for (int i = 0; i < kStations; ++i) {
            before[i] = Balance(address(i));
            ASSERT_EQ(kPayIn, before[i]) << address(i);
        }
    }
    const std::string tableBefore = Db().Scalar(
        "select coalesce(sum(case when TO_IP='192.168.0.0' then CREDIT_VALUE else 0 end) - "
        "sum(case when FROM_IP='192.168.0.0' then CREDIT_VALUE else 0 end), 0) from CREDIT_TRANSFERS;");

    std::vector<std::unique_ptr<Station>> stations(kStations);
    int runs = 0;
    for (int i = 0; i < kStations; ++i) {
        stations[i].reset(new Station(dir_, ++runs));
        ASSERT_TRUE(stations[i]->Start(args(i)));
    }
    simtest::Client master(sim_.Port());
    auto gameId = [&] {
        XmlRpc::XmlRpcValue st = master.Must("SimState");
        return st.valid() && st.hasMember("gameId") ? static_cast<int>(st["gameId"]) : -1;
    };
    for (int i = 0; i < kStations; ++i)
        ASSERT_TRUE(stations[i]->WaitFor("BETS", 1, 90000)) << address(i) << "\n" << stations[i]->Progress();
    const int first = gameId();
    std::mt19937 rng(20261214);
    int kills = 0, lastKillGame = first;
    while (gameId() < first + games) {
        ASSERT_GT(LeftMs(), 0) << "time budget spent at game " << gameId();
        const int g = gameId();
        if (g >= lastKillGame + 3) {
            // A random station dies at a random moment of this game, and comes back.
            SleepMs(std::uniform_int_distribution<int>(0, 4000)(rng));
            const int victim = std::uniform_int_distribution<int>(0, kStations - 1)(rng);
            stations[victim]->Kill();
            ++kills;
            lastKillGame = g;
            SleepMs(std::uniform_int_distribution<int>(0, 1500)(rng));
            stations[victim].reset(new Station(dir_, ++runs));
            ASSERT_TRUE(stations[victim]->Start(args(victim)));
        }
        SleepMs(200);
    }
    const int played = gameId() - first;
    // Stop every station between games: the table is held before its next
    // bets open (every station has finished the game by then).
    auto phase = [&] {
        XmlRpc::XmlRpcValue st = master.Must("SimState");
        return st.valid() && st.hasMember("phase") ? static_cast<int>(st["phase"]) : -1;
    };
    for (int waited = 0; phase() != 20; waited += 20) {
        ASSERT_LT(waited, Bounded(30000)) << "no new game";
        SleepMs(20);
    }
    master.Must("SimPause");
    SleepMs(1500);
    for (int i = 0; i < kStations; ++i)
        EXPECT_EQ(0, stations[i]->Stop()) << address(i);
    master.Must("SimResume");
    // A station that was still finishing a game after its restart finishes it now.
    for (int i = 0; i < kStations; ++i) {
        if (Db().Scalar("select RESULT from C_IS_REG('" + address(i) + "');") == "0")
            continue;
        Station last(dir_, ++runs);
        ASSERT_TRUE(last.Start(args(i)));
        ASSERT_TRUE(last.WaitFor("UNREGISTERED", 1, 60000)) << address(i) << "\n" << last.Progress();
        SleepMs(50);
        EXPECT_EQ(0, last.Stop()) << address(i);
    }

    // The books of every station, and the table's.
    long long staked = 0, returned = 0;
    int bookings = 0;
    for (int i = 0; i < kStations; ++i) {
        Books b;
        EXPECT_TRUE(BooksBalance(before[i], &b, address(i))) << address(i);
        staked += b.staked;
        returned += b.returned;
        bookings += b.games;
    }
    const std::string tableAfter = Db().Scalar(
        "select coalesce(sum(case when TO_IP='192.168.0.0' then CREDIT_VALUE else 0 end) - "
        "sum(case when FROM_IP='192.168.0.0' then CREDIT_VALUE else 0 end), 0) from CREDIT_TRANSFERS;");
    EXPECT_EQ(std::stoll(tableBefore) + staked - returned, std::stoll(tableAfter));

    // Bets close: the spread of the stations' stake bookings in each game.
    bool ok = false;
    const std::vector<rttest::SqlRow> spread = Db().Query(
        "select GAME_ID, count(*) as N, datediff(millisecond from min(TIME_STAMP) to max(TIME_STAMP)) as SPREAD "
        "from CREDIT_TRANSFERS where TO_IP='192.168.0.0' and CREDIT_VALUE > 0 group by GAME_ID;",
        &ok);
    ASSERT_TRUE(ok);
    std::vector<int64_t> spreads;
    for (const rttest::SqlRow& r : spread)
        if (std::stoi(r["N"]) >= kStations / 2)  // games that most stations played
            spreads.push_back(std::stoll(r["SPREAD"]));
    std::printf("table proof: stations %d, games %d, kills %d, bookings %d, credits staked %lld, returned %lld\n",
                kStations, played, kills, bookings, staked, returned);
    std::printf("table proof: bets-close spread per game: %s\n", Figures(spreads).c_str());
    EXPECT_GE(kills, games / 3 - 1);
    // A killed station sits out the games it needs to start again, several on a
    // loaded machine; every game it was in is booked (the balances above).
    EXPECT_GE(bookings, kStations * played / 2);
    ASSERT_FALSE(spreads.empty());
    std::sort(spreads.begin(), spreads.end());
    EXPECT_LE(spreads[spreads.size() / 2], 1500);  // the random saving delay is 1 to 600 ms
}

}  // namespace
