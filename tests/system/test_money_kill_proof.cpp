// The running terminal killed where money is in flight: a note between its
// stacking and the acknowledgement, a hand-pay before the attendant's commit,
// and a cash-out by ticket before the host sets up validation again as it
// did before.  After the restart every credit is booked once: the note by
// what the acceptor reports at power-up, the hand-pay with its lock and
// record, the second ticket with a number of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"
#include "sim/devices/Pty.h"

namespace {

using apptest::Child;
using apptest::StandIns;

struct MoneyKillProof : ::testing::Test {
    StandIns standIns;
    simdev::TId003Sim acceptor;
    Child terminal;
    int starts = 0;
    termios fresh{};

    void SetUp() override {
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        ASSERT_TRUE(acceptor.Start());
        ASSERT_EQ(tcgetattr(acceptor.Slave(), &fresh), 0);
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", 0x41000));
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, acceptor.Path()));
    }
    void TearDown() override {
        terminal.Signal(SIGTERM);
        EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
        standIns.Stop();
    }
    bool Start() {
        const std::string out = standIns.tempDir + "/out" + std::to_string(++starts) + ".txt";
        return terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, out) &&
               terminal.WaitForOutput("Main loop running", 120000);
    }
    void Kill() {
        terminal.Signal(SIGKILL);
        terminal.Wait(30000);
        // A killed terminal leaves its line settings on the pseudo-terminal,
        // which takes no parity; a real port is set afresh when opened.
        tcsetattr(acceptor.Slave(), TCSANOW, &fresh);
    }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    int Count(const std::string& text) const { return apptest::Occurrences(Log(), text); }
    std::string Where() const { return std::string(" where CLIENT_IP='") + apptest::kStation + "'"; }
    long Balance() const { return standIns.StationBalance(); }
    // Confirmed money in less money out: what the balance must be.
    long Booked() const { return standIns.StationBooked(); }
    std::string Confirmed(long moneyId) const {
        return standIns.Scalar("SELECT CONFIRMED FROM MONETARY WHERE MON_ID = " + std::to_string(moneyId) + ";");
    }
    void Command(const std::string& line) {
        static int n = 0;
        std::ofstream(standIns.tempDir + "/history/CMD/cmd" + std::to_string(++n)) << line << "\n";
    }
};

}  // namespace

// A 10.00 note is booked pending and stacked; the terminal is killed while
// the acceptor is stacking it, before the stacked report.  After the restart
// the booking is settled by where the acceptor says the note is: at the
// stacker after a power cut (credited once), nowhere it knows after a plain
// power-up (unresolved for the operator, nothing credited), and still
// stacking when the acceptor stayed up (credited once).
TEST_F(MoneyKillProof, NoteKilledBetweenStackAndAcknowledgementIsSettledOnce) {
    struct Case {
        const char* name;
        int powerUp;  // the acceptor's power-up status; -1: it stayed up
        const char* confirmed;
        long credited;
    };
    const Case cases[] = {
        {"power cut, note at the stacker", 0x42, "1", 1000},
        {"power cut, no note reported", 0x40, "3", 0},
        {"acceptor stayed up, still stacking", -1, "1", 1000},
    };
    long expected = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(Start()) << c.name << "\n" << terminal.Output();
        const long before = std::stol(standIns.Scalar("SELECT COALESCE(MAX(MON_ID), 0) FROM MONETARY;"));
        acceptor.SetHoldStacking(true);
        acceptor.InsertNote(2);  // 10.00
        ASSERT_TRUE(apptest::WaitUntil([&] { return acceptor.Stacking(); }, 60)) << c.name << "\n" << Log();
        const long id = std::stol(standIns.Scalar("SELECT COALESCE(MAX(MON_ID), 0) FROM MONETARY;"));
        ASSERT_GT(id, before) << c.name;
        ASSERT_EQ("0", Confirmed(id)) << c.name << ": pending while the acceptor stacks";
        Kill();
        if (c.powerUp >= 0)
            acceptor.PowerUp(static_cast<uint8_t>(c.powerUp));
        ASSERT_TRUE(Start()) << c.name << "\n" << terminal.Output();
        ASSERT_TRUE(apptest::WaitUntil([&] { return Confirmed(id) != "0"; }, 60)) << c.name << "\n" << Log();
        expected += c.credited;
        // Give a late power-up report its chance to book twice: it must not.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(c.confirmed, Confirmed(id)) << c.name;
        EXPECT_EQ(expected, Balance()) << c.name;
        EXPECT_EQ(expected, Booked()) << c.name << ": the books balance";
        EXPECT_EQ(std::to_string(id - before),
                  standIns.Scalar("SELECT COUNT(*) FROM MONETARY WHERE MON_ID > " + std::to_string(before) + ";"))
            << c.name << ": one booking for the note";
        if (c.credited == 0) {
            EXPECT_EQ(1, Count("BA: UNRESOLVED NOTE: Monetary ID=" + std::to_string(id))) << c.name;
        }
        std::printf("%s: money id %ld settled as %s, balance %ld\n", c.name, id, Confirmed(id).c_str(), Balance());
        if (&c != &cases[sizeof cases / sizeof cases[0] - 1])
            Kill();  // the next case starts from a stopped terminal
    }
}

