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
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sim/devices/KeySims.h"
#include "sim/devices/TouchSims.h"

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rt_devsim microtouch|elo|egalax|keyboard [ScreenW ScreenH]\n");
        return 2;
    }
    const std::string kind = argv[1];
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
