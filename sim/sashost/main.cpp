// sashost: runs a host script against a gaming machine on a serial device,
// a pseudo-terminal master, or a pseudo-terminal of its own.
// Usage: sashost DEVICE [SCRIPT] | sashost --pty [SCRIPT]
//   (--pty makes a pseudo-terminal pair and prints "PTY <slave path>" first)
//   address N | gp ADDR | lp ADDR CODE [DATA..] | lpc ADDR CODE [DATA..] (CRC added)
//   sync | raw BYTES.. | wait MS | listen MS        (bytes in hex)
//   linkup ADDR SECONDS             sync and general polls until the machine answers
//   await PATH SECONDS              general polls until the file exists; a cash-out the
//                                   machine asks for meanwhile is answered with a transfer
//                                   of all it holds, a win cash-out with one of its win
//                                   ("cashout ID ... type 80|90" printed)
//   aftstatus ADDR                  lock and status (long poll 0x74)
//   aftlock ADDR COND HUNDREDTHS    lock for transfers (COND hex: 1 in, 2 out)
//   aftcancel ADDR                  the lock released
//   aftin ADDR CENTS ID             a transfer to the machine, to its final record
//   aftout ADDR ID                  everything the machine holds to the host
//   tickets ADDR SECONDS            the host's ticket validation system (system
//                                   validation numbers, records read, tickets
//                                   redeemed once) for that long, 0 = until the
//                                   program is ended; prints "printed DIGITS CENTS",
//                                   "redeemed DIGITS CENTS" and "redemption status XX"
//   (addresses decimal here; amounts in cents)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "AftHost.h"
#include "SASHost.h"
#include "TicketHost.h"
#include "sim/devices/Pty.h"