// The whole terminal is stopped (SIGSTOP) right as its driver first holds a
// 20.00 note in escrow.  No hold reaches the acceptor, which hands the note
// back on its own after its hold time and takes the player's 5.00 note; then
// the terminal goes on (SIGCONT).  (The acceptor then holds the 5.00 note
// until the terminal decides: a terminal slowed by a busy machine must not
// lose it to the hold time.)  The report of the first note, booked or
// not, must not stack the second one for its value: the credit is the value
// of the notes in the stacker, a booking of a note handed back is settled as
// not credited, none is left pending, and the books balance.  Two cycles, the
// second with an acceptor that answers "holding" once held (its hold time
// longer than the driver's 2 s).
TEST_F(MoneyKillProof, NoteHandedBackWhileTheTerminalIsStoppedIsNotStackedForTheNext) {
    ASSERT_TRUE(Start()) << terminal.Output();
    std::atomic<bool> armed{false}, stopped{false};
    struct Guard {
        MoneyKillProof& t;
        ~Guard() {
            t.acceptor.SetCommandHook(nullptr);
            t.terminal.Signal(SIGCONT);  // never leave it stopped
        }
    } guard{*this};
    acceptor.SetCommandHook([&](uint8_t command) {
        if (command == 0x44 && armed.exchange(false)) {  // the driver's first hold of the note
            terminal.Signal(SIGSTOP);
            stopped = true;
        }
    });
    const long before = std::stol(standIns.Scalar("SELECT COALESCE(MAX(MON_ID), 0) FROM MONETARY;"));
    const long balanceBefore = Balance();
    const std::string mine = " FROM MONETARY WHERE MON_ID > " + std::to_string(before);
    const long credits[] = {500, 1000, 2000, 5000, 10000, 20000, 50000};  // channels 1 to 7
    for (int cycle = 1; cycle <= 2; ++cycle) {
        stopped = false;
        armed = true;
        acceptor.SetReportsHolding(cycle == 2);
        acceptor.SetEscrowHoldMs(cycle == 2 ? 2500 : 1000);
        acceptor.InsertNote(3);  // 20.00
        ASSERT_TRUE(apptest::WaitUntil([&] { return stopped.load(); }, 60)) << cycle << "\n" << Log();
        ASSERT_TRUE(apptest::WaitUntil([&] { return acceptor.HandedBack() == cycle; }, 30))
            << cycle << ": the acceptor hands the note back on its own";
        acceptor.SetEscrowHoldMs(0);
        acceptor.InsertNote(1);  // 5.00
        terminal.Signal(SIGCONT);
        ASSERT_TRUE(apptest::WaitUntil(
            [&] {
                return acceptor.StackedItems().size() == static_cast<size_t>(cycle) &&
                       standIns.Scalar("SELECT COUNT(*)" + mine + " AND CONFIRMED = 0;") == "0" &&
                       Balance() == Booked();
            },
            60))
            << cycle << "\n"
            << Log();
    }
    long inStacker = 0;
    for (const auto& item : acceptor.StackedItems()) {
        const int channel = item.at(0) - 0x60;
        ASSERT_TRUE(channel >= 1 && channel <= 7);
        inStacker += credits[channel - 1];
    }
    EXPECT_EQ(1000, inStacker) << "the two 5.00 notes, nothing else";
    EXPECT_EQ(inStacker, Balance() - balanceBefore) << "credited: the value in the stacker";
    EXPECT_EQ(Balance(), Booked()) << "the books balance";
    EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*)" + mine + " AND MON_C_ID = 2004 AND CONFIRMED <> 2;"))
        << "a 20.00 note handed back is never credited";
    std::printf(
        "two stops: %s booking(s) of a note handed back settled as not credited, %ld credits for %ld in "
        "the stacker\n",
        standIns.Scalar("SELECT COUNT(*)" + mine + " AND CONFIRMED = 2;").c_str(), Balance() - balanceBefore,
        inStacker);
}

