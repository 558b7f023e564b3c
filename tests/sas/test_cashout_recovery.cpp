// A cash-out by ticket cut by a stop, finished at the start-up from the
// database's own rows: a station on a fresh stand-in database with the
// terminal's SAS bridge, its ticketing engine turned by the test.  A stop is
// replayed from what the cash-out left on disk and in the database at that
// moment (the bridge below is stopped where the test says), and meanwhile
// another booking moves the credit, as a note settled at the acceptor's
// power-up or another program's booking does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MoneyStation.h"
#include "game/GameClient.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketing.h"
#include "sas/bridge/SystemDevices.h"
#include "support/Deadline.h"
#include "support/StallingRelay.h"

using namespace moneytest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The bridge, stopped where the test says: at the money-out row of one money
// kind (1006 cashable, 1005 playable; that row is not written), after both
// rows, or as the print queue is stored.  It keeps the journal as the stop
// found it.
class StoppingSAS : public TlyraSAS {
public:
    enum Stop { None, AtRow, AfterRows, AtQueue };
    Stop stop = None;
    int kind = 0;
    std::string journalPath, journal;

    std::function<void()> atRow;  // done right before the next money-out row is booked
    int bookTicketOut(int k, unsigned int credits, const TTicketCashoutRow& record) override {
        if (atRow) {
            std::function<void()> f;
            f.swap(atRow);
            f();
        }
        if (stop == AtRow && k == kind) {
            journal = ReadFile(journalPath);
            return -1;
        }
        return TlyraSAS::bookTicketOut(k, credits, record);
    }
    bool OnTicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after) override {
        const bool ok = TlyraSAS::OnTicketCashoutPayOut(asked, before, after);
        if (stop == AfterRows)
            journal = ReadFile(journalPath);
        return ok;
    }
    bool creditUnread = false;  // the credit read fails
    bool OnCreditRead(unsigned int* credit) override { return !creditUnread && TlyraSAS::OnCreditRead(credit); }
    bool recordsUnread = false;  // the read of the cash-out records fails
    bool OnTicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back) override {
        return !recordsUnread && TlyraSAS::OnTicketCashoutRecords(out, back);
    }
    bool ParamSet(TString name, TString value, bool persistent, bool quiet) override {
        if (stop == AtQueue && journal.empty() && std::string(name.c_str()) == "TICKETS_TO_PRINT")
            journal = ReadFile(journalPath);
        return TlyraSAS::ParamSet(name, value, persistent, quiet);
    }
};

// One station with its bridge and its ticketing engine (no worker thread).
struct CashoutStation {
    Station s;
    rttest::StubModule money;
    StoppingSAS* sas = nullptr;
    std::unique_ptr<TSASChannel> channel;
    TSASTicketing* tk = nullptr;
    std::string dir, journal;

    std::mutex mainLock_;
    std::condition_variable mainDone_;
    std::function<void()> mainCall_;  // what OnMain waits for the main thread to run

