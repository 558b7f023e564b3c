// Answer times of the SAS stack while money moves, beside the same run's
// general-poll phases and a bare echo.  The whole stack on a
// pseudo-terminal: the module with its AFT and ticketing engines, a main
// loop that turns the framework (parameters stored to a file that waits for
// the disk, as a database commit does) and a host at real-time priority
// that polls without pause: general polls, current credits and AFT status in
// the general phases; AFT transfers in and out (the host answering the
// machine's cash-out) and ticket prints with system validation in the money
// phases (from the event's start until a second after it ended).  Rounds:
// SAS_MONEY_ROUNDS (default 3).  Prints `name value` lines.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AftHost.h"
#include "SASRig.h"
#include "TicketHost.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketData.h"
#include "sim/devices/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Parameters stored as the terminal stores them: each one written and
// waited for on the disk.
class TDiskApp : public sashost::TRigApp {
public:
    // Set by main before the first store; the destructor unlinks it, so a run leaves no stored
    // file behind.
    std::string path;
    int fd = -1;
    ~TDiskApp() override {
        if (fd >= 0)
            close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
    // Opens the file on the first store and appends one "name=value" line per call, then waits on
    // fdatasync, so every store blocks until the disk has it, as a commit does. If open or write
    // fails, the value is dropped without a report. Only the name and value arguments are used.
    void OnStoreValue(std::string, std::string name, std::string value, std::string, std::string, bool) override {
        if (fd < 0)
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::string line = name + "=" + value + "\n";
        if (write(fd, line.data(), line.size()) < 0)
            return;
        fdatasync(fd);
    }
};

// Only frames that expected an answer count as polls. An unanswered one adds to missing and never
// to ms, so polls equals the size of ms plus missing.
struct TStats {
    std::vector<double> ms;
    unsigned long polls = 0, late = 0, early = 0, missing = 0;
    void Add(const sashost::TFrame& f) {
        if (!f.expectAnswer)
            return;
        polls++;
        if (f.answer.empty()) {
            missing++;
            return;
        }
        ms.push_back(f.firstByteMs);
        late += f.Late() ? 1 : 0;
        early += f.Early() ? 1 : 0;
    }
};

// Takes a copy, sorts it and picks the nearest rank, index p*(n-1) rounded. With 5 values and p
// 0.99: 0.99*4+0.5 = 4.46, giving index 4, the largest. p 1.0 always yields the maximum. An empty
// list yields -1, which prints as -1.000.
double Pct(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void Print(const char* name, const TStats& s) {
    printf("sas_money_%s_polls %lu\n", name, s.polls);
    printf("sas_money_%s_p99_ms %.3f\n", name, Pct(s.ms, 0.99));
    printf("sas_money_%s_max_ms %.3f\n", name, Pct(s.ms, 1.0));
    printf("sas_money_%s_late %lu\n", name, s.late);
    printf("sas_money_%s_early %lu\n", name, s.early);
    printf("sas_money_%s_missing %lu\n", name, s.missing);
}

// A bare echo over the same kind of pseudo-terminal: one byte back for each poll.
std::vector<double> Echo(int polls) {
    // The echo gets its own pseudo-terminal. If it cannot be made, the empty list makes the echo
    // p99 print as -1.
    simdev::TPty pty;
    std::vector<double> ms;
    if (!pty.Ok())
        return ms;
    // The master is made non-blocking before THost takes it over.
    int fl = fcntl(pty.Master(), F_GETFL);
    fcntl(pty.Master(), F_SETFL, fl | O_NONBLOCK);
    sashost::THost host(pty.Master());
    // Times come from each returned frame, so nothing needs recording here.
    host.SetRecording(false);
    std::atomic<bool> stop{false};
    // The echo runs at SCHED_FIFO 20 and waits at most 50 ms per poll, so it sees stop within
    // about 50 ms. Each read, whatever its length, is answered with a single zero byte.
    std::thread echo([&] {
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        uint8_t buf[64];
        while (!stop.load()) {
            pollfd p{pty.Slave(), POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::read(pty.Slave(), buf, sizeof buf) > 0) {
                uint8_t zero = 0;
                if (::write(pty.Slave(), &zero, 1) != 1)
                    break;
            }
        }
    });
    // Each poll is the single byte 0x81, expecting an answer. Polls with no answer are left out of
    // the times.
    for (int i = 0; i < polls; i++) {
        sashost::TFrame f = host.Exchange({0x81}, true);
        if (!f.answer.empty())
            ms.push_back(f.firstByteMs);
    }
    stop = true;
    echo.join();
    return ms;
}

// A value that is unset, non-numeric, zero or negative falls back to 3 rounds.
int Rounds() {
    const char* env = getenv("SAS_MONEY_ROUNDS");
    int n = env ? atoi(env) : 0;
    return n > 0 ? n : 3;
}

}  // namespace

int main() {
    // If getloadavg fails, the -1 is printed.
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    printf("sas_money_load_average_1min_start %.2f\n", load[0]);
    TDiskApp app;
    sashost::TRig rig(1);
    if (!rig.Ok()) {
        printf("sas_money_error no pseudo-terminal\n");
        return 1;
    }
    // The path must be set before the first parameter is stored, because the file is opened on the
    // first store.
    app.path = rig.Folder() + "/stored.params";
    const char* params[][2] = {
        {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}, {"AFT_BONUS_ENABLED", "0"},
        {"AFT_RESTRICTED_ENABLED", "1"}, {"AFT_AUTO_CASHOUT", "0"}, {"AFT_IN_LIMIT", "100000"},
        {"AFT_MAX_PAY_OUT", "0"}, {"AFT_ASSET_NUMBER", "1"}, {"AFT_CURRENT", "0"},
        {"AFT_CURRENT_TRANSACTION", ""}, {"AFT_AUTO_CASHOUT_STATE", "0"}, {"AFT_REGISTRATION_STATUS", "128"},
        {"AFT_TRANSFER_FLAGS", "0"}, {"AFT_TRANSFER_STATUS", "0"}, {"PREV_RESTRICTED_EXPIRATION", ""},
        {"PREV_POOL_ID", "0"}, {"AFT_WIN_CREDITS_TO_PAY", "0"}, {"BILL_CURRENCY", "EUR"},
        {"AFT_REGISTRATION_KEY", "0000000000000000000000000000000000000000"},
        {"TICKET_VALIDATION", "1"}, {"TICKET_REDEMPTION", "1"}, {"TICKET_PROMO_REDEMPTION", "1"},
        {"TICKET_PROMO_PRINT", "1"}, {"TICKET_PRINT_HANDPAY_RECEIPT", "1"}, {"TICKET_EXPIRATION", "15"},
        {"EXPIRATION_7B", ""}, {"RESTRICTED_EXPIRATION_7B", "30"}, {"TICKET_NUMBER", "0"},
        {"TICKET_IN_LIMIT", "0"}, {"TICKET_OUT_LIMIT", "0"}, {"TICKET_VALIDATION_TYPE", "SYSTEM"},
        {"RESTRICTED_TICKET_TXT", "PLAYABLE ONLY"}, {"TICKET_LOCATION", "Casino"},
        {"TICKET_ADDRESS_1", "Main street 1"}, {"TICKET_ADDRESS_2", "Town"}, {"HOST_ID", "7"},
        {"ONLINE_SYSTEM_ADDRESS", "1"}, {"MACHINE_VALIDATION_ID", "1"}, {"VALIDATION_SEQ_NUM", "0"},
        {"VALIDATION_CONF_SET", "0"}, {"TICKETS_TO_PRINT", ""}, {"TICKET_REC_TO_PRINT", ""},
        {"TICKET_DATA_STATUS_FLAG", "0"},
    };
    for (auto& p : params)
        app.SetParam(std::string(), p[0], p[1], false);
    // Seventy empty AFT history slots, AFT_HISTORY_1 to AFT_HISTORY_70, are set beside the
    // parameters above, all before the module is opened.
    for (int i = 1; i <= 70; i++)
        app.SetParam(std::string(), "AFT_HISTORY_" + std::to_string(i), "", false);
    TSASModule& m = rig.Module();
    TSASTerminal t;
    // The terminal's print marks the ticket printed, records its number from ValIDTxtB and flags
    // it ready to pull. The main loop later clears that flag.
    t.printTicket = [&m](TTicketData* d, TString* result) {
        m.SetFlagTicketPrinted();
        m.SetLastPrintedTicketNumber(d->ValIDTxtB);
        m.SetTicketPrintedAndReadyToPull(true);
        result->SetValue("OK");
        return true;
    };
    m.SetTerminal(t);
    m.SetTicketCanPrint(true);
    // Both Open and BringUp must succeed; either failing ends the run with 1.
    if (rig.Open() != 0 || !rig.BringUp()) {
        printf("sas_money_error the module did not come up\n");
        return 1;
    }
    // Whether the raise succeeded is printed as 1 or 0. The host thread raises itself again at its
    // start.
    const bool realtime = sashost::RaiseCallerPriority();
    printf("sas_money_host_realtime %d\n", realtime ? 1 : 0);
    // The host runs on its own thread; the main thread is the main loop.
    enum { kNone, kCashout, kTicketCashout };
    // The host thread posts a cash-out request here. The main loop takes it with exchange, so each
    // request is acted on once.
    std::atomic<int> ask{kNone};
    std::atomic<bool> done{false};
    TStats general, money;
    TSASChannel* channel = m.getChannelHND();
    // Answers the stack held back as late, by phase.
    unsigned long knownLate[2] = {0, 0};
    unsigned long transfersIn = 0, transfersOut = 0, tickets = 0;
    std::thread hostThread([&] {
        sashost::RaiseCallerPriority();
        sashost::THost& host = rig.Host();
        host.SetRecording(true);
        sashost::TAftHost aft;
        sashost::TTicketHost system;
        bool inMoney = false;
        size_t seen = 0;
        unsigned long lateMark = channel->answersLate.load();
        // Charges the late answers counted since the last switch to the phase that was running,
        // then switches. It must run at every boundary and once at the end, or the last stretch
        // goes uncounted.
        auto phase = [&](bool money) {
            const unsigned long now = channel->answersLate.load();
            knownLate[inMoney ? 1 : 0] += now - lateMark;
            lateMark = now;
            inMoney = money;
        };
        // Adds the frames recorded since the last call to the current phase's stats. Past 4096
        // frames the list is cleared and the index reset, but only after every frame has been
        // counted.
        auto take = [&] {
            const auto& frames = host.Frames();
            for (; seen < frames.size(); seen++)
                (inMoney ? money : general).Add(frames[seen]);
            if (frames.size() > 4096) {
                host.ClearFrames();
                seen = 0;
            }
        };
        // For the given seconds, each turn serves either the ticket host or the AFT host, then
        // sends long poll 0x1A and takes the new frames.
        auto pollFor = [&](double seconds, bool tickets) {
            const auto until = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < until) {
                if (tickets)
                    system.Serve(host, 1);
                else
                    aft.Serve(host, 1);
                host.LongPoll(1, 0x1A);
                take();
            }
        };
        // Like pollFor, plus an AFT status request each turn. It stops when over() holds or the
        // limit passes, and returns over() evaluated once more, so a success on the last turn
        // still counts.
        auto pollUntil = [&](const std::function<bool()>& over, double limit, bool tickets) {
            const auto until = Clock::now() + std::chrono::duration<double>(limit);
            while (!over() && Clock::now() < until) {
                if (tickets)
                    system.Serve(host, 1);
                else
                    aft.Serve(host, 1);
                host.LongPoll(1, 0x1A);
                aft.Status(host, 1);
                take();
            }
            return over();
        };
        // Three seconds of general polling come before the first round.
        pollFor(3, false);
        for (int round = 0; round < Rounds(); round++) {
            // A transfer to the machine.
            phase(true);
            sashost::TAftTransfer in;
            in.type = 0x00;
            in.cashable = 5000;
            in.asset = 1;
            // Ids are unique per round and kind, such as IN0, IN1 and TK0, so WaitFinal waits on
            // this transfer alone.
            in.id = "IN" + std::to_string(round);
            aft.Transfer(host, 1, in);
            take();
            // A transfer counts only if its final status is ok within 30 s.
            if (aft.WaitFinal(host, 1, in.id, 30).ok)
                transfersIn++;
            take();
            // The money phase runs on for one second after the event, then two general seconds
            // follow.
            pollFor(1, false);
            phase(false);
            pollFor(2, false);
            // The player cashes out: the machine asks the host, which takes it all.
            phase(true);
            const size_t before = aft.cashedOut.size();
            ask = kCashout;
            // The cash-out counts once the AFT host's cashedOut list has grown within 30 s.
            if (pollUntil([&] { return aft.cashedOut.size() > before; }, 30, false))
                transfersOut++;
            pollFor(1, false);
            phase(false);
            pollFor(2, false);
            // Money in again, and out by a ticket.
            phase(true);
            in.id = "TK" + std::to_string(round);
            aft.Transfer(host, 1, in);
            take();
            // This transfer only loads credit for the ticket, so its result is not counted.
            aft.WaitFinal(host, 1, in.id, 30);
            const size_t known = system.Tickets().size();
            ask = kTicketCashout;
            // The ticket counts once the ticket host's list has grown within 30 s.
            if (pollUntil([&] { return system.Tickets().size() > known; }, 30, true))
                tickets++;
            pollFor(1, true);
            phase(false);
            pollFor(2, false);
        }
        // Charges the last stretch before main is told to stop.
        phase(false);
        done = true;
    });
    // The main loop turns the framework about every 2 ms and acts on the host thread's requests
    // between turns.
    while (!done.load()) {
        rig.Turn();
        const int a = ask.exchange(kNone);
        unsigned long long credit = 0;
        // Credit is read each turn and passed as unsigned int when a cash-out starts.
        m.MeterGet(METER_CREDIT, &credit);
        if (a == kCashout) {
            m.StartCashout(static_cast<unsigned int>(credit));
        } else if (a == kTicketCashout) {
            // In-house AFT is turned off with a stored change before the cash-out, so this
            // cash-out goes out by ticket. It is turned back on once the ticket is ready to pull.
            app.SetParam(std::string(), "AFT_INHOUSE_ENABLED", "0", true);
            m.StartCashout(static_cast<unsigned int>(credit));
        }
        if (m.IsTicketPrintedAndReadyToPull()) {
            m.SetTicketPrintedAndReadyToPull(false);
            app.SetParam(std::string(), "AFT_INHOUSE_ENABLED", "1", true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    hostThread.join();
    TSASChannel* ch = m.getChannelHND();
    // The echo runs only after the host thread has finished, so it does not share the machine with
    // the stack's run.
    const std::vector<double> echo = Echo(2000);
    Print("general", general);
    Print("events", money);
    printf("sas_money_reference_pty_echo_p99_ms %.3f\n", Pct(echo, 0.99));
    printf("sas_money_events_p99_over_general_p99_ms %.3f\n", Pct(money.ms, 0.99) - Pct(general.ms, 0.99));
    printf("sas_money_reference_p99_goal_over_general_ms 2\n");
    printf("sas_money_transfers_in %lu\n", transfersIn);
    printf("sas_money_transfers_out %lu\n", transfersOut);
    printf("sas_money_tickets_printed %lu\n", tickets);
    printf("sas_money_general_not_sent_known_late %lu\n", knownLate[0]);
    printf("sas_money_events_not_sent_known_late %lu\n", knownLate[1]);
    // This prints 0 when the module has no channel.
    printf("sas_money_not_sent_known_late_at_write %lu\n", ch ? ch->answersLateAtWrite.load() : 0);
    // The pending-transfer journal written inside the answer window, beside
    // the window's 20 ms.
    if (ch && ch->aft) {
        printf("sas_money_pending_journal_writes %u\n", ch->aft->pendingWrites.load());
        // The maximum is kept in microseconds and printed in milliseconds.
        printf("sas_money_pending_journal_write_max_ms %.3f\n", ch->aft->pendingWriteMaxUs.load() / 1000.0);
        printf("sas_money_reference_answer_window_ms 20\n");
    }
    getloadavg(load, 3);
    printf("sas_money_load_average_1min_end %.2f\n", load[0]);
    return 0;
}
