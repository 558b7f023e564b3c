// The master network settings page against the game-master simulator, which
// answers "RunScript" from a table: reading on show, the save order and the
// network restart, failed reads, the refusals of unsafe values and the exact
// lines of the keys. The tunnel port's firewall rule on real files: its line
// run by bash, and the page saving against a simulator that runs its lines.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "StationPagesFixture.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/dbwidgets/FileParamEdit.h"
#include "gui/setup/GPRSConfig.h"
#include "support/TestDatabase.h"

using namespace pagestest;
namespace zq = zqclientdrv;

namespace {

const std::set<std::string> kScripts = {"RunScript", "RunScriptDetach"};

// The page's own database setting (the table's name) is read from a real
// database: a page that could not read it refuses to save.
rttest::TestDatabase& PagesDb() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}
void AttachPilot(TDBPilot& pilot) {
    ASSERT_TRUE(PagesDb().Ok()) << PagesDb().Error();
    ASSERT_EQ(0, pilot.LoadWith({PagesDb().Host(), PagesDb().Path(), PagesDb().User(), PagesDb().Password(),
                                 rttest::kSetUpConnectSec}));
    TDBPilot* p = &pilot;
    guicomp::Hooks().FindModule = [p](const std::string& n) -> void* { return n == "DBPilot1" ? p : nullptr; };
    TPanelBase::ResetModuleStatics();
}

struct NetworkPage : TPagesFixture {
    TDBPilot pilot;
    TSimDriver sim;
    std::unique_ptr<TGPRSConfig> page;

    void SetUp() override {
        TPagesFixture::SetUp();
        AttachPilot(pilot);
        ASSERT_TRUE(sim.Start());
        pages::hClientDriver = sim.handle;
        void* h = sim.handle;
        TFileParamEdit::RunScript = [h](const std::string& c) { return zq::ExecuteBashScript(h, c, 1000); };
        page.reset(new TGPRSConfig(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        TFileParamEdit::RunScript = nullptr;
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    TFileParamEdit* E(int m) { return page->pEdits[m]; }
    // What the master's files hold, answered to the editors' reads.
    void Files(const std::map<int, std::string>& values, const std::set<int>& failing = {}) {
        for (int m = 1; m < TGPRSConfig::kMembers; ++m) {
            auto it = values.find(m);
            sim.Answer(E(m)->ReadCommand(), it == values.end() ? "" : it->second, failing.count(m) ? 1 : 0);
        }
    }
    std::vector<TCall> Scripts() {
        std::vector<TCall> out;
        for (TCall& c : sim.Calls(kScripts)) {
            c.params.resize(1);  // the access code is the simulator's business
            out.push_back(c);
        }
        return out;
    }
    void Clear() { sim.control->Must("SimClearCalls", XmlRpc::XmlRpcValue()); }
    static TCall Run(const std::string& s) { return {"RunScript", {"s:" + s}}; }
    static TCall Detached(const std::string& s) { return {"RunScriptDetach", {"s:" + s}}; }
};

const std::map<int, std::string> kStatic = {
    {TGPRSConfig::kBootProto, "none"},   {TGPRSConfig::kIPAddr, "10.0.0.5"}, {TGPRSConfig::kNetmask, "255.255.255.0"},
    {TGPRSConfig::kGateway, "10.0.0.1"}, {TGPRSConfig::kServerPort, "4433"}, {TGPRSConfig::kSMTPPassword, "mailpw"},
    {TGPRSConfig::kGPRSPass, "gprspw"},  {TGPRSConfig::kSIMPin, "1234"},
};

const char* const kRestart =
    "/bin/bash; /bin/sleep 3; /etc/sysconfig/network-scripts/ifdown \"eth1\"; /bin/sleep 1; "
    "/etc/sysconfig/network-scripts/ifup \"eth1\"; /sbin/service calvoro restart; exit 0";

}  // namespace

TEST_F(NetworkPage, ShowReadsEveryFileInMemberOrderAndMasksSecrets) {
    Files(kStatic);
    Clear();
    page->Show();
    std::vector<TCall> reads;
    for (int m = 1; m < TGPRSConfig::kMembers; ++m)
        reads.push_back(Run(E(m)->ReadCommand()));
    EXPECT_EQ(reads, Scripts());
    EXPECT_EQ("10.0.0.5", E(TGPRSConfig::kIPAddr)->getText());
    EXPECT_EQ("4433", E(TGPRSConfig::kServerPort)->LoadedText);
    EXPECT_EQ((std::vector<std::string>{"!!!", "You should pause game before using this controls.", "!!!"}), Box());
    for (int m : {TGPRSConfig::kGPRSPass, TGPRSConfig::kSIMPin, TGPRSConfig::kSMTPPassword})
        EXPECT_EQ("*", E(m)->Mask) << m;
}

TEST_F(NetworkPage, ChangingOnlyThePasswordWritesItAloneAndLeavesTheFirewall) {
    Files(kStatic);
    page->Show();
    Clear();
    E(TGPRSConfig::kSMTPPassword)->setText("n3w");
    page->Save();
    EXPECT_EQ(std::vector<TCall>{Run(E(TGPRSConfig::kSMTPPassword)->WriteCommand("n3w"))}, Scripts());
    EXPECT_EQ("!!!", Box()[0]);  // no error: the box of the showing stays
}

namespace {

// A folder that stands for the master's root: its two firewall files, the
// tunnel's configuration, and a bin folder first on the PATH of the lines,
// where a test puts commands that fail. The mv put there by FailMove fails
// for a destination D while a file D.fail exists and moves otherwise.
struct TMasterFiles {
    std::string root, bin;
    static constexpr const char* kRules = "/etc/sysconfig/iptables";
    static constexpr const char* kSaved = "/etc/sysconfig/iptables.save";
    static constexpr const char* kTunnel = "/Rotavia/Calvoro/ServerConf.tnl";
    static constexpr const char* kMoved = "/etc/sysconfig/iptables_MOVED";  // the last move recorded

    TMasterFiles() {
        char t[] = "/tmp/rt_master_XXXXXX";
        root = mkdtemp(t) ? t : "";
        bin = root + "/bin";
        for (const char* d : {"/bin", "/etc/sysconfig/network-scripts", "/Rotavia/Calvoro", "/Rotavia/config", "/keep"})
            std::filesystem::create_directories(root + d);
    }
    ~TMasterFiles() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void Write(const std::string& file, const std::string& text) const { std::ofstream(root + file) << text; }
    std::string Read(const std::string& file) const {
        std::ifstream in(root + file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Command(const std::string& name, const std::string& body) const {
        std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body;
        ::chmod((bin + "/" + name).c_str(), 0700);
    }
    void Failing(const std::string& name) const { Command(name, "exit 4\n"); }
    void FailMove(const std::string& file) const {
        Command("mv", "for last; do :; done\n[ -e \"$last.fail\" ] && exit 4\nexec /bin/mv \"$@\"\n");
        std::ofstream(root + file + ".fail");
    }
    void MoveAgain(const std::string& file) const { std::remove((root + file + ".fail").c_str()); }
    // The commands named run as themselves and count their calls (all of them
    // together); right after the nth the line that runs them is killed, its
    // whole process group, as a kill or a power cut would end it. 0: none.
    // Each call takes the next number by creating its file in the folder
    // "calls" where none is yet (the shell's noclobber), so a kill that lands
    // while a command started beside the nth (a pipeline's other end) counts
    // itself never leaves a count half written, and the count costs no
    // program of its own: a call is the shell and its command. The command
    // that kills leaves the mark Killed() first: whether the line was killed
    // is read from it, not from the count.
    void KillAfter(const std::vector<std::string>& commands, int n) const {
        std::filesystem::remove_all(root + "/calls");
        std::filesystem::create_directory(root + "/calls");
        std::ofstream(root + "/kill_at") << n << "\n";
        std::remove((root + "/killed").c_str());
        for (const std::string& c : commands)
            Command(c, "set -C; n=1\nuntil { true > " + root +
                           "/calls/$n; } 2>/dev/null; do n=$((n + 1)); [ $n -lt 10000 ] || exit 125; done\n/usr/bin/" +
                           c + " \"$@\"; s=$?\nread k < " + root + "/kill_at\n[ \"$n\" = \"$k\" ] && { true >| " +
                           root + "/killed; kill -KILL 0; }\nexit $s\n");
    }
    void KillNone() const {
        std::ofstream(root + "/kill_at") << "0\n";
        std::remove((root + "/killed").c_str());
    }
    int Calls() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(root + "/calls"))
            n += e.is_regular_file();
        return n;
    }
    bool Killed() const { return std::filesystem::exists(root + "/killed"); }
    // The files as a move of `rule` from port `from` to `to` leaves them when
    // it is killed between its two renames: the first file replaced, the
    // second not, the copies and kept texts beside them.
    void CutBetweenRenames(const std::string& rule, const std::string& from, const std::string& to) const;
    // Copies and kept files a line left behind, anywhere under the root.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 &&
                (name.compare(name.size() - 4, 4, "_NEW") == 0 || name.compare(name.size() - 4, 4, "_OLD") == 0))
                out.push_back(e.path().string());
        }
        return out;
    }
};

