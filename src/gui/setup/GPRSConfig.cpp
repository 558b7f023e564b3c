// Master network settings page: the file editors, their checks before a
// save, the save order with the firewall rule and the network restart, and
// the network keys.
#include "gui/setup/GPRSConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/comp/GuiBridge.h"
#include "gui/setup/PageServices.h"
#include "link/zqclientdrv.h"

namespace zq = zqclientdrv;

// This is the host that PingLine resolves and pings, and the name that the ping results in action
// print.
const char* const TGPRSConfig::kPingHost = "www.example.com";
// This prefix goes before every path that the editors open and before each firewall file in
// FirewallFiles.
std::string TGPRSConfig::MasterRoot;
// The tunnel's rule as its words stand in the firewall files.
const char* const TGPRSConfig::kFirewallKey = "-A INPUT -p tcp -m tcp --dport";

namespace {

const gcn::Color kWhite(0xFFFFFF);

// What a member's text may be.
enum TCheck { kName, kDevice, kDigits, kPhone, kAddress, kGatewayValue, kPort, kProto, kFree, kQuotedFree };

// Each row builds one TFileParamEdit stored at pEdits[member]. fields becomes FieldList, delimiter
// becomes Prefix and masked sets Mask "*"; a null or false value keeps the editor's own setting.
// check picks the rule that Check applies before a save.
struct TFileRow {
    int member;
    const char* caption;
    int x, y;
    const char* file;
    const char* key;
    int mode;
    const char* fields;  // null: the editor's own
    const char* delimiter;
    bool masked;
    TCheck check;
};

const char* const kEth1 = "/etc/sysconfig/network-scripts/ifcfg-eth1";
const char* const kGprs = "/Rotavia/GPRSConnect.sh";
const char* const kChat = "/Rotavia/chat.connect.gprs";
const char* const kSmsd = "/Rotavia/smsd.conf";
const char* const kDialKey = "OK\\\t\\\tATDT";
const char* const kContextKey = "OK\\\t\\\tAT+CGDCONT=1,\\\"IP\\\",";

// In the order of construction: the left column, then (after three keys) the right one.
const TFileRow kLeft[] = {
    {TGPRSConfig::kBootProto, "dhcp/bootp/none", 180, 140, kEth1, "BOOTPROTO=", 0, nullptr, nullptr, false, kProto},
    {TGPRSConfig::kIPAddr, "Internet IP", 180, 170, kEth1, "IPADDR=", 0, nullptr, nullptr, false, kAddress},
    {TGPRSConfig::kNetmask, "Internet netmask", 180, 200, kEth1, "NETMASK=", 0, nullptr, nullptr, false, kAddress},
    {TGPRSConfig::kGateway, "Internet gateway IP", 180, 230, "/etc/sysconfig/network", "GATEWAY=", 0, nullptr, nullptr,
     false, kGatewayValue},
    {TGPRSConfig::kServerPort, "Internet server port", 180, 270, "/Rotavia/Calvoro/ServerConf.tnl", " serverport", 0,
     nullptr, "\\ ", false, kPort},
    {TGPRSConfig::kSMTPHost, "SMTP Host", 180, 410, "/Rotavia/config/cfg.email_smtp_host", "", 2, nullptr, nullptr,
     false, kName},
    {TGPRSConfig::kSMTPUser, "SMTP User", 180, 440, "/Rotavia/config/cfg.email_username", "", 2, nullptr, nullptr,
     false, kName},
    {TGPRSConfig::kSMTPPassword, "SMTP Password", 180, 500, "/Rotavia/config/cfg.email_password", "", 2, nullptr,
     nullptr, true, kFree},
};
const TFileRow kRight[] = {
    {TGPRSConfig::kSIMPin, "SIM PIN", 570, 100, kSmsd, "pin =", 0, nullptr, "\\ ", true, kDigits},
    {TGPRSConfig::kSMSSerialPort, "SMS SerialPort", 570, 130, kSmsd, "device = \\/dev\\/", 0, "3", nullptr, false,
     kDevice},
    {TGPRSConfig::kSMSSerialSpeed, "SMS SerialSpeed", 570, 160, kSmsd, "baudrate =", 0, nullptr, "\\ ", false, kDigits},
    {TGPRSConfig::kSMSInit, "SMS Init command", 570, 190, kSmsd, "init =", 0, "2,3,4", "\\ ", false, kFree},
    {TGPRSConfig::kGPRSPhoneNumber, "GPRS PhoneNumber", 570, 230, kChat, kDialKey, 0, "3", nullptr, false, kPhone},
    {TGPRSConfig::kGPRSAPN, "GPRS APN", 570, 260, kChat, kContextKey, 1, "4", nullptr, false, kName},
    {TGPRSConfig::kGPRSUser, "GPRS Username", 570, 290, kGprs, "GPRS_USER=", 1, nullptr, nullptr, false, kName},
    {TGPRSConfig::kGPRSPass, "GPRS Password", 570, 320, kGprs, "GPRS_PASS=", 1, nullptr, nullptr, true, kQuotedFree},
    {TGPRSConfig::kGPRSParameters, "GPRS Parameters", 570, 350, kGprs, "GPRS_PARAMETERS=", 1, nullptr, nullptr, false,
     kQuotedFree},
    {TGPRSConfig::kGPRSSerialPort, "GPRS SerialPort", 570, 380, kGprs, "GPRS_SERIAL_PORT=", 0, nullptr, nullptr, false,
     kDevice},
    {TGPRSConfig::kGPRSSerialSpeed, "GPRS SerialSpeed", 570, 410, kGprs, "GPRS_SERIAL_SPEED=", 0, nullptr, nullptr,
     false, kDigits},
};

// These ids are the event ids that action handles: btnHelp restarts the network, btnPay reports
// eth1 and btnLang pings kPingHost. The right-hand keys switch GPRS on and off and report it.
const TKeyRow kLeftKeys[] = {
    {"btnHelp", 665, "NET REST.", "[ help ]", 172, 539},
    {"btnPay", 667, "NET INFO", "[ pay ]", 252, 539},
    {"btnLang", 668, "PING", "[ lang ]", 412, 539},
};
const TKeyRow kRightKeys[] = {
    {"btnMax", 664, "GPRS OFF", "[ max ]", 572, 539},
    {"btnStart", 663, "GPRS ON", "[ start ]", 652, 539},
    {"btnChip", 666, "GPRS INFO", "[ chip ]", 732, 539},
};

// btnHelp runs this detached, in one shell line: eth1 goes down and up, then calvoro is stopped
// and started, then iptables restarts.
const char* const kNetRestart =
    "/etc/sysconfig/network-scripts/ifdown eth1; /etc/sysconfig/network-scripts/ifup eth1; /sbin/service calvoro "
    "stop; /sbin/service calvoro start; /sbin/service iptables restart;";
// This runs detached after a save in which at least one address setting was written.
const char* const kAfterSaveRestart =
    "/bin/bash; /bin/sleep 3; /etc/sysconfig/network-scripts/ifdown \"eth1\"; /bin/sleep 1; "
    "/etc/sysconfig/network-scripts/ifup \"eth1\"; /sbin/service calvoro restart; exit 0";
// action reads the first two lines of this output, and of kNetInfo's, with Line.
const char* const kGprsInfo = "ifconfig | grep -E \"ppp|eth1\" -A 6 | grep -E \"inet addr|RX\"";
const char* const kNetInfo = "ifconfig | grep eth1 -A 6 | grep -E \"eth1|RUNNING\";";
const char* const kFirewallFiles[] = {"/etc/sysconfig/iptables", "/etc/sysconfig/iptables.save"};

// Row searches both tables in turn and returns null for a member in neither table; Check allows
// for null, while the callers that read caption straight away pass only members of the tables.
const TFileRow* Row(int member) {
    for (const TFileRow& r : kLeft)
        if (r.member == member)
            return &r;
    for (const TFileRow& r : kRight)
        if (r.member == member)
            return &r;
    return nullptr;
}

// Line i (0 first) of a text split at line feeds; empty past the end.
std::string Line(const std::string& text, size_t i) {
    // The loop skips i line feeds. For example, with "a\nb", i=1 gives "b" and i=2 finds no
    // further line feed and gives "".
    size_t start = 0;
    for (size_t k = 0; k < i; ++k) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            return std::string();
        start = nl + 1;
    }
    const size_t nl = text.find('\n', start);
    return text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
}

