// The running terminal stopped where a hand-pay's money leaves and where a
// note's booking waits for the acceptor: after the restart each ends in one
// outcome and the books balance.  A hand-pay is restored only for money that
// has not left; an ICT acceptor that powers up with no note settles the
// pending booking as unresolved, as the ID003 acceptor does.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app_system_support.h"
#include "sim/devices/IctSim.h"
#include "sim/devices/Id003Sim.h"

namespace {

using apptest::Child;
using apptest::StandIns;

struct MoneySettleProof : ::testing::Test {
    StandIns standIns;
    Child terminal;
    int starts = 0;
    int slave = -1;  // the acceptor's pseudo-terminal
    termios fresh{};

    void SetUp() override { ASSERT_TRUE(standIns.Start()) << standIns.error; }
    void TearDown() override {
        terminal.Signal(SIGTERM);
        EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
        standIns.Stop();
    }
    void UseAcceptor(int type, const std::string& path, int slaveFd) {
        slave = slaveFd;
        ASSERT_EQ(tcgetattr(slave, &fresh), 0);
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", type));
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, path));
    }
    bool Start() {
        const std::string out = standIns.tempDir + "/out" + std::to_string(++starts) + ".txt";
        return terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, out) &&
               terminal.WaitForOutput("Main loop running", 120000);
    }
    void Kill() {
        terminal.Signal(SIGKILL);
        terminal.Wait(30000);
        // A killed terminal leaves its line settings on the pseudo-terminal.
        tcsetattr(slave, TCSANOW, &fresh);
    }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    int Count(const std::string& text) const { return apptest::Occurrences(Log(), text); }
    std::string Where() const { return std::string(" where CLIENT_IP='") + apptest::kStation + "'"; }
    long Balance() const { return standIns.StationBalance(); }
    // Confirmed money in less money out: what the balance must be.
    long Booked() const { return standIns.StationBooked(); }
    long Out() const {
        return std::stol(standIns.Scalar("SELECT COALESCE(SUM(MON_CREDIT_VALUE), 0) FROM MONETARY" + Where() +
                                         " AND MON_OPERATION_TYPE = 'OUT';"));
    }
    void Command(const std::string& line) {
        static int n = 0;
        std::ofstream(standIns.tempDir + "/history/CMD/cmd" + std::to_string(++n)) << line << "\n";
    }
};

}  // namespace

// The player's 10.00 goes to a hand-pay, and the terminal stops right after
// the attendant's pay-out booked the money: the clearing of the kept record
// is refused by the database (a trigger of the test), as a kill at that
// moment would leave it, and the terminal is killed.  After the restart the
// hand-pay owes exactly what did not leave: paid then, the money leaves once,
// and the next start finds no hand-pay.
TEST_F(MoneySettleProof, HandpayKilledBetweenItsBookingAndItsRecordIsPaidOnce) {
    simdev::TId003Sim acceptor;
    ASSERT_TRUE(acceptor.Start());
    UseAcceptor(0x41000, acceptor.Path(), acceptor.Slave());
    // Made before the terminal connects: a connection keeps the statements it
    // has compiled, with the triggers they knew.
    ASSERT_TRUE(standIns.db
                    ->RunSql(std::string("SET TERM ^ ;\n"
                                         "CREATE TRIGGER T_STOP_BEFORE_HANDPAY_CLEAR FOR CONFIGURATION BEFORE UPDATE "
                                         "AS\nBEGIN\n  IF (NEW.CLIENT_IP = '") +
                             apptest::kStation +
                             "' AND NEW.ATTR_NAME = 'HANDPAY_PENDING' AND NEW.NUM_VALUE = 0) THEN\n"
                             "    EXCEPTION RT_BAD_ARGUMENT;\nEND^\nSET TERM ; ^\n")
                    .Ok());
    ASSERT_TRUE(Start()) << terminal.Output();
    acceptor.InsertNote(2);
    ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 1000; }, 60)) << Log();
    Command("PAYOUT");
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay pending: 1000 credits (cashable 1000, playable 0)") == 1; }, 60))
        << Log();
    // The attendant's pay-out has run: as one step it could not book, or it
    // booked and could not clear its record.
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return Count("Attendant payout of 1000 cashable credits failed") + Count("Hand-pay paid") > 0; }, 60))
        << Log();
    Kill();
    ASSERT_TRUE(standIns.db->RunSql("DROP TRIGGER T_STOP_BEFORE_HANDPAY_CLEAR;").Ok());
    const long outBefore = Out();
    const int paid = Count("Hand-pay paid: 1000 credits");
    const int failed = Count("Attendant payout of 1000 cashable credits failed");

    ASSERT_TRUE(Start()) << terminal.Output();
    // The record was kept (its clearing was refused): the hand-pay comes back.
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay restored after a restart: 1000 credits") == 1; }, 60)) << Log();
    EXPECT_EQ(0, outBefore) << "the record was kept, so the money must not have left";
    EXPECT_EQ(1000 - outBefore, Balance()) << "a restored hand-pay owes what is still on the station";
    Command("PAYOUT");
    EXPECT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay paid: 1000 credits") == paid + 1; }, 60)) << Log();
    EXPECT_EQ(failed, Count("Attendant payout of 1000 cashable credits failed")) << Log();
    EXPECT_EQ(0, Balance());
    EXPECT_EQ(1000, Out()) << "paid out once";
    EXPECT_EQ(Balance(), Booked()) << "the books balance";
    std::printf("hand-pay restored after the restart with %ld credits booked out before it\n", outBefore);

    Kill();
    const int restores = Count("Hand-pay restored after a restart");
    ASSERT_TRUE(Start()) << terminal.Output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(restores, Count("Hand-pay restored after a restart")) << "nothing pending after the payment";
    EXPECT_EQ(0, Balance());
}

