// Shared pieces of the whole-terminal tests: database, simulator and process helpers.
#include "app_system_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace apptest {

const char* const kStation = "192.168.0.21";
const char* const kStationNumber = "21";

// Each step needs the one before it: the simulator gets the database's connection string and
// login, and the port row needs the simulator's port. The first failure sets error and returns
// false, leaving what was already made for Stop to release.
bool StandIns::Start() {
    db.reset(new rttest::TestDatabase(rttest::TestDatabase::Kind::Central));
    if (!db->Ok()) {
        error = "database: " + db->Error();
        return false;
    }
    sim.reset(new simtest::SimProcess());
    std::vector<std::string> args = {"--db", db->ConnectionString(), "--quiet-polls"};
    if (announceJackpot)  // the one the terminal plays: on the central database
        args.insert(args.end(), {"--jackpot-db", db->ConnectionString()});
    args.insert(args.end(), simOptions.begin(), simOptions.end());
    if (!sim->Start(args, {"RT_FB_USER=" + db->User(), "RT_FB_PASS=" + db->Password()})) {
        error = "simulator did not start";
        return false;
    }
    const std::string port = std::to_string(sim->Port());
    // The row of the table address, the same one Environment passes as ROULETTE_IP, gets the
    // simulator's port as text and number, e.g. port 40123 gives STR_VALUE '40123' and NUM_VALUE
    // 40123; the port is all digits, so it goes in unquoted.
    rttest::SqlOutput o = db->RunSql("UPDATE CONFIGURATION SET STR_VALUE = '" + port + "', NUM_VALUE = " + port +
                                     " WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';");
    if (!o.Ok()) {
        error = "port row: " + o.text;
        return false;
    }
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; history is
    // what Environment hands on as OLD_GAMES_DIR.
    char t[] = "/tmp/rt_app_sysXXXXXX";
    if (!mkdtemp(t)) {
        error = "no temp folder";
        return false;
    }
    tempDir = t;
    mkdir((tempDir + "/history").c_str(), 0755);
    mkdir((tempDir + "/history/CMD").c_str(), 0755);
    return true;
}

// An upsert keyed on station and name, so a second call replaces the row instead of adding one.
// error is written only when it is given and the statement fails.
bool StandIns::SetStationParam(const std::string& name, long number, const std::string& text,
                               std::string* error) const {
    const rttest::SqlOutput out = db->RunSql(
        "update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) "
        "values (" +
        rttest::SqlQuote(kStation) + ", " + rttest::SqlQuote(name) + ", " + std::to_string(number) + ", " +
        rttest::SqlQuote(text) + ", 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);");
    if (!out.Ok() && error)
        *error = out.text;
    return out.Ok();
}

// Can follow a Start that failed midway, since each step checks what exists. The simulator is
// stopped before the database it books into is dropped. Clearing tempDir means a second call
// removes nothing.
void StandIns::Stop() {
    if (sim)
        sim->Stop();
    sim.reset();
    db.reset();
    if (!tempDir.empty()) {
        const std::vector<std::string> rm = {"rm", "-rf", tempDir};
        rttest::RunProgram(rm, {}, "", 10000);
        tempDir.clear();
    }
}

// Needs a successful Start: it dereferences db and sim. The simulator's port serves as
// RT_CLOCK_PORT as well.
std::map<std::string, std::string> StandIns::Environment() const {
    std::map<std::string, std::string> env;
    env["CLIENT_IP"] = kStation;
    env["MASTER_IP"] = "127.0.0.1";
    env["ROULETTE_IP"] = "192.168.0.0";
    env["WORKING_DIR"] = RT_TEST_ASSET_DIR;
    env["OLD_GAMES_DIR"] = tempDir + "/history";
    env["DB_SRV"] = db->Host();
    env["DB_PATH"] = db->Path();
    env["DB_UNAME"] = db->User();
    env["DB_PASS"] = db->Password();
    env["LOG_FILENAME"] = LogFile();
    env["RT_FAST_START"] = "1";
    env["RT_NO_CLOCK_SET"] = "1";
    env["RT_CLOCK_PORT"] = std::to_string(sim->Port());
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    return env;
}

// Overwrites any value already set under the same name.
void ApplyEnvironment(const std::map<std::string, std::string>& env) {
    for (const auto& kv : env)
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A child still running is killed and reaped, so it does not outlive the test.
Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// All argument and environment pointers are built before fork, so the child only opens,
// duplicates, changes folder and executes. execve does not search PATH, so argv[0] must be a path.
// A variable given in env wins over the inherited one. A failed chdir exits with 120 and a failed
// execve with 121, which Wait reports, since Start returns true as soon as fork succeeds.
bool Child::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const std::string& workDir, const std::string& outFile) {
    out_ = outFile;
    std::vector<std::string> envText;
    for (const auto& kv : env)
        envText.push_back(kv.first + "=" + kv.second);
    // The sanitizer settings of the test reach the child as well.
    for (const char* keep : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH", "HOME"})
        if (const char* v = getenv(keep))
            if (!env.count(keep))
                envText.push_back(std::string(keep) + "=" + v);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envText)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(120);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(121);
    }
    return true;
}

// Checks the output before reaping, and once more after the child has ended, so text written just
// before exit is still found.
bool Child::WaitForOutput(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Output().find(text) != std::string::npos)
            return true;
        int status;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            const_cast<Child*>(this)->reaped(status);
            return Output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Polls every 20 ms. Once reaped, pid_ is -1 and the stored status returns at once: exit(3) gives
// 3, death by SIGTERM gives -1.
int Child::Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitStatus_;
}

// Clearing pid_ keeps the destructor and Signal from hitting a process that might reuse the id.
void Child::reaped(int status) {
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::Signal(int sig) const {
    if (pid_ > 0)
        kill(pid_, sig);
}

long StandIns::StationBalance() const {
    const std::string v =
        Scalar("SELECT RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('" + std::string(kStation) + "', 0);");
    return v.empty() ? 0 : std::stol(v);
}

// IN rows add and all other types subtract, counting confirmed rows only: IN 500 and OUT 200 give
// 300. COALESCE turns a station without rows into 0.
long StandIns::StationBooked() const {
    const std::string v = Scalar(
        "SELECT COALESCE(SUM(CASE WHEN MON_OPERATION_TYPE = 'IN' THEN MON_CREDIT_VALUE ELSE -MON_CREDIT_VALUE "
        "END), 0) FROM MONETARY WHERE CLIENT_IP = '" +
        std::string(kStation) + "' AND CONFIRMED = 1;");
    return v.empty() ? 0 : std::stol(v);
}

// done is asked before the deadline is checked, so it is asked at least once even when seconds is
// 0.
bool WaitUntil(const std::function<bool()>& done, int seconds, int stepMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// The search restarts one past each match, so matches may overlap: "aa" occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        n++;
    return n;
}

// Gives the character offset of each needle's first match, in the needles' order, and
// std::string::npos for a needle that is absent.
std::vector<size_t> Positions(const std::string& text, const std::vector<std::string>& needles) {
    std::vector<size_t> out;
    for (const auto& n : needles)
        out.push_back(text.find(n));
    return out;
}

}  // namespace apptest
