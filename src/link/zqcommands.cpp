// Central-server driver: command queue operations, commands, scripts and files.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <xmlrpcpp/XmlRpc.h>

#include "link/zqclientdrv.h"
#include "link/zqclientdrv_internal.h"

namespace zqclientdrv {

static TMyData* H(void* h) {
    return static_cast<TMyData*>(h);
}

int QueueFireAndForget(TMyData* d, const char* method, const XmlRpc::XmlRpcValue& input) {
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->queueLock);
    if (d->queue.size() >= kMaxQueuedCommands)
        return -2;
    TRpcCommand* c = nullptr;
    try {
        c = new TRpcCommand();
        c->Method = method;
        c->SetInputValue(input);
        c->SetDeleteAfterExecute(true);
        c->CallTimeoutMs = d->options.callTimeoutMs;
        d->queue.push_back(c);
    } catch (...) {
        delete c;
        return -1;
    }
    return 0;
}

int QueueAndWait(TMyData* d, const char* method, const XmlRpc::XmlRpcValue& input, XmlRpc::XmlRpcValue& answer) {
    if (!d)
        return -1;
    TRpcCommand* c = nullptr;
    {
        std::lock_guard<std::mutex> g(d->queueLock);
        if (d->queue.size() >= kMaxQueuedCommands)
            return -2;
        try {
            c = new TRpcCommand();
            c->Method = method;
            c->SetInputValue(input);
            c->CallTimeoutMs = d->options.callTimeoutMs;
            d->queue.push_back(c);
        } catch (...) {
            delete c;
            return -1;
        }
    }
    const uint32_t start = Ticks(d);
    while (!c->WasExecuted()) {
        {
            std::lock_guard<std::mutex> g(d->queueLock);
            if (Ticks(d) - start > kSyncWaitMs || c->IsFault()) {
                // Hand the command to the driver unless it has finished with it.
                if (!c->MarkDeleteIfPending())
                    delete c;
                return -4;
            }
        }
        SleepUs(d, 10000);
    }
    const int r = c->GetResult(&answer);
    {
        // The driver may still be removing it from the queue front: free under the queue lock.
        std::lock_guard<std::mutex> g(d->queueLock);
        delete c;
    }
    return r == 0 ? 0 : -4;
}

// ---------------------------------------------------------------------------
// Game and wheel commands

static int Simple(void* h, const char* method) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    return QueueFireAndForget(d, method, XmlRpc::XmlRpcValue());
}

int GameStart(void* h) {
    return Simple(h, "GameStart");
}
int ContinueGame(void* h) {
    return Simple(h, "GameContinue");
}
int PauseGame(void* h) {
    return Simple(h, "PauseSA");
}
int ResumeGame(void* h) {
    return Simple(h, "ResumeSA");
}
int ResetGame(void* h) {
    return Simple(h, "ResetSA");
}
int RestartGame(void* h) {
    return Simple(h, "RestartGame");
}
int RaiseDrum(void* h) {
    return Simple(h, "RaiseDrum");
}
int OpenCylinderCover(void* h) {
    return Simple(h, "OpenCylinder");
}
int StopCylinderCover(void* h) {
    return Simple(h, "StopCylinderDoor");
}
int CloseCylinderCover(void* h) {
    return Simple(h, "CloseCylinder");
}

static int OneInt(void* h, const char* method, int v) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    return QueueFireAndForget(d, method, XmlRpc::XmlRpcValue(v));
}

int SetNextPhase(void* h, int phase) {
    return OneInt(h, "SetNextPhase", phase);
}
int FinishGame(void* h, int value) {
    return OneInt(h, "FinishGame", value);
}
int SetAfterGameFinishState(void* h, int state) {
    return OneInt(h, "SetAfterGameFinishState", state);
}

static int TwoInts(void* h, const char* method, int a, int b) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    XmlRpc::XmlRpcValue v;
    v.setSize(2);
    v[0] = a;
    v[1] = b;
    return QueueFireAndForget(d, method, v);
}

