// rt_devsim: an input device on a pseudo-terminal for a running terminal.
// Prints "PTY <slave path>", then reads commands, one per line, from
// standard input:
//   tap X Y       a touch at the screen point (the controller's default
//                 calibration on a ScreenW x ScreenH screen): three touching
//                 reports, then the lift-off
//   hold X Y N    N touching reports, then the lift-off
//   key N         (keyboard) a press and a release of key number N
//   quit
// Usage: rt_devsim microtouch|elo|egalax|keyboard [ScreenW ScreenH]
//
// rt_devsim id003 [FIFO]: a bank-note and ticket acceptor; commands
//   note N        a bank note of channel N (1 to 9) into the acceptor
//   ticket CODE   a bar-coded ticket
//   powerup S     a power cut and its return: S 40 no note, 41 a note in
//                 the acceptor, 42 a note at the stacker (until reset)
//   quit
// read from standard input, or from the named pipe FIFO (made when missing,
// kept open so that each writer's lines are read; the program then ends
// with the process that started it).
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "sim/devices/Id003Sim.h"
#include "sim/devices/KeySims.h"
#include "sim/devices/TouchSims.h"

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The acceptor: commands from standard input or from a named pipe.
int RunAcceptor(const char* fifo) {
    simdev::TId003Sim sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "rt_devsim: cannot start id003\n");
        return 1;
    }
    std::ifstream pipe;
    if (fifo) {
        if (mkfifo(fifo, 0600) != 0 && errno != EEXIST) {
            std::perror(fifo);
            return 1;
        }
        // Held open for writing too: a writer that closes is no end of input.
        const int keep = open(fifo, O_RDWR | O_CLOEXEC);
        if (keep < 0) {
            std::perror(fifo);
            return 1;
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        pipe.open(fifo);
    }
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
        std::fprintf(stderr, "usage: rt_devsim microtouch|elo|egalax|keyboard [ScreenW ScreenH] | id003 [FIFO]\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "id003")
        return RunAcceptor(argc > 2 ? argv[2] : nullptr);
    const int W = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int H = argc > 3 ? std::atoi(argv[3]) : 1024;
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
    while (std::getline(std::cin, line)) {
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
        } else {
            std::printf("ERR %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    dev->Stop();
    return 0;
}
