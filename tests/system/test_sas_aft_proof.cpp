// The running terminal on an AFT host: the host simulator locks it, moves
// credit in, awards a bonus win and takes the credit back out over a
// pseudo-terminal; every move is booked once in the central database.  A
// terminal killed during a transfer tells the host after its restart exactly
// what its books hold.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AftHost.h"
#include "SASHost.h"
#include "app_system_support.h"
#include "sim/devices/Pty.h"
#include "support/StallingRelay.h"

namespace {

using apptest::Child;
using apptest::StandIns;

// The stand-ins, the line and the host; the terminal starts in each test.
struct SASAftProof : ::testing::Test {
    StandIns standIns;
    simdev::TPty line;
    Child terminal;
    std::unique_ptr<sashost::THost> host;
    sashost::TAftHost aft;
    int starts = 0;

    void SetUp() override {
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        ASSERT_TRUE(line.Ok());
        host.reset(new sashost::THost(line.Master()));
        sashost::RaiseCallerPriority();
        ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
        ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
        ASSERT_TRUE(standIns.SetStationParam("AFT_ASSET_NUMBER", 1234, "1234"));
        ASSERT_TRUE(standIns.SetStationParam("AFT_BONUS_ENABLED", 1, "1"));
        ASSERT_TRUE(standIns.SetStationParam("AFT_IN_LIMIT", 1000, "1000"));
    }
    // Starts the terminal and brings the link up.
    void TearDown() override {
        terminal.Signal(SIGTERM);
        EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
        standIns.Stop();
    }
    // dbServer: the database's address for the terminal (default the stand-ins').
    bool Start(const std::string& dbServer = "") {
        const std::string out = standIns.tempDir + "/out" + std::to_string(++starts) + ".txt";
        auto env = standIns.Environment();
        if (!dbServer.empty())
            env["DB_SRV"] = dbServer;
        if (!terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, out) ||
            !terminal.WaitForOutput("Main loop running", 120000))
            return false;
        for (int i = 0; i < 300; i++) {
            host->Sync();
            if (!host->GeneralPoll(1).answer.empty())
                return true;
        }
        std::printf("the link did not come up; the terminal's log:\n%s\n",
                    apptest::ReadFile(standIns.LogFile()).c_str());
        return false;
    }
    // Sends a transfer as a host does: an answer lost on the line (a miss of a
    // loaded machine) is followed by interrogations, and the request is sent
    // again only when the machine's newest record is not this transfer.
    sashost::TAftRecord Send(const sashost::TAftTransfer& t) {
        sashost::TAftRecord r;
        for (int i = 0; i < 20; i++) {
            r = aft.Transfer(*host, 1, t);
            if (r.ok)
                return r;
            sashost::TAftRecord q;
            for (int j = 0; j < 40 && !q.ok; j++)
                q = aft.Interrogate(*host, 1);
            if (q.ok && q.id == t.id)
                return q;
        }
        return r;
    }
    // A lock or status poll whose answers were all lost on the line (three
    // tries each) is asked again, as a host keeps polling a loaded machine.
    template <class Poll>
    sashost::TAftStatus Polled(Poll poll) {
        sashost::TAftStatus s;
        for (int i = 0; i < 20 && !s.ok; i++)
            s = poll();
        return s;
    }
    sashost::TAftStatus Status() {
        return Polled([&] { return aft.Status(*host, 1); });
    }
    // The station's balance in credits (playable and cashable).
    long Balance() {
        return std::stol(standIns.Scalar("SELECT RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('" +
                                         std::string(apptest::kStation) + "', 0);"));
    }
    // Credits of confirmed money records in minus out, by the AFT kinds.
    long AftBooked() {
        return std::stol(
            standIns.Scalar("SELECT COALESCE(SUM(CASE WHEN MON_OPERATION_TYPE = 'IN' THEN MON_CREDIT_VALUE ELSE "
                            "-MON_CREDIT_VALUE END), "
                            "0) FROM MONETARY WHERE CLIENT_IP = '" +
                            std::string(apptest::kStation) + "' AND MON_C_ID IN (1003, 1004) AND CONFIRMED = 1;"));
    }
};

}  // namespace

