// Device simulator program: one of the four money devices on a pseudo-terminal, scripted from standard input, printing
// every frame the driver sends.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sim/devices/Gen2Sim.h"
#include "sim/devices/IctSim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"

using namespace simdev;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: devsim id003|ict|ithaca|gen2\n"
                 "prints the port path, then every frame the driver sends (\"rx <ms> <hex>\").\n"
                 "commands, one a line:\n"
                 "  all:    pull | plug | quit\n"
                 "  id003:  note <1-9> | ticket <code> | reject <hex> | error <hex> | clear | status <hex> |\n"
                 "          corrupt on|off | powerup 40|41|42 (power back with no note, a note in the acceptor,\n"
                 "          a note at the stacker) | hold <ms> (an item in escrow goes back on its own after\n"
                 "          ms without a hold or decision; 0 held until decided) | holding on|off (a held item\n"
                 "          is reported as holding, 0x19)\n"
                 "  ict:    note <1-8> | emit <hex> ... | powerup 0|10|11 (no note, note stacked, handed back)\n"
                 "  ithaca: ready|headup|chassis|low|out|jam|printed|short|prints|reset on|off | taken\n"
                 "  gen2:   headup|out|low|jam|chassis|printed|prints|short on|off | bit <1-5> <0-7> on|off |\n"
                 "          keepmark on|off (\"^C|^\" leaves the printed mark until a reset or the next print)\n");
}