    explicit CashoutStation(const std::string& ip) : s(ip) {}
    ~CashoutStation() {
        channel.reset();
        if (sas)
            sas->Destroy();
        RemoveTree(dir);
    }
    ::testing::AssertionResult Start() {
        char tmpl[] = "/tmp/sascashoutXXXXXX";
        if (!mkdtemp(tmpl))
            return ::testing::AssertionFailure() << "no folder";
        dir = tmpl;
        journal = dir + "/TICKET_cashout.db";
        for (const auto& kv : std::vector<std::pair<const char*, const char*>>{{"OldGamesDir", tmpl},
                                                                               {"TICKET_VALIDATION", "1"},
                                                                               {"TICKET_VALIDATION_TYPE", "ENHANCED"},
                                                                               {"TICKET_PROMO_PRINT", "1"},
                                                                               {"MACHINE_VALIDATION_ID", "1"},
                                                                               {"VALIDATION_SEQ_NUM", "0"},
                                                                               {"VALIDATION_CONF_SET", "1"},
                                                                               {"AFT_SUPPORTED", "0"},
                                                                               {"AFT_INHOUSE_ENABLED", "0"}})
            s.app.values[kv.first] = kv.second;
        ::testing::AssertionResult started = s.Start();
        if (!started)
            return started;
        money.Init(&s.app, "MoneyAcceptor1", nullptr);
        return LoadSAS();
    }
    ::testing::AssertionResult LoadSAS() {
        sas = new StoppingSAS;
        sas->journalPath = journal;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        if (sas->Init(&s.app, "SAS1", &cfg) != 0)
            return ::testing::AssertionFailure() << "the bridge did not load";
        sas->SetTicketCanPrint(true);
        channel.reset(new TSASChannel(sas));
        Restart();
        return ::testing::AssertionSuccess();
    }
    // A stop and a start of the bridge: what it asked of the main thread and
    // was not done yet goes with it; the ticketing starts afresh.
    ::testing::AssertionResult Reload() {
        channel.reset();
        sas->Destroy();
        sas = nullptr;
        return LoadSAS();
    }
    // Runs fn on a thread of its own, as the ticketing worker runs, while
    // this (the main) thread opens the bridge's callback gate and stores the
    // parameters; with turns, it also runs the framework's turns, where what
    // the worker asked of the main thread is done.
    void OnWorker(const std::function<void()>& fn, bool turns) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.load() && std::chrono::steady_clock::now() < until) {
            if (turns)
                s.app.Poll();
            else
                s.app.velmo::TParamMan::Poll();
            sas->Poll();
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> l(mainLock_);
                call = mainCall_;
            }
            if (call) {
                call();
                std::lock_guard<std::mutex> l(mainLock_);
                mainCall_ = nullptr;
                mainDone_.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(done.load()) << "the worker's call ended";
        t.join();
    }
    // From within OnWorker's call: runs fn on the main thread and waits
    // until it has run.
    void OnMain(const std::function<void()>& fn) {
        std::unique_lock<std::mutex> l(mainLock_);
        mainCall_ = fn;
        const bool ran = mainDone_.wait_for(l, std::chrono::seconds(60), [&] { return !mainCall_; });
        mainCall_ = nullptr;
        EXPECT_TRUE(ran) << "the main thread ran the call";
    }
    // The framework's turns until done() holds (at most 60 s).
    void TurnUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until)
            Turn();
    }
    // The ticketing engine as a start-up makes it (its recovery runs).
    void Restart() {
        channel->ticketing.reset();
        channel->ticketing.reset(new TSASTicketing(sas, channel.get(), false));
        tk = channel->ticketing.get();
    }
    // Money on the station through the game client, as the terminal books it.
    void PayIn(int kind, double units) { ASSERT_EQ(s.client.PayIN(kind, units, 1), 0); }
    // A note settled as the terminal starts (booked before the ticketing's
    // start-up runs): the credit has moved when the recovery looks.
    void NoteAtStart(double units) { PayIn(1002, units); }
    std::string CashOut(const char* cents) {
        return tk
            ->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString(cents), TString(""),
                          TString(""))
            .c_str();
    }
    // A cash-out cut by a stop after its money-out rows, before its queue
    // was stored: its journal as the stop left it; the queue and the last
    // finished cash-out are put back as stored before.
    std::string CutAfterRows(const char* cents) {
        const std::string queue = Queue(), done = Param("TICKET_CASHOUT_DONE");
        sas->stop = StoppingSAS::AfterRows;
        sas->journal.clear();
        CashOut(cents);
        sas->stop = StoppingSAS::None;
        SetParam("TICKETS_TO_PRINT", queue);
        SetParam("TICKET_CASHOUT_DONE", done);
        return sas->journal;
    }
    std::string Param(const char* name) { return s.app.GetParam(std::string(), name, false)->AsString(); }
    void SetParam(const char* name, const std::string& value) { s.app.SetParam(std::string(), name, value, false); }
    // The station's books in one read: its balance (meters 10 playable and
    // 11 cashable), its confirmed money in and its money out, and what its
    // tickets owe (ticket money out less ticket money given back).
    struct Books {
        long playable = 0, cashable = 0, in = 0, out = 0, tickets = 0;
    };
    Books Read() {
        const std::string ip = "'" + s.ip + "'";
        auto meter = [&](int i) {
            return "(select coalesce(sum(COUNTER_VALUE), 0) from DIGITAL_COUNTERS where CLIENT_IP=" + ip +
                   " and COUNTER_INDEX=" + std::to_string(i) + ")";
        };
        auto money = [&](const std::string& where) {
            return "(select coalesce(sum(MON_CREDIT_VALUE), 0) from MONETARY where CLIENT_IP=" + ip + " and " + where +
                   ")";
        };
        const std::vector<rttest::SqlRow> rows = Db().Query(
            "select " + meter(10) + " as P, " + meter(11) + " as C, " +
            money("MON_OPERATION_TYPE='IN' and CONFIRMED=1") + " as I, " + money("MON_OPERATION_TYPE='OUT'") +
            " as O, " + money("MON_OPERATION_TYPE='OUT' and MON_C_ID in (1005, 1006)") + " - " +
            money("MON_OPERATION_TYPE='IN' and MON_C_ID in (1005, 1006) and CONFIRMED=1") + " as T from RDB$DATABASE;");
        Books b;
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() == 1) {
            b.playable = std::atol(rows[0]["P"].c_str());
            b.cashable = std::atol(rows[0]["C"].c_str());
            b.in = std::atol(rows[0]["I"].c_str());
            b.out = std::atol(rows[0]["O"].c_str());
            b.tickets = std::atol(rows[0]["T"].c_str());
        }
        // Confirmed money in less money out is the balance.
        EXPECT_EQ(b.playable + b.cashable, b.in - b.out) << "the books balance";
        return b;
    }
    // The database's row of a name (text), "" when none.
    std::string Row(const char* name) {
        return Db().Scalar("select STR_VALUE from CONFIGURATION where CLIENT_IP='" + s.ip + "' and ATTR_NAME='" + name +
                           "';");
    }
    std::string Queue() { return Param("TICKETS_TO_PRINT"); }
    // The queue's items "cents~kind" (tags off) and the sum of their cents.
    static std::string Untagged(const std::string& queue, long* cents = nullptr, std::string* tag = nullptr) {
        std::string out;
        long sum = 0;
        for (const std::string& item : TSASTicketing::QueueItems(queue)) {
            const size_t a = item.find('~'), b = item.find('~', a + 1);
            out += (out.empty() ? "" : "#") + item.substr(0, b);
            sum += std::atol(item.c_str());
            if (tag && b != std::string::npos)
                *tag = item.substr(b + 1);
        }
        if (cents)
            *cents = sum;
        return out;
    }
    // Entries of the history folder whose names begin with this.
    std::vector<std::string> Entries(const std::string& prefix) {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
                    out.push_back(dir + "/" + e->d_name);
            closedir(d);
        }
        return out;
    }
    // A turn of the framework: its actions, timed tasks (the bridge's
    // requests for the main thread) and log lines.
    void Turn() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        s.app.Poll();
    }
    std::vector<std::string> Lines(const std::string& text) {
        Turn();
        return s.app.Lines(text);
    }
    bool Logged(const std::string& text) { return !Lines(text).empty(); }
    void ForgetLines() {
        Turn();
        s.app.lines.clear();
    }
};

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Killed at any point of a two-part cash-out (7.00 cashable, 3.00 playable),
// and a note of 5.00 booked before the start-up: the start-up queues the
// tickets of exactly what the database's money-out rows of that cash-out
// took, each part with its own amount and kind, and nothing of what they did
// not; the rest stays the player's credit.
TEST(CashoutRecovery, CutCashoutIsFinishedFromItsOwnMoneyOutRows) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        StoppingSAS::Stop stop;
        int kind;
        const char* queue;  // after the start-up
        long cashable, playable;
    } cases[] = {
        {"at its cashable row", StoppingSAS::AtRow, 1006, "", 1200, 300},
        {"between its two rows", StoppingSAS::AtRow, 1005, "700~CASHOUT TICKET", 500, 300},
        {"after both rows", StoppingSAS::AfterRows, 0, "700~CASHOUT TICKET#300~PLAYABLE ONLY", 500, 0},
        {"as its queue is stored", StoppingSAS::AtQueue, 0, "700~CASHOUT TICKET#300~PLAYABLE ONLY", 500, 0},
    };
    CashoutStation st("192.168.0.61");
    ASSERT_TRUE(st.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CashoutStation::Books was = st.Read();
        st.PayIn(1002, 7.0);
        st.PayIn(1001, 3.0);
        st.sas->MeterCacheSet(METER_RESTRICTED_CREDIT, 300);
        st.sas->stop = c.stop;
        st.sas->kind = c.kind;
        st.sas->journal.clear();
        const std::string done = st.Param("TICKET_CASHOUT_DONE");
        st.CashOut("1000");
        ASSERT_NE(st.sas->journal, "") << "the journal was there at the stop";

        // The stop: the journal as it was, the queue and the last finished
        // cash-out as stored before.
        st.sas->stop = StoppingSAS::None;
        WriteFile(st.journal, st.sas->journal);
        st.SetParam("TICKETS_TO_PRINT", "");
        st.SetParam("TICKET_CASHOUT_DONE", done);
        st.NoteAtStart(5.0);
        st.Restart();

        long queued = 0;
        std::string tag;
        EXPECT_EQ(CashoutStation::Untagged(st.Queue(), &queued, &tag), c.queue);
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.cashable - was.cashable, c.cashable);
        EXPECT_EQ(now.playable - was.playable, c.playable);
        EXPECT_EQ(queued, now.tickets - was.tickets) << "the player's side is what was booked out";
        if (queued > 0) {
            TTicketCashoutRow row;
            ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
            EXPECT_EQ(tag, std::to_string(row.id)) << "the tickets are that cash-out's";
        }
        EXPECT_FALSE(Exists(st.journal));
        EXPECT_TRUE(st.Entries("TICKET_cashout.db.damaged").empty());

        // Once finished it is never queued again.
        const std::string once = st.Queue();
        WriteFile(st.journal, st.sas->journal);
        st.Restart();
        EXPECT_EQ(st.Queue(), once);
    }
}