int SetMotorSpeed(void* h, unsigned short speed, short second) {
    return TwoInts(h, "SetMotorSpeed", speed, second);
}
int SetMotorSpeedRegister(void* h, unsigned char value, short second) {
    return TwoInts(h, "SetMotorSpeedRaw", value, second);
}
int Blow(void* h, unsigned int value, short second) {
    return TwoInts(h, "StartBlow", static_cast<int>(value), second);
}
int SetBetCreditStatus(void* h, bool bets, bool credit) {
    return TwoInts(h, "SetBetCreditStatus", bets ? 1 : 0, credit ? 1 : 0);
}

int SetTime(void* h, short a, short b, short c, short dd, short e) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    XmlRpc::XmlRpcValue v;
    v.setSize(6);
    v[0] = static_cast<int>(c);
    v[1] = static_cast<int>(dd);
    v[2] = static_cast<int>(e);
    v[3] = static_cast<int>(b);
    v[4] = static_cast<int>(a);
    v[5] = d->options.accessCode;
    return QueueFireAndForget(d, "SetDateTime", v);
}

// ---------------------------------------------------------------------------
// Messages for the operators

static int OneString(void* h, const char* method, const std::string& text) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    return QueueFireAndForget(d, method, XmlRpc::XmlRpcValue(text));
}

static int Formatted(void* h, const char* method, const char* format, va_list ap) {
    if (!h || !format)
        return -1;
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, ap);  // cut to 1023 characters
    return OneString(h, method, buf);
}

int SendSMS(void* h, std::string text) {
    return OneString(h, "SendSMS", text);
}
int SendSMSInfo(void* h, std::string text) {
    return OneString(h, "SendSMSInfo", text);
}
int SendSMSWarnig(void* h, std::string text) {
    return OneString(h, "SendSMSWarning", text);
}

#define FORMATTED(name, method)                         \
    int name(void* h, const char* format, ...) {        \
        va_list ap;                                     \
        va_start(ap, format);                           \
        const int r = Formatted(h, method, format, ap); \
        va_end(ap);                                     \
        return r;                                       \
    }
FORMATTED(SendSMS, "SendSMS")
FORMATTED(SendSMSInfo, "SendSMSInfo")
FORMATTED(SendSMSWarnig, "SendSMSWarning")
FORMATTED(SendSMSError, "SendSMSError")

// ---------------------------------------------------------------------------
// Jackpot commands

static int JackpotCommand(void* h, const char* method, const XmlRpc::XmlRpcValue& v, std::string& message) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    if (!IsServerCommunicationOK(d))
        return 0;
    const int r = QueueFireAndForget(d, method, v);
    if (r == -2)
        return ZQ_J_QUEUE_FULL;
    if (r != 0)
        return ZQ_J_FAILURE;
    message = "Command sent to master";
    return 0;
}

int jReset(void* h, std::string jackpot, std::string& message) {
    XmlRpc::XmlRpcValue v;
    v.setSize(1);
    v[0] = jackpot;
    return JackpotCommand(h, "jReset", v, message);
}

int jSetToValue(void* h, std::string jackpot, int value, std::string& message) {
    XmlRpc::XmlRpcValue v;
    v.setSize(2);
    v[0] = jackpot;
    v[1] = value;
    return JackpotCommand(h, "jSetToValue", v, message);
}

int jOnOff(void* h, std::string jackpot, short on, std::string& message) {
    XmlRpc::XmlRpcValue v;
    v.setSize(2);
    v[0] = jackpot;
    v[1] = static_cast<int>(on);
    return JackpotCommand(h, "jOnOff", v, message);
}

int jBet(void* h, std::string jackpot, std::string station, int amount, std::string& message) {
    XmlRpc::XmlRpcValue v;
    v.setSize(3);
    v[0] = jackpot;
    v[1] = station;
    v[2] = amount;
    return JackpotCommand(h, "jBet", v, message);
}

// ---------------------------------------------------------------------------
// Synchronous operations