// The text after its first n characters; empty for a shorter text.
std::string From(const std::string& text, size_t n) {
    // For example, a 12-character line with n=10 keeps its last 2 characters; a line of exactly 10
    // characters gives "".
    return text.size() > n ? text.substr(n) : std::string();
}

// A character passes if it is a digit, a letter (only when letters is set) or one of extra. The c
// test is needed because strchr finds the terminator for a zero byte, which would otherwise let it
// pass. An empty text fails.
bool AllOf(const std::string& s, const char* extra, bool letters) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (std::isdigit(c) || (letters && std::isalpha(c)))
            continue;
        if (extra && c && std::strchr(extra, c))
            continue;
        return false;
    }
    return true;
}

bool DottedQuad(const std::string& s) {
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        const std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || !AllOf(part, nullptr, false) || std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

// The length limit stops atol from seeing long digit runs. "0" and "65536" fail, and "00080"
// passes as 80.
bool Port(const std::string& s) {
    if (!AllOf(s, nullptr, false) || s.size() > 5)
        return false;
    const long v = std::atol(s.c_str());
    return v >= 1 && v <= 65535;
}

// The width of a widget's middle that is on screen: its parents clip it
// (the shared box is wider than the menu that holds it), and a centred text
// stands in the middle.
int ShownWidth(gcn::Widget* w) {
    // left holds the largest amount by which any ancestor starts to the right of the widget, and
    // right the largest amount by which the widget runs past an ancestor's right edge. Because the
    // text is centred, the larger overhang is taken off both sides: a width of 600 with overhangs
    // of 50 and 20 gives 500.
    int x = 0, y = 0;
    w->getAbsolutePosition(x, y);
    int left = 0, right = 0;
    for (gcn::Widget* p = w->getParent(); p; p = p->getParent()) {
        int px = 0, py = 0;
        p->getAbsolutePosition(px, py);
        left = std::max(left, px - x);
        right = std::max(right, x + w->getWidth() - px - p->getWidth());
    }
    return std::max(0, w->getWidth() - 2 * std::max(left, right));
}

// A text the shared box shows in row `row` whole when it fits, else its end
// behind "..." (a rule is told by its port and target).
std::string FitRow(const std::string& text, int row) {
    // Without a shared box, cell or font the text is returned unchanged.
    TLBCell* cell = TMenuPanelBase::pMessageBox ? TMenuPanelBase::pMessageBox->GetCell(0, row) : nullptr;
    gcn::Font* font = cell ? cell->getFont() : nullptr;
    if (!font)
        return text;
    const int width = ShownWidth(cell);
    if (font->getWidth(text) <= width)
        return text;
    // Leading characters are dropped one at a time until "..." plus the rest fits, so the end of
    // the text is what stays visible.
    size_t cut = 0;
    while (cut < text.size() && font->getWidth("..." + text.substr(cut)) > width)
        ++cut;
    return "..." + text.substr(cut);
}

// This does nothing when there is no shared box.
void Box(const std::string& a, const std::string& b, const std::string& c, int ms) {
    if (TMenuPanelBase::pMessageBox)
        TMenuPanelBase::pMessageBox->ShowMessage(a, b, c, ms, 0, 0, 0);
}

}  // namespace