// A journal that does not read as written, that disagrees with the
// database's row of its cash-out, or that is no file at all: kept aside,
// nothing queued or booked, the station locked for the attendant with the
// last cash-out's amount from the database.  After the attendant's unlock
// the next cash-out writes its journal and goes through.
TEST(CashoutRecovery, DamagedJournalIsKeptAsideAndLocksForTheAttendant) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.71");
    ASSERT_TRUE(st.Start());
    st.PayIn(1002, 20.0);
    ASSERT_EQ(st.CashOut("2000"), "ACK");
    ASSERT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET");
    st.SetParam("TICKETS_TO_PRINT", "");  // as a stop before the queue was stored leaves it
    TTicketCashoutRow row;
    ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
    TSASTicketing::TCashoutJournal j;
    j.stage = "booked";
    j.before = 2000;
    j.cashable = 2000;
    j.u = 1;
    j.tag = row.id;
    const std::string good = TSASTicketing::JournalText(j);
    ASSERT_TRUE(TSASTicketing::ParseJournal(good, &j));
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        return t.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string text;  // the file's content; a directory when "/"
    } cases[] = {
        {"edited to more credits", edited(" 2000 0 ", " 99999 0 ")},
        {"edited to a negative amount", edited(" 2000 0 ", " -2000 0 ")},
        {"another unit", edited(" 0 1 ", " 0 2 ")},
        {"truncated", good.substr(0, 12)},
        {"a number with a sign", edited("booked 2000", "booked +2000")},
        {"a field more", edited(" 0 1 ", " 0 0 1 ")},
        {"empty", ""},
        {"random bytes", std::string("\x8f\x01\xfe\x7f~#\x00zz\n\n", 11)},
        {"a directory", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(TSASTicketing::ParseJournal(c.text, &j) && c.text == good);
        const size_t aside = st.Entries("TICKET_cashout.db.damaged").size();
        if (c.text == "/")
            ASSERT_EQ(mkdir(st.journal.c_str(), 0755), 0);
        else
            WriteFile(st.journal, c.text);
        st.ForgetLines();
        st.Restart();
        EXPECT_FALSE(Exists(st.journal)) << "moved away";
        const std::vector<std::string> kept = st.Entries("TICKET_cashout.db.damaged");
        EXPECT_EQ(kept.size(), aside + 1) << "kept aside, never deleted";
        if (c.text != "/") {
            bool found = false;
            for (const std::string& k : kept)
                found |= ReadFile(k) == c.text;
            EXPECT_TRUE(found) << "as it was";
        }
        EXPECT_EQ(st.Queue(), "") << "nothing queued";
        EXPECT_EQ(st.Read().cashable, 0) << "nothing booked";
        EXPECT_EQ(st.Param("OUT_OF_ORDER"), "1");
        EXPECT_EQ(st.s.client.GetClientLock(), CLIENT_OUT_OF_ORDER) << "locked for the attendant";
        EXPECT_EQ(st.Lines("the ticket cash-out journal is damaged").size(), 1u);
        EXPECT_EQ(st.Lines("Last ticket cash-out: 20.00").size(), 1u) << "the amount the database holds";
        st.sas->Poll();
        EXPECT_NE(st.sas->AFTMessage.Text.find("20.00"), std::string::npos) << st.sas->AFTMessage.Text;
        EXPECT_EQ(st.sas->AFTMessage.Value, 0) << "shown until the lock goes";
        // The attendant's unlock.
        st.SetParam("OUT_OF_ORDER", "0");
        st.s.client.UnlockClient();
    }
    // The next cash-out writes its journal and goes through.
    st.PayIn(1002, 5.0);
    EXPECT_EQ(st.CashOut("500"), "ACK");
    EXPECT_EQ(CashoutStation::Untagged(st.Queue()), "500~CASHOUT TICKET");
    EXPECT_FALSE(Exists(st.journal));
    EXPECT_EQ(st.Read().cashable, 0);
}

// A cash-out whose journal cannot be written does not start: its money
// stays, and the log says why.
TEST(CashoutRecovery, CashoutWhoseJournalCannotBeWrittenIsRefusedBeforeItsMoneyLeaves) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.72");
    ASSERT_TRUE(st.Start());
    st.PayIn(1002, 10.0);
    ASSERT_EQ(mkdir((st.journal + ".new").c_str(), 0755), 0);
    EXPECT_EQ(st.CashOut("1000"), "NACK");
    const CashoutStation::Books books = st.Read();
    EXPECT_EQ(books.cashable, 1000) << "the money stays";
    EXPECT_EQ(books.out, 0);
    EXPECT_EQ(st.Queue(), "");
    EXPECT_TRUE(st.Logged("Can not pay by ticket because the cash-out journal can not be written"));
    EXPECT_TRUE(st.Logged("Is a directory"));
}

// A journal of a cash-out whose tickets are already queued, recorded (and
// so printed or printing) or followed by a later cash-out: dropped with a
// log line, nothing queued or counted again.
TEST(CashoutRecovery, StaleJournalIsDroppedWithoutQueueingAgain) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.73");
    ASSERT_TRUE(st.Start());
    st.PayIn(1002, 20.0);
    st.sas->stop = StoppingSAS::AtQueue;
    ASSERT_EQ(st.CashOut("2000"), "ACK");
    const std::string first = st.sas->journal;
    ASSERT_NE(first, "");
    st.sas->stop = StoppingSAS::None;
    auto restartWith = [&](const std::string& journal) {
        WriteFile(st.journal, journal);
        st.ForgetLines();
        st.Restart();
        EXPECT_FALSE(Exists(st.journal));
        EXPECT_TRUE(st.Entries("TICKET_cashout.db.damaged").empty());
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
    };

    // Its ticket is queued.
    restartWith(first);
    EXPECT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET");

    // Its ticket is recorded (the record stage took it from the queue).
    st.tk->WorkTurn();
    ASSERT_EQ(st.Queue(), "");
    ASSERT_NE(st.Param("TICKET_REC_TO_PRINT"), "");
    restartWith(first);
    EXPECT_EQ(st.Queue(), "") << "not queued again";
    EXPECT_TRUE(st.Logged("its tickets are already queued or recorded"));

    // A later cash-out came after it.
    st.SetParam("TICKET_REC_TO_PRINT", "");
    st.PayIn(1002, 5.0);
    ASSERT_EQ(st.CashOut("500"), "ACK");
    const std::string queue = st.Queue();
    restartWith(first);
    EXPECT_EQ(st.Queue(), queue);
    EXPECT_TRUE(st.Logged("is older than the database's last cash-out"));
    EXPECT_EQ(st.Read().tickets, 2500);
}