namespace {

void PrintRecord(std::ostream& out, const char* what, const std::string& id, const sashost::TAftRecord& r) {
    out << what << " " << id << (r.ok ? "" : " no answer") << " status " << sashost::Hex({r.status}) << " cashable "
        << r.cashable << " restricted " << r.restricted << " nonrestricted " << r.nonrestricted << " type "
        << sashost::Hex({r.type}) << "\n";
}

// The commands of the host's side of AFT and pacing; false when the line is
// none of them (or bad).
bool RunOwnCommand(sashost::THost& host, sashost::TAftHost& aft, const std::string& line, std::ostream& out,
                   bool* bad) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    unsigned address = 0;
    if (cmd == "linkup") {
        unsigned seconds = 0;
        if (!(in >> address >> seconds))
            return *bad = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool up = false;
        while (!up && std::chrono::steady_clock::now() < until) {
            host.Sync();
            up = !host.GeneralPoll(static_cast<uint8_t>(address)).answer.empty();
        }
        out << "linkup " << (up ? "up" : "down") << "\n";
        return true;
    }
    if (cmd == "await") {
        std::string path;
        unsigned seconds = 0;
        if (!(in >> path >> seconds))
            return *bad = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until) {
            const size_t answered = aft.cashedOut.size();
            aft.Serve(host, 1);
            if (aft.cashedOut.size() > answered) {
                PrintRecord(out, "cashout", aft.cashedOut.back().id, aft.cashedOut.back());
                out.flush();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        out << "await " << path << (access(path.c_str(), F_OK) == 0 ? " there" : " not there") << "\n";
        return true;
    }
    if (cmd == "tickets") {
        unsigned seconds = 0;
        if (!(in >> address >> seconds))
            return *bad = true;
        const uint8_t a = static_cast<uint8_t>(address);
        sashost::TTicketHost system;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::map<std::string, sashost::TTicketHost::Ticket> known;
        int status = -1;
        while (seconds == 0 || std::chrono::steady_clock::now() < until) {
            system.Serve(host, a);
            for (const auto& t : system.Tickets()) {
                auto it = known.find(t.first);
                if (it == known.end())
                    out << "printed " << t.first << " " << t.second.cents << "\n";
                if (t.second.redeemed && (it == known.end() || !it->second.redeemed))
                    out << "redeemed " << t.first << " " << t.second.cents << "\n";
                known[t.first] = t.second;
            }
            if (system.LastRedemptionStatus() != status) {
                status = system.LastRedemptionStatus();
                out << "redemption status " << sashost::Hex({static_cast<uint8_t>(status)}) << "\n";
            }
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    if (cmd == "aftstatus" || cmd == "aftlock" || cmd == "aftcancel") {
        unsigned cond = 0, hundredths = 0;
        if (!(in >> address) || (cmd == "aftlock" && !(in >> std::hex >> cond >> std::dec >> hundredths)))
            return *bad = true;
        const uint8_t a = static_cast<uint8_t>(address);
        const sashost::TAftStatus s = cmd == "aftlock"     ? aft.Lock(host, a, static_cast<uint8_t>(cond), hundredths)
                                      : cmd == "aftcancel" ? aft.Cancel(host, a)
                                                           : aft.Status(host, a);
        out << cmd << (s.ok ? "" : " no answer") << " lock " << sashost::Hex({s.lock}) << " available "
            << sashost::Hex({s.available}) << " cashable " << s.cashable << " restricted " << s.restricted
            << " nonrestricted " << s.nonrestricted << "\n";
        return true;
    }
    if (cmd == "aftin" || cmd == "aftout") {
        sashost::TAftTransfer t;
        unsigned long long cents = 0;
        if (!(in >> address) || (cmd == "aftin" && !(in >> cents)) || !(in >> t.id))
            return *bad = true;
        const uint8_t a = static_cast<uint8_t>(address);
        const sashost::TAftStatus s = aft.Status(host, a);
        t.asset = s.asset;
        if (cmd == "aftin") {
            t.cashable = cents;
        } else {
            t.type = 0x80;
            t.cashable = s.cashable;
            t.restricted = s.restricted;
            t.nonrestricted = s.nonrestricted;
        }
        sashost::TAftRecord r = aft.Transfer(host, a, t);
        if (r.ok && r.status == 0x40)
            r = aft.WaitFinal(host, a, t.id, 30);
        PrintRecord(out, cmd.c_str(), t.id, r);
        return true;
    }
    return false;
}

int Run(sashost::THost& host, std::istream& script) {
    sashost::TAftHost aft;
    std::string line;
    int n = 0;
    while (std::getline(script, line)) {
        n++;
        bool bad = false;
        try {
            if (RunOwnCommand(host, aft, line, std::cout, &bad)) {
                if (bad)
                    return n;
                std::cout.flush();
                continue;
            }
            std::istringstream one(line);
            if (host.RunScript(one, std::cout) != 0)
                return n;
        } catch (const std::exception&) {
            return n;  // a number that does not read
        }
        std::cout.flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sashost DEVICE [SCRIPT] | sashost --pty [SCRIPT]\n";
        return 2;
    }
    std::unique_ptr<simdev::TPty> pty;
    int fd = -1;
    if (std::string(argv[1]) == "--pty") {
        pty.reset(new simdev::TPty);
        if (!pty->Ok()) {
            std::cerr << "no pseudo-terminal\n";
            return 2;
        }
        fd = pty->Master();
        std::cout << "PTY " << pty->SlavePath() << std::endl;
        sashost::RaiseCallerPriority();
    } else {
        fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            perror(argv[1]);
            return 2;
        }
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            cfsetspeed(&t, B19200);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    sashost::THost host(fd);
    host.SetRecording(false);
    int bad;
    if (argc > 2) {
        std::ifstream in(argv[2]);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
        bad = Run(host, in);
    } else {
        bad = Run(host, std::cin);
    }
    sashost::TWindowStats s = host.Stats();
    std::cout << "polls " << s.polls << " answered " << s.answered << " early " << s.early << " late " << s.late
              << " missing " << s.missing << " unexpected " << s.unexpected << "\n";
    if (!pty)
        ::close(fd);
    if (bad) {
        std::cerr << "bad command on line " << bad << "\n";
        return 2;
    }
    return s.early || s.late || s.missing ? 1 : 0;
}