// An ICT acceptor: a 10.00 note is booked pending and taken on its way to
// the stacker, and the terminal is killed before the stacked report.  The
// acceptor then powers up knowing of no note and reports its power-up until
// the driver answers it.  After the restart the booking
// is settled by that power-up, as with the ID003 acceptor: unresolved for the
// operator, nothing credited, within seconds (not the minute the module
// allows an acceptor that never reports); the next note is credited once.
TEST_F(MoneySettleProof, IctPowerUpWithNoNoteSettlesThePendingNote) {
    simdev::TIctSim acceptor;
    ASSERT_TRUE(acceptor.Start());
    UseAcceptor(0x48000, acceptor.Path(), acceptor.Slave());
    ASSERT_TRUE(Start()) << terminal.Output();
    ASSERT_TRUE(apptest::WaitUntil([&] { return acceptor.Enabled(); }, 60)) << Log();
    acceptor.SetHoldStack(true);
    acceptor.InsertNote(2);  // 10.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return acceptor.Stacking(); }, 60)) << Log();
    const std::string id = standIns.Scalar("SELECT MAX(MON_ID) FROM MONETARY" + Where() + ";");
    ASSERT_FALSE(id.empty());
    const std::string confirmed = "SELECT CONFIRMED FROM MONETARY WHERE MON_ID = " + id + ";";
    ASSERT_EQ("0", standIns.Scalar(confirmed)) << "pending while the note is on its way";
    Kill();
    acceptor.PowerUpUntilAccepted(0);  // it repeats its power-up report until answered

    ASSERT_TRUE(Start()) << terminal.Output();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(apptest::WaitUntil([&] { return standIns.Scalar(confirmed) != "0"; }, 90)) << Log();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ("3", standIns.Scalar(confirmed));
    EXPECT_EQ(1, Count("BA: UNRESOLVED NOTE: Monetary ID=" + id)) << Log();
    EXPECT_EQ(0, Count("no power-up status within a minute"))
        << "settled by the power-up, after " << took.count() << " s";
    EXPECT_EQ(0, Balance());
    EXPECT_EQ(Balance(), Booked()) << "the books balance";

    ASSERT_TRUE(apptest::WaitUntil([&] { return acceptor.Enabled(); }, 60)) << Log();
    acceptor.InsertNote(2);
    ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 1000; }, 60)) << Log();
    EXPECT_EQ(Balance(), Booked()) << "the books balance";
    EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*) FROM MONETARY" + Where() + " AND CONFIRMED = 0;"));
    std::printf("pending note %s settled as %s after %ld s\n", id.c_str(), standIns.Scalar(confirmed).c_str(),
                static_cast<long>(took.count()));
}
