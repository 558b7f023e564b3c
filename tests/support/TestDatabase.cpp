// Fresh, uniquely named test databases on the running Firebird server.
#include "support/TestDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

extern char** environ;

namespace rttest {
namespace {

std::string Env(const char* name, const std::string& def = "") {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : def;
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = Env("PATH", "/usr/local/bin:/usr/bin:/bin");
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty())
            continue;
        std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> SqlFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".sql")
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The tag of this run of the suite (RT_TEST_RUN, set by scripts/test.sh; letters
// and digits only), "0" for a test program started by hand.  Every database a
// run makes carries it, so that a run sweeps only its own leftovers and never
// the live databases of another run on the same server.
std::string RunTagOf() {
    std::string tag = Env("RT_TEST_RUN");
    bool ok = !tag.empty() && tag.size() <= 24;
    for (char c : tag)
        ok = ok && std::isalnum(static_cast<unsigned char>(c));
    return ok ? tag : "0";
}

std::string UniqueName() {
    static std::atomic<unsigned> seq{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char buf[128];
    std::snprintf(buf, sizeof buf, "rt_t_%s_%ld_%u_%llx.fdb", RunTagOf().c_str(), static_cast<long>(getpid()), ++seq,
                  static_cast<unsigned long long>(now) & 0xffffffffffULL);
    return buf;
}

// A value of the Firebird package's own password file (NAME=value or
// NAME="value"), "" when it cannot be read.
std::string PasswordFileValue(const std::string& name) {
    std::ifstream in("/etc/firebird/3.0/SYSDBA.password");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + "=") != 0)
            continue;
        std::string v = Trim(line.substr(name.size() + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

}  // namespace

FbServer FbServer::FromEnvironment() {
    FbServer s;
    s.host = Env("RT_FB_HOST", "127.0.0.1");
    s.user = Env("RT_FB_USER", Env("ISC_USER"));
    s.password = Env("RT_FB_PASS", Env("ISC_PASSWORD"));
    if (s.user.empty() || s.password.empty()) {
        // Not started through scripts/env.sh: the package's file, as env.sh reads it.
        s.user = PasswordFileValue("ISC_USER");
        s.password = PasswordFileValue("ISC_PASSWORD");
    }
    s.dataDir = Env("RT_FB_DATA_DIR", "/var/lib/firebird/3.0/data");
    return s;
}

bool SqlOutput::Ok() const {
    return status == 0 && text.find("Statement failed") == std::string::npos &&
           text.find("SQLSTATE") == std::string::npos;
}

std::string SqlRow::operator[](const std::string& name) const {
    for (const auto& c : columns)
        if (c.first == name)
            return c.second;
    return "";
}

bool SqlRow::Has(const std::string& name) const {
    for (const auto& c : columns)
        if (c.first == name)
            return true;
    return false;
}

std::string SqlQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

SqlOutput RunProgram(const std::vector<std::string>& argvIn, const std::vector<std::string>& extraEnv,
                     const std::string& input, int timeoutMs) {
    SqlOutput out;
    if (argvIn.empty()) {
        out.text = "no program";
        return out;
    }
    const std::string prog = FindProgram(argvIn[0]);
    if (prog.empty()) {
        out.text = argvIn[0] + " not found";
        return out;
    }
    // The input goes through an unlinked temporary file, so a long output can
    // never block the writer.
    char tmpl[] = "/tmp/rt_prog_XXXXXX";
    int inFd = mkstemp(tmpl);
    if (inFd < 0) {
        out.text = std::string("mkstemp: ") + std::strerror(errno);
        return out;
    }
    unlink(tmpl);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(inFd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(inFd);
            out.text = "cannot write the program's input";
            return out;
        }
        done += static_cast<size_t>(n);
    }
    lseek(inFd, 0, SEEK_SET);

    // Everything the child needs is built before fork.
    std::vector<std::string> argStore(argvIn);
    argStore[0] = prog;
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const auto& x : extraEnv) {
            size_t eq = x.find('=');
            if (eq != std::string::npos && std::strncmp(*e, x.c_str(), eq + 1) == 0)
                replaced = true;
        }
        if (!replaced)
            envStore.emplace_back(*e);
    }
    for (const auto& x : extraEnv)
        envStore.push_back(x);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        close(inFd);
        out.text = std::string("pipe: ") + std::strerror(errno);
        return out;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(inFd);
        close(pipeFd[0]);
        close(pipeFd[1]);
        out.text = std::string("fork: ") + std::strerror(errno);
        return out;
    }
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(inFd);
    close(pipeFd[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        if (r == 0)
            continue;
        ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.text.append(buf, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
    if (timedOut)
        kill(pid, SIGKILL);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        out.status = -1;
        out.text += "\n[" + argvIn[0] + " stopped after the time limit]\n";
    } else {
        out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
}

SqlOutput RunIsql(const FbServer& server, const std::vector<std::string>& args, const std::string& input,
                  int timeoutMs) {
    std::vector<std::string> argv{"isql-fb"};
    argv.insert(argv.end(), args.begin(), args.end());
    // A server that is away for a moment (restarted by its guardian) refuses
    // the connection before any statement ran: wait for it to come back, up
    // to a minute and a half, and run the same text again.
    SqlOutput r;
    for (int waited = 0;; waited++) {
        r = RunProgram(argv, {"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}, input, timeoutMs);
        if (r.Ok() || r.text.find("Failed to establish a connection") == std::string::npos || waited >= 180)
            return r;
        if (waited == 0)
            std::fprintf(stderr, "database server %s not reachable: waiting for it\n", server.host.c_str());
        usleep(500 * 1000);
    }
}

bool DropDatabase(const FbServer& server, const std::string& path, int attempts) {
    // The server may still be closing a connection that has just ended (the
    // drop then finds the database in use): try again for a few seconds.
    SqlOutput r;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            usleep(200 * 1000);
        r = RunIsql(server, {"-q"}, "CONNECT " + SqlQuote(server.host + ":" + path) + ";\nDROP DATABASE;\n", 30000);
        if (r.Ok())
            return true;
        // Nothing to drop (never created, or already gone).
        if (r.text.find("I/O error") != std::string::npos && r.text.find("open") != std::string::npos)
            return false;
    }
    std::fprintf(stderr, "test database %s was not dropped: %s\n", path.c_str(), r.text.substr(0, 300).c_str());
    return false;
}

static void SweepOrphansLocked(const FbServer& server, int attempts) {
    DIR* d = opendir(server.dataDir.c_str());
    if (!d)
        return;
    const std::string prefix = "rt_t_" + RunTagOf() + "_";
    std::vector<std::string> orphans;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 5 ||
            name.substr(name.size() - 4) != ".fdb")
            continue;
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(getpid()))
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            orphans.push_back(name);
    }
    closedir(d);
    // One try each by default: an orphan still held open by a leftover process
    // is left for a later run rather than holding up this test program.
    for (const auto& n : orphans)
        DropDatabase(server, server.dataDir + "/" + n, attempts);
}