static bool ElemInt(XmlRpc::XmlRpcValue& a, int i, int& out) {
    if (i >= a.size()) {
        out = 0;
        return true;
    }
    if (a[i].getType() != XmlRpc::XmlRpcValue::TypeInt)
        return false;
    out = static_cast<int>(a[i]);
    return true;
}

static bool ElemString(XmlRpc::XmlRpcValue& a, int i, std::string& out) {
    if (i >= a.size()) {
        out.clear();
        return true;
    }
    if (a[i].getType() != XmlRpc::XmlRpcValue::TypeString)
        return false;
    out = static_cast<std::string>(a[i]);
    return true;
}

static bool IsArray(const XmlRpc::XmlRpcValue& v) {
    return v.getType() == XmlRpc::XmlRpcValue::TypeArray;
}

int IncrementGlobalMecanicalCounter(void* h, int counter, unsigned int amount) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    if (!IsServerCommunicationOK(d))
        return ZQ_LINK_DOWN;
    XmlRpc::XmlRpcValue v, answer;
    v.setSize(2);
    v[0] = counter;
    v[1] = static_cast<int>(amount);
    const int r = QueueAndWait(d, "IncCounters", v, answer);
    if (r == -2)
        return -2;
    if (r == -4)
        return ZQ_TIMEOUT;
    if (r != 0)
        return -1;
    int units;
    if (!IsArray(answer) || !ElemInt(answer, 0, units))
        return -1;
    return units;
}

int CurrentTimestamp(void* h) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    if (!IsServerCommunicationOK(d))
        return 0;
    XmlRpc::XmlRpcValue answer;
    const int r = QueueAndWait(d, "GetTimestamp", XmlRpc::XmlRpcValue(), answer);
    if (r == -2)
        return -2;
    if (r == -4)
        return 0;
    if (r != 0)
        return -1;
    int ts;
    if (!IsArray(answer) || !ElemInt(answer, 0, ts))
        return -1;
    return ts;
}

int jGamble(void* h, std::string jackpot, std::string station, short a, long b, long& win, std::string& message) {
    TMyData* d = H(h);
    if (!d)
        return -1;
    if (!IsServerCommunicationOK(d))
        return 0;
    XmlRpc::XmlRpcValue v, answer;
    v.setSize(4);
    v[0] = jackpot;
    v[1] = station;
    v[2] = static_cast<int>(a);
    v[3] = static_cast<int>(b);
    const int r = QueueAndWait(d, "jGamble", v, answer);
    if (r == -2)
        return ZQ_J_QUEUE_FULL;
    if (r == -4)
        return ZQ_J_NO_ANSWER;
    if (r != 0)
        return ZQ_J_FAILURE;
    if (!IsArray(answer))
        return ZQ_J_FAILURE;
    std::string msg;
    int w, res;
    if (!ElemString(answer, 1, msg) || !ElemInt(answer, 2, w) || !ElemInt(answer, 0, res))
        return ZQ_J_FAILURE;
    message = msg;
    win = w;
    return res;
}

// ---------------------------------------------------------------------------
// Remote scripts

static XmlRpc::XmlRpcValue ScriptParams(TMyData* d, const std::string& script) {
    XmlRpc::XmlRpcValue v;
    v.setSize(2);
    v[0] = script;
    v[1] = d->options.accessCode;
    return v;
}

std::string ExecuteBashScript(void* h, std::string script, unsigned int) {
    TMyData* d = H(h);
    if (!d || script.empty())
        return "";
    try {
        XmlRpc::XmlRpcValue answer;
        const int r = QueueAndWait(d, "RunScript", ScriptParams(d, script), answer);
        if (r == -2)
            return kScriptError2;
        if (r == -4)
            return kScriptTimeout;
        if (r != 0)
            return kScriptError1;
        if (!IsArray(answer))
            return kScriptError1;
        if (answer.size() < 1)
            return kScriptError3;
        if (answer[0].getType() != XmlRpc::XmlRpcValue::TypeInt)
            return kScriptError1;
        if (static_cast<int>(answer[0]) != 0 || answer.size() < 2)
            return kScriptError3;
        if (answer.size() < 3)
            return kScriptNoData;
        if (answer[2].getType() != XmlRpc::XmlRpcValue::TypeString)
            return kScriptError1;
        return static_cast<std::string>(answer[2]);
    } catch (...) {
        return kScriptError1;
    }
}