// Firewall files as the master keeps them: the tunnel's rule among others.
const char* const kRulesHead =
    "# Firewall configuration\n*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
    "-A INPUT -m state --state ESTABLISHED,RELATED -j ACCEPT\n-A INPUT -p icmp -j ACCEPT\n"
    "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n"
    "-A INPUT -m state --state NEW -m tcp -p tcp --dport 443 -j ACCEPT\n"
    "-A INPUT -p tcp -m multiport --dports 80,8443 -j ACCEPT\n"
    "-A INPUT -p tcp -m tcp --dport 55550 -j ACCEPT\n"
    "-A INPUT -p udp -m udp --dport 7000:7100 -j ACCEPT\n"
    "-A OUTPUT -p tcp -m tcp --dport 8080 -j ACCEPT\n";
const char* const kRulesTail = "-A INPUT -j REJECT --reject-with icmp-host-prohibited\nCOMMIT\n";

std::string Rules(const std::string& tunnel) {
    return kRulesHead + tunnel + "\n" + kRulesTail;
}
std::string Saved(const std::string& tunnel) {
    return "# Generated by iptables-save\n" + Rules(tunnel) + "# Completed\n";
}

void TMasterFiles::CutBetweenRenames(const std::string& rule, const std::string& from, const std::string& to) const {
    std::string moved = rule;
    moved.replace(moved.find("--dport " + from), 8 + from.size(), "--dport " + to);
    Write(std::string(kRules) + "_OLD", Rules(rule));
    Write(kRules, Rules(moved));
    Write(std::string(kSaved) + "_OLD", Saved(rule));
    Write(std::string(kSaved) + "_NEW", Saved(moved));
    Write(kSaved, Saved(rule));
    Write(kMoved, from + " " + to + "\n");
}

struct TMasterRoot {
    explicit TMasterRoot(const std::string& root) { TGPRSConfig::MasterRoot = root; }
    ~TMasterRoot() { TGPRSConfig::MasterRoot.clear(); }
};

}  // namespace