// The hand-pay of a queue item (7.00 playable) cut by a stop, with a note
// of 5.00 booked before the start-up: its credit comes back once, as the
// kind it left as, and the hand-pay asked for is that item's.
TEST(CashoutRecovery, HandpayJournalIsFinishedFromTheGiveBackRow) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        bool inQueue;    // the item was still queued at the stop
        bool givenBack;  // its credit had come back
        long laterBack;  // credit given back after it by a later hand-pay
        long playable;   // after the start-up
        unsigned handpay;
    } cases[] = {
        {"before it began", true, false, 0, 0, 0},
        {"after the item left the queue", false, false, 0, 700, 700},
        {"after the credit came back", false, true, 0, 700, 700},
        // Stale: only the give-back row is newer than it.
        {"a later hand-pay gave back after it", false, true, 100, 800, 0},
    };
    CashoutStation st("192.168.0.81");
    ASSERT_TRUE(st.Start());
    st.s.app.Record({"DoHandpay"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.SetParam("TICKETS_TO_PRINT", "");
        const CashoutStation::Books was = st.Read();
        st.PayIn(1001, 7.0);
        st.sas->MeterCacheSet(METER_RESTRICTED_CREDIT, 700);
        ASSERT_EQ(st.CashOut("700"), "ACK");
        const std::string item = st.Queue();
        ASSERT_EQ(CashoutStation::Untagged(item), "700~PLAYABLE ONLY");
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        TSASTicketing::TCashoutJournal j;
        j.stage = "handpay";
        j.before = static_cast<unsigned>(st.s.client.GetClientPlayCredit());
        j.restricted = 700;
        j.u = 1;
        j.tag = row.id + 1000;
        j.item = item;
        if (!c.inQueue)
            st.SetParam("TICKETS_TO_PRINT", "");
        if (c.givenBack) {
            TTicketBackRow back;
            back.id = j.tag;
            back.restricted = 700;
            unsigned b = 0, a = 0;
            ASSERT_TRUE(st.sas->OnTicketPayBack(back, 700, 5, &b, &a));
        }
        if (c.laterBack) {
            TTicketBackRow later;
            later.id = j.tag + 1;
            later.restricted = static_cast<unsigned>(c.laterBack);
            unsigned b = 0, a = 0;
            ASSERT_TRUE(st.sas->OnTicketPayBack(later, later.restricted, 5, &b, &a));
        }
        WriteFile(st.journal, TSASTicketing::JournalText(j));
        st.NoteAtStart(5.0);
        st.Turn();
        st.s.app.actions.clear();
        st.Restart();
        for (int i = 0; i < 3; i++)  // the request, then its action
            st.Turn();

        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.playable - was.playable, c.playable) << "given back once, as playable credit";
        EXPECT_EQ(now.cashable - was.cashable, 500);
        // The hand-pay asked for: its playable credits (a negative number), or none.
        std::vector<intptr_t> asked;
        for (const Raised& r : st.s.app.actions)
            asked.push_back(r.data);
        EXPECT_EQ(asked,
                  c.handpay ? std::vector<intptr_t>{-static_cast<intptr_t>(c.handpay)} : std::vector<intptr_t>{});
        EXPECT_EQ(st.Queue(), c.inQueue ? item : "");
        EXPECT_FALSE(Exists(st.journal));
        // The player's side: queued, or back on the credit for the hand-pay.
        long queued = 0;
        CashoutStation::Untagged(st.Queue(), &queued);
        EXPECT_EQ(queued, now.tickets - was.tickets + c.laterBack) << "queued, or back on the credit for its hand-pay";
    }
}

// A cash-out whose money-out commit gets no answer: the answer dropped
// (booked when the server answered it), or the request held and then
// delivered late (booked or not) or lost (not booked). Nothing is queued
// while the rows cannot tell and the journal stays; once the database
// answers, the journal is finished from the cash-out's own record: a ticket
// for exactly what left, or the credit left as it was. The game client finds
// its own booking out the same way and meters it once.
TEST(CashoutRecovery, CashoutWhoseCommitGotNoAnswerIsFinishedFromItsRecordOnceItTells) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    using S = rttest::TStallingRelay::TSilence;
    int n = 0;
    for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
        SCOPED_TRACE(c.name);
        rttest::TStallingRelay relay;
        ASSERT_TRUE(relay.StartToServer(Db().Host()));
        CashoutStation st("192.168.0." + std::to_string(90 + n++));
        st.s.db.DBServer = relay.Server();
        ASSERT_TRUE(st.Start());
        st.PayIn(1002, 5.0);
        const CashoutStation::Books was = st.Read();
        st.sas->atRow = [&] {
            st.s.db.beforeCommit = [&] {
                st.s.db.Database()->SetCallBound(400);
                relay.SilenceOpen(c.how);
            };
        };
        {
            rttest::TDeadline deadline(
                20000, [&] { relay.CutAll(); }, "the cash-out");
            EXPECT_EQ("NACK", st.CashOut("500"));
        }
        EXPECT_EQ("", st.Queue()) << "nothing queued while the rows cannot tell";
        EXPECT_TRUE(Exists(st.journal));
        // Logged as not known, never as refused with a credit the books may not hold.
        EXPECT_FALSE(st.Logged("TICKET Payout refused"));
        EXPECT_TRUE(st.Logged("TICKET Payout: Amount=500c+0r, Credit before = 500: the booking of money record "));
        if (c.how == S::HoldRequests) {
            // Still on its way while a new connection serves: the record is
            // not read as final yet.
            bool serves = false;
            for (int i = 0; i < 200 && !serves; ++i) {
                serves = st.s.db.IsClientInGame(st.s.ip) == 0;
                if (!serves)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(serves);
            st.tk->RecoverCashout();
            st.s.client.Poll();
            EXPECT_TRUE(Exists(st.journal));
            EXPECT_FALSE(st.s.client.UndecidedMoney.empty());
        }
        relay.Resume(c.deliverLate);
        // The worker's later turns, and the game client's polls, once the
        // database answers again.
        for (int i = 0; i < 600 && (Exists(st.journal) || !st.s.client.UndecidedMoney.empty()); ++i) {
            st.tk->RecoverCashout();
            st.s.client.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(Exists(st.journal));
        EXPECT_TRUE(st.s.client.UndecidedMoney.empty());
        const CashoutStation::Books now = st.Read();
        const bool booked = now.out != was.out;
        if (c.how == S::DropAnswers) {
            EXPECT_EQ(relay.Dropped() > 0, booked);
        } else if (!c.deliverLate) {
            EXPECT_FALSE(booked);
        }
        EXPECT_EQ(booked ? "500~CASHOUT TICKET" : "", CashoutStation::Untagged(st.Queue()));
        EXPECT_EQ(booked ? 0 : 500, now.cashable);
        EXPECT_EQ(booked ? 500 : 0, now.tickets - was.tickets);
        // Paid in and paid out are metered once each, as booked.
        EXPECT_EQ("500", st.s.Scalar("select RES_COUNTER_VALUE from GET_DIGITAL_CNT('" + st.s.ip + "', 51);"));
        EXPECT_EQ(booked ? "500" : "0",
                  st.s.Scalar("select RES_COUNTER_VALUE from GET_DIGITAL_CNT('" + st.s.ip + "', 52);"));
        // And the next cash-out goes through.
        st.PayIn(1002, 1.0);
        EXPECT_EQ("ACK", st.CashOut("100"));
    }
}