// The player's credit goes to a hand-pay; the attendant's commit fails (the
// database refuses the money kind meanwhile) and the terminal is killed.
// After the restart the hand-pay is back with its lock and its record; paid
// then, the credit leaves once.
TEST_F(MoneyKillProof, HandpayKilledBeforeTheCommitComesBackWithItsLock) {
    ASSERT_TRUE(Start()) << terminal.Output();
    acceptor.InsertNote(2);
    ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 1000; }, 60)) << Log();
    ASSERT_TRUE(standIns.db->RunSql("UPDATE MONETARY_CONVERSION SET MON_C_COEFFICIENT = 0 WHERE MON_C_ID IN (1001, "
                                    "1002);")
                    .Ok());
    Command("PAYOUT");
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay pending: 1000 credits (cashable 1000, playable 0)") == 1; }, 60))
        << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Attendant payout of 1000 cashable credits failed") >= 1; }, 60)) << Log();
    Kill();
    ASSERT_TRUE(standIns.db->RunSql("UPDATE MONETARY_CONVERSION SET MON_C_COEFFICIENT = 100 WHERE MON_C_ID IN "
                                    "(1001, 1002);")
                    .Ok());
    EXPECT_EQ(1000, Balance());

    ASSERT_TRUE(Start()) << terminal.Output();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay restored after a restart: 1000 credits (cashable 1000, "
                                           "playable 0), CANCELLED CREDIT, since ") == 1; },
                        60))
        << Log();
    EXPECT_TRUE(apptest::WaitUntil(
        [&] { return Count("A hand-pay is pending from before the restart: the station stays locked for it.") == 1; },
        60));
    EXPECT_EQ(1000, Balance()) << "nothing paid yet";

    // Paid now: once.
    Command("PAYOUT");
    ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 0; }, 60)) << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Count("Hand-pay paid: 1000 credits") == 1; }, 30)) << Log();
    EXPECT_EQ(0, Booked()) << "the books balance";
    EXPECT_EQ("1000", standIns.Scalar("SELECT SUM(MON_CREDIT_VALUE) FROM MONETARY" + Where() +
                                      " AND MON_OPERATION_TYPE = 'OUT';"));
    Kill();
    ASSERT_TRUE(Start()) << terminal.Output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(1, Count("Hand-pay restored after a restart")) << "nothing pending after the payment";
    EXPECT_EQ(0, Balance());
}

