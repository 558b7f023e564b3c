// sas_soak: the SAS module on a pseudo-terminal answers a host that polls
// without pause (general, long with and without CRC, sync, other addresses)
// for the given seconds; prints the window counts, the answers the stack
// did not send because it knew they were late (apart: those it found late
// only at its last look right before the write), and how the late answers
// the host saw split by the moment the stack's write had returned.  Exit 1
// on any early, late or missing answer.  Usage: sas_soak [SECONDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "SASRig.h"
#include "sas/SASChannel.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 600;
    // A page of code or stack read back in from disk in the middle of an
    // answer costs tens of milliseconds: keep the whole program in memory.
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
        perror("sas_soak: memory not locked");
    sashost::TRig rig(1);
    if (!rig.Ok() || rig.Open() != 0) {
        fprintf(stderr, "rig not ready\n");
        return 2;
    }
    if (!rig.BringUp()) {
        fprintf(stderr, "link did not come up\n");
        return 2;
    }
    sashost::THost& host = rig.Host();
    host.SetRecording(false);
    host.ResetStats();
    std::atomic<bool> done{false};
    // A watcher that only sleeps a millisecond at a time: a wake-up more than
    // 10 ms after the last one is a stall of the machine, not of the stack.
    // Misses are matched against these stalls in the summary.
    using Clock = std::chrono::steady_clock;
    using Span = std::pair<Clock::time_point, Clock::time_point>;
    std::mutex spansLock;
    std::vector<Span> stalls, misses;
    std::thread watcher([&] {
        sashost::RaiseCallerPriority();
        Clock::time_point last = Clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Clock::time_point now = Clock::now();
            if (now - last > std::chrono::milliseconds(10)) {
                std::lock_guard<std::mutex> l(spansLock);
                stalls.emplace_back(last, now);
            }
            last = now;
        }
    });
    unsigned long lateOnes = 0, missingOnes = 0, earlyOnes = 0, lateByStack = 0;
    TSASChannel* ch = rig.Module().getChannelHND();
    std::thread poller([&] {
        if (!sashost::RaiseCallerPriority())
            fprintf(stderr, "host polls at normal priority\n");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        unsigned long i = 0;
        // Ctrl-C or SIGTERM (the rig's application takes them) ends the
        // polling early; the figures of what ran are printed all the same.
        while (std::chrono::steady_clock::now() < until && !velmo::Terminate) {
            sashost::TFrame f;
            const Clock::time_point asked = Clock::now();
            switch (i++ % 8) {
                case 0:
                    f = host.Sync();
                    break;
                case 1:
                    f = host.GeneralPoll(1);
                    break;
                case 2:
                    f = host.LongPoll(1, 0x52, {0x00, 0x00}, true);
                    break;
                case 3:
                    f = host.GeneralPoll(2);
                    break;
                case 4:
                    f = host.GeneralPoll(1);
                    break;
                case 5:
                    f = host.LongPoll(1, 0x0E, {0x00}, true);
                    break;
                case 6:
                    f = host.LongPoll(1, 0x2F, {0x04, 0x00, 0x00, 0x00, 0x0C}, true);
                    break;
                default:
                    f = host.LongPoll(3, 0x1F);
                    break;
            }
            if (f.Late() && !f.answer.empty()) {
                lateOnes++;
                const uint32_t own = ch ? ch->lastAnswerMs.load() : 0;
                const uint32_t written = ch ? ch->lastWrittenMs.load() : 0;
                if (written >= 20)
                    lateByStack++;
                fprintf(stderr,
                        "late %.2f ms (written by the stack %u ms after the poll, the write returned at %u ms): %s\n",
                        f.firstByteMs, own, written, sashost::Hex(f.poll).c_str());
            }
            if (f.Early())
                earlyOnes++, fprintf(stderr, "early %.2f ms: %s\n", f.firstByteMs, sashost::Hex(f.poll).c_str());
            if (f.Missing())
                missingOnes++, fprintf(stderr, "missing: %s\n", sashost::Hex(f.poll).c_str());
            if (f.Late() || f.Early() || f.Missing()) {
                std::lock_guard<std::mutex> l(spansLock);
                misses.emplace_back(asked, Clock::now());
            }
        }
        done = true;
    });
    unsigned long turns = 0;
    while (!done.load()) {
        if (++turns % 500 == 0)
            rig.Module().SASExceptionAdd(0x11, TString("0"));
        rig.Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    poller.join();
    watcher.join();
    size_t duringStall = 0;
    Clock::duration longest{};
    for (const Span& st : stalls)
        longest = std::max(longest, st.second - st.first);
    for (const Span& m : misses)
        for (const Span& st : stalls)
            if (st.first < m.second && m.first < st.second) {
                duringStall++;
                break;
            }
    sashost::TWindowStats s = host.Stats();
    printf("polls %lu answered %lu early %lu late %lu missing %lu unexpected %lu not_sent %lu\n", s.polls, s.answered,
           s.early, s.late, s.missing, s.unexpected, ch ? ch->answersLate.load() : 0UL);
    printf("not sent because known late %lu, of them found late only right before the write %lu\n",
           ch ? ch->answersLate.load() : 0UL, ch ? ch->answersLateAtWrite.load() : 0UL);
    printf("late answers whose write had returned within the window %lu, after it %lu\n", lateOnes - lateByStack,
           lateByStack);
    printf("machine stalls over 10 ms seen by an idle watcher %zu, longest %.1f ms; misses during such a stall %zu "
           "of %zu\n",
           stalls.size(), std::chrono::duration<double, std::milli>(longest).count(), duringStall, misses.size());
    return s.early || s.late || s.missing ? 1 : 0;
}