int ExecuteBashScriptDetach(void* h, std::string script) {
    TMyData* d = H(h);
    if (!d || script.empty())
        return -1;
    try {
        return QueueFireAndForget(d, "RunScriptDetach", ScriptParams(d, script));
    } catch (...) {
        return -1;
    }
}

std::string PopLogHistory(void* h, unsigned int) {
    TMyData* d = H(h);
    if (!d)
        return "";
    try {
        XmlRpc::XmlRpcValue answer;
        const int r = QueueAndWait(d, "PopLogHistory", XmlRpc::XmlRpcValue(), answer);
        if (r == -2)
            return kScriptError2;
        if (r == -4)
            return kScriptTimeout;
        if (r != 0 || !IsArray(answer))
            return kScriptError1;
        std::string out;
        for (int i = 0; i < answer.size(); ++i) {
            if (answer[i].getType() != XmlRpc::XmlRpcValue::TypeString)
                return kScriptError1;
            out += static_cast<std::string>(answer[i]);
        }
        return out;
    } catch (...) {
        return kScriptError1;
    }
}

// ---------------------------------------------------------------------------
// Configuration files on the server

static const size_t kMaxLine = 1023;
// The rule move settles a cut-off move and checks ranges as well: a longer line.
static const size_t kMaxMoveLine = 2047;

static bool HasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127)
            return true;
    return false;
}

// One single-quoted shell word: nothing inside is expanded; a quote becomes '\''.
static std::string ShellWord(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

// The replacement part of a sed "s/.../.../": its specials get a backslash.
static std::string SedReplacement(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '&' || c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

// Literal text in a sed basic regular expression: its specials get a backslash.
static std::string SedLiteral(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '/' || c == '.' || c == '*' || c == '[' || c == ']' || c == '^' || c == '$')
            out += '\\';
        out += c;
    }
    return out;
}

// Every field goes into the line as one single-quoted shell word, so nothing
// in it is expanded or splits the line; control characters are refused.
std::string BuildGetFileParamLine(const std::string& file, const std::string& key, bool quoted,
                                  const std::string& field) {
    if (file.empty() || key.empty())
        return "";
    if (HasControl(file) || HasControl(key) || HasControl(field))
        return "";
    const std::string sep = quoted ? std::string("\"") : std::string(1, key.back());
    const std::string line = "/bin/echo -n `/bin/cat " + ShellWord(file) + " | grep -e " + ShellWord(key) +
                             " | cut -d " + ShellWord(sep) + " -f " + ShellWord(field) + "`";
    if (line.size() > kMaxLine)
        return "";
    return line;
}

// The new text of the file `t` (a shell word) written by the command `write`
// (which reads the file named after it) into a copy beside it, "<t>_NEW",
// that has the file's owner and mode, flushed to the disk: ready to be
// renamed over the file.
static std::string FlushedCopy(const std::string& t, const std::string& write) {
    const std::string neu = t + "_NEW";
    return "cp -pf " + t + " " + neu + " && " + write + " " + t + " > " + neu + " && sync " + neu;
}