// Cash-out by ticket on a SAS host with secure enhanced validation.  After a
// ticket the terminal is killed; on its return the host sets up validation
// again with the ID and sequence number it used before, so the next number
// would repeat the printed ticket's.  The second cash-out still ends in a
// ticket with a number of its own (or a hand-pay), and the books balance.
TEST_F(MoneyKillProof, SecondCashoutAfterTheHostSetsTheSameValidationDataAgain) {
    simdev::TIthacaSim printer;
    simdev::TPty line;
    ASSERT_TRUE(printer.Start());
    ASSERT_TRUE(line.Ok());
    termios printerFresh{}, lineFresh{};
    ASSERT_EQ(tcgetattr(printer.Slave(), &printerFresh), 0);
    ASSERT_EQ(tcgetattr(line.Slave(), &lineFresh), 0);
    ASSERT_TRUE(standIns.SetStationParam("TICKET_TYPE", 0x401000));
    ASSERT_TRUE(standIns.SetStationParam("TICKET_PORT", 0, printer.Path()));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
    for (const auto& kv : std::vector<std::pair<const char*, const char*>>{
             {"TICKET_VALIDATION_TYPE", "ENHANCED"}, {"AFT_SUPPORTED", "0"}, {"AFT_INHOUSE_ENABLED", "0"}})
        ASSERT_TRUE(standIns.db
                        ->RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                                 "PARAM_MODE, AUTHOR) values ('192.168.0.0', '" +
                                 std::string(kv.first) + "', 0, '" + kv.second +
                                 "', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());

    sashost::THost host(line.Master());
    sashost::RaiseCallerPriority();
    sashost::TTicketHost system;
    std::atomic<bool> stop{false}, configured{false};
    std::atomic<int> configure{0};  // 1: set up validation (again) once the link answers
    std::thread hostThread([&] {
        while (!stop.load()) {
            if (configure.load() == 1) {
                host.Sync();
                if (!host.GeneralPoll(1).answer.empty() && system.Configure(host, 1, 0x0A0B0C, 0x20)) {
                    configured = true;
                    configure = 2;
                }
            }
            system.Serve(host, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, hostThread};
    auto cashout = [&](size_t tickets) {
        acceptor.InsertNote(2);  // 10.00
        EXPECT_TRUE(apptest::WaitUntil([&] { return Balance() == 1000; }, 60)) << Log();
        Command("PAYOUT");
        return apptest::WaitUntil([&] { return printer.Tickets().size() == tickets && system.Tickets().size() == tickets; },
                       120) ||
               Count("got no validation number of its own") > 0;
    };

    ASSERT_TRUE(Start()) << terminal.Output();
    configure = 1;
    ASSERT_TRUE(apptest::WaitUntil([&] { return configured.load(); }, 60)) << Log();
    ASSERT_TRUE(cashout(1)) << "printed " << printer.Tickets().size() << ", host has " << system.Tickets().size()
                            << "\n"
                            << Log();
    EXPECT_TRUE(apptest::WaitUntil([&] { return Balance() == 0; }, 30));
    printer.SetTicketTaken();

    Kill();
    tcsetattr(printer.Slave(), TCSANOW, &printerFresh);
    tcsetattr(line.Slave(), TCSANOW, &lineFresh);
    configured = false;
    ASSERT_TRUE(Start()) << terminal.Output();
    configure = 1;  // the same ID and sequence number as before
    ASSERT_TRUE(apptest::WaitUntil([&] { return configured.load(); }, 60)) << Log();
    ASSERT_TRUE(cashout(2)) << "printed " << printer.Tickets().size() << ", host has " << system.Tickets().size()
                            << "\n"
                            << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 0 || Count("got no validation number of its own") > 0; }, 30));
    printer.SetTicketTaken();
    EXPECT_EQ(Count("Already printed"), 0) << Log();
    if (Count("got no validation number of its own") == 0) {
        // Two tickets, two numbers, each on its own paper.
        const auto papers = printer.Tickets();
        const auto tickets = system.Tickets();
        ASSERT_EQ(tickets.size(), 2u);
        int onPaper = 0;
        for (const auto& t : tickets)
            for (const auto& p : papers)
                onPaper += std::string(p.begin(), p.end()).find(t.first) != std::string::npos;
        EXPECT_EQ(onPaper, 2) << "each bar code on one ticket";
        EXPECT_EQ(2000, std::stol(standIns.Scalar("SELECT SUM(MON_CREDIT_VALUE) FROM MONETARY" + Where() +
                                                  " AND MON_OPERATION_TYPE = 'OUT';")));
        std::printf("second ticket printed with a number of its own (%d number(s) refused as already used)\n",
                    Count("is already used by a stored validation record"));
    }
    EXPECT_EQ(Balance(), Booked()) << "the books balance";
}