// A cash-out cut after its money left (20.00), its journal then removed or
// naming the cash-out one above or one below the database's row, and a note
// of 5.00 booked before the start-up: the start-up finishes it from the row,
// its ticket queued once; the station plays on.
TEST(CashoutRecovery, CutCashoutWithoutItsOwnJournalIsFinishedFromItsRow) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        long shift;    // the journal's id less the row's
        bool removed;  // no journal at all
    } cases[] = {
        {"journal removed", 0, true},
        {"journal one above the row", 1, false},
        {"journal one below the row", -1, false},
    };
    CashoutStation st("192.168.0.74");
    ASSERT_TRUE(st.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CashoutStation::Books was = st.Read();
        st.PayIn(1002, 20.0);
        const std::string cut = st.CutAfterRows("2000");
        TSASTicketing::TCashoutJournal j;
        ASSERT_TRUE(TSASTicketing::ParseJournal(cut, &j)) << cut;
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        ASSERT_EQ(j.tag, row.id);
        ASSERT_EQ(st.Read().out - was.out, 2000) << "the money left";
        if (!c.removed) {
            j.tag = static_cast<unsigned long long>(static_cast<long long>(row.id) + c.shift);
            WriteFile(st.journal, TSASTicketing::JournalText(j));
        }
        st.NoteAtStart(5.0);
        st.ForgetLines();
        st.Restart();

        long queued = 0;
        std::string tag;
        EXPECT_EQ(CashoutStation::Untagged(st.Queue(), &queued, &tag), "2000~CASHOUT TICKET");
        EXPECT_EQ(tag, std::to_string(row.id)) << "the row's own cash-out";
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.cashable - was.cashable, 500) << "only the note stays on the credit";
        EXPECT_EQ(queued, now.tickets - was.tickets);
        EXPECT_FALSE(Exists(st.journal));
        EXPECT_TRUE(st.Logged("its tickets are queued from the database's record"));
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), std::to_string(row.id)) << "its end is stored";

        // Queued once: another start-up finds it covered.
        const std::string once = st.Queue();
        st.Restart();
        EXPECT_EQ(st.Queue(), once);
        // Printed and recorded, then out of the queue: still covered.
        st.SetParam("TICKET_CASHOUT_DONE", "");
        st.tk->WorkTurn();
        ASSERT_EQ(st.Queue(), "");
        st.Restart();
        EXPECT_EQ(st.Queue(), "");
        st.SetParam("TICKET_REC_TO_PRINT", "");
        st.SetParam("TICKET_CASHOUT_DONE", std::to_string(row.id));
        EXPECT_EQ(st.Read().tickets - was.tickets, 2000);
        st.s.client.PayOUT(1002, now.cashable);  // the next case starts with no credit
    }
}

// Where the rows cannot tell whether a cut cash-out's tickets were issued
// (a give-back newer than it under another id; or no end of any cash-out
// stored, as in a database older than it, and a ticket recorded since), the
// station is locked for the attendant with its amount; nothing is queued or
// booked, and the next start-up does not lock again.
TEST(CashoutRecovery, CutCashoutTheRowsCannotTellAboutLocksWithItsAmount) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.75");
    ASSERT_TRUE(st.Start());
    // A cash-out that ended and printed: its end is stored, its record kept.
    st.PayIn(1002, 1.0);
    ASSERT_EQ(st.CashOut("100"), "ACK");
    st.tk->WorkTurn();
    ASSERT_EQ(st.Queue(), "");
    st.SetParam("TICKET_REC_TO_PRINT", "");
    for (bool laterBack : {false, true}) {
        SCOPED_TRACE(laterBack ? "a give-back after it" : "no end ever stored");
        st.PayIn(1002, 20.0);
        if (!laterBack)
            st.SetParam("TICKET_CASHOUT_DONE", "");
        ASSERT_NE(st.CutAfterRows("2000"), "");
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        if (laterBack) {
            // A give-back after it, under an id of its own (a queue item's hand-pay).
            TTicketBackRow back;
            back.id = row.id + 5;
            back.cashable = 100;
            unsigned b = 0, a = 0;
            ASSERT_TRUE(st.sas->OnTicketPayBack(back, 100, 1, &b, &a));
        }
        const CashoutStation::Books was = st.Read();
        st.ForgetLines();
        st.Restart();
        EXPECT_EQ(st.Queue(), "");
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.cashable, was.cashable);
        EXPECT_EQ(now.out, was.out);
        EXPECT_EQ(st.Param("OUT_OF_ORDER"), "1");
        EXPECT_EQ(st.s.client.GetClientLock(), CLIENT_OUT_OF_ORDER);
        EXPECT_EQ(st.Lines("Last ticket cash-out: 20.00").size(), 1u);
        st.sas->Poll();
        EXPECT_NE(st.sas->AFTMessage.Text.find("20.00"), std::string::npos) << st.sas->AFTMessage.Text;
        // The attendant's unlock; it is not asked again.
        st.SetParam("OUT_OF_ORDER", "0");
        st.s.client.UnlockClient();
        st.ForgetLines();
        st.Restart();
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        EXPECT_TRUE(st.Lines("Last ticket cash-out").empty());
        st.s.client.PayOUT(1002, now.cashable);
    }
}