// The file is taken as what it names ($t: a symbolic link's target, so a link
// stays a link and its target gets the new text). The steps are chained: the
// file must hold a line to rewrite, the new text is written to a flushed copy
// (owner and mode kept) that replaces the file by a rename only when every
// step succeeded, so a step that fails leaves the file as it was; then the
// copy is removed, the line answers kScriptNotWritten and ends with a
// non-zero status.  With `current` only the lines whose key is followed by
// `before`, `current` and a blank (or the line's end) are rewritten.
std::string BuildSetFileParamLine(const std::string& file, const std::string& key, const std::string& value,
                                  bool quoted, const std::string& before, const std::string& after,
                                  const std::string& current) {
    if (file.empty() || key.empty() || value.empty())
        return "";
    if (HasControl(file) || HasControl(key) || HasControl(value) || HasControl(before) || HasControl(after) ||
        HasControl(current))
        return "";
    const std::string q = quoted ? "\"" : "";
    const std::string rest =
        current.empty() ? "\\(..*$\\)" : SedLiteral(before) + SedLiteral(current) + "\\( .*\\)\\{0,1\\}$";
    const std::string match = "^" + SedLiteral(key) + rest;
    const std::string script = "s/\\(^" + SedLiteral(key) + "\\)" + rest + "/\\1" + q + SedReplacement(before) +
                               SedReplacement(value) + SedReplacement(after) + q + "/";
    const std::string line =
        "{ t=$(readlink -f " + ShellWord(file) + ") && [ -n \"$t\" ] && grep -q -e " + ShellWord(match) +
        " \"$t\" && " + FlushedCopy("\"$t\"", "sed " + ShellWord(script)) +
        " && mv -f \"$t\"_NEW \"$t\"; } 2>/dev/null || { [ -z \"$t\" ] || rm -f \"$t\"_NEW; printf '%s' '" +
        kScriptNotWritten + "'; false; }";
    if (line.size() > kMaxLine)
        return "";
    return line;
}

static bool PortNumber(const std::string& s) {
    if (s.empty() || s.size() > 5 || s[0] == '0')
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return std::stol(s) <= 65535;
}