// The roulette name edit comes first; then each table is built, followed by its keys.
TGPRSConfig::TGPRSConfig(gcn::Container* parent, int x, int y, int w, int h) : TSetupBase(parent, x, y, w, h, true) {
    SetCaption(Text(928, "Master Computer Configuration utility"));
    pRouletteNameEdit = AddTextEdit("Roulette name", "ROULETTE_NAME", pages::Param("MasterIP"), 180, 100, 200, 25, 1);
    auto make = [this](const TFileRow& r) {
        auto* e = new TFileParamEdit(this, r.x, r.y, 200, 25, MasterRoot + r.file, r.key, r.mode, r.caption);
        Own(e);
        e->pCaptionLabel->setSize(150, 23);
        if (r.fields)
            e->FieldList = r.fields;
        if (r.delimiter)
            e->Prefix = r.delimiter;
        if (r.masked)
            e->Mask = "*";
        e->setTabInEnabled(true);
        // OnShow, BeforeSaveData and AfterSaveData reach the editors only through this array, by
        // member.
        pEdits[r.member] = e;
    };
    for (const TFileRow& r : kLeft)
        make(r);
    AddKeys(kLeftKeys);
    for (const TFileRow& r : kRight)
        make(r);
    AddKeys(kRightKeys);
    pages::UseSlimFont(this, pTitle);
    pFocusWidget = pRouletteNameEdit;
}