TEST(NetworkPageFirewall, TheLineRewritesOnlyTheTunnelRuleOfARealFile) {
    // The page's own line for both files, run by bash, sed and the rest on
    // real files: only the port of the tunnel's rule moves, in both files or
    // in neither.
    const char* const kTunnel = "-A INPUT -p tcp -m tcp --dport 4433 -m comment --comment \"tunnel 4433\" -j ACCEPT";
    const std::string mark = zq::kScriptNotWritten;
    struct Case {
        const char* what;
        std::string rule;  // the tunnel's rule in both files
        const char* current;
        const char* port;
        std::function<void(const TMasterFiles&)> prepare;
        std::string after;  // the tunnel's rule afterwards; empty: both files as they were
        // A refusal: what the line prints after the mark (the file under the root).
        const char* reason;
        const char* file;
        const char* taken;  // the rule that has the port
        // A move cut off before, settled first: what the line says of it.
        const char* settled = "";
        const char* left = "";  // a file left beside them (under the root)
    };
    const std::string rules = TMasterFiles::kRules, saved = TMasterFiles::kSaved;
    // Both files with one more rule before the tunnel's.
    auto openRange = [=](const std::string& rule) {
        return [=](const TMasterFiles& m) {
            const std::string tunnel = kTunnel;
            m.Write(TMasterFiles::kRules, Rules(rule + "\n" + tunnel));
            m.Write(TMasterFiles::kSaved, Saved(rule + "\n" + tunnel));
        };
    };
    // The tunnel's rule at another port.
    auto at = [=](const std::string& port) {
        std::string rule = kTunnel;
        return rule.replace(rule.find("4433"), 4, port);
    };
    const std::vector<Case> cases = {
        {"a closed port stays closed", "-A INPUT -p tcp -m tcp --dport 1194 -j DROP", "1194", "5555", nullptr,
         "-A INPUT -p tcp -m tcp --dport 5555 -j DROP", "", "", ""},
        {"matches and comment after the port stay", kTunnel, "4433", "4434", nullptr,
         "-A INPUT -p tcp -m tcp --dport 4434 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", ""},
        {"a rule that ends at the port", "-A INPUT -p tcp -m tcp --dport 4433", "4433", "65535", nullptr,
         "-A INPUT -p tcp -m tcp --dport 65535", "", "", ""},
        {"a port of the OUTPUT chain is free", kTunnel, "4433", "8080", nullptr,
         "-A INPUT -p tcp -m tcp --dport 8080 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", ""},
        {"another rule's port", kTunnel, "4433", "22", nullptr, "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT"},
        {"another rule's port, written otherwise", kTunnel, "4433", "443", nullptr, "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -m state --state NEW -m tcp -p tcp --dport 443 -j ACCEPT"},
        {"a port in another rule's list", kTunnel, "4433", "8443", nullptr, "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -p tcp -m multiport --dports 80,8443 -j ACCEPT"},
        // 443 is no prefix of 4433's rule.
        {"no rule of the current port", kTunnel, "443", "6000", nullptr, "", "NORULE", TMasterFiles::kRules, ""},
        {"the second file lacks the rule", kTunnel, "4433", "6000",
         [](const TMasterFiles& m) { m.Write(TMasterFiles::kSaved, Saved("")); }, "", "NORULE", TMasterFiles::kSaved,
         ""},
        {"a port in another rule's range", kTunnel, "4433", "7050", nullptr, "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -p udp -m udp --dport 7000:7100 -j ACCEPT"},
        {"a range's last port", kTunnel, "4433", "7100", nullptr, "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -p udp -m udp --dport 7000:7100 -j ACCEPT"},
        {"a port just past a range", kTunnel, "4433", "7101", nullptr,
         "-A INPUT -p tcp -m tcp --dport 7101 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", ""},
        // Ranges open at one end: up to 65535, from 0.
        {"a port in a range open upwards", kTunnel, "4433", "9000", openRange("-A INPUT -p udp -m udp --dport 8000: -j ACCEPT"),
         "", "INUSE", TMasterFiles::kRules, "-A INPUT -p udp -m udp --dport 8000: -j ACCEPT"},
        {"a range's open upper end", kTunnel, "4433", "65535", openRange("-A INPUT -p udp -m udp --dport 8000: -j ACCEPT"),
         "", "INUSE", TMasterFiles::kRules, "-A INPUT -p udp -m udp --dport 8000: -j ACCEPT"},
        {"a port in a range open downwards", kTunnel, "4433", "1000",
         openRange("-A INPUT -p tcp -m multiport --dports 25,:1024 -j DROP"), "", "INUSE", TMasterFiles::kRules,
         "-A INPUT -p tcp -m multiport --dports 25,:1024 -j DROP"},
        // A line sent again after its move (recorded on the files): done, nothing changes.
        {"a move already done", "-A INPUT -p tcp -m tcp --dport 6000 -j DROP", "4433", "6000",
         [](const TMasterFiles& m) { m.Write(TMasterFiles::kMoved, "4433 6000\n"); },
         "-A INPUT -p tcp -m tcp --dport 6000 -j DROP", "", "", ""},
        // No tunnel rule, another service's rule at the port: never taken for a move done.
        {"no tunnel rule, ssh's port", "", "1194", "22", nullptr, "", "NORULE", TMasterFiles::kRules, ""},
        {"no tunnel rule, a port whose move another pair recorded", "", "1194", "22",
         [](const TMasterFiles& m) { m.Write(TMasterFiles::kMoved, "4433 22\n"); }, "", "NORULE", TMasterFiles::kRules,
         ""},
        {"a recorded move whose port another rule takes too", "-A INPUT -p tcp -m tcp --dport 7010 -j ACCEPT", "4433",
         "7010", [](const TMasterFiles& m) { m.Write(TMasterFiles::kMoved, "4433 7010\n"); }, "", "INUSE",
         TMasterFiles::kRules, "-A INPUT -p udp -m udp --dport 7000:7100 -j ACCEPT"},
        // Cut off between the two renames of a move from 4433 to 5555 (the
        // port stored is still 4433): undone, then the move asked for.
        {"a move cut off between the renames, asked again", kTunnel, "4433", "5555",
         [=](const TMasterFiles& m) { m.CutBetweenRenames(kTunnel, "4433", "5555"); },
         "-A INPUT -p tcp -m tcp --dport 5555 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", "", "UNDONE"},
        {"a move cut off between the renames, another port asked", kTunnel, "4433", "6000",
         [=](const TMasterFiles& m) { m.CutBetweenRenames(kTunnel, "4433", "5555"); },
         "-A INPUT -p tcp -m tcp --dport 6000 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", "", "UNDONE"},
        // ... when its port 5555 had been stored: finished, then the move asked for.
        {"a move cut off whose port was stored", kTunnel, "5555", "6000",
         [=](const TMasterFiles& m) { m.CutBetweenRenames(kTunnel, "4433", "5555"); },
         "-A INPUT -p tcp -m tcp --dport 6000 -m comment --comment \"tunnel 4433\" -j ACCEPT", "", "", "", "FINISHED"},
        // What is left does not hold the rule at the stored port: nothing is
        // settled or moved, and nothing left is removed.
        {"a move cut off that what is left cannot settle", kTunnel, "4433", "6000",
         [](const TMasterFiles& m) {
             const std::string other = Rules("-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT");
             m.Write(TMasterFiles::kRules, other);
             m.Write(std::string(TMasterFiles::kRules) + "_NEW", other);
         },
         "", "HALFDONE", TMasterFiles::kRules, "", "", "/etc/sysconfig/iptables_NEW"},
        // Cut in its clean-up (one kept text left, every file at the port
        // recorded): finished, then the move asked for starts from there.
        {"a move cut off in its clean-up, asked again", at("5555"), "4433", "5555",
         [=](const TMasterFiles& m) {
             m.Write(TMasterFiles::kMoved, "4433 5555\n");
             m.Write(std::string(TMasterFiles::kSaved) + "_OLD", Saved(kTunnel));
         },
         at("5555"), "", "", "", "FINISHED"},
        {"a move cut off in its clean-up, another port asked", at("5555"), "4433", "6000",
         [=](const TMasterFiles& m) {
             m.Write(TMasterFiles::kMoved, "4433 5555\n");
             m.Write(std::string(TMasterFiles::kSaved) + "_OLD", Saved(kTunnel));
         },
         at("6000"), "", "", "", "FINISHED"},
        // The same leftovers without the record: no port settles every file,
        // and nothing is touched.
        {"kept texts left, no move recorded", at("5555"), "4433", "6000",
         [=](const TMasterFiles& m) { m.Write(std::string(TMasterFiles::kRules) + "_OLD", Rules(kTunnel)); }, "",
         "HALFDONE", TMasterFiles::kSaved, "", "", "/etc/sysconfig/iptables_OLD"},
        // A move made whose answer was lost, and another port asked: from the port recorded.
        {"a move made, another port asked", at("5555"), "4433", "6000",
         [](const TMasterFiles& m) { m.Write(TMasterFiles::kMoved, "4433 5555\n"); }, at("6000"), "", "", ""},
        {"the second file moved, the first not", kTunnel, "4433", "6000",
         [](const TMasterFiles& m) {
             m.Write(TMasterFiles::kSaved, Saved("-A INPUT -p tcp -m tcp --dport 6000 -j ACCEPT"));
         },
         "", "NORULE", TMasterFiles::kSaved, ""},
        {"the second file cannot be replaced", kTunnel, "4433", "6000",
         [](const TMasterFiles& m) { m.FailMove(TMasterFiles::kSaved); }, "", "FAILED", TMasterFiles::kSaved, ""},
        {"grep fails", kTunnel, "4433", "6000", [](const TMasterFiles& m) { m.Failing("grep"); }, "", "NORULE",
         TMasterFiles::kRules, ""},
        {"cp fails", kTunnel, "4433", "6000", [](const TMasterFiles& m) { m.Failing("cp"); }, "", "FAILED",
         TMasterFiles::kRules, ""},
        {"sed fails", kTunnel, "4433", "6000", [](const TMasterFiles& m) { m.Failing("sed"); }, "", "FAILED",
         TMasterFiles::kRules, ""},
        {"mv fails", kTunnel, "4433", "6000", [](const TMasterFiles& m) { m.Failing("mv"); }, "", "FAILED",
         TMasterFiles::kRules, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMasterFiles m;
        TMasterRoot root(m.root);
        m.Write(rules, Rules(c.rule));
        m.Write(saved, Saved(c.rule));
        if (c.prepare)
            c.prepare(m);
        const std::string rulesBefore = m.Read(rules), savedBefore = m.Read(saved);
        const std::string line = TGPRSConfig::FirewallLine(c.current, c.port);
        ASSERT_FALSE(line.empty());
        const rttest::SqlOutput out =
            rttest::RunProgram({"/bin/bash", "-c", line}, {"LC_ALL=C", "PATH=" + m.bin + ":/usr/bin:/bin"}, "", 60000);
        if (!c.after.empty()) {
            EXPECT_EQ(0, out.status) << out.text << "\nLINE: " << line;
            EXPECT_EQ(*c.settled ? std::string(zq::kScriptRecovered) + "\n" + c.settled + "\n" : "", out.text);
            EXPECT_EQ(Rules(c.after), m.Read(rules));
            EXPECT_EQ(Saved(c.after), m.Read(saved));
        } else {
            EXPECT_NE(0, out.status);
            EXPECT_EQ(mark + "\n" + c.reason + "\n" + m.root + c.file + "\n" + c.taken + (*c.taken ? "\n" : ""),
                      out.text);
            EXPECT_EQ(rulesBefore, m.Read(rules));
            EXPECT_EQ(savedBefore, m.Read(saved));
        }
        EXPECT_EQ(*c.left ? std::vector<std::string>{m.root + c.left} : std::vector<std::string>{}, m.Leftovers());
    }
}

// A move from 4433 to 5555 killed right after each command of its line, the
// clean-up's included; the port stays unstored (the page had no answer).
// The next line, for the same port or another, settles what the kill left
// and makes its move: both files at the port asked, nothing left beside
// them, and what was left is said: UNDONE while a file could go back,
// FINISHED once every file had its new text. Both next lines start from the
// files one kill left.
TEST(NetworkPageFirewall, AMoveKilledAtAnyStepIsSettledByTheNextOne) {
    const std::string rule = "-A INPUT -p tcp -m tcp --dport 4433 -j ACCEPT";
    auto at = [&](const std::string& port) {
        std::string r = rule;
        return r.replace(r.find("4433"), 4, port);
    };
    const std::vector<std::string> steps = {"readlink", "grep", "awk", "cat", "cp", "sed", "sync", "mv", "rm"};
    const std::string recovered = zq::kScriptRecovered;
    int killedAt = 0;
    std::set<std::string> said;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed after step " + std::to_string(n));
        TMasterFiles m;
        TMasterRoot root(m.root);
        m.Write(TMasterFiles::kRules, Rules(rule));
        m.Write(TMasterFiles::kSaved, Saved(rule));
        m.KillAfter(steps, n);
        // The line with the named commands counted (and killed at the nth), or as they are.
        auto run = [&](const std::string& port, bool counted) {
            return rttest::RunProgram(
                {"/usr/bin/setsid", "-w", "/bin/bash", "-c", TGPRSConfig::FirewallLine("4433", port)},
                {"LC_ALL=C", "PATH=" + (counted ? m.bin + ":" : std::string()) + "/usr/bin:/bin"}, "", 60000);
        };
        const rttest::SqlOutput cut = run("5555", true);
        if (!m.Killed()) {  // the line ended before step n: it ran n - 1 commands, all of them to their end
            EXPECT_EQ(0, cut.status) << cut.text;
            EXPECT_EQ(n - 1, m.Calls());
            break;
        }
        ASSERT_NE(0, cut.status) << "not killed: " << cut.text;
        ASSERT_LE(n, m.Calls());
        killedAt = n;
        // Copies or kept texts of the firewall files (the record's own copy aside).
        bool left = false;
        for (const char* f : {TMasterFiles::kRules, TMasterFiles::kSaved})
            for (const char* end : {"_NEW", "_OLD"})
                left = left || std::filesystem::exists(m.root + f + end);
        const bool moved =
            m.Read(TMasterFiles::kRules) == Rules(at("5555")) && m.Read(TMasterFiles::kSaved) == Saved(at("5555"));
        // Each next line starts from what the kill left.
        TMasterFiles cutOff;
        const auto tree = std::filesystem::copy_options::recursive;
        std::filesystem::copy(m.root + "/etc", cutOff.root + "/etc",
                              tree | std::filesystem::copy_options::overwrite_existing);
        for (const char* next : {"5555", "6000"}) {
            SCOPED_TRACE(std::string("then ") + next + " asked");
            std::filesystem::remove_all(m.root + "/etc");
            std::filesystem::copy(cutOff.root + "/etc", m.root + "/etc", tree);
            const rttest::SqlOutput again = run(next, false);
            EXPECT_EQ(0, again.status) << again.text;
            const std::string word = moved ? "FINISHED" : "UNDONE";
            EXPECT_EQ(left ? recovered + "\n" + word + "\n" : "", again.text);
            if (left)
                said.insert(word);
            EXPECT_EQ(Rules(at(next)), m.Read(TMasterFiles::kRules));
            EXPECT_EQ(Saved(at(next)), m.Read(TMasterFiles::kSaved));
            EXPECT_EQ(std::vector<std::string>{}, m.Leftovers());
        }
        if (HasFailure())
            break;
    }
    std::printf("the move was killed after each of its %d steps\n", killedAt);
    // Cuts both before and after every file had its new text were met.
    EXPECT_EQ((std::set<std::string>{"FINISHED", "UNDONE"}), said);
}

