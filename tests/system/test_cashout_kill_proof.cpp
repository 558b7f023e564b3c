// The running terminal paying out by ticket, killed where the cash-out is in
// flight, and a host that stops answering for validation numbers.  After
// the restart each cash-out has exactly one outcome (a printed ticket, a
// queued ticket or a pending hand-pay), the books balance and the player's
// side equals what was booked out.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "db/FbClient.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"
#include "sim/devices/Pty.h"
#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

long Number(const std::string& text) {
    return text.empty() ? 0 : std::stol(text);
}

// Holds the station's money-out rows of one money kind at the database: a
// trigger makes each such row update a row that the test keeps locked, so
// the booking waits there until the test lets it go (or the terminal is
// killed).
class MoneyOutGate {
public:
    bool Install(const rttest::TestDatabase& db, int kind) {
        return db
            .RunSql(
                "CREATE TABLE RT_PROOF_GATE (N INTEGER);\nCOMMIT;\n"
                "INSERT INTO RT_PROOF_GATE VALUES (0);\nCOMMIT;\nSET TERM ^ ;\n"
                "CREATE TRIGGER RT_PROOF_GATE_OUT FOR MONETARY BEFORE INSERT AS\nBEGIN\n"
                "  IF (NEW.MON_OPERATION_TYPE = 'OUT' AND NEW.MON_C_ID = " +
                std::to_string(kind) + ") THEN\n    UPDATE RT_PROOF_GATE SET N = N + 1;\nEND^\nSET TERM ; ^")
            .Ok();
    }
    bool Close(const rttest::TestDatabase& db) {
        db_.reset(new rtdb::Database(db.Host(), db.Path(), db.User(), db.Password()));
        db_->SetConnectTimeout(rttest::kSetUpConnectSec);
        if (!db_->Connect())
            return false;
        tr_.reset(new rtdb::Transaction(*db_));
        rtdb::Statement st(*db_, *tr_);
        return tr_->Start() && st.ExecuteImmediate("UPDATE RT_PROOF_GATE SET N = N + 1");
    }
    void Open() {
        if (tr_)
            tr_->Rollback();
        tr_.reset();
        if (db_)
            db_->Disconnect();
        db_.reset();
    }
    ~MoneyOutGate() { Open(); }

private:
    std::unique_ptr<rtdb::Database> db_;
    std::unique_ptr<rtdb::Transaction> tr_;
};

// Every value a station stores for one of its parameters, in the order the
// stores came: a trigger copies each one to a table of its own, so a value
// stored and replaced again between two looks of the test is still seen.
class StoredValues {
public:
    bool Install(const rttest::TestDatabase& db, const std::string& station, const std::string& name) {
        return db
            .RunSql(
                "CREATE TABLE RT_PROOF_STORED (N INTEGER NOT NULL, V VARCHAR(1024));\n"
                "CREATE SEQUENCE RT_PROOF_STORED_N;\nCOMMIT;\nSET TERM ^ ;\n"
                "CREATE TRIGGER RT_PROOF_STORED_T FOR CONFIGURATION AFTER INSERT OR UPDATE AS\nBEGIN\n"
                "  IF (NEW.CLIENT_IP = " +
                rttest::SqlQuote(station) + " AND NEW.ATTR_NAME = " + rttest::SqlQuote(name) +
                ") THEN\n"
                "    INSERT INTO RT_PROOF_STORED VALUES (NEXT VALUE FOR RT_PROOF_STORED_N, NEW.STR_VALUE);\n"
                "END^\nSET TERM ; ^")
            .Ok();
    }
    // The values stored so far (committed), the first one first.
    std::vector<std::string> Values(const rttest::TestDatabase& db) const {
        std::vector<std::string> out;
        for (const rttest::SqlRow& row : db.Query("SELECT V FROM RT_PROOF_STORED ORDER BY N;"))
            out.push_back(row["V"] == "<null>" ? std::string() : row["V"]);
        return out;
    }
};

struct CashoutKillProof : ::testing::Test {
    StandIns standIns;
    simdev::TId003Sim acceptor;
    simdev::TIthacaSim printer;
    simdev::TPty line;
    Child terminal;
    int starts = 0;
    termios acceptorFresh{}, printerFresh{}, lineFresh{};
    std::unique_ptr<sashost::THost> host;
    sashost::TTicketHost system;
    std::atomic<bool> stop{false}, configured{false};
    std::atomic<int> configure{0};  // 1: set up validation once the link answers; 3: only the link
    int setUp = 1;
    std::atomic<long long> repeatFrom{0};  // the host hands out numbers from this one again
    std::thread hostThread;