std::string TGPRSConfig::Run(const std::string& line) {
    // Run returns the script's output, which action parses; Detach starts the line without waiting
    // for output.
    return zq::ExecuteBashScript(pages::hClientDriver, line, 1000);
}

void TGPRSConfig::Detach(const std::string& line) {
    zq::ExecuteBashScriptDetach(pages::hClientDriver, line);
}

int TGPRSConfig::OnShow() {
    // A member whose Reload does not return 0 is marked not loaded, so later checks and saves skip
    // it. Shown tells OnHide that the page was actually left.
    for (int m = 1; m < kMembers; ++m)
        Loaded[m] = pEdits[m]->Reload() == 0;
    Shown = true;
    Box("!!!", Text(778, "You should pause game before using this controls."), "!!!", 3000);
    return 0;
}

void TGPRSConfig::logic() {
    // The boot protocol is lowercased in place, with setText called only on a change. For example,
    // "DHCP" becomes "dhcp", fixed is false, and the address, netmask and gateway editors are
    // disabled.
    TFileParamEdit* proto = pEdits[kBootProto];
    std::string text = proto->getText();
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text != proto->getText())
        proto->setText(text);
    const bool fixed = text != "dhcp" && text != "bootp";
    for (int m : {kIPAddr, kNetmask, kGateway})
        pEdits[m]->setEnabled(fixed);
    // For a fixed protocol, the "\"\"" gateway written for dhcp or bootp is shown as SPECIFY,
    // which Check also accepts.
    if (fixed && pEdits[kGateway]->getText() == "\"\"")
        pEdits[kGateway]->setText("SPECIFY");
    TSetupBase::logic();
}

// An empty result means the text is accepted, and so is any member that is not in the tables. The
// control-character test applies to every kind of check, kFree included.
std::string TGPRSConfig::Check(int member, const std::string& text) {
    const TFileRow* r = Row(member);
    if (!r)
        return std::string();
    if (TFileParamEdit::HasControl(text))
        return std::string(r->caption) + ": control characters";
    bool ok = true;
    switch (r->check) {
        case kName:
            ok = AllOf(text, "._-@+", true);
            break;
        case kDevice:
            ok = AllOf(text, "._-/", true);
            break;
        case kDigits:
            ok = AllOf(text, nullptr, false);
            break;
        case kPhone:
            ok = AllOf(text, "*#+", false);
            break;
        case kAddress:
            ok = DottedQuad(text);
            break;
        case kGatewayValue:
            ok = DottedQuad(text) || text == "\"\"" || text == "SPECIFY";
            break;
        case kPort:
            ok = Port(text);
            break;
        case kProto:
            // Anything but dhcp and bootp is saved as none.
            ok = !text.empty();
            for (unsigned char c : text)
                ok = ok && std::isalpha(c);
            break;
        // This kind rejects only double quotes.
        case kQuotedFree:
            ok = text.find('"') == std::string::npos;
            break;
        case kFree:
            break;
    }
    if (ok)
        return std::string();
    // For example, a server port of "70000" is refused with "Internet server port: 1 to 65535".
    switch (r->check) {
        case kPort:
            return std::string(r->caption) + ": 1 to 65535";
        case kAddress:
        case kGatewayValue:
            return std::string(r->caption) + ": an address like 10.0.0.1";
        case kProto:
            return std::string(r->caption) + ": dhcp, bootp or none";
        default:
            return std::string(r->caption) + ": not allowed";
    }
}

