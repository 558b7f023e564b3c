// rt_devsim: an input device on a pseudo-terminal for a running terminal.
// Prints "PTY <slave path>", then reads commands, one per line, from
// standard input (or from the named pipe FIFO, see below):
//   tap X Y       a touch at the screen point (the controller's default
//                 calibration on a ScreenW x ScreenH screen): three touching
//                 reports, then the lift-off
//   hold X Y N    N touching reports, then the lift-off
//   key N         (keyboard) a press and a release of key number N
//   keyin CODE    (keyboard) a key in its key reader; CODE as the terminal
//                 writes key codes: seven byte values 0 to 255 joined by "-"
//   keyout        (keyboard) the key taken out
//   quit
// Usage: rt_devsim microtouch|elo|egalax [ScreenW ScreenH] | rt_devsim keyboard [FIFO]
//
// rt_devsim id003 [FIFO]: a bank-note and ticket acceptor; commands
//   note N        a bank note of channel N (1 to 9) into the acceptor
//   ticket CODE   a bar-coded ticket
//   powerup S     a power cut and its return: S 40 no note, 41 a note in
//                 the acceptor, 42 a note at the stacker (until reset)
//   hold MS       an item in escrow goes back on its own when no hold or
//                 decision comes within MS milliseconds (0: held until decided)
//   holding on|off  a held item is reported as holding (0x19) after the
//                 first hold, as some acceptors do
//   quit
// rt_devsim gen2 [FIFO]: a GEN2 ticket printer, always ready; each ticket it
// prints is written to standard output as a "TICKET n" line followed by its
// fields ("  name: value"), and taken from its mouth two seconds later;
// commands:
//   keepmark on|off  "^C|^" leaves the printed mark of the last ticket until
//                 a reset or the next print (as some printers do)
//   quit
// A FIFO is made when missing and kept open, so that each writer's lines are
// read; the program then ends with the process that started it.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/Gen2Sim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/KeySims.h"
#include "sim/devices/TouchSims.h"

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Commands from standard input, or from a named pipe (made when missing,
// held open for writing too: a writer that closes is no end of input; the
// program ends with the process that started it).  False when the pipe
// cannot be had.
bool OpenInput(const char* fifo, std::ifstream& pipe) {
    if (!fifo)
        return true;
    if (mkfifo(fifo, 0600) != 0 && errno != EEXIST) {
        std::perror(fifo);
        return false;
    }
    const int keep = open(fifo, O_RDWR | O_CLOEXEC);
    if (keep < 0) {
        std::perror(fifo);
        return false;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    pipe.open(fifo);
    return static_cast<bool>(pipe);
}

// "a-b-c-d-e-f-g" (each 0 to 255) as the reader's seven code bytes: the
// terminal reads the reader's bytes last first.
bool KeyCode(const std::string& text, std::array<uint8_t, 7>& code) {
    std::istringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '-')) {
        if (n >= 7 || part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int v = std::atoi(part.c_str());
        if (v > 255)
            return false;
        code[6 - n++] = static_cast<uint8_t>(v);
    }
    return n == 7;
}

// One printed ticket in words.  The terminal's cash-out ticket (template 9)
// carries its fields in this order (as the print command of the driver
// lays them out).
void PrintTicket(int n, const std::string& command) {
    std::vector<std::string> f;
    std::string rest = command.substr(3);  // after "^P|"
    size_t pos = 0;
    while ((pos = rest.find('|')) != std::string::npos) {
        f.push_back(rest.substr(0, pos));
        rest.erase(0, pos + 1);
    }
    std::printf("TICKET %d\n", n);
    static const char* const kNames[] = {"validation", "location", "address 1", "address 2", "type",   "",
                                         "validation number", "date", "time", "ticket", "amount in words", "",
                                         "amount", "expires", "machine", "barcode"};
    // f[0] the template, f[1] the copies; the fields follow.
    for (size_t i = 2; i < f.size() && i - 2 < sizeof kNames / sizeof kNames[0]; ++i)
        if (*kNames[i - 2] && !f[i].empty())
            std::printf("  %s: %s\n", kNames[i - 2], f[i].c_str());
    std::fflush(stdout);
}

// The printer: its tickets written out as they come.
int RunPrinter(const char* fifo) {
    simdev::TGen2Sim sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "rt_devsim: cannot start gen2\n");
        return 1;
    }
    std::ifstream pipe;
    if (!OpenInput(fifo, pipe))
        return 1;
    std::istream& in = fifo ? static_cast<std::istream&>(pipe) : std::cin;
    std::printf("PTY %s\n", sim.Path().c_str());
    std::fflush(stdout);
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        size_t shown = 0;
        while (!stop) {
            const std::vector<std::string> prints = sim.Prints();
            for (; shown < prints.size(); ++shown) {
                PrintTicket(static_cast<int>(shown + 1), prints[shown]);
                Pause(2000);
                sim.SetBit(3, 3, false);  // the player takes it
            }
            Pause(100);
        }
    });
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        if (cmd == "quit")
            break;
        std::string arg;
        words >> arg;
        if (cmd == "keepmark" && (arg == "on" || arg == "off")) {
            sim.SetMarkKeptUntilResetOrPrint(arg == "on");
            continue;
        }
        if (!cmd.empty()) {
            std::printf("ERR %s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    stop = true;
    watcher.join();
    sim.Stop();
    return 0;
}

// The acceptor: commands from standard input or from a named pipe.
int RunAcceptor(const char* fifo) {
    simdev::TId003Sim sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "rt_devsim: cannot start id003\n");
        return 1;
    }
    std::ifstream pipe;
    if (!OpenInput(fifo, pipe))
        return 1;
    std::istream& in = fifo ? static_cast<std::istream&>(pipe) : std::cin;
    std::printf("PTY %s\n", sim.Path().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        if (cmd == "quit")
            break;
        if (cmd == "note") {
            int n = 0;
            words >> n;
            if (n >= 1 && n <= 9) {
                sim.InsertNote(n);
                std::printf("OK note %d\n", n);
            } else {
                std::printf("ERR %s\n", line.c_str());
            }
        } else if (cmd == "ticket") {
            std::string code;
            words >> code;
            sim.InsertTicket(code);
            std::printf("OK ticket %s\n", code.c_str());
        } else if (cmd == "hold") {
            int ms = -1;
            words >> ms;
            if (ms >= 0) {
                sim.SetEscrowHoldMs(ms);
                std::printf("OK hold %d\n", ms);
            } else {
                std::printf("ERR %s\n", line.c_str());
            }
        } else if (cmd == "holding") {
            std::string on;
            words >> on;
            if (on == "on" || on == "off") {
                sim.SetReportsHolding(on == "on");
                std::printf("OK holding %s\n", on.c_str());
            } else {
                std::printf("ERR %s\n", line.c_str());
            }
        } else if (cmd == "powerup") {
            std::string st;
            words >> st;
            if (st == "40" || st == "41" || st == "42") {
                sim.PowerUp(static_cast<uint8_t>(std::strtol(st.c_str(), nullptr, 16)));
                std::printf("OK powerup %s\n", st.c_str());
            } else {
                std::printf("ERR %s\n", line.c_str());
            }
        } else if (!cmd.empty()) {
            std::printf("ERR %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: rt_devsim microtouch|elo|egalax [ScreenW ScreenH] | keyboard [FIFO] | id003 [FIFO] | "
                     "gen2 [FIFO]\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "id003")
        return RunAcceptor(argc > 2 ? argv[2] : nullptr);
    if (kind == "gen2")
        return RunPrinter(argc > 2 ? argv[2] : nullptr);
    const int W = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int H = argc > 3 ? std::atoi(argv[3]) : 1024;
    const char* fifo = kind == "keyboard" && argc > 2 ? argv[2] : nullptr;
    std::unique_ptr<simdev::TSimDevice> dev;
    simdev::TMicroTouchSim* mt = nullptr;
    simdev::TEloSim* elo = nullptr;
    simdev::TGalaxSim* galax = nullptr;
    simdev::TKeyboardSim* kb = nullptr;
    if (kind == "microtouch")
        dev.reset(mt = new simdev::TMicroTouchSim());
    else if (kind == "elo")
        dev.reset(elo = new simdev::TEloSim());
    else if (kind == "egalax")
        dev.reset(galax = new simdev::TGalaxSim());
    else if (kind == "keyboard")
        dev.reset(kb = new simdev::TKeyboardSim());
    if (!dev || !dev->Start()) {
        std::fprintf(stderr, "rt_devsim: cannot start %s\n", kind.c_str());
        return 1;
    }
    std::ifstream pipe;
    if (!OpenInput(fifo, pipe))
        return 1;
    std::istream& input = fifo ? static_cast<std::istream&>(pipe) : std::cin;
    std::printf("PTY %s\n", dev->Path().c_str());
    std::fflush(stdout);

    // A screen point to raw controller coordinates of the default calibration.
    auto report = [&](int x, int y, bool touching) {
        if (mt)
            mt->Report(x * 16383 / W, y * 16383 / H, touching);
        else if (elo)
            elo->Report(x * 4096 / W, (H - y) * 4096 / H, touching ? 1 : 4);
        else if (galax)
            galax->Report(x * 2047 / W, (H - y) * 2047 / H, touching);
    };
    std::string line;
    while (std::getline(input, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit")
            break;
        if (cmd == "tap" || cmd == "hold") {
            int x = 0, y = 0, n = 3;
            in >> x >> y;
            if (cmd == "hold")
                in >> n;
            for (int i = 0; i < n; i++) {
                report(x, y, true);
                Pause(20);
            }
            report(x, y, false);
            std::printf("OK %s %d %d\n", cmd.c_str(), x, y);
        } else if (cmd == "key" && kb) {
            int n = 0;
            in >> n;
            kb->Key(static_cast<uint8_t>(n), true, false);
            kb->Key(static_cast<uint8_t>(n), false, true);
            std::printf("OK key %d\n", n);
        } else if (cmd == "keyin" && kb) {
            std::string text;
            in >> text;
            std::array<uint8_t, 7> code{};
            if (KeyCode(text, code)) {
                kb->InsertKey(code);
                std::printf("OK keyin %s\n", text.c_str());
            } else {
                std::printf("ERR %s\n", line.c_str());
            }
        } else if (cmd == "keyout" && kb) {
            kb->RemoveKey();
            std::printf("OK keyout\n");
        } else {
            std::printf("ERR %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    dev->Stop();
    return 0;
}