    void SetUp() override {
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        ASSERT_TRUE(acceptor.Start());
        ASSERT_TRUE(printer.Start());
        ASSERT_TRUE(line.Ok());
        ASSERT_EQ(tcgetattr(acceptor.Slave(), &acceptorFresh), 0);
        ASSERT_EQ(tcgetattr(printer.Slave(), &printerFresh), 0);
        ASSERT_EQ(tcgetattr(line.Slave(), &lineFresh), 0);
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", 0x41000));
        ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, acceptor.Path()));
        ASSERT_TRUE(standIns.SetStationParam("TICKET_TYPE", 0x401000));
        ASSERT_TRUE(standIns.SetStationParam("TICKET_PORT", 0, printer.Path()));
        ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
        ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
        host.reset(new sashost::THost(line.Master()));
        sashost::RaiseCallerPriority();
        hostThread = std::thread([this] {
            while (!stop.load()) {
                if (const long long n = repeatFrom.exchange(0))
                    system.nextNumber = static_cast<uint64_t>(n);
                const int step = configure.load();
                if (step == 1 || step == 3) {
                    host->Sync();
                    // Secure enhanced validation is set up by the host; system
                    // validation needs only the link.
                    if (!host->GeneralPoll(1).answer.empty() &&
                        (step == 3 || system.Configure(*host, 1, 0x0A0B0C, 0x20))) {
                        configured = true;
                        configure = 2;
                    }
                }
                system.Serve(*host, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    void TearDown() override { apptest::StopTerminalAndHost(terminal, stop, hostThread, standIns); }
    void Table(const char* name, const char* value) {
        ASSERT_TRUE(standIns.db
                        ->RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                                 "PARAM_MODE, AUTHOR) values ('192.168.0.0', '" +
                                 std::string(name) + "', 0, '" + value + "', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());
    }
    void Validation(const char* type) {
        Table("TICKET_VALIDATION_TYPE", type);
        Table("AFT_SUPPORTED", "0");
        Table("AFT_INHOUSE_ENABLED", "0");
    }
    bool Start() {
        const std::string out = standIns.tempDir + "/out" + std::to_string(++starts) + ".txt";
        if (!terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, out) ||
            !terminal.WaitForOutput("Main loop running", 120000))
            return false;
        return true;
    }
    void Kill() {
        terminal.Signal(SIGKILL);
        terminal.Wait(30000);
        // A killed terminal leaves its line settings on the pseudo-terminals.
        tcsetattr(acceptor.Slave(), TCSANOW, &acceptorFresh);
        tcsetattr(printer.Slave(), TCSANOW, &printerFresh);
        tcsetattr(line.Slave(), TCSANOW, &lineFresh);
    }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    int Count(const std::string& text) const { return apptest::Occurrences(Log(), text); }
    std::string Where() const { return std::string(" where CLIENT_IP='") + apptest::kStation + "'"; }
    std::string Param(const char* name, const char* column = "STR_VALUE") const {
        return standIns.Scalar(std::string("SELECT ") + column + " FROM CONFIGURATION" + Where() +
                               " AND ATTR_NAME = '" + name + "';");
    }
    long Balance() const { return standIns.StationBalance(); }
    // Confirmed money in less money out: what the balance must be.
    long Booked() const { return standIns.StationBooked(); }
    // Ticket money out less ticket money given back: what the tickets owe.
    long BookedOutByTicket() const {
        return Number(standIns.Scalar(
            "SELECT COALESCE(SUM(CASE WHEN MON_OPERATION_TYPE = 'OUT' THEN MON_CREDIT_VALUE ELSE -MON_CREDIT_VALUE "
            "END), 0) FROM MONETARY" +
            Where() + " AND MON_C_ID IN (1005, 1006) AND CONFIRMED = 1;"));
    }
    long OutRows() const {
        return Number(standIns.Scalar("SELECT COUNT(*) FROM MONETARY" + Where() +
                                      " AND MON_OPERATION_TYPE = 'OUT' AND MON_C_ID IN (1005, 1006);"));
    }
    // The cents of the queued tickets (items "cents~kind[~tag]").
    long Queued() const {
        const std::string q = Param("TICKETS_TO_PRINT");
        long sum = 0;
        for (size_t p = 0; p < q.size();) {
            sum += std::atol(q.c_str() + p);
            p = q.find('#', p);
            p = p == std::string::npos ? q.size() : p + 1;
        }
        return sum;
    }
    long Printed() {
        long sum = 0;
        for (const auto& t : system.Tickets())
            sum += static_cast<long>(t.second.cents);
        return sum;
    }
    long Handpay() const { return Number(Param("HANDPAY_PENDING", "NUM_VALUE")); }
    void Command(const std::string& line) {
        static int n = 0;
        std::ofstream(standIns.tempDir + "/history/CMD/cash" + std::to_string(++n)) << line << "\n";
    }
    bool StartConfigured() {
        configured = false;
        if (!Start())
            return false;
        configure = setUp;
        return apptest::WaitUntil([&] { return configured.load(); }, 60);
    }
    // Money booked on the station by another program while the terminal is down.
    void BookedElsewhere(int kind, const char* units) {
        ASSERT_EQ(standIns.Scalar(std::string("SELECT RESULT FROM C_MONEY_IN('") + apptest::kStation + "', 0, " +
                                  std::to_string(kind) + ", " + units + ", 1);"),
                  "0");
    }
    long Meter(int index) const {
        return Number(standIns.Scalar("SELECT COUNTER_VALUE FROM DIGITAL_COUNTERS" + Where() +
                                      " AND COUNTER_INDEX = " + std::to_string(index) + ";"));
    }
    std::string Journal() const { return standIns.tempDir + "/history/TICKET_cashout.db"; }
    // The last ticket cash-out's journal as it was written once its money left.
    std::string LastJournal(long cashable, long restricted, long before) const {
        const std::string row = Param("TICKET_CASHOUT");
        return "booked " + std::to_string(before) + " " + std::to_string(cashable) + " " + std::to_string(restricted) +
               " 1 " + row.substr(0, row.find(';')) + "\n\n";
    }
    // The host's tickets of a kind (validation type) and amount.
    int HostTickets(int type, uint64_t cents) {
        int n = 0;
        for (const auto& t : system.Tickets())
            n += t.second.type == type && t.second.cents == cents;
        return n;
    }
    void NoteIn(long expected) {
        acceptor.InsertNote(2);  // 10.00
        ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == expected; }, 60)) << Log();
    }
    // Puts 10.00 in and asks for the cash-out until the terminal takes it by
    // ticket (went: the test sees what it awaits of such a cash-out). The
    // terminal takes a cash-out by ticket only while it sees the printer
    // ready, and on a loaded machine that view lapses now and then for a
    // moment (the printer's status answer is awaited 50 ms): the cash-out is
    // then paid by hand at once, and the credit is put in and the cash-out
    // asked for again.
    ::testing::AssertionResult CashOutByTicket(const std::function<bool()>& went, int seconds = 60) {
        for (int asked = 1; asked <= 5; ++asked) {
            const int byHand = Count("Ticket cashout not possible");
            NoteIn(1000);
            if (HasFatalFailure())
                return ::testing::AssertionFailure() << "the note was not credited";
            Command("PAYOUT");
            bool byTicket = false;
            if (!apptest::WaitUntil(
                    [&] { return (byTicket = went()) || Count("Ticket cashout not possible") > byHand; }, seconds, 2))
                return ::testing::AssertionFailure() << "the cash-out went neither by ticket nor by hand\n" << Log();
            if (byTicket)
                return ::testing::AssertionSuccess();
            if (!apptest::WaitUntil([&] { return Balance() == 0 && Handpay() == 0; }, 60))
                return ::testing::AssertionFailure() << "the cash-out paid by hand did not end\n" << Log();
            std::printf("cash-out %d paid by hand (the printer was not seen ready): asked again\n", asked);
        }
        return ::testing::AssertionFailure() << "5 cash-outs paid by hand\n" << Log();
    }
    // Each cash-out has one outcome; the player's side is what was booked
    // out (1 credit = 1 cent here), and the books balance.  other: credit
    // booked besides the cash-out (it stays the player's).
    void ExpectOneOutcome(const char* what, long other = 0) {
        const long printed = Printed(), queued = Queued(), handpay = Handpay();
        const int outcomes = (printed > 0) + (queued > 0) + (handpay > 0);
        EXPECT_EQ(outcomes, 1) << what << ": printed " << printed << ", queued " << queued << ", hand-pay " << handpay
                               << "\n"
                               << Log();
        EXPECT_EQ(printed + queued, BookedOutByTicket()) << what;
        EXPECT_EQ(Balance(), handpay + other) << what << ": only a pending hand-pay stays on the credit";
        EXPECT_EQ(Balance(), Booked()) << what << ": the books balance";
        std::printf("%s: printed %ld, queued %ld, hand-pay %ld, booked out by ticket %ld\n", what, printed, queued,
                    handpay, BookedOutByTicket());
    }
};

}  // namespace