std::string TGPRSConfig::BeforeSaveData() {
    // Only what would be written is checked: a loaded editor whose text changed.
    for (int m = 1; m < kMembers; ++m) {
        TFileParamEdit* e = pEdits[m];
        // Empty texts are never checked. The first refusal in member order is returned, and an
        // empty text when there is none.
        if (!Loaded[m] || e->getText().empty() || e->getText() == e->LoadedText)
            continue;
        const std::string refusal = Check(m, e->getText());
        if (!refusal.empty())
            return refusal;
    }
    return std::string();
}

void TGPRSConfig::SaveMember(int member, bool* wrote) {
    // An editor whose read failed holds no value of the file: never written.
    if (!Loaded[member])
        return;
    // A result of 0 counts as written; a negative result records the caption; a positive result
    // does neither.
    const int r = pEdits[member]->Save();
    if (wrote && r == 0)
        *wrote = true;
    if (r < 0)
        NotSaved.push_back(Row(member)->caption);
}

void TGPRSConfig::ReportNotSaved() {
    // As the base reports values that did not reach the database: the
    // editors stay marked, the box names the first three. A port that alone
    // failed keeps its own box, which says why; with other fields its reason
    // heads their list.
    std::vector<std::string> others;
    // When PortNotSaved is set, the port has already shown its own box, so it is left out. For
    // example, with the port, A, B, C and D listed, the names become "A, B, C +1" under
    // PortReason.
    for (const std::string& name : NotSaved)
        if (!PortNotSaved || name != Row(kServerPort)->caption)
            others.push_back(name);
    NotSaved.clear();
    if (others.empty())
        return;
    std::string names;
    for (size_t i = 0; i < others.size() && i < 3; ++i)
        names += (i ? ", " : "") + others[i];
    if (others.size() > 3)
        names += " +" + std::to_string(others.size() - 3);
    // Only the first and third rows go through FitRow, with the row numbers of the shared box they
    // land in.
    if (PortNotSaved)
        Box(FitRow(PortReason, 1), "ALSO NOT SAVED:", FitRow(names, 3), 8000);
    else
        Box("ERROR", "NOT SAVED:", names, 4000);
}

// The port state is reset on every save, so OnHide and ReportNotSaved only see this save's
// outcome.
void TGPRSConfig::AfterSaveData() {
    NotSaved.clear();
    PortNotSaved = false;
    FirewallMaybeMoved = false;
    PortReason.clear();
    // This saves each member whose value lies from kGPRSUser through kSMSInit, in enum order.
    for (int m = kGPRSUser; m <= kSMSInit; ++m)
        SaveMember(m);
    SaveServerPort();
    // The port is added to the list so that ReportNotSaved can judge it like the other members; it
    // is dropped again there when its own box already spoke.
    if (PortNotSaved)
        NotSaved.push_back(Row(kServerPort)->caption);
    for (int m : {kSMTPHost, kSMTPUser, kSMTPPassword})
        SaveMember(m);

    // The address settings are normalised and written together, and only
    // when all four were read.
    for (int m : {kIPAddr, kNetmask, kBootProto, kGateway})
        if (!Loaded[m]) {
            ReportNotSaved();
            return;
        }
    // For dhcp or bootp the gateway is written as "\"\""; any other protocol is written as "none".
    // For example, "static" is saved as none, with its address fields kept.
    TFileParamEdit* proto = pEdits[kBootProto];
    if (proto->getText() == "dhcp" || proto->getText() == "bootp")
        pEdits[kGateway]->setText("\"\"");
    else
        proto->setText("none");
    // wrote becomes true only when some address setting's Save returned 0, and only then is the
    // network restarted.
    bool wrote = false;
    for (int m : {kIPAddr, kNetmask, kBootProto, kGateway})
        SaveMember(m, &wrote);
    if (wrote)
        Detach(kAfterSaveRestart);
    ReportNotSaved();
}