// Drops the test databases of this run's test programs that ended without
// dropping theirs (killed, crashed): files "rt_t_<run>_<pid>_..." of this
// run's tag whose process is gone.  Another run's files are never touched:
// its processes may live where this one cannot see them (another checkout,
// another process namespace).  Needs to list the data folder; where that is
// not allowed, nothing happens.
void SweepOrphans(const FbServer& server, int attempts) {
    // Every test program of a run sweeps at its start: one at a time, so that
    // two never try to drop the same orphan at once and find it in use by each
    // other; the next one then finds it gone.
    const std::string lockPath = "/tmp/rt_t_" + RunTagOf() + "_sweep.lock";
    int lk = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lk >= 0)
        flock(lk, LOCK_EX);
    SweepOrphansLocked(server, attempts);
    if (lk >= 0) {
        flock(lk, LOCK_UN);
        close(lk);
    }
}

std::string TestRunTag() { return RunTagOf(); }

std::string TestDatabase::ScriptDir() {
    std::string d = Env("RT_DB_SCRIPT_DIR");
    if (!d.empty())
        return d;
#ifdef RT_DB_SCRIPT_DIR_DEFAULT
    return RT_DB_SCRIPT_DIR_DEFAULT;
#else
    return "db";
#endif
}

TestDatabase::TestDatabase(Kind kind) : server_(FbServer::FromEnvironment()) {
    if (!server_.Usable()) {
        error_ = "no database user or password in the environment (source scripts/env.sh)";
        return;
    }
    static std::atomic<bool> swept{false};
    if (!swept.exchange(true))
        SweepOrphans(server_);
    path_ = server_.dataDir + "/" + UniqueName();
    const std::string dir = ScriptDir();
    std::vector<std::string> files;
    if (kind == Kind::Jackpot) {
        // A jackpot server's database of its own: parameters, the switch and the jackpot.
        files.push_back(dir + "/central/10_configuration.sql");
        files.push_back(dir + "/central/90_jackpot_switch.sql");
        for (auto& f : SqlFiles(dir + "/jackpot"))
            files.push_back(f);
    } else {
        // The central database holds the table's jackpot too (as db/create.sh makes it).
        files = SqlFiles(dir + "/central");
        for (auto& f : SqlFiles(dir + "/jackpot"))
            files.push_back(f);
        if (kind == Kind::Central)
            for (auto& f : SqlFiles(dir + "/seed"))
                files.push_back(f);
    }
    if (files.size() < 2) {
        error_ = "no schema scripts found under " + dir;
        return;
    }
    std::string scripts;
    for (const auto& f : files) {
        std::string text = ReadFile(f);
        if (text.empty()) {
            error_ = "cannot read " + f;
            return;
        }
        scripts += text + "\n";
    }
    // Fast road: restore a backup of a database built from the same scripts
    // (made once and kept in /tmp, keyed by the scripts' contents).
    std::string backup = TemplateBackup(scripts);
    if (!backup.empty()) {
        SqlOutput r = RunProgram({"gbak", "-c", "-se", server_.host + ":service_mgr", backup, path_},
                                 {"ISC_USER=" + server_.user, "ISC_PASSWORD=" + server_.password}, "", 120000);
        if (r.status == 0) {
            ok_ = true;
            return;
        }
        DropDatabase(server_, path_);
    }
    ok_ = CreateFromScripts(path_, scripts);
}