// One subshell for all the files, each taken as the file it names (a
// symbolic link's target). Before it changes a file the line records the
// move it makes ("<first file>_MOVED": `current`, `port`, and the port the
// rule leaves when that is not `current`), flushed; a move cut off before its
// end (copies "_NEW" and kept texts "_OLD" left beside the files) is settled
// first, from what is left: every file goes back to the rule at `current`
// (the port the tunnel has stored), or else to the port the recorded move
// left, or else to the port it made (a move cut in its clean-up: every file
// has its new text). Each file gets the version of it (itself, its kept text
// or its copy) that holds the rule there; which port is decided for all the
// files before one is touched, so a settle that finds no port for every file
// changes nothing and answers HALFDONE. The line prints kScriptRecovered and
// "FINISHED" (the files at the recorded move's port) or "UNDONE".
// The rule's port then is `current` when a file holds it there; otherwise a
// recorded move from `current` tells it (its port, or the port it left, each
// file holding the rule there alone): a move made whose answer was lost, or
// finished by the settle; a rule of another service at the port never
// counts. At `port` already: nothing to do. Otherwise every file must hold
// the rule, and no other rule of it may take `port` as destination port
// (alone, in a list or in a range; the OUTPUT chain aside); then each file
// gets a flushed copy in which only the port of that rule changed, and is
// kept aside as it was; then the copies replace the files one after the
// other, and when one cannot, the files already replaced get their kept text
// back. Copies and kept files are removed; a failure prints the mark, the
// reason, the file and (in use) the rule, and ends with a non-zero status.
std::string BuildMoveRulePortLine(const std::vector<std::string>& files, const std::string& key,
                                  const std::string& current, const std::string& port) {
    if (files.empty() || key.empty() || HasControl(key) || !PortNumber(current) || !PortNumber(port) || current == port)
        return "";
    std::string words;
    for (const std::string& f : files) {
        if (f.empty() || HasControl(f))
            return "";
        words += " " + ShellWord(f);
    }
    // The rule: the key and the rest of the line as groups, the port between them.
    const std::string keyed = "^\\(" + SedLiteral(key) + " \\)";
    const std::string rest = "\\( .*\\)\\{0,1\\}$";
    // The first rule of the input (not of the OUTPUT chain) whose destination
    // ports (a port, a list, a range "a:b", open at either end) take `port`.
    const std::string takes =
        "$1~/^-[AI]$/&&$2!=\"OUTPUT\"{for(i=3;i<NF;i++)if($i~/^--(d|destination-)?ports?$/){v=$(i+1);"
        "if(v==\"!\")v=$(i+2);n=split(v,a,\",\");for(k=1;k<=n;k++){m=split(a[k],b,\":\");"
        "if(" +
        port + ">=b[1]+0&&" + port + "<=(m<2?b[1]:b[2]==\"\"?65535:b[2])+0){print;exit}}}}";
    std::string line = "( exec 2>/dev/null; K=" + ShellWord(keyed) + "; e=" + ShellWord(rest) + ";";
    // R P: the rule at port P.
    line += " R() { printf '%s' \"$K$1$e\"; };";
    line += " no() { printf '%s\\n' " + ShellWord(kScriptNotWritten) + " \"$@\"; exit 1; };";
    line += " c() { for g; do rm -f \"$g\"_NEW \"$g\"_OLD; done; };";
    // In use: a rule of the file, other than those matching $1, takes the port.
    line += " x() { w=$(grep -v \"$1\" \"$f\" | awk '" + takes + "'); [ -z \"$w\" ] || no INUSE \"$f\" \"$w\"; };";
    // s: each file, or its kept text or its copy, holds the rule at port $T,
    // and takes it (go=: only looks); y P: each file holds the rule at P, once.
    line += " s() { q=$(R \"$T\"); for f; do for v in '' _OLD _NEW -; do [ \"$v\" != - ] || return 1;";
    line += " grep -q \"$q\" \"$f$v\" && break; done; [ -z \"$v\" ] || $go mv -f \"$f$v\" \"$f\" || return 1; done; };";
    line += " u() { T=$1; shift; [ -n \"$T\" ] && s \"$@\"; };";
    line += " y() { P=$1; shift; for f; do [ \"$(grep -c \"$(R \"$P\")\" \"$f\")\" = 1 ] || return 1; done; };";
    line += " set --" + words + "; for f; do shift; set -- \"$@\" \"$(readlink -f \"$f\")\"; done; j=\"$1\"_MOVED;";
    // The move recorded last: the stored port, its port, the port it left.
    line += " a=; b=; o=; go=; read a b o < \"$j\"; o=${o:-$a}; b=${b:-$a};";
    // A move cut off: settled from what is left, or nothing is touched.
    line += " h=; for f; do [ -e \"$f\"_NEW -o -e \"$f\"_OLD ] && h=1; done; [ -z \"$h\" ] || { T=$b; y \"$b\" \"$@\" || {";
    line += " go=:; u " + current + " \"$@\" || { z=$f; u \"$o\" \"$@\"; } || u \"$b\" \"$@\" || no HALFDONE \"$z\";";
    line += " go=; s \"$@\" || no FAILED \"$f\"; }; c \"$@\"; [ \"$T\" = \"$b\" ] && h=FINISHED || h=UNDONE;";
    line += " printf '%s\\n' " + ShellWord(kScriptRecovered) + " $h; };";
    // Where the rule is: at the stored port, or where a recorded move left it.
    line += " F=" + current + "; grep -q \"$(R $F)\" \"$@\" || [ \"$a\" != " + current +
            " ] || { y \"$b\" \"$@\" && F=$b; } || { y \"$o\" \"$@\" && F=$o; }; r=$(R $F);";
    line += " [ $F != " + port + " ] || { for f; do x \"$r\"; done; exit 0; };";
    line += " for f; do grep -q \"$r\" \"$f\" || no NORULE \"$f\"; x \"$r\"; done;";
    line += " m='" + current + " " + port + "'; [ $F = " + current + " ] || m=\"$m $F\";";
    line += " { echo $m > \"$j\"_NEW && sync \"$j\"_NEW && mv -f \"$j\"_NEW \"$j\"; } || { rm -f \"$j\"_NEW; no FAILED \"$1\"; };";
    line += " for f; do " + FlushedCopy("\"$f\"", "sed \"s/$r/\\\\1" + port + "\\\\2/\"") + " &&";
    line += " cp -pf \"$f\" \"$f\"_OLD || { c \"$@\"; no FAILED \"$f\"; }; done;";
    // A copy that cannot replace its file: the files replaced get their kept text back.
    line += " for f; do mv -f \"$f\"_NEW \"$f\" && continue; z=$f; T=$F; s \"$@\" || no DISAGREE \"$f\";";
    line += " c \"$@\"; no FAILED \"$z\"; done; c \"$@\" )";
    if (line.size() > kMaxMoveLine)
        return "";
    return line;
}