std::vector<std::string> TGPRSConfig::FirewallFiles() {
    std::vector<std::string> files;
    // Both firewall files carry MasterRoot, like the editors' files.
    for (const char* f : kFirewallFiles)
        files.push_back(MasterRoot + f);
    return files;
}

std::string TGPRSConfig::FirewallLine(const std::string& current, const std::string& port) {
    return zq::BuildMoveRulePortLine(FirewallFiles(), kFirewallKey, current, port);
}

void TGPRSConfig::PortFailed(const std::string& reason, const std::string& row2, const std::string& row3,
                             bool firewallMoved) {
    // The state recorded here is used by ReportNotSaved and OnHide. The box is shown at once, with
    // its title naming a cut-off move settled during this save.
    PortNotSaved = true;
    PortReason = reason;
    FirewallMaybeMoved = firewallMoved;
    Box(Settled.empty() ? std::string("ERROR") : "ERROR (" + Settled + ")", row2, row3, 8000);
}

void TGPRSConfig::SaveServerPort() {
    // A port that was not read, or is unchanged, is left alone with its rule.
    TFileParamEdit* edit = pEdits[kServerPort];
    const std::string current = edit->LoadedText, port = edit->getText();
    if (!Loaded[kServerPort] || port.empty() || port == current)
        return;
    // The tunnel's rule moves first, in both firewall files or in neither;
    // the port is stored only after it, and a port that cannot be stored
    // takes the rule back. A move cut off earlier is settled first, back to
    // the stored port, and said.
    const zq::TRuleMove moved = zq::MoveRulePort(pages::hClientDriver, FirewallFiles(), kFirewallKey, current, port);
    // Any recovered text other than FINISHED is reported as UNDONE.
    const std::string settled = moved.recovered == "FINISHED" ? "FINISHED" : "UNDONE";
    Settled.clear();
    // An empty recovered means no earlier move was cut off, so Settled stays empty.
    if (!moved.recovered.empty()) {
        Settled = "CUT-OFF MOVE " + settled;
        std::printf("Firewall move cut off before: %s\n", settled.c_str());
    }
    const std::string notSaved = "PORT " + port + " NOT SAVED";
    // Each reason from the driver maps to one box. DISAGREE, HALFDONE and the no-answer case mark
    // the firewall as possibly moved, so OnHide warns that it may be at the new port.
    if (moved.result != 0) {
        if (moved.reason == "INUSE")
            PortFailed("PORT " + port + " IS TAKEN BY ANOTHER RULE",
                       "PORT " + port + " IS TAKEN BY:", FitRow(moved.rule, 3), false);
        else if (moved.reason == "NORULE")
            PortFailed(notSaved + ": NO RULE OF " + current, "NO FIREWALL RULE OF PORT " + current + " IN:", moved.file,
                       false);
        else if (moved.reason == "DISAGREE" || moved.reason == "HALFDONE")
            PortFailed(notSaved + ": FIREWALL FILES DISAGREE", "FIREWALL FILES DISAGREE:", moved.file, true);
        else if (moved.reason == "FAILED")
            PortFailed(notSaved + ": FIREWALL NOT CHANGED",
                       "FIREWALL RULE OF PORT " + current + " NOT CHANGED:", moved.file, false);
        else if (moved.result == -2)  // no answer: the move may be made; saving again stores the port
            PortFailed(notSaved + ", NO ANSWER: SAVE AGAIN", notSaved + ", NO ANSWER:", "SAVE AGAIN", true);
        else
            PortFailed(notSaved + ": NO MASTER", notSaved + ":", "NO MASTER", false);
        return;
    }
    // 0 means the port was stored; when a cut-off move was settled earlier, that is still reported
    // together with the success.
    const int stored = edit->Save();
    if (stored == 0) {
        if (!Settled.empty())
            Box("FIREWALL MOVE CUT OFF BEFORE:", settled, "PORT " + port + " SAVED", 8000);
        return;
    }
    if (stored == -2) {
        // Not known whether the port was stored: the rule stays at the new
        // port; saving again stores it.
        PortFailed(notSaved + ", NO ANSWER: SAVE AGAIN", notSaved + ", NO ANSWER:", "SAVE AGAIN", true);
        return;
    }
    // Any other failed store moves the rule back from the new port to the stored one. If that move
    // also fails, the firewall stays at the new port and is flagged as possibly moved.
    const zq::TRuleMove back = zq::MoveRulePort(pages::hClientDriver, FirewallFiles(), kFirewallKey, port, current);
    if (back.result == 0)
        PortFailed(notSaved, notSaved + ":", edit->FileName, false);
    else
        PortFailed(notSaved + ", FIREWALL AT " + port, notSaved + ", FIREWALL AT " + port + ":", edit->FileName, true);
}