TEST_F(SASAftProof, HostMovesCreditInAndOutAndTheBooksFollow) {
    ASSERT_TRUE(Start()) << terminal.Output();
    sashost::THost& host = *this->host;

    sashost::TAftStatus st = Status();
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.asset, 1234u);
    EXPECT_EQ(st.lock, 0xFF) << "not locked";
    EXPECT_EQ(st.available & 0x01, 0x01) << "transfers to the machine possible";
    EXPECT_EQ(st.cashable, 0u);
    EXPECT_EQ(st.limit, 100000u) << "1000.00 of room";

    // Lock for a transfer in; then 25.00 in.
    st = Polled([&] { return aft.Lock(host, 1, 0x03, 3000); });
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.lock, 0x00);
    sashost::TAftTransfer in;
    in.cashable = 2500;
    in.asset = 1234;
    in.id = "IN-1";
    sashost::TAftRecord r = Send(in);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.status == 0x40 || r.status == 0x00)
        << "pending (or done, when its first answer was lost); status 0x" << std::hex << int(r.status) << "\n"
        << terminal.Output();
    r = aft.WaitFinal(host, 1, "IN-1", 30);
    ASSERT_TRUE(r.ok) << terminal.Output();
    EXPECT_EQ(r.status, 0x00);
    EXPECT_EQ(r.cashable, 2500u);
    EXPECT_EQ(Status().cashable, 2500u);
    EXPECT_EQ(Balance(), 2500);
    EXPECT_EQ(AftBooked(), 2500);

    // The same ID again is refused and moves nothing.
    r = aft.Transfer(host, 1, in);
    for (int i = 0; i < 20 && !r.ok; i++)
        r = aft.Transfer(host, 1, in);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0x81);
    EXPECT_EQ(Balance(), 2500);

    // A bonus win of 5.00, nonrestricted.
    sashost::TAftTransfer bonus;
    bonus.type = 0x10;
    bonus.nonrestricted = 500;
    bonus.asset = 1234;
    bonus.id = "WIN-1";
    r = Send(bonus);
    ASSERT_TRUE(r.status == 0x40 || r.status == 0x00) << int(r.status);
    r = aft.WaitFinal(host, 1, "WIN-1", 30);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0x00);
    EXPECT_EQ(Balance(), 3000);
    EXPECT_EQ(AftBooked(), 3000);

    // Everything back to the host.
    st = Status();
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.cashable + st.restricted + st.nonrestricted, 3000u);
    sashost::TAftTransfer out;
    out.type = 0x80;
    out.cashable = st.cashable;
    out.restricted = st.restricted;
    out.nonrestricted = st.nonrestricted;
    out.asset = 1234;
    out.id = "OUT-1";
    r = Send(out);
    ASSERT_TRUE(r.status == 0x40 || r.status == 0x00) << int(r.status);
    r = aft.WaitFinal(host, 1, "OUT-1", 30);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0x00);
    EXPECT_EQ(r.Sum(), 3000u);
    EXPECT_EQ(Balance(), 0);
    EXPECT_EQ(AftBooked(), 0);
    EXPECT_EQ(Status().cashable, 0u);

    aft.Cancel(host, 1);
}