// A cash-out cut after its 20.00 left the credit (no ticket queued, the end
// of an earlier cash-out stored) whose journal is then damaged: the station
// is locked for the attendant with what left and did not come back, and
// that cash-out's end is stored with the lock; until it is, the journal
// stays where it is, so that a stop meanwhile finds it again.  No later
// start-up queues a ticket of it: the attendant's is its only way out.
TEST(CashoutRecovery, DamagedJournalLockIsTheCutCashoutsOnlyWayOut) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        bool random;      // random bytes (else its unit changed)
        long givenBack;   // cashable credit given back under the cash-out's id
        bool storeFails;  // the store of its end fails until a stop
    } cases[] = {
        {"its unit changed", false, 0, false},
        {"random bytes", true, 0, false},
        {"its unit changed, 5.00 of it given back", false, 500, false},
        {"random bytes, the end's store failing", true, 0, true},
        {"its unit changed, the end's store failing", false, 0, true},
    };
    CashoutStation st("192.168.0.86");
    ASSERT_TRUE(st.Start());
    // An earlier cash-out that ended and printed: its end is stored.
    st.PayIn(1002, 1.0);
    ASSERT_EQ(st.CashOut("100"), "ACK");
    st.tk->WorkTurn();
    ASSERT_EQ(st.Queue(), "");
    st.SetParam("TICKET_REC_TO_PRINT", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CashoutStation::Books was = st.Read();
        const std::string doneBefore = st.Param("TICKET_CASHOUT_DONE");
        ASSERT_NE(doneBefore, "");
        st.PayIn(1002, 20.0);
        const std::string cut = st.CutAfterRows("2000");
        ASSERT_NE(cut.find(" 0 1 "), std::string::npos) << cut;
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        ASSERT_EQ(st.Param("TICKET_CASHOUT_DONE"), doneBefore) << "its end is not stored";
        if (c.givenBack) {
            TTicketBackRow back;
            back.id = row.id;
            back.cashable = static_cast<unsigned>(c.givenBack);
            unsigned b = 0, a = 0;
            ASSERT_TRUE(st.sas->OnTicketPayBack(back, back.cashable, 1, &b, &a));
        }
        std::string damaged = cut;
        if (c.random)
            damaged = std::string("\x8f\x01\xfe\x7f~#\x00zz\n\n", 11);
        else
            damaged.replace(damaged.find(" 0 1 "), 5, " 0 2 ");
        WriteFile(st.journal, damaged);
        if (c.storeFails)
            st.s.app.storeFails = {"TICKET_CASHOUT_DONE"};
        st.ForgetLines();
        st.Restart();

        // What left and did not come back, as the books hold it.
        const long owed = st.Read().tickets - was.tickets;
        EXPECT_EQ(owed, 2000 - c.givenBack);
        const std::string lockText =
            "Ticket cash-out to check: " + std::string(st.sas->FormatToCurrency(owed, true).c_str()) + ".";
        auto locked = [&] {
            EXPECT_EQ(st.Queue(), "") << "nothing queued";
            EXPECT_EQ(st.Param("OUT_OF_ORDER"), "1");
            EXPECT_EQ(st.s.client.GetClientLock(), CLIENT_OUT_OF_ORDER);
            st.sas->Poll();
            EXPECT_NE(st.sas->AFTMessage.Text.find(lockText), std::string::npos) << st.sas->AFTMessage.Text;
            EXPECT_EQ(st.Lines("the ticket cash-out journal is damaged").size(), 1u);
            EXPECT_TRUE(st.Lines("ERROR: ERROR:").empty()) << "one prefix";
        };
        locked();
        if (c.storeFails) {
            EXPECT_TRUE(Exists(st.journal)) << "it stays until the end is stored";
            EXPECT_EQ(ReadFile(st.journal), damaged);
            EXPECT_TRUE(st.tk->CashoutJournalPending()) << "ticket cash-outs wait";
            // A stop: the end as stored before; the next start-up finds the
            // journal again and locks again.
            st.s.app.storeFails.clear();
            st.SetParam("TICKET_CASHOUT_DONE", doneBefore);
            st.ForgetLines();
            st.Restart();
            locked();
            // Once the database takes the end, the journal is kept aside.
            for (int i = 0; i < 2000 && Exists(st.journal); ++i) {
                st.tk->WorkTurn();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(st.Logged("the damaged cash-out journal is kept as"));
        }
        EXPECT_FALSE(Exists(st.journal));
        bool kept = false;
        for (const std::string& k : st.Entries("TICKET_cashout.db.damaged"))
            kept |= ReadFile(k) == damaged;
        EXPECT_TRUE(kept) << "kept aside as it was";
        EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), std::to_string(row.id)) << "its end is stored with the lock";
        EXPECT_FALSE(st.tk->CashoutJournalPending());

        // The attendant pays it and unlocks: no later start-up prints it or
        // locks for it again.
        st.SetParam("OUT_OF_ORDER", "0");
        st.s.client.UnlockClient();
        for (int start = 0; start < 2; start++) {
            st.ForgetLines();
            st.Restart();
            st.tk->WorkTurn();
            EXPECT_EQ(st.Queue(), "");
            EXPECT_EQ(st.Param("TICKET_REC_TO_PRINT"), "");
            EXPECT_FALSE(st.tk->HasTicketsOf(row.id)) << "no ticket of it";
            EXPECT_TRUE(st.Lines("queued from the database's record").empty());
            EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        }
        // One way out: the player holds what came back, the lock names the rest.
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.out - was.out, 2000) << "left once";
        EXPECT_EQ(now.cashable - was.cashable, c.givenBack);
        EXPECT_EQ(now.cashable - was.cashable + owed, 2000);
        st.s.client.PayOUT(1002, now.cashable);  // the next case starts with no credit
    }
}