bool TestDatabase::CreateFromScripts(const std::string& path, const std::string& scripts) {
    std::string input = "SET SQL DIALECT 3;\nCREATE DATABASE " + SqlQuote(server_.host + ":" + path) +
                        " PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n" + scripts + "COMMIT;\n";
    SqlOutput r = RunIsql(server_, {"-q", "-bail"}, input, 120000);
    if (!r.Ok()) {
        error_ = "creating " + path + " failed: " + r.text.substr(0, 600);
        // Drop what may have been created before the failure.
        DropDatabase(server_, path);
        return false;
    }
    return true;
}

std::string TestDatabase::TemplateBackup(const std::string& scripts) {
    char name[128];
    std::snprintf(name, sizeof name, "/tmp/rt_schema_%016zx_%zu.fbk", std::hash<std::string>{}(scripts),
                  scripts.size());
    const std::string backup = name;
    if (access(backup.c_str(), R_OK) == 0)
        return backup;
    // Where the server cannot write a backup that this process can read (a
    // private /tmp, no rights to hand it over), the scripts serve every database.
    static std::atomic<bool> unavailable{false};
    if (unavailable)
        return "";
    // One process builds it; the others wait for the lock and then find it.
    const std::string lockPath = backup + ".lock";
    int lk = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lk < 0)
        return "";
    flock(lk, LOCK_EX);
    std::string result;
    if (access(backup.c_str(), R_OK) == 0) {
        result = backup;
    } else {
        const std::string tmplDb = server_.dataDir + "/" + UniqueName();
        if (CreateFromScripts(tmplDb, scripts)) {
            const std::string part = backup + ".part";
            unlink(part.c_str());
            SqlOutput r = RunProgram({"gbak", "-b", "-se", server_.host + ":service_mgr", tmplDb, part},
                                     {"ISC_USER=" + server_.user, "ISC_PASSWORD=" + server_.password}, "", 120000);
            // The server writes the file; the test processes must be able to read it.
            if (r.status == 0 && chmod(part.c_str(), 0644) == 0 && rename(part.c_str(), backup.c_str()) == 0)
                result = backup;
            else
                unlink(part.c_str());
            DropDatabase(server_, tmplDb);
        }
    }
    flock(lk, LOCK_UN);
    close(lk);
    if (result.empty())
        unavailable = true;
    return result;
}

TestDatabase::~TestDatabase() {
    if (path_.empty() || !server_.Usable())
        return;
    DropDatabase(server_, path_);
}

SqlOutput TestDatabase::RunSql(const std::string& sql) const {
    if (!ok_) {
        SqlOutput o;
        o.text = "database not created: " + error_;
        return o;
    }
    // isql needs the terminator that statements sent through the client
    // library do without.
    std::string text = Trim(sql);
    if (!text.empty() && text.back() != ';')
        text += ";";
    return RunIsql(server_, {"-q", ConnectionString()}, text + "\nCOMMIT;\n", kSetUpConnectSec * 1000);
}

bool TestDatabase::DropOtherAttachments() const {
    return RunSql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;").Ok();
}

namespace {
bool Gfix(const FbServer& server, std::vector<std::string> args, const std::string& db, std::string* why) {
    args.insert(args.begin(), "gfix");
    args.push_back(db);
    const SqlOutput r =
        RunProgram(args, {"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}, "", kSetUpConnectSec * 1000);
    if (!r.Ok() && why)
        *why = "gfix " + args[1] + " ended with " + std::to_string(r.status) + ": " + Trim(r.text);
    return r.Ok();
}
}  // namespace

bool TestDatabase::Shutdown(std::string* why) const {
    if (!ok_)
        return false;
    return Gfix(server_, {"-shut", "full", "-force", "0"}, ConnectionString(), why);
}

bool TestDatabase::Online(std::string* why) const {
    if (!ok_)
        return false;
    return Gfix(server_, {"-online"}, ConnectionString(), why);
}

std::vector<SqlRow> TestDatabase::Query(const std::string& sql, bool* ok) const {
    SqlOutput r = RunSql("SET LIST ON;\n" + sql);
    if (ok)
        *ok = r.Ok();
    std::vector<SqlRow> rows;
    SqlRow cur;
    std::stringstream ss(r.text);
    std::string line;
    auto flush = [&]() {
        if (!cur.columns.empty())
            rows.push_back(cur);
        cur.columns.clear();
    };
    while (std::getline(ss, line)) {
        if (Trim(line).empty()) {
            flush();
            continue;
        }
        size_t sp = line.find_first_of(" \t");
        std::string name = line.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : Trim(line.substr(sp));
        cur.columns.emplace_back(name, value);
    }
    flush();
    return rows;
}

std::string TestDatabase::Scalar(const std::string& sql) const {
    auto rows = Query(sql);
    if (rows.empty() || rows[0].columns.empty())
        return "";
    return rows[0].columns[0].second;
}

}  // namespace rttest