TRuleMove MoveRulePort(void* h, const std::vector<std::string>& files, const std::string& key,
                       const std::string& current, const std::string& port) {
    TRuleMove out;
    TMyData* d = H(h);
    const std::string line = BuildMoveRulePortLine(files, key, current, port);
    if (!d || line.empty())
        return out;
    out.result = -2;
    // The line's own status and output: a refusal prints its reason and fails.
    XmlRpc::XmlRpcValue answer;
    int status = -1;
    std::string text;
    try {
        const int r = QueueAndWait(d, "RunScript", ScriptParams(d, line), answer);
        if (r == -2)
            text = kScriptError2;
        else if (r == -4)
            text = kScriptTimeout;
        else if (r != 0 || !IsArray(answer) || answer.size() < 1 || answer[0].getType() != XmlRpc::XmlRpcValue::TypeInt)
            text = kScriptError1;
        else {
            status = static_cast<int>(answer[0]);
            if (answer.size() >= 3 && answer[2].getType() == XmlRpc::XmlRpcValue::TypeString)
                text = static_cast<std::string>(answer[2]);
        }
    } catch (...) {
        text = kScriptError1;
    }
    const size_t settled = text.find(std::string(kScriptRecovered) + "\n");
    if (settled != std::string::npos) {
        const size_t from = settled + std::strlen(kScriptRecovered) + 1;
        out.recovered = text.substr(from, text.find('\n', from) - from);
    }
    const size_t mark = text.find(kScriptNotWritten);
    if (status == 0 && mark == std::string::npos) {
        out.result = 0;
        return out;
    }
    if (mark == std::string::npos) {
        // No answer of the line itself: what happened on the server is not known.
        out.reason = text.empty() ? std::string(kScriptError3) : text;
        return out;
    }
    // The mark, then one line each: the reason, the file, the rule.
    std::string* fields[] = {&out.reason, &out.file, &out.rule};
    size_t at = text.find('\n', mark);
    for (std::string* f : fields) {
        if (at == std::string::npos)
            break;
        const size_t end = text.find('\n', at + 1);
        *f = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
    }
    if (out.reason.empty())
        out.reason = kScriptNotWritten;
    return out;
}

std::string GetFileParam(void* h, std::string file, std::string key, bool quoted, std::string field) {
    if (!h || file.empty() || key.empty())
        return "";
    const std::string line = BuildGetFileParamLine(file, key, quoted, field);
    if (line.empty())
        return kScriptError1;
    return ExecuteBashScript(h, line, 100);
}

int SetFileParam(void* h, std::string file, std::string key, std::string value, bool quoted, std::string before,
                 std::string after, std::string current) {
    if (!h || file.empty() || key.empty() || value.empty())
        return -1;
    const std::string line = BuildSetFileParamLine(file, key, value, quoted, before, after, current);
    if (line.empty())
        return -1;
    const std::string answer = ExecuteBashScript(h, line, 100);
    if (answer == kScriptError1 || answer == kScriptError2 || answer == kScriptError3 || answer == kScriptTimeout ||
        answer.find(kScriptNotWritten) != std::string::npos) {
        std::printf("%s not changed (%s)\n", file.c_str(), answer.c_str());
        return -2;
    }
    return 0;
}

}  // namespace zqclientdrv