TEST(NetworkPageFirewall, AFileThatIsALinkKeepsItsLinkAndItsTargetMoves) {
    TMasterFiles m;
    TMasterRoot root(m.root);
    const std::string kept = m.root + "/keep/iptables";
    std::filesystem::create_directories(m.root + "/keep");
    std::ofstream(kept) << Rules("-A INPUT -p tcp -m tcp --dport 4433 -j ACCEPT");
    std::filesystem::create_symlink("../../keep/iptables", m.root + TMasterFiles::kRules);
    m.Write(TMasterFiles::kSaved, Saved("-A INPUT -p tcp -m tcp --dport 4433 -j ACCEPT"));
    const rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", TGPRSConfig::FirewallLine("4433", "5555")},
                                                     {"LC_ALL=C", "PATH=/usr/bin:/bin"}, "", 60000);
    EXPECT_EQ(0, out.status) << out.text;
    EXPECT_TRUE(std::filesystem::is_symlink(m.root + TMasterFiles::kRules));
    EXPECT_EQ("../../keep/iptables", std::filesystem::read_symlink(m.root + TMasterFiles::kRules).string());
    EXPECT_EQ(Rules("-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT"), m.Read("/keep/iptables"));
    EXPECT_EQ(Saved("-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT"), m.Read(TMasterFiles::kSaved));
    EXPECT_EQ(std::vector<std::string>{}, m.Leftovers());
}