TEST_F(SASAftProof, KilledDuringATransferTheHostIsToldWhatTheBooksHold) {
    sashost::THost& host = *this->host;
    long expected = 0;
    // After a restart the newest record either is the transfer of the kill,
    // done and in the books (pending first when the restart carries it out),
    // or an older one and the books lack it.
    auto check = [&](const std::string& id) {
        sashost::TAftRecord last;
        for (int i = 0; i < 40 && !last.ok; i++)
            last = aft.Interrogate(host, 1);
        ASSERT_TRUE(last.ok);
        if (last.id == id && last.status == 0x40) {
            last = aft.WaitFinal(host, 1, id, 60);
            ASSERT_TRUE(last.ok) << id << " is carried out at the restart and ends";
        }
        if (last.id == id) {
            EXPECT_EQ(last.status, 0x00) << id;
            expected += 1000;
        }
        EXPECT_EQ(Balance(), expected) << id << ", newest record " << last.id;
        EXPECT_EQ(AftBooked(), expected) << id;
        std::printf("killed during %s: newest record %s, balance %ld\n", id.c_str(), last.id.c_str(), Balance());
        const std::string log = apptest::ReadFile(standIns.LogFile());
        for (const char* what : {"was cut after its money moved", "was cut before its money moved",
                                 "answered pending before this start", "AFT_CURRENT_TRANSACTION is not empty"})
            if (log.find(what) != std::string::npos)
                std::printf("  the terminal logged: %s\n", what);
    };
    termios fresh{};
    ASSERT_EQ(tcgetattr(line.Slave(), &fresh), 0);
    std::string id;
    for (int delayMs : {0, 40, 120, 400}) {
        ASSERT_TRUE(Start()) << terminal.Output();
        if (!id.empty())
            check(id);
        id = "K-" + std::to_string(delayMs);
        sashost::TAftTransfer in;
        in.cashable = 1000;
        in.asset = 1234;
        in.id = id;
        // A terminal that has just started may still be settling the transfer
        // it was killed in (slowly on a busy machine): until then it answers
        // "unable now" (0x87), and a host asks again.
        sashost::TAftRecord r = Send(in);
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             r.ok && r.status == 0x87 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            r = Send(in);
        }
        const uint8_t st = r.status;
        ASSERT_TRUE(st == 0x40 || st == 0x00) << id << ": status " << int(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        terminal.Signal(SIGKILL);
        terminal.Wait(30000);
        // A killed terminal leaves its line settings on the pseudo-terminal,
        // which takes no parity; a real port is set afresh when opened.
        tcsetattr(line.Slave(), TCSANOW, &fresh);
    }
    ASSERT_TRUE(Start()) << terminal.Output();
    check(id);
}

// What the host is told is pending is kept before the answer leaves: the
// terminal killed at once after the host got "pending" (its database 40 ms
// away, as at a site, so its main loop has not stored the transfer yet)
// carries the transfer out once at its next start, and the host's status
// query tells that transfer, not the one before it.
TEST_F(SASAftProof, KilledRightAfterThePendingAnswerTheTransferIsCarriedOutOnceAtTheNextStart) {
    sashost::THost& host = *this->host;
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.StartToServer(standIns.db->Host()));
    termios fresh{};
    ASSERT_EQ(tcgetattr(line.Slave(), &fresh), 0);
    long balanceBefore = 0, bookedBefore = 0;
    int pendingKills = 0;
    std::string id;
    const int rounds = 4;
    for (int round = 0; round <= rounds; round++) {
        relay.DelayAnswers(0);
        ASSERT_TRUE(Start(relay.Server())) << terminal.Output();
        if (!id.empty()) {
            sashost::TAftRecord last;
            for (int i = 0; i < 40 && !last.ok; i++)
                last = aft.Interrogate(host, 1);
            ASSERT_TRUE(last.ok);
            EXPECT_EQ(last.id, id) << "the status query tells the transfer answered pending before the kill";
            if (last.id == id && last.status == 0x40)
                last = aft.WaitFinal(host, 1, id, 60);
            EXPECT_TRUE(last.ok && last.id == id && last.status == 0x00)
                << id << ": newest record " << last.id << ", status 0x" << std::hex << int(last.status);
            EXPECT_EQ(Balance(), balanceBefore + 1000) << id << ": carried out once";
            EXPECT_EQ(AftBooked(), bookedBefore + 1000) << id;
        }
        if (round == rounds)
            break;
        id = "P-" + std::to_string(round);
        balanceBefore = Balance();
        bookedBefore = AftBooked();
        relay.DelayAnswers(40);
        sashost::TAftTransfer in;
        in.cashable = 1000;
        in.asset = 1234;
        in.id = id;
        // Just after a start the transfer of the last kill may still be
        // under way: "unable now" (0x87) until it ends, and a host asks again.
        sashost::TAftRecord r = Send(in);
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             r.ok && r.status == 0x87 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            r = Send(in);
        }
        ASSERT_TRUE(r.ok && (r.status == 0x40 || r.status == 0x00)) << id << ": status " << int(r.status);
        pendingKills += r.status == 0x40;
        terminal.Signal(SIGKILL);
        terminal.Wait(30000);
        tcsetattr(line.Slave(), TCSANOW, &fresh);
    }
    const std::string log = apptest::ReadFile(standIns.LogFile());
    size_t fromJournal = 0;
    for (size_t at = 0; (at = log.find("taken from the pending-transfer journal", at)) != std::string::npos; at++)
        fromJournal++;
    std::printf("%d of %d kills right after a pending answer; %zu transfers taken from the pending-transfer journal\n",
                pendingKills, rounds, fromJournal);
}
