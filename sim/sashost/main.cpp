// sashost: runs a host script against a gaming machine on a serial device
// or a pseudo-terminal master.  Usage: sashost DEVICE [SCRIPT]
//   address N | gp ADDR | lp ADDR CODE [DATA..] | lpc ADDR CODE [DATA..] (CRC added)
//   sync | raw BYTES.. | wait MS | listen MS        (bytes in hex)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "SASHost.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sashost DEVICE [SCRIPT]\n";
        return 2;
    }
    int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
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
    sashost::THost host(fd);
    int bad;
    if (argc > 2) {
        std::ifstream in(argv[2]);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
        bad = host.RunScript(in, std::cout);
    } else {
        bad = host.RunScript(std::cin, std::cout);
    }
    sashost::TWindowStats s = host.Stats();
    std::cout << "polls " << s.polls << " answered " << s.answered << " early " << s.early << " late " << s.late
              << " missing " << s.missing << " unexpected " << s.unexpected << "\n";
    ::close(fd);
    if (bad) {
        std::cerr << "bad command on line " << bad << "\n";
        return 2;
    }
    return s.early || s.late || s.missing ? 1 : 0;
}
