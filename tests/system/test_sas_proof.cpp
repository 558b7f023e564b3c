// The running terminal on a SAS link: the host simulator polls it over a
// pseudo-terminal while it plays by itself; a bank note from the acceptor
// simulator and a whole game (start, winning number, end) reach the host as
// real-time events, the meters answer what happened, and the host's lock
// request locks the player station.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SASHost.h"
#include "app_system_support.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/Pty.h"

namespace {

using apptest::Child;
using apptest::StandIns;
typedef std::vector<uint8_t> Bytes;

struct Event {
    uint8_t code;
    Bytes data;
};

// A real-time event answer: address, 0xFF, code, data, CRC.
bool AsEvent(const Bytes& a, Event* e) {
    if (a.size() < 5 || a[0] != 0x01 || a[1] != 0xFF || sashost::WithCrc(Bytes(a.begin(), a.end() - 2)) != a)
        return false;
    e->code = a[2];
    e->data.assign(a.begin() + 3, a.end() - 2);
    return true;
}

}  // namespace

TEST(SASProof, HostSeesBillGameAndMetersAndLocksTheStation) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    simdev::TPty line;
    ASSERT_TRUE(line.Ok());
    simdev::TId003Sim acceptor;
    ASSERT_TRUE(acceptor.Start());
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", 0x41000));
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, acceptor.Path()));
    ASSERT_TRUE(standIns.SetStationParam("AUTOPLAY_ENABLED", 1));

    Child terminal;
    ASSERT_TRUE(
        terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();

    sashost::THost host(line.Master());
    sashost::RaiseCallerPriority();
    // The link comes up on the first polls; then real-time events on.
    bool up = false;
    for (int i = 0; i < 200 && !up; i++) {
        host.Sync();
        up = !host.GeneralPoll(1).answer.empty();
    }
    ASSERT_TRUE(up) << terminal.Output();
    sashost::TFrame rt;
    for (int i = 0; i < 20 && rt.answer != Bytes{0x01}; i++)
        rt = host.LongPoll(1, 0x0E, {0x01}, true);
    ASSERT_EQ(rt.answer, Bytes{0x01});

    acceptor.InsertNote(2);  // the table's second note: 10

    // General polls as a host makes them, until a bill and a whole game came.
    std::vector<Event> events;
    auto seen = [&events](uint8_t code) {
        for (const Event& e : events)
            if (e.code == code)
                return true;
        return false;
    };
    // Answers to general polls until the code came (or the time is over).
    auto pollUntil = [&](uint8_t code, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until && !seen(code)) {
            Event e;
            const Bytes a = host.GeneralPoll(1).answer;
            if (AsEvent(a, &e))
                events.push_back(e);
            if (!a.empty())
                host.Sync();  // the host's acknowledgement: its next poll is not this one
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return seen(code);
    };
    pollUntil(0x49, 60);
    pollUntil(0x7F, 240);
    std::string got;
    for (const Event& e : events)
        got += sashost::Hex({e.code}) + ":" + sashost::Hex(e.data) + " ";
    std::printf("host saw (code:data): %s\n", got.c_str());
    ASSERT_TRUE(seen(0x49)) << got << terminal.Output();
    ASSERT_TRUE(seen(0x7F)) << got;

    // 0x7E, then 0x88 with reel 1 and the winning number, then 0x7F
    size_t start = events.size(), reel = events.size(), end = events.size();
    for (size_t i = 0; i < events.size(); i++) {
        if (events[i].code == 0x7E && start == events.size())
            start = i;
        if (events[i].code == 0x88 && start < i && reel == events.size())
            reel = i;
        if (events[i].code == 0x7F && reel < i && end == events.size())
            end = i;
    }
    ASSERT_LT(end, events.size()) << got;
    const Event& g = events[start];
    ASSERT_EQ(g.data.size(), 8u) << got;
    EXPECT_GT((g.data[0] >> 4) * 1000 + (g.data[0] & 15) * 100 + (g.data[1] >> 4) * 10 + (g.data[1] & 15), 0)
        << "credits wagered " << got;
    const Event& r = events[reel];
    ASSERT_EQ(r.data.size(), 2u) << got;
    EXPECT_EQ(r.data[0], 0x01);
    EXPECT_LE(r.data[1], 36);
    EXPECT_EQ(events[end].data.size(), 4u);

    // The meters of the note: one bill of 10, last bill 10 (code 03), and
    // the coin-in of the game.  Asked again as a host does when a stall of
    // this shared machine made an answer miss its window.
    EXPECT_EQ(sashost::Ask(host, 1, 0x34).answer, sashost::WithCrc({0x01, 0x34, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(sashost::Ask(host, 1, 0x48).answer, sashost::WithCrc({0x01, 0x48, 0x39, 0x03, 0x00, 0x00, 0x00, 0x01}));
    const Bytes played = sashost::Ask(host, 1, 0x15).answer;
    ASSERT_EQ(played.size(), 8u);
    EXPECT_NE(Bytes(played.begin() + 2, played.begin() + 6), Bytes(4, 0)) << "games played";
    const Bytes id = sashost::Ask(host, 1, 0x1F).answer;
    ASSERT_EQ(id.size(), 24u);
    EXPECT_EQ(Bytes(id.begin() + 2, id.begin() + 7), (Bytes{'Q', 'K', 'Z', 'R', 'V'}));

    // The table's big door opens and closes.
    simtest::Client master(standIns.sim->Port());
    master.Must("SimDoors", simtest::Params({0x02}));
    EXPECT_TRUE(pollUntil(0x11, 60)) << "door open";
    master.Must("SimDoors", simtest::Params({0}));
    EXPECT_TRUE(pollUntil(0x12, 60)) << "door closed";

    // The host locks the station: carried out on the main thread and logged.
    // (Lock and unlock may be sent again: the machine does them once more.)
    auto acked = [&host](uint8_t code) {
        Bytes a;
        for (int i = 0; i < 3 && a.empty(); i++)
            a = host.LongPoll(1, code, {}, true).answer;
        return a;
    };
    EXPECT_EQ(acked(0x01), Bytes{0x01});
    bool locked = false;
    for (int i = 0; i < 100 && !locked; i++) {
        host.GeneralPoll(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        locked = apptest::ReadFile(standIns.LogFile()).find("SAS Lock Client request executed.") != std::string::npos;
    }
    EXPECT_TRUE(locked);
    EXPECT_EQ(acked(0x02), Bytes{0x01});

    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    const std::string out = terminal.Output();
    EXPECT_NE(std::string::npos, out.find("Dropping Module: SAS1")) << out;
    standIns.Stop();
}