// Killed the moment the cash-out's money-out row appears, and a booking of
// another program moves the credit before the restart: after the restart the
// cash-out is printed (or still queued), once.
TEST_F(CashoutKillProof, KillAtTheMoneyOutRowOfATicketCashout) {
    Validation("ENHANCED");
    ASSERT_TRUE(StartConfigured()) << Log();
    ASSERT_TRUE(CashOutByTicket([&] { return OutRows() == 1; }));
    Kill();
    BookedElsewhere(1002, "5");  // the credit moves before the start-up
    ASSERT_TRUE(StartConfigured()) << Log();
    apptest::WaitUntil([&] { return Printed() > 0 || Handpay() > 0; }, 90);
    printer.SetTicketTaken();
    ExpectOneOutcome("kill at the money-out row", 500);
    EXPECT_EQ(printer.Tickets().size(), system.Tickets().size()) << "each ticket the host knows is on paper";
}

// Killed while the ticket prints; the stop also lost the store of the item's
// removal from the queue, so the same item comes again after the restart.
// It is printed from its own record, once, with no refusal and no hand-pay.
TEST_F(CashoutKillProof, KillWhileATicketPrintsThenTheSameItemAgain) {
    Validation("SYSTEM");
    setUp = 3;
    // The item may be queued and leave the queue again within one look: every
    // store of the queue is kept aside.
    StoredValues stores;
    ASSERT_TRUE(stores.Install(*standIns.db, apptest::kStation, "TICKETS_TO_PRINT"));
    ASSERT_TRUE(StartConfigured()) << Log();
    std::string queue;  // the queue holding the cash-out's item, as stored
    ASSERT_TRUE(CashOutByTicket([&] {
        for (const std::string& v : stores.Values(*standIns.db))
            if (std::atol(v.c_str()) > 0) {
                queue = v;
                return true;
            }
        return false;
    }));
    // The ticket is out, not yet taken: the print stage is not over.
    ASSERT_TRUE(apptest::WaitUntil([&] { return printer.Tickets().size() == 1; }, 60, 5)) << Log();
    Kill();
    printer.SetTicketTaken();  // the player takes it meanwhile
    ASSERT_TRUE(standIns.db
                    ->RunSql("update CONFIGURATION set STR_VALUE = '" + queue + "'" + Where() +
                             " and ATTR_NAME = 'TICKETS_TO_PRINT';")
                    .Ok());
    ASSERT_TRUE(StartConfigured()) << Log();
    // The player takes whatever comes out of the printer.
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            printer.SetTicketTaken();
            return Count("already has its validation record") > 0;
        },
        60))
        << Log();
    apptest::WaitUntil(
        [&] {
            printer.SetTicketTaken();
            return Printed() > 0 && Queued() == 0 && Param("TICKET_REC_TO_PRINT").empty();
        },
        90);
    EXPECT_LE(printer.Tickets().size(), 1u) << "one ticket for the cash-out";
    EXPECT_EQ(Count("refused, it is not issued again"), 0) << Log();
    ExpectOneOutcome("kill while printing, the same item again");
}

