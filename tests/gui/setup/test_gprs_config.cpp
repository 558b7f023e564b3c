// The master network settings page against the game-master simulator, which
// answers "RunScript" from a table and never runs anything: reading on show,
// the save order with the firewall rule and the network restart, failed
// reads, the refusals of unsafe values and the exact lines of the keys.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "StationPagesFixture.h"
#include "support/TestDatabase.h"
#include "gui/dbwidgets/FileParamEdit.h"
#include "gui/setup/GPRSConfig.h"

using namespace pagestest;
namespace zq = zqclientdrv;

namespace {

const std::set<std::string> kScripts = {"RunScript", "RunScriptDetach"};
const char* const kFirewallFiles[] = {"/etc/sysconfig/iptables", "/etc/sysconfig/iptables.save"};

struct NetworkPage : TPagesFixture {
    TSimDriver sim;
    std::unique_ptr<TGPRSConfig> page;

    void SetUp() override {
        TPagesFixture::SetUp();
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
    static std::vector<TCall> Firewall(const std::string& current, const std::string& port) {
        std::vector<TCall> v;
        for (const char* f : kFirewallFiles)
            v.push_back(Run(TGPRSConfig::FirewallLine(f, current, port)));
        return v;
    }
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

TEST_F(NetworkPage, ChangingOnlyThePasswordWritesItAndTheFirewall) {
    Files(kStatic);
    page->Show();
    Clear();
    E(TGPRSConfig::kSMTPPassword)->setText("n3w");
    page->Save();
    std::vector<TCall> expected = {Run(E(TGPRSConfig::kSMTPPassword)->WriteCommand("n3w"))};
    for (auto& c : Firewall("4433", "4433"))
        expected.push_back(c);
    EXPECT_EQ(expected, Scripts());
}

TEST(NetworkPageFirewall, TheLineRewritesOnlyTheTunnelRuleOfARealFile) {
    // The produced line run by a real shell and sed on a firewall file with
    // several accept rules: only the tunnel's rule (its current port) moves.
    char tmpl[] = "/tmp/rt_iptables_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl, file = dir + "/iptables", bin = dir + "/bin";
    ASSERT_EQ(0, ::mkdir(bin.c_str(), 0700));
    const std::string head =
        "# Firewall configuration\n*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
        "-A INPUT -m state --state ESTABLISHED,RELATED -j ACCEPT\n-A INPUT -p icmp -j ACCEPT\n"
        "-A INPUT -p tcp -m tcp --dport 4433 -j ACCEPT\n-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n"
        "-A INPUT -p tcp -m tcp --dport 55550 -j ACCEPT\n";
    const std::string tail = "-A INPUT -j REJECT --reject-with icmp-host-prohibited\nCOMMIT\n";
    const std::string mark = zq::kScriptNotWritten;
    struct Case {
        const char* rule;  // the tunnel's rule in the file
        const char* current;
        const char* port;
        const char* failing;  // a command that fails on the peer
        const char* after;    // the tunnel's rule afterwards; null: the file is left as it was
    };
    const Case cases[] = {
        {"-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT", "5555", "6000", nullptr,
         "-A INPUT -p tcp -m tcp --dport 6000 -j ACCEPT"},
        {"-A INPUT -p tcp -m tcp --dport 5555", "5555", "65535", nullptr,
         "-A INPUT -p tcp -m tcp --dport 65535 -j ACCEPT"},
        {"-A INPUT -p tcp -m tcp --dport 5555 -j DROP", "5555", "80", nullptr,
         "-A INPUT -p tcp -m tcp --dport 80 -j ACCEPT"},
        // 443 is no prefix of 4433's rule: there is no rule to move.
        {"-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT", "443", "6000", nullptr, nullptr},
        {"-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT", "5555", "6000", "sed", nullptr},
        {"-A INPUT -p tcp -m tcp --dport 5555 -j ACCEPT", "5555", "6000", "mv", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.current + " -> " + c.port + (c.failing ? " failing " : "") +
                     (c.failing ? c.failing : ""));
        rttest::RunProgram({"/bin/sh", "-c", "rm -f \"$0\"/*", bin}, {}, "", 5000);
        if (c.failing) {
            std::ofstream(bin + "/" + c.failing) << "#!/bin/sh\nexit 4\n";
            ::chmod((bin + "/" + c.failing).c_str(), 0700);
        }
        const std::string before = head + c.rule + "\n" + tail;
        std::ofstream(file) << before;
        const std::string line = TGPRSConfig::FirewallLine(file, c.current, c.port);
        ASSERT_FALSE(line.empty());
        const rttest::SqlOutput out =
            rttest::RunProgram({"/bin/bash", "-c", line}, {"LC_ALL=C", "PATH=" + bin + ":/usr/bin:/bin"}, "", 5000);
        std::ifstream in(file);
        std::stringstream got;
        got << in.rdbuf();
        if (c.after) {
            EXPECT_EQ(0, out.status) << out.text;
            EXPECT_EQ(std::string::npos, out.text.find(mark));
            EXPECT_EQ(head + c.after + "\n" + tail, got.str());
        } else {
            EXPECT_NE(0, out.status);
            EXPECT_NE(std::string::npos, out.text.find(mark)) << out.text;
            EXPECT_EQ(before, got.str());
        }
        EXPECT_NE(0, ::access((file + "_NEW").c_str(), F_OK));  // no copy left behind
    }
    rttest::RunProgram({"/bin/rm", "-rf", dir}, {}, "", 5000);
}

TEST_F(NetworkPage, ANewPortMovesTheTunnelRuleAndAFailedRewriteIsAnError) {
    Files(kStatic);
    page->Show();
    E(TGPRSConfig::kServerPort)->setText("5555");
    // The master's shell failed on the second file (its answer: status 1 and the mark).
    sim.Answer(TGPRSConfig::FirewallLine(kFirewallFiles[1], "4433", "5555"), zq::kScriptNotWritten, 1);
    Clear();
    page->Save();
    std::vector<TCall> expected = {Run(E(TGPRSConfig::kServerPort)->WriteCommand("5555"))};
    for (auto& c : Firewall("4433", "5555"))
        expected.push_back(c);
    EXPECT_EQ(expected, Scripts());
    EXPECT_EQ((std::vector<std::string>{"ERROR", "FIREWALL RULE OF PORT 4433 NOT CHANGED:", kFirewallFiles[1]}),
              Box());

    // Read again with the new port: both rewrites start from it and answer, no error.
    sim.Answer(E(TGPRSConfig::kServerPort)->ReadCommand(), "5555");
    page->Show();
    ASSERT_EQ("5555", E(TGPRSConfig::kServerPort)->LoadedText);
    Clear();
    page->Save();
    EXPECT_EQ(Firewall("5555", "5555"), Scripts());
    EXPECT_EQ("!!!", Box()[0]);  // the box of the showing stays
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
    std::vector<TCall> expected = Firewall("4433", "4433");
    expected.push_back(Run(E(TGPRSConfig::kBootProto)->WriteCommand("dhcp")));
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
    expected = Firewall("4433", "4433");
    expected.push_back(Run(E(TGPRSConfig::kBootProto)->WriteCommand("none")));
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