int Hex(const std::string& s) {
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 16));
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the device kind, is taken; any other count prints the usage and exits
    // with 2, the same code an unknown kind gets.
    if (argc != 2) {
        Usage();
        return 2;
    }
    std::string kind = argv[1];
    // The simulator is owned here; exactly one of the typed pointers below aliases it, and the
    // command loop picks the command set by which of them is non-null.
    std::unique_ptr<TSimBase> sim;
    TId003Sim* id003 = nullptr;
    TIctSim* ict = nullptr;
    TIthacaSim* ithaca = nullptr;
    TGen2Sim* gen2 = nullptr;
    if (kind == "id003")
        sim.reset(id003 = new TId003Sim());
    else if (kind == "ict")
        sim.reset(ict = new TIctSim());
    else if (kind == "ithaca")
        sim.reset(ithaca = new TIthacaSim());
    else if (kind == "gen2")
        sim.reset(gen2 = new TGen2Sim());
    else {
        Usage();
        return 2;
    }
    // The pseudo-terminal must be open before anything is printed; on failure the program exits
    // with 1.
    if (!sim->Start()) {
        std::fprintf(stderr, "devsim: no pseudo-terminal\n");
        return 1;
    }
    // The port path comes first on standard output, flushed at once, so a script can read it and
    // attach the driver before it sends commands.
    std::printf("port %s\n", sim->Path().c_str());
    std::fflush(stdout);

    std::atomic<bool> done{false};
    // The printer thread polls every 50 ms and keeps in shown how many frames it has already
    // printed, so each frame is printed once; times are milliseconds since the thread started, for
    // example a frame stamped t0+1234 prints as "rx 1234 ...".
    std::thread printer([&] {
        size_t shown = 0;
        long long t0 = TSimBase::NowMs();
        while (!done) {
            // auto drops any reference, so this is a copy of the frame list taken each poll.
            auto frames = sim->Frames();
            for (; shown < frames.size(); ++shown)
                std::printf("rx %lld %s\n", frames[shown].ms - t0, simdev::Hex(frames[shown].bytes).c_str());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    std::string line;
    // One command a line until end of input or quit; up to three words after the command are split
    // off, extra words are ignored except by emit.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a, b, c;
        in >> cmd >> a >> b >> c;
        // One flag serves every on|off command: any of the first three arguments equal to "on"
        // turns it on, so "bit 3 3 on" works, and anything else, including a missing word, means
        // off.
        bool on = a == "on" || b == "on" || c == "on";
        if (cmd == "quit")
            break;
        // pull and plug apply to every device kind before the per-device commands are tried.
        if (cmd == "pull" || cmd == "plug") {
            sim->SetCablePulled(cmd == "pull");
        } else if (id003 != nullptr) {
            // Numeric note channels go through atoi, so a non-number becomes 0; byte arguments are
            // read as hex by Hex and cut to 8 bits by the cast, so "1ff" becomes 0xff.
            if (cmd == "note")
                id003->InsertNote(std::atoi(a.c_str()));
            else if (cmd == "ticket")
                id003->InsertTicket(a);
            else if (cmd == "reject")
                id003->Reject(static_cast<uint8_t>(Hex(a)));
            else if (cmd == "error")
                id003->SetError(static_cast<uint8_t>(Hex(a)));
            else if (cmd == "clear")
                id003->ClearError();
            else if (cmd == "status")
                id003->SetStatus(static_cast<uint8_t>(Hex(a)));
            else if (cmd == "corrupt")
                id003->SetCorruptAnswers(on);
            else if (cmd == "powerup")
                id003->PowerUp(static_cast<uint8_t>(Hex(a)));
            else if (cmd == "hold")
                id003->SetEscrowHoldMs(std::atoi(a.c_str()));
            else if (cmd == "holding")
                id003->SetReportsHolding(on);
            else
                std::fprintf(stderr, "devsim: unknown command %s\n", cmd.c_str());
        } else if (ict != nullptr) {
            // The ict commands report unknown words on standard error and go on reading.
            if (cmd == "note") {
                ict->InsertNote(std::atoi(a.c_str()));
            } else if (cmd == "powerup") {
                ict->PowerUp(static_cast<uint8_t>(Hex(a)));
            } else if (cmd == "emit") {
                std::vector<uint8_t> bytes;
                // The bytes are the rest of the raw line after the four letters of "emit", one hex
                // token each, for example "emit 80 8f" gives {0x80, 0x8f}.
                std::istringstream all(line.substr(4));
                std::string h;
                while (all >> h)
                    bytes.push_back(static_cast<uint8_t>(Hex(h)));
                ict->Emit(bytes);
            } else {
                std::fprintf(stderr, "devsim: unknown command %s\n", cmd.c_str());
            }
        } else if (ithaca != nullptr) {
            // Every ithaca command except taken sets a condition from the shared on flag.
            if (cmd == "ready")
                ithaca->SetReady(on);
            else if (cmd == "headup")
                ithaca->SetHeadUp(on);
            else if (cmd == "chassis")
                ithaca->SetChassisOpen(on);
            else if (cmd == "low")
                ithaca->SetPaperLow(on);
            else if (cmd == "out")
                ithaca->SetPaperOut(on);
            else if (cmd == "jam")
                ithaca->SetJam(on);
            else if (cmd == "printed")
                ithaca->SetTicketPrinted(on);
            else if (cmd == "short")
                ithaca->SetShortAnswers(on);
            else if (cmd == "prints")
                ithaca->SetPrints(on);
            else if (cmd == "reset")
                ithaca->SetAnswersReset(on);
            else if (cmd == "taken")
                ithaca->SetTicketTaken();
            else
                std::fprintf(stderr, "devsim: unknown command %s\n", cmd.c_str());
        } else if (gen2 != nullptr) {
            // bit takes its two numbers by atoi and the on|off word third, for example "bit 5 2
            // on" gives SetBit(5, 2, true).
            if (cmd == "headup")
                gen2->SetHeadUp(on);
            else if (cmd == "out")
                gen2->SetPaperOut(on);
            else if (cmd == "low")
                gen2->SetPaperLow(on);
            else if (cmd == "jam")
                gen2->SetJam(on);
            else if (cmd == "chassis")
                gen2->SetChassisOpen(on);
            else if (cmd == "printed")
                gen2->SetTicketPrinted(on);
            else if (cmd == "prints")
                gen2->SetPrints(on);
            else if (cmd == "short")
                gen2->SetShortAnswers(on);
            else if (cmd == "keepmark")
                gen2->SetMarkKeptUntilResetOrPrint(on);
            else if (cmd == "bit")
                gen2->SetBit(std::atoi(a.c_str()), std::atoi(b.c_str()), on);
            else
                std::fprintf(stderr, "devsim: unknown command %s\n", cmd.c_str());
        }
    }
    // The 100 ms pause spans at least one 50 ms poll, so frames the driver sent in answer to the
    // last commands are still printed before the thread is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    printer.join();
    sim->Stop();
    return 0;
}