// A cut cash-out of 20.00 decided on the worker's retry (the database's
// record could not be read at the start-up), its journal damaged or, with no
// journal, its rows unable to tell whether its tickets were issued: the
// worker asks for the attendant's lock, which the main thread takes on its
// next turn.  Until then the cash-out's end is not stored and its journal
// stays, so a stop in between (the lock asked for, never taken) finds the
// cash-out again and locks for it; once the lock is taken, the worker's next
// turn stores the end and keeps the journal aside.  The worker looks once
// whether the lock is taken: one taken right after that look (the main
// thread's turn came in between) is its next turn's to end the same way.
// Nothing of it is printed, and what left the credit is what the lock names
// and what came back.
TEST(CashoutRecovery, LockAskedByTheWorkerHoldsTheCashoutUntilItIsTaken) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    enum What { UnitChanged, RandomBytes, RowsCannotTell };
    enum When {
        Stop,       // a stop before the main thread's turn
        Taken,      // the main thread's turn takes the lock
        AfterLook,  // ... right after the worker looked whether it is taken
    };
    struct Case {
        const char* name;
        What what;
        long givenBack;  // cashable credit given back under the cash-out's id
        When when;
    } cases[] = {
        {"its unit changed; a stop before the lock is taken", UnitChanged, 0, Stop},
        {"random bytes, 5.00 given back; a stop before the lock is taken", RandomBytes, 500, Stop},
        {"no journal, the rows cannot tell; a stop before the lock is taken", RowsCannotTell, 0, Stop},
        {"its unit changed, 5.00 given back; the lock taken", UnitChanged, 500, Taken},
        {"random bytes; the lock taken", RandomBytes, 0, Taken},
        {"no journal, the rows cannot tell; the lock taken", RowsCannotTell, 0, Taken},
        {"its unit changed; the lock taken right after the worker looked", UnitChanged, 0, AfterLook},
    };
    CashoutStation st("192.168.0.89");
    ASSERT_TRUE(st.Start());
    // An earlier cash-out that ended and printed: its end is stored, its
    // record kept.
    st.PayIn(1002, 1.0);
    ASSERT_EQ(st.CashOut("100"), "ACK");
    st.tk->WorkTurn();
    ASSERT_EQ(st.Queue(), "");
    st.SetParam("TICKET_REC_TO_PRINT", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool journal = c.what != RowsCannotTell;
        if (!journal)
            st.SetParam("TICKET_CASHOUT_DONE", "");  // no end stored, a ticket recorded since
        const std::string doneBefore = st.Param("TICKET_CASHOUT_DONE");
        const CashoutStation::Books was = st.Read();
        st.PayIn(1002, 20.0);
        const std::string cut = st.CutAfterRows("2000");
        ASSERT_NE(cut.find(" 0 1 "), std::string::npos) << cut;
        ASSERT_FALSE(Exists(st.journal));
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        if (c.givenBack) {
            TTicketBackRow back;
            back.id = row.id;
            back.cashable = static_cast<unsigned>(c.givenBack);
            unsigned b = 0, a = 0;
            ASSERT_TRUE(st.sas->OnTicketPayBack(back, back.cashable, 1, &b, &a));
        }
        std::string damaged = cut;
        if (c.what == RandomBytes)
            damaged = std::string("\x8f\x01\xfe\x7f~#\x00zz\n\n", 11);
        else
            damaged.replace(damaged.find(" 0 1 "), 5, " 0 2 ");
        if (journal)
            WriteFile(st.journal, damaged);

        // The start-up cannot read the record: nothing is decided yet.
        st.sas->recordsUnread = true;
        st.ForgetLines();
        st.Restart();
        st.sas->recordsUnread = false;
        ASSERT_NE(st.Param("OUT_OF_ORDER"), "1");
        ASSERT_TRUE(st.tk->CashoutJournalPending());
        ASSERT_EQ(Exists(st.journal), journal);

        if (c.when == AfterLook) {
            // The worker's retry; right after its look at the lock, the main
            // thread's turn takes it.  The worker's next turn ends it.
            int looks = 0;
            st.tk->OnLockLooked = [&] {
                ++looks;
                st.OnMain([&] { st.TurnUntil([&] { return st.Param("OUT_OF_ORDER") == "1"; }); });
            };
            st.OnWorker([&] { st.tk->RecoverCashout(); }, false);
            st.tk->OnLockLooked = nullptr;
            EXPECT_EQ(looks, 1);
            ASSERT_EQ(st.Param("OUT_OF_ORDER"), "1") << "the lock is taken";
            EXPECT_TRUE(st.Param("TICKET_CASHOUT_DONE") == std::to_string(row.id) || Exists(st.journal))
                << "the journal stays until the end is stored";
            st.OnWorker([&] { st.tk->WorkTurn(); }, false);
        } else {
            // The worker's retry decides it, and the worker's next turn comes,
            // while the main thread only opens the callback gate (no framework
            // turn, so no log is read here either): the lock is asked for, not
            // taken.
            st.OnWorker([&] { st.tk->RecoverCashout(); }, false);
            st.OnWorker([&] { st.tk->WorkTurn(); }, false);
            ASSERT_NE(st.Param("OUT_OF_ORDER"), "1") << "the lock waits for the main thread's turn";
            EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), doneBefore) << "no end stored before the lock is taken";
            EXPECT_EQ(Exists(st.journal), journal) << "the journal stays until the end is stored";
        }

        if (c.when == Stop) {
            // The stop: the lock asked for goes with the bridge; the start-up
            // finds the cash-out again.
            ASSERT_TRUE(st.Reload());
        } else if (c.when == Taken) {
            // The main thread's turn takes the lock; the worker's next turn
            // stores the end.
            st.Turn();
            ASSERT_EQ(st.Param("OUT_OF_ORDER"), "1");
            st.OnWorker([&] { st.tk->WorkTurn(); }, true);
        }
        // What left and did not come back, as the books hold it.
        const long owed = st.Read().tickets - was.tickets;
        EXPECT_EQ(owed, 2000 - c.givenBack);
        EXPECT_EQ(st.Param("OUT_OF_ORDER"), "1") << "locked for the cash-out";
        EXPECT_EQ(st.s.client.GetClientLock(), CLIENT_OUT_OF_ORDER);
        st.sas->Poll();
        const std::string lockText =
            "Ticket cash-out to check: " + std::string(st.sas->FormatToCurrency(owed, true).c_str()) + ".";
        EXPECT_NE(st.sas->AFTMessage.Text.find(lockText), std::string::npos) << st.sas->AFTMessage.Text;
        EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), std::to_string(row.id)) << "its end is stored with the lock";
        EXPECT_FALSE(Exists(st.journal));
        if (journal) {
            bool kept = false;
            for (const std::string& k : st.Entries("TICKET_cashout.db.damaged"))
                kept |= ReadFile(k) == damaged;
            EXPECT_TRUE(kept) << "kept aside as it was";
        }
        EXPECT_FALSE(st.tk->CashoutJournalPending());
        EXPECT_EQ(st.Queue(), "") << "nothing queued";

        // The attendant pays it and unlocks: no later start-up prints it or
        // locks for it again.
        st.SetParam("OUT_OF_ORDER", "0");
        st.s.client.UnlockClient();
        st.ForgetLines();
        st.Restart();
        st.tk->WorkTurn();
        EXPECT_EQ(st.Queue(), "");
        EXPECT_EQ(st.Param("TICKET_REC_TO_PRINT"), "");
        EXPECT_FALSE(st.tk->HasTicketsOf(row.id)) << "no ticket of it";
        EXPECT_TRUE(st.Lines("Print start").empty());
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        // The books: what left the credit is what the lock named and what
        // came back to the player.
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.out - was.out, 2000) << "left once";
        EXPECT_EQ(now.cashable - was.cashable, c.givenBack);
        EXPECT_EQ(owed + (now.cashable - was.cashable), now.out - was.out);
        st.s.client.PayOUT(1002, now.cashable);  // the next case starts with no credit
    }
}

// A damaged journal found while the last cash-out's ticket is already
// queued: the ticket is that cash-out's way out, so the lock that the damaged
// journal takes names nothing for the attendant to pay.
TEST(CashoutRecovery, DamagedJournalOfACashoutWhoseTicketIsQueuedLocksWithNothingToPay) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.87");
    ASSERT_TRUE(st.Start());
    const CashoutStation::Books was = st.Read();
    st.PayIn(1002, 20.0);
    ASSERT_EQ(st.CashOut("2000"), "ACK");
    ASSERT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET");
    WriteFile(st.journal, std::string("\x8f\x01\xfe\x7f~#\x00zz\n\n", 11));
    st.ForgetLines();
    st.Restart();
    EXPECT_EQ(st.Lines("the ticket cash-out journal is damaged").size(), 1u);
    EXPECT_EQ(st.Param("OUT_OF_ORDER"), "1");
    st.sas->Poll();
    EXPECT_NE(st.sas->AFTMessage.Text.find("nothing to pay"), std::string::npos) << st.sas->AFTMessage.Text;
    EXPECT_EQ(st.sas->AFTMessage.Text.find("to check"), std::string::npos) << st.sas->AFTMessage.Text;
    // The queued ticket prints: the money's one way out.
    EXPECT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET");
    st.tk->WorkTurn();
    EXPECT_EQ(st.Queue(), "");
    const CashoutStation::Books now = st.Read();
    EXPECT_EQ(now.out - was.out, 2000) << "left once";
    EXPECT_EQ(now.tickets - was.tickets, 2000) << "as a ticket";
    EXPECT_EQ(now.cashable - was.cashable, 0);
}