// The host hands out a number a stored record holds, then never answers the
// request for another one: the wait is bounded and ends in a hand-pay of the
// cash-out's amount only.
TEST_F(CashoutKillProof, HostThatNeverAnswersTheSecondValidationRequest) {
    Validation("SYSTEM");
    setUp = 3;
    ASSERT_TRUE(StartConfigured()) << Log();
    const long long first = static_cast<long long>(system.nextNumber);
    ASSERT_TRUE(CashOutByTicket([&] { return Printed() == 1000 && Balance() == 0; }, 90));
    printer.SetTicketTaken();
    const long printedBefore = Printed();

    repeatFrom = first;           // the next number repeats the printed one
    system.numbersToAnswer = 1;   // and the request after it is never answered
    ASSERT_TRUE(CashOutByTicket([&] { return Handpay() > 0; }, 120));
    EXPECT_EQ(Handpay(), 1000) << "the hand-pay is the cash-out's amount";
    EXPECT_EQ(Printed(), printedBefore) << "no ticket under a used number";
    EXPECT_EQ(Queued(), 0);
    EXPECT_GE(Count("No validation number from the host"), 1) << Log();
    EXPECT_EQ(Printed() + Queued(), BookedOutByTicket()) << "the player's side";
    EXPECT_EQ(Balance(), Handpay());
    EXPECT_EQ(Balance(), Booked()) << "the books balance";
}