// The page saving against a simulator that runs its lines with bash on the
// master's files in a folder of their own.
struct NetworkPageOnFiles : TPagesFixture {
    TDBPilot pilot;
    TMasterFiles master;
    std::unique_ptr<TMasterRoot> root;
    TSimDriver sim;
    std::unique_ptr<TGPRSConfig> page;
    const std::string tunnel = "-A INPUT -p tcp -m tcp --dport 4433 -m comment --comment \"tunnel\" -j ACCEPT";

    void SetUp() override {
        TPagesFixture::SetUp();
        AttachPilot(pilot);
        root.reset(new TMasterRoot(master.root));
        master.Write(TMasterFiles::kRules, Rules(tunnel));
        master.Write(TMasterFiles::kSaved, Saved(tunnel));
        master.Write(TMasterFiles::kTunnel, "# tunnel\n serverport 4433\n");
        // The address settings as a save leaves them: nothing of them to write.
        master.Write("/etc/sysconfig/network-scripts/ifcfg-eth1",
                     "DEVICE=eth1\nBOOTPROTO=none\nIPADDR=10.0.0.5\nNETMASK=255.255.255.0\n");
        master.Write("/etc/sysconfig/network", "NETWORKING=yes\nGATEWAY=10.0.0.1\n");
        sim.ticks = &SlowTicks;  // bash's lines may take seconds on a loaded machine
        sim.callTimeoutMs = 20000;
        ASSERT_TRUE(sim.Start({"--run-scripts"}, {"PATH=" + master.bin + ":/usr/bin:/bin", "LC_ALL=C"}));
        pages::hClientDriver = sim.handle;
        void* h = sim.handle;
        TFileParamEdit::RunScript = [h](const std::string& c) { return zq::ExecuteBashScript(h, c, 1000); };
        page.reset(new TGPRSConfig(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        TFileParamEdit::RunScript = nullptr;
        if (page)
            top.remove(page.get());
        page.reset();
        root.reset();
        TPagesFixture::TearDown();
    }
    TFileParamEdit* Port() { return page->pEdits[TGPRSConfig::kServerPort]; }
    // The firewall lines the simulator was asked to run since the last look.
    int FirewallLines() {
        int n = 0;
        for (const TCall& c : sim.Calls({"RunScript"}))
            n += c.params[0].find("iptables") != std::string::npos;
        sim.control->Must("SimClearCalls", XmlRpc::XmlRpcValue());
        return n;
    }
    void SaveAt(const std::string& port) {
        Port()->setText(port);
        page->Save();
    }
    // The tunnel's rule at `port` in both files, the port stored, nothing left beside them.
    void ExpectAt(const std::string& port) {
        std::string rule = tunnel;
        rule.replace(rule.find("4433"), 4, port);
        EXPECT_EQ(Rules(rule), master.Read(TMasterFiles::kRules));
        EXPECT_EQ(Saved(rule), master.Read(TMasterFiles::kSaved));
        EXPECT_EQ("# tunnel\n serverport " + port + "\n", master.Read(TMasterFiles::kTunnel));
        EXPECT_EQ(port, Port()->LoadedText);
        EXPECT_EQ(std::vector<std::string>{}, master.Leftovers());
    }
    void ExpectUnmoved() { ExpectAt("4433"); }
};

TEST_F(NetworkPageOnFiles, ANewPortMovesTheTunnelRuleAndAFailedRewriteIsAnError) {
    page->Show();
    ASSERT_EQ("4433", Port()->LoadedText);
    ASSERT_TRUE(page->Loaded[TGPRSConfig::kServerPort]);
    FirewallLines();

    // Unchanged: no line, nothing rewritten, no box.
    page->pEdits[TGPRSConfig::kSMTPPassword]->setText("n3w");
    page->Save();
    EXPECT_EQ(0, FirewallLines());
    EXPECT_EQ("!!!", Box()[0]);
    ExpectUnmoved();

    // A port another rule has: refused, the rule named.
    SaveAt("22");
    EXPECT_EQ(
        (std::vector<std::string>{"ERROR", "PORT 22 IS TAKEN BY:", "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT"}),
        Box());
    ExpectUnmoved();

    // The second file cannot be replaced: neither file moves, the port is not stored.
    master.FailMove(TMasterFiles::kSaved);
    SaveAt("5555");
    EXPECT_EQ((std::vector<std::string>{"ERROR",
                                        "FIREWALL RULE OF PORT 4433 NOT CHANGED:", master.root + TMasterFiles::kSaved}),
              Box());
    ExpectUnmoved();
    EXPECT_EQ("5555", Port()->getText());  // still typed, drawn as changed
    master.MoveAgain(TMasterFiles::kSaved);

    // The port cannot be stored: the rule moves back.
    master.FailMove(TMasterFiles::kTunnel);
    SaveAt("5555");
    EXPECT_EQ((std::vector<std::string>{"ERROR", "PORT 5555 NOT SAVED:", master.root + TMasterFiles::kTunnel}), Box());
    ExpectUnmoved();
    master.MoveAgain(TMasterFiles::kTunnel);

    // Both files move, then the port is stored.
    TMenuPanelBase::pMessageBox->ShowMessage("-", "-", "-", 1000, 0, 0, 0);
    SaveAt("5555");
    EXPECT_EQ("-", Box()[0]);  // no error
    ExpectAt("5555");

    // Read again: the next move starts from the new port.
    page->Show();
    ASSERT_EQ("5555", Port()->LoadedText);
    SaveAt("4433");
    ExpectUnmoved();
}

TEST_F(NetworkPageOnFiles, AnotherServicesRuleIsNeverTakenAndAMoveCutOffIsSettled) {
    // No tunnel rule, ssh's rule at 22: moving to 22 is refused, nothing is
    // written or stored.
    master.Write(TMasterFiles::kRules, Rules(""));
    master.Write(TMasterFiles::kSaved, Saved(""));
    page->Show();
    ASSERT_EQ("4433", Port()->LoadedText);
    SaveAt("22");
    EXPECT_EQ(
        (std::vector<std::string>{"ERROR", "NO FIREWALL RULE OF PORT 4433 IN:", master.root + TMasterFiles::kRules}),
        Box());
    EXPECT_EQ(Rules(""), master.Read(TMasterFiles::kRules));
    EXPECT_EQ(Saved(""), master.Read(TMasterFiles::kSaved));
    EXPECT_EQ("# tunnel\n serverport 4433\n", master.Read(TMasterFiles::kTunnel));
    EXPECT_EQ("4433", Port()->LoadedText);

    // A move to 5555 killed between its two renames: the next save undoes it
    // and says so, also when the move it was asked for is refused ...
    master.Write(TMasterFiles::kRules, Rules(tunnel));
    master.Write(TMasterFiles::kSaved, Saved(tunnel));
    master.CutBetweenRenames(tunnel, "4433", "5555");
    SaveAt("22");
    EXPECT_EQ((std::vector<std::string>{"ERROR (CUT-OFF MOVE UNDONE)",
                                        "PORT 22 IS TAKEN BY:", "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT"}),
              Box());
    ExpectUnmoved();
    // ... and makes the move asked for.
    master.CutBetweenRenames(tunnel, "4433", "5555");
    SaveAt("5555");
    EXPECT_EQ((std::vector<std::string>{"FIREWALL MOVE CUT OFF BEFORE:", "UNDONE", "PORT 5555 SAVED"}), Box());
    ExpectAt("5555");
}

TEST_F(NetworkPageOnFiles, AnswersLostAreSettledByTheNextLookAndBothReasonsShow) {
    const std::string kPass = "/Rotavia/config/cfg.email_password";
    master.Write("/Rotavia/smsd.conf", "device = /dev/ttyS0\npin = 1234\n");
    master.Write(kPass, "mailpw\n");
    page->Show();
    TFileParamEdit* pin = page->pEdits[TGPRSConfig::kSIMPin];
    TFileParamEdit* mail = page->pEdits[TGPRSConfig::kSMTPPassword];
    ASSERT_EQ("1234", pin->LoadedText);
    // The next line runs, its answer is lost.
    auto loseAnswer = [&] { sim.control->Must("SimSetAnswer", simtest::Params({"RunScript", "lost", 1})); };

    // A field written whose answer was lost: read back, it counts as saved.
    loseAnswer();
    TMenuPanelBase::pMessageBox->ShowMessage("-", "-", "-", 1000, 0, 0, 0);
    pin->setText("4321");
    page->Save();
    EXPECT_EQ((std::vector<std::string>{"-", "-", "-"}), Box());
    EXPECT_EQ("device = /dev/ttyS0\npin = 4321\n", master.Read("/Rotavia/smsd.conf"));
    EXPECT_EQ("4321", pin->LoadedText);
    EXPECT_FALSE(pin->Failed);

    // The port's move made, its answer lost, and the password not written:
    // both reasons in the box; the port is not stored.
    loseAnswer();
    master.FailMove(kPass);
    mail->setText("n3w");
    SaveAt("5555");
    EXPECT_EQ(
        (std::vector<std::string>{"PORT 5555 NOT SAVED, NO ANSWER: SAVE AGAIN", "ALSO NOT SAVED:", "SMTP Password"}),
        Box());
    const std::string moved = "-A INPUT -p tcp -m tcp --dport 5555 -m comment --comment \"tunnel\" -j ACCEPT";
    EXPECT_EQ(Rules(moved), master.Read(TMasterFiles::kRules));
    EXPECT_EQ("# tunnel\n serverport 4433\n", master.Read(TMasterFiles::kTunnel));
    EXPECT_EQ("4433", Port()->LoadedText);

    // Leaving the page says the port is not stored.
    page->Hide();
    EXPECT_EQ((std::vector<std::string>{"WARNING: PORT 5555 NOT SAVED", "FIREWALL MAY BE AT 5555,",
                                        "TUNNEL AT 4433: SAVE AGAIN"}),
              Box());

    // Saving again stores it: the move recorded counts as made.
    master.MoveAgain(kPass);
    page->Show();
    ASSERT_EQ("4433", Port()->LoadedText);
    TMenuPanelBase::pMessageBox->ShowMessage("-", "-", "-", 1000, 0, 0, 0);
    SaveAt("5555");
    EXPECT_EQ((std::vector<std::string>{"-", "-", "-"}), Box());
    ExpectAt("5555");
}

// The move killed between the two removals of its clean-up: both files at
// the new port, one kept text left, the move recorded, the port not stored
// (no answer). The next save, of that port or of another, finishes the move
// and stores the port asked.
TEST_F(NetworkPageOnFiles, AMoveKilledInItsCleanUpIsFinishedByTheNextSave) {
    for (const char* next : {"5555", "6000"}) {
        SCOPED_TRACE(std::string("then ") + next + " saved");
        master.Write(TMasterFiles::kRules, Rules(tunnel));
        master.Write(TMasterFiles::kSaved, Saved(tunnel));
        master.Write(TMasterFiles::kTunnel, "# tunnel\n serverport 4433\n");
        page->Show();
        ASSERT_EQ("4433", Port()->LoadedText);
        master.KillAfter({"rm"}, 1);
        SaveAt("5555");
        EXPECT_EQ((std::vector<std::string>{"ERROR", "PORT 5555 NOT SAVED, NO ANSWER:", "SAVE AGAIN"}), Box());
        std::string moved = tunnel;
        moved.replace(moved.find("4433"), 4, "5555");
        ASSERT_EQ(Rules(moved), master.Read(TMasterFiles::kRules));
        ASSERT_EQ(Saved(moved), master.Read(TMasterFiles::kSaved));
        ASSERT_EQ(std::vector<std::string>{master.root + TMasterFiles::kSaved + "_OLD"}, master.Leftovers());
        ASSERT_EQ("4433 5555\n", master.Read(TMasterFiles::kMoved));
        EXPECT_EQ("4433", Port()->LoadedText);

        master.KillNone();
        SaveAt(next);
        EXPECT_EQ((std::vector<std::string>{"FIREWALL MOVE CUT OFF BEFORE:", "FINISHED", std::string("PORT ") + next +
                                                                                         " SAVED"}),
                  Box());
        ExpectAt(next);
    }
}

// A leave with the port not stored warns once: closing the menu afterwards
// hides every page, this one again too, and says nothing more.
TEST_F(NetworkPageOnFiles, TheLeaveWarningComesOncePerLeave) {
    page->Show();
    sim.control->Must("SimSetAnswer", simtest::Params({"RunScript", "lost", 1}));
    SaveAt("5555");
    ASSERT_EQ((std::vector<std::string>{"ERROR", "PORT 5555 NOT SAVED, NO ANSWER:", "SAVE AGAIN"}), Box());
    testing::internal::CaptureStdout();
    velmo::pApp->GenerateAction("HideAdminMenu", nullptr);  // the key taken out
    app->Poll();
    const std::vector<std::string> warned = Box();
    TMenuPanelBase::pMessageBox->ShowMessage("-", "-", "-", 1000, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {  // the menu opened and closed again
        velmo::pApp->GenerateAction("HideAdminMenu", nullptr);
        app->Poll();
        page->Hide();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ((std::vector<std::string>{"WARNING: PORT 5555 NOT SAVED", "FIREWALL MAY BE AT 5555,",
                                        "TUNNEL AT 4433: SAVE AGAIN"}),
              warned);
    EXPECT_EQ((std::vector<std::string>{"-", "-", "-"}), Box());
    size_t lines = 0;
    for (size_t at = out.find("Left the network page"); at != std::string::npos;
         at = out.find("Left the network page", at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << out;

    // Shown again and left again with the port typed anew: warned again.
    page->Show();
    Port()->setText("5555");
    page->Hide();
    EXPECT_EQ("WARNING: PORT 5555 NOT SAVED", Box()[0]);
}

TEST_F(NetworkPageOnFiles, AFieldSavedIntoALinkRewritesItsTargetAndAFailedWriteIsReported) {
    // Each field's file as the master may keep it: a plain file, or a link
    // (possibly through a second one) to the real file elsewhere. A save
    // rewrites the real file with its mode and keeps the links; a write that
    // fails leaves the file as it was and is reported.
    const std::string kTnl = TMasterFiles::kTunnel, kGprs = "/Rotavia/GPRSConnect.sh", kSmsd = "/Rotavia/smsd.conf",
                      kPass = "/Rotavia/config/cfg.email_password";
    struct Case {
        const char* what;
        int member;
        std::string file;                                        // the file the page names
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
        std::string target;                                      // the real file
        std::string before, text, after;                         // after empty: as before, and reported
        bool lacksKey = false;                                   // fails for want of its key line (nothing else fails)
    };
    const std::vector<Case> cases = {
        {"the tunnel port in a link",
         TGPRSConfig::kServerPort,
         kTnl,
         {{kTnl, "../../keep/ServerConf.tnl"}},
         "/keep/ServerConf.tnl",
         "# tunnel\n serverport 4433\n",
         "5555",
         "# tunnel\n serverport 5555\n"},
        {"a quoted password through two links",
         TGPRSConfig::kGPRSPass,
         kGprs,
         {{kGprs, "../keep/gprs.link"}, {"/keep/gprs.link", "GPRSConnect.sh"}},
         "/keep/GPRSConnect.sh",
         "#!/bin/sh\nGPRS_USER=\"u\"\nGPRS_PASS=\"old\"\n",
         "n3w pass",
         "#!/bin/sh\nGPRS_USER=\"u\"\nGPRS_PASS=\"n3w pass\"\n"},
        {"a whole file in a link",
         TGPRSConfig::kSMTPPassword,
         kPass,
         {{kPass, "../../keep/pw"}},
         "/keep/pw",
         "mailpw\n",
         "n3w",
         "n3w\n"},
        {"a key line in a plain file",
         TGPRSConfig::kSIMPin,
         kSmsd,
         {},
         kSmsd,
         "device = /dev/ttyS0\npin = 1234\nbaudrate = 9600\n",
         "4321",
         "device = /dev/ttyS0\npin = 4321\nbaudrate = 9600\n"},
        {"a key line with an empty value",
         TGPRSConfig::kIPAddr,
         "/etc/sysconfig/network-scripts/ifcfg-eth1",
         {},
         "/etc/sysconfig/network-scripts/ifcfg-eth1",
         "DEVICE=eth1\nBOOTPROTO=none\nIPADDR=\nNETMASK=255.255.255.0\n",
         "10.0.0.9",
         "DEVICE=eth1\nBOOTPROTO=none\nIPADDR=10.0.0.9\nNETMASK=255.255.255.0\n"},
        {"a quoted key line with an empty value",
         TGPRSConfig::kGPRSUser,
         kGprs,
         {},
         kGprs,
         "#!/bin/sh\nGPRS_USER=\nGPRS_PASS=\"old\"\n",
         "gprs",
         "#!/bin/sh\nGPRS_USER=\"gprs\"\nGPRS_PASS=\"old\"\n"},
        {"a file lacking its key line",
         TGPRSConfig::kSIMPin,
         kSmsd,
         {},
         kSmsd,
         "device = /dev/ttyS0\n#pin = 1234\n",
         "4321",
         "",
         true},
        {"a plain file that cannot be replaced", TGPRSConfig::kSIMPin, kSmsd, {}, kSmsd, "pin = 1234\n", "4321", ""},
        {"a link whose target cannot be replaced",
         TGPRSConfig::kSMTPPassword,
         kPass,
         {{kPass, "../../keep/pw"}},
         "/keep/pw",
         "mailpw\n",
         "n3w",
         ""},
    };
    page->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {c.file, c.target})
            std::filesystem::remove(master.root + f);
        for (const auto& l : c.links)
            std::filesystem::remove(master.root + l.first);
        master.Write(c.target, c.before);
        std::filesystem::permissions(master.root + c.target, std::filesystem::perms(0640));
        for (const auto& l : c.links)
            std::filesystem::create_symlink(l.second, master.root + l.first);
        const bool fails = c.after.empty();
        if (fails && !c.lacksKey)
            master.FailMove(c.target);
        // Read again as showing the page does (the other editors stay as read).
        page->Loaded[c.member] = page->pEdits[c.member]->Reload() == 0;
        ASSERT_TRUE(page->Loaded[c.member]);
        TMenuPanelBase::pMessageBox->ShowMessage("-", "-", "-", 1000, 0, 0, 0);
        page->pEdits[c.member]->setText(c.text);
        page->Save();
        if (fails) {
            EXPECT_EQ(
                (std::vector<std::string>{"ERROR", "NOT SAVED:", page->pEdits[c.member]->pCaptionLabel->getCaption()}),
                Box());
            EXPECT_EQ(c.before, master.Read(c.target));
            EXPECT_TRUE(page->pEdits[c.member]->Failed);
            master.MoveAgain(c.target);
        } else {
            EXPECT_EQ((std::vector<std::string>{"-", "-", "-"}), Box());  // no error
            EXPECT_EQ(c.after, master.Read(c.target));
            EXPECT_EQ(c.text, page->pEdits[c.member]->LoadedText);
        }
        for (const auto& l : c.links) {
            std::error_code ec;
            EXPECT_EQ(l.second, std::filesystem::read_symlink(master.root + l.first, ec).string()) << l.first;
        }
        EXPECT_EQ(std::filesystem::perms(0640),
                  std::filesystem::status(master.root + c.target).permissions() & std::filesystem::perms::all);
        EXPECT_EQ(std::vector<std::string>{}, master.Leftovers());
    }
}

TEST_F(NetworkPage, DhcpInCapitalsIsLoweredAndSavedWithEmptyGatewayAndARestart) {
    std::map<int, std::string> files = kStatic;
    files[TGPRSConfig::kBootProto] = "DHCP";
    Files(files);
    page->Show();
    page->logic();
    EXPECT_EQ("dhcp", E(TGPRSConfig::kBootProto)->getText());
    EXPECT_FALSE(E(TGPRSConfig::kIPAddr)->isEnabled());
    EXPECT_FALSE(E(TGPRSConfig::kGateway)->isEnabled());
    Clear();
    page->Save();
    std::vector<TCall> expected = {Run(E(TGPRSConfig::kBootProto)->WriteCommand("dhcp"))};
    expected.push_back(Run(E(TGPRSConfig::kGateway)->WriteCommand("\"\"")));
    expected.push_back(Detached(kRestart));
    ASSERT_TRUE(WaitFor([&] { return Scripts().size() >= expected.size(); }, 10000));  // the detached call is queued
    EXPECT_EQ(expected, Scripts());

    // Back to a fixed address: the empty gateway asks to be specified; "static" is saved as none.
    E(TGPRSConfig::kBootProto)->setText("static");
    page->logic();
    EXPECT_TRUE(E(TGPRSConfig::kIPAddr)->isEnabled());
    EXPECT_EQ("SPECIFY", E(TGPRSConfig::kGateway)->getText());
    Clear();
    page->Save();
    expected = {Run(E(TGPRSConfig::kBootProto)->WriteCommand("none"))};
    expected.push_back(Run(E(TGPRSConfig::kGateway)->WriteCommand("SPECIFY")));
    expected.push_back(Detached(kRestart));
    ASSERT_TRUE(WaitFor([&] { return Scripts().size() >= expected.size(); }, 10000));
    EXPECT_EQ(expected, Scripts());
}

TEST_F(NetworkPage, AFailedReadIsNeitherShownAsValueNorEverWritten) {
    // The boot protocol and the server port cannot be read.
    Files(kStatic, {TGPRSConfig::kBootProto, TGPRSConfig::kServerPort});
    page->Show();
    EXPECT_EQ("", E(TGPRSConfig::kBootProto)->getText());
    EXPECT_FALSE(page->Loaded[TGPRSConfig::kServerPort]);
    page->logic();
    E(TGPRSConfig::kServerPort)->setText("9999");  // typed over a value never read
    E(TGPRSConfig::kIPAddr)->setText("10.0.0.6");
    Clear();
    page->Save();
    // No firewall rule, no boot protocol "none", no address write, no restart.
    EXPECT_EQ(std::vector<TCall>{}, Scripts());
}

TEST_F(NetworkPage, UnsafeValuesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        int member;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {TGPRSConfig::kServerPort, "4433", true},
        {TGPRSConfig::kServerPort, "0", false},
        {TGPRSConfig::kServerPort, "65536", false},
        {TGPRSConfig::kServerPort, "44 33", false},
        {TGPRSConfig::kIPAddr, "192.168.1.20", true},
        {TGPRSConfig::kIPAddr, "192.168.1", false},
        {TGPRSConfig::kIPAddr, "1.2.3.4;reboot", false},
        {TGPRSConfig::kNetmask, "255.255.256.0", false},
        {TGPRSConfig::kGateway, "\"\"", true},
        {TGPRSConfig::kGateway, "SPECIFY", true},
        {TGPRSConfig::kGateway, "`id`", false},
        {TGPRSConfig::kBootProto, "bootp", true},
        {TGPRSConfig::kBootProto, "none;x", false},
        {TGPRSConfig::kSMSSerialSpeed, "115200", true},
        {TGPRSConfig::kSMSSerialSpeed, "fast", false},
        {TGPRSConfig::kSIMPin, "12a4", false},
        {TGPRSConfig::kGPRSPhoneNumber, "*99#", true},
        {TGPRSConfig::kGPRSPhoneNumber, "99$(x)", false},
        {TGPRSConfig::kGPRSAPN, "internet.provider-1", true},
        {TGPRSConfig::kGPRSAPN, "apn\"x", false},
        {TGPRSConfig::kSMTPHost, "smtp.mail.local", true},
        {TGPRSConfig::kSMTPHost, "a b", false},
        {TGPRSConfig::kSMTPUser, "ops@casino.local", true},
        {TGPRSConfig::kGPRSSerialPort, "/dev/ttyUSB0", true},
        {TGPRSConfig::kGPRSSerialPort, "tty;rm", false},
        {TGPRSConfig::kGPRSPass, "pa$$ 'w", true},
        {TGPRSConfig::kGPRSPass, "pa\"ss", false},
        {TGPRSConfig::kSMTPPassword, "line\nbreak", false},
        {TGPRSConfig::kSMSInit, "AT+CPMS=\"SM\"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, TGPRSConfig::Check(c.member, c.text).empty()) << c.member << " " << c.text;

    Files(kStatic);
    page->Show();
    Clear();
    E(TGPRSConfig::kSMTPPassword)->setText("ok");
    E(TGPRSConfig::kServerPort)->setText("22;reboot");
    page->Save();
    EXPECT_EQ((std::vector<std::string>{"ERROR", "", "Internet server port: 1 to 65535"}), Box());
    EXPECT_EQ(std::vector<TCall>{}, Scripts());
}

TEST_F(NetworkPage, TheKeysSendTheirExactLinesAndReadTheAnswers) {
    page->Show();
    const std::string gprsInfo = "ifconfig | grep -E \"ppp|eth1\" -A 6 | grep -E \"inet addr|RX\"";
    const std::string netInfo = "ifconfig | grep eth1 -A 6 | grep -E \"eth1|RUNNING\";";
    const std::string ping =
        "ping -c 1 -w 1 `nslookup -timeout=1 -retry=1 www.example.com | grep -A 3 www.example.com | grep Address: | "
        "cut -c 10- | head --lines 1` | grep transmitted -A 2";
    EXPECT_EQ(ping, TGPRSConfig::PingLine());
    Clear();
    struct Case {
        const char* key;
        std::string answer;  // "" : the table gives no output
        std::vector<std::string> box;
    };
    const std::vector<Case> cases = {
        {"btnChip", "", {"", "GPRS NOT CONNECTED!", ""}},
        {"btnChip",
         "          inet addr:10.64.1.2  P-t-P:10.64.64.64\n          RX packets:12 errors:0\n",
         {"GPRS CONNECTED!", "inet addr:10.64.1.2  P-t-P:10.64.64.64", "RX packets:12 errors:0"}},
        {"btnChip", "short\n0123456789012345678901\n", {"GPRS CONNECTED!", "", "012345678901"}},
        {"btnPay", "eth1  Link encap:Ethernet  HWaddr 00:11\n\n", {"ETH1 is UP!", "No Link. Check cable!", ""}},
        {"btnPay", "eth1  Link encap:Ethernet\n   UP BROADCAST RUNNING\n", {"ETH1 is UP!", "Link ok.", ""}},
        {"btnPay", "!NoData!", {"", "ETH1 is DOWN!", ""}},
        {"btnLang",
         "1 packets transmitted, 1 received\nrtt min/avg/max = 20/20/20 ms\n",
         {"Host www.example.com response ok.", "1 packets transmitted, 1 received", "rtt min/avg/max = 20/20/20 ms"}},
        {"btnLang", "", {"", "ERROR! Host www.example.com is not reachable.", ""}},
    };
    std::vector<TCall> expected;
    for (const Case& c : cases) {
        const std::string line = std::string(c.key) == "btnChip"  ? gprsInfo
                                 : std::string(c.key) == "btnPay" ? netInfo
                                                                  : ping;
        sim.Answer(line, c.answer);
        page->action(c.key, nullptr);
        EXPECT_EQ(c.box, Box()) << c.key << " " << c.answer;
        expected.push_back(Run(line));
    }
    page->action("btnStart", nullptr);
    EXPECT_EQ("Plase wait...", Box()[1]);
    page->action("btnStart", nullptr);
    page->action("btnMax", nullptr);
    page->action("btnHelp", nullptr);
    EXPECT_EQ("Please wait...", Box()[1]);
    expected.push_back(Detached("/Rotavia/GPRSConnect.sh"));
    expected.push_back(Detached("/Rotavia/GPRSConnect.sh"));
    expected.push_back(Detached("/Rotavia/GPRSDisconnect.sh"));
    expected.push_back(Detached(
        "/etc/sysconfig/network-scripts/ifdown eth1; /etc/sysconfig/network-scripts/ifup eth1; /sbin/service calvoro "
        "stop; /sbin/service calvoro start; /sbin/service iptables restart;"));
    ASSERT_TRUE(WaitFor([&] { return Scripts().size() >= expected.size(); }, 10000));
    EXPECT_EQ(expected, Scripts());
}