// Credit of a cut cash-out given back under the cash-out's own id (its
// cashable 7.00) is back on the credit: the recovery tickets only what was
// not given back (the playable 3.00), with its journal or without it.
TEST(CashoutRecovery, CreditGivenBackUnderTheCashoutsIdIsNotTicketedToo) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.76");
    ASSERT_TRUE(st.Start());
    for (bool withJournal : {true, false}) {
        SCOPED_TRACE(withJournal ? "with its journal" : "without a journal");
        st.SetParam("TICKETS_TO_PRINT", "");
        const CashoutStation::Books was = st.Read();
        st.PayIn(1002, 7.0);
        st.PayIn(1001, 3.0);
        st.sas->MeterCacheSet(METER_RESTRICTED_CREDIT, 300);
        const std::string cut = st.CutAfterRows("1000");
        ASSERT_NE(cut, "");
        TTicketCashoutRow row;
        ASSERT_TRUE(row.Parse(st.Row("TICKET_CASHOUT")));
        ASSERT_EQ(row.paidCashable, 700u);
        ASSERT_EQ(row.paidRestricted, 300u);
        TTicketBackRow back;
        back.id = row.id;
        back.cashable = 700;
        unsigned b = 0, a = 0;
        ASSERT_TRUE(st.sas->OnTicketPayBack(back, 700, 1, &b, &a));
        if (withJournal)
            WriteFile(st.journal, cut);
        st.Restart();

        EXPECT_EQ(CashoutStation::Untagged(st.Queue()), "300~PLAYABLE ONLY");
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.cashable - was.cashable, 700) << "given back, not ticketed";
        EXPECT_EQ(now.playable - was.playable, 0);
        EXPECT_EQ(now.tickets - was.tickets, 300);
        EXPECT_FALSE(Exists(st.journal));
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        st.s.client.PayOUT(1002, now.cashable);
    }
}

// A stop between a cash-out's stored queue and its stored end, on a station
// where no cash-out ended before, its journal left or gone: the start-up
// finds its tickets queued and stores its end.  A later cash-out cut after
// its money left, its journal gone, is then told by the rows (its ticket
// queued from them) although a ticket was recorded since; the station is
// not locked for the attendant.
TEST(CashoutRecovery, RecoveryThatFindsTheTicketsQueuedStoresTheEnd) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    for (bool withJournal : {true, false}) {
        SCOPED_TRACE(withJournal ? "its journal left" : "its journal gone");
        CashoutStation st(withJournal ? "192.168.0.78" : "192.168.0.79");
        ASSERT_TRUE(st.Start());
        ASSERT_EQ(st.Param("TICKET_CASHOUT_DONE"), "") << "no cash-out ended before";
        st.PayIn(1002, 20.0);
        st.sas->stop = StoppingSAS::AtQueue;
        ASSERT_EQ(st.CashOut("2000"), "ACK");
        st.sas->stop = StoppingSAS::None;
        ASSERT_NE(st.sas->journal, "");
        TTicketCashoutRow first;
        ASSERT_TRUE(first.Parse(st.Row("TICKET_CASHOUT")));
        // The stop: the queue stored, the end not.
        if (withJournal)
            WriteFile(st.journal, st.sas->journal);
        st.SetParam("TICKET_CASHOUT_DONE", "");
        st.ForgetLines();
        st.Restart();
        if (withJournal) {
            EXPECT_TRUE(st.Logged("its tickets are already queued or recorded"));
        }
        EXPECT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET") << "queued once";
        EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), std::to_string(first.id)) << "its end is stored";
        EXPECT_FALSE(Exists(st.journal));
        // Its ticket is recorded and printed.
        st.tk->WorkTurn();
        ASSERT_EQ(st.Queue(), "");
        st.SetParam("TICKET_REC_TO_PRINT", "");

        st.PayIn(1002, 5.0);
        ASSERT_NE(st.CutAfterRows("500"), "");
        ASSERT_FALSE(Exists(st.journal)) << "no journal names it";
        TTicketCashoutRow second;
        ASSERT_TRUE(second.Parse(st.Row("TICKET_CASHOUT")));
        ASSERT_GT(second.id, first.id);
        const CashoutStation::Books was = st.Read();
        st.ForgetLines();
        st.Restart();
        std::string tag;
        EXPECT_EQ(CashoutStation::Untagged(st.Queue(), nullptr, &tag), "500~CASHOUT TICKET");
        EXPECT_EQ(tag, std::to_string(second.id));
        EXPECT_TRUE(st.Logged("its tickets are queued from the database's record"));
        EXPECT_NE(st.Param("OUT_OF_ORDER"), "1");
        EXPECT_NE(st.s.client.GetClientLock(), CLIENT_OUT_OF_ORDER);
        EXPECT_EQ(st.Param("TICKET_CASHOUT_DONE"), std::to_string(second.id));
        const CashoutStation::Books now = st.Read();
        EXPECT_EQ(now.out, was.out) << "nothing booked again";
        EXPECT_EQ(now.tickets, 2500);
    }
}

// The cash-out reads the credit for its journal with a read, never a
// booking: no pay-in line, the journal holds the credit before it; a read
// that fails refuses the cash-out before its money leaves.
TEST(CashoutRecovery, CashoutReadsTheCreditWithoutABookingAndAFailedReadRefusesIt) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    CashoutStation st("192.168.0.77");
    ASSERT_TRUE(st.Start());
    st.PayIn(1002, 20.0);
    st.ForgetLines();
    const std::string cut = st.CutAfterRows("2000");
    TSASTicketing::TCashoutJournal j;
    ASSERT_TRUE(TSASTicketing::ParseJournal(cut, &j)) << cut;
    EXPECT_EQ(j.before, 2000u) << "the credit before it";
    EXPECT_TRUE(st.Lines("TICKET Payin").empty()) << "no booking to read the credit";
    st.Restart();  // finished from its journal
    ASSERT_EQ(CashoutStation::Untagged(st.Queue()), "2000~CASHOUT TICKET");

    st.PayIn(1002, 5.0);
    st.sas->creditUnread = true;
    EXPECT_EQ(st.CashOut("500"), "NACK");
    const CashoutStation::Books books = st.Read();
    EXPECT_EQ(books.cashable, 500) << "the money stays";
    EXPECT_EQ(books.tickets, 2000);
    EXPECT_FALSE(Exists(st.journal));
    EXPECT_TRUE(st.Logged("the player's credit can not be read"));
    st.sas->creditUnread = false;
    EXPECT_EQ(st.CashOut("500"), "ACK");
}