// A two-part cash-out (7.00 cashable, 3.00 playable) killed while its
// playable money-out row waits at the database (the cashable one is
// committed), and a booking of another program before the restart: the
// cashable ticket is printed from its row, the playable credit stays the
// player's; the next cash-out prints both kinds, each its own.  Then journals
// planted while the terminal is down: the last cash-out's own (stale: nothing
// printed again) and one edited to more credits (damaged: kept aside, the
// station locked for the attendant, nothing printed).
TEST_F(CashoutKillProof, TwoPartCashoutKilledBetweenItsRowsAndJournalsPlantedAfter) {
    Validation("ENHANCED");
    MoneyOutGate gate;
    ASSERT_TRUE(gate.Install(*standIns.db, 1005));
    BookedElsewhere(1002, "7");
    BookedElsewhere(1001, "3");
    ASSERT_TRUE(gate.Close(*standIns.db));
    ASSERT_TRUE(StartConfigured()) << Log();
    Command("PAYOUT");
    ASSERT_TRUE(apptest::WaitUntil([&] { return OutRows() == 1; }, 60, 5)) << Log();
    Kill();
    gate.Open();
    EXPECT_EQ(OutRows(), 1) << "killed between the two rows";
    BookedElsewhere(1002, "5");

    ASSERT_TRUE(StartConfigured()) << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Printed() == 700; }, 90)) << Log();
    printer.SetTicketTaken();
    EXPECT_EQ(HostTickets(0x00, 700), 1);
    EXPECT_EQ(Meter(10), 300) << "the playable credit stays the player's";
    EXPECT_EQ(Meter(11), 500);
    EXPECT_EQ(Printed() + Queued(), BookedOutByTicket()) << "the player's side";
    EXPECT_EQ(Balance(), Booked()) << "the books balance";

    Command("PAYOUT");
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            printer.SetTicketTaken();
            return Printed() == 1500;
        },
        120))
        << Log();
    EXPECT_EQ(HostTickets(0x00, 500), 1);
    EXPECT_EQ(HostTickets(0x01, 300), 1) << "the playable ticket with its own amount and kind";
    EXPECT_EQ(printer.Tickets().size(), system.Tickets().size()) << "each ticket the host knows is on paper";
    EXPECT_EQ(Balance(), 0);
    EXPECT_EQ(Printed() + Queued(), BookedOutByTicket());
    EXPECT_EQ(Balance(), Booked());

    // Stale: the last cash-out's journal again.
    const size_t tickets = system.Tickets().size();
    Kill();
    std::ofstream(Journal()) << LastJournal(500, 300, 800);
    ASSERT_TRUE(StartConfigured()) << Log();
    EXPECT_TRUE(apptest::WaitUntil([&] { return Count("its tickets are already queued or recorded") >= 1; }, 30))
        << Log();
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(Param("TICKET_REC_TO_PRINT"), "");

    // Edited to more credits: damaged.
    Kill();
    std::ofstream(Journal()) << LastJournal(99999, 300, 800);
    ASSERT_TRUE(StartConfigured()) << Log();
    EXPECT_TRUE(apptest::WaitUntil([&] { return Count("the ticket cash-out journal is damaged") >= 1; }, 30)) << Log();
    EXPECT_EQ(Count("Last ticket cash-out: 8.00"), 1) << "the amount of the database's last cash-out";
    bool kept = false;  // beside it, as it was
    if (DIR* d = opendir((standIns.tempDir + "/history").c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).compare(0, 26, "TICKET_cashout.db.damaged-") == 0)
                kept |= apptest::ReadFile(standIns.tempDir + "/history/" + e->d_name) == LastJournal(99999, 300, 800);
        closedir(d);
    }
    EXPECT_TRUE(kept);
    EXPECT_TRUE(apptest::ReadFile(Journal()).empty());
    ASSERT_TRUE(apptest::WaitUntil([&] { return Param("OUT_OF_ORDER") == "1"; }, 30)) << "locked for the attendant";
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(system.Tickets().size(), tickets) << "nothing printed again";
    EXPECT_EQ(Printed() + Queued(), BookedOutByTicket());
    EXPECT_EQ(Balance(), Booked());
}