int TGPRSConfig::OnHide() {
    // Leaving with the tunnel's port not stored while the firewall may have
    // moved: the two disagree until the port is saved. Said once a leave:
    // closing the menu hides every page, this one again too.
    const bool leaving = Shown;
    Shown = false;
    TFileParamEdit* edit = pEdits[kServerPort];
    // The warning is shown only when the edited port still differs from the one that was read.
    if (leaving && PortNotSaved && edit->getText() != edit->LoadedText) {
        std::printf("Left the network page with port %s not saved (%s)\n", edit->getText().c_str(), PortReason.c_str());
        if (FirewallMaybeMoved)
            Box("WARNING: PORT " + edit->getText() + " NOT SAVED", "FIREWALL MAY BE AT " + edit->getText() + ",",
                "TUNNEL AT " + edit->LoadedText + ": SAVE AGAIN", 8000);
        else
            Box("WARNING: PORT " + edit->getText() + " NOT SAVED", "THE TUNNEL KEEPS PORT " + edit->LoadedText, "",
                8000);
    }
    return TSetupBase::OnHide();
}

std::string TGPRSConfig::PingLine() {
    const std::string host = kPingHost;
    // The host is resolved with nslookup, and cut -c 10- drops the "Address: " prefix from the
    // first address line. That address is pinged once with a one-second deadline, and the
    // "transmitted" line and the two lines after it are kept.
    return "ping -c 1 -w 1 `nslookup -timeout=1 -retry=1 " + host + " | grep -A 3 " + host +
           " | grep Address: | cut -c 10- | head --lines 1` | grep transmitted -A 2";
}

void TGPRSConfig::action(const std::string& id, gcn::Widget* widget) {
    // Events that arrive while the page is hidden are ignored.
    if (!isVisible())
        return;
    if (id == "btnStart") {
        Detach("/Rotavia/GPRSConnect.sh");
        Box("", Text(787, "Plase wait..."), "", 35000);
    } else if (id == "btnMax") {
        Detach("/Rotavia/GPRSDisconnect.sh");
        Box("", Text(787, "Plase wait..."), "", 5000);
    } else if (id == "btnChip") {
        // Output shorter than 21 characters counts as a failure here and for the other two
        // queries. Each shown line loses its first 10 characters.
        const std::string out = Run(kGprsInfo);
        if (out.size() < 21)
            Box("", "GPRS NOT CONNECTED!", "", 1000);
        else
            Box("GPRS CONNECTED!", From(Line(out, 0), 10), From(Line(out, 1), 10), 5000);
    } else if (id == "btnHelp") {
        Detach(kNetRestart);
        Box("", Text(787, "Please wait..."), "", 5000);
    } else if (id == "btnPay") {
        const std::string out = Run(kNetInfo);
        if (out.size() < 21)
            Box("", "ETH1 is DOWN!", "", 1000);
        else
            Box("ETH1 is UP!", Line(out, 1).empty() ? "No Link. Check cable!" : "Link ok.", "", 5000);
    } else if (id == "btnLang") {
        const std::string out = Run(PingLine());
        if (out.size() < 21)
            Box("", std::string("ERROR! Host ") + kPingHost + " is not reachable.", "", 1500);
        else
            Box(std::string("Host ") + kPingHost + " response ok.", Line(out, 0), Line(out, 1), 5000);
    } else {
        TSetupBase::action(id, widget);
    }
}
