// An AFT transfer cut by a stop while its journal is at "paying", decided at
// the next start from the database's own rows: a station on a fresh stand-in
// database behind a relay, its SAS bridge and an AFT engine turned by the
// test.  The stop is replayed where the test says (at one of the transfer's
// money rows, or right after all of them): from then on the bridge books
// nothing, so the journal, the rows and the credit stay as the stop left
// them.  Meanwhile another booking may move the credit, as a note settled
// at the acceptor's power-up does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MoneyStation.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/bridge/SystemDevices.h"
#include "support/StallingRelay.h"

using namespace moneytest;

namespace {

// The bridge, stopped at its AFT money row number stopAt (counted from 0;
// that row is not written) or, with stopAfterRows, once all the payment's
// rows are written.  A stopped bridge books nothing more and tells the
// engine nothing, as a killed process would.  The rows numbered in refuse
// are refused as the database refuses a booking.
class CutSAS : public TlyraSAS {
public:
    int stopAt = -1;
    bool stopAfterRows = false;
    bool stopped = false;
    int rows = 0;
    std::set<int> refuse;

    int bookAftPart(bool in, int id, unsigned int credits, const std::string& key, long stored) override {
        const int row = rows++;
        if (stopped || (stopAt >= 0 && row >= stopAt)) {
            stopped = true;
            return -1;
        }
        if (refuse.count(row))
            return -1;
        return TlyraSAS::bookAftPart(in, id, credits, key, stored);
    }
    bool OnAFTPayIn(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        return TlyraSAS::OnAFTPayIn(c, r, n, before, after) && !stopHere(c + r + n);
    }
    bool OnAFTPayOut(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        return TlyraSAS::OnAFTPayOut(c, r, n, before, after) && !stopHere(c + r + n);
    }
    int OnAFTPaymentOutcome(unsigned* before, unsigned* after) override {
        return stopped ? -1 : TlyraSAS::OnAFTPaymentOutcome(before, after);
    }
    void Resume() {
        stopAt = -1;
        stopAfterRows = stopped = false;
        rows = 0;
        refuse.clear();
    }

private:
    bool stopHere(unsigned credits) { return stopped = stopped || (stopAfterRows && credits > 0); }
};

struct AftStation {
    rttest::TStallingRelay relay;
    std::unique_ptr<Station> s;
    rttest::StubModule money;
    CutSAS* sas = nullptr;
    std::unique_ptr<TSASChannel> channel;
    std::string dir, journal;

    ~AftStation() {
        channel.reset();
        if (sas)
            sas->Destroy();
        RemoveTree(dir);
    }
    ::testing::AssertionResult Start(const std::string& ip) {
        if (!relay.StartToServer(Db().Host()))
            return ::testing::AssertionFailure() << "relay";
        s.reset(new Station(ip));
        s->db.DBServer = relay.Server();
        char tmpl[] = "/tmp/sasaftcutXXXXXX";
        if (!mkdtemp(tmpl))
            return ::testing::AssertionFailure() << "no folder";
        dir = tmpl;
        journal = dir + "/AFT_transfer.db";
        for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
                 {"OldGamesDir", dir}, {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}})
            s->app.values[kv.first] = kv.second;
        ::testing::AssertionResult started = s->Start();
        if (!started)
            return started;
        money.Init(&s->app, "MoneyAcceptor1", nullptr);
        sas = new CutSAS;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        if (sas->Init(&s->app, "SAS1", &cfg) != 0)
            return ::testing::AssertionFailure() << "the bridge did not load";
        channel.reset(new TSASChannel(sas));
        Restart(false);
        return ::testing::AssertionSuccess();
    }
    // The AFT engine as a start-up makes it; with recover, its recovery runs.
    TSASAft* Restart(bool recover = true) {
        channel->aft.reset();
        channel->aft.reset(new TSASAft(channel.get()));
        sas->AFTTransferKeySet("");  // nothing of the last run is in memory
        if (recover)
            channel->aft->RecoverJournal();
        channel->aft->Init(false);
        return channel->aft.get();
    }
    // A transfer through the engine: to the machine (type 0x00) or to the
    // host (0x80), amounts in cents.
    std::string Transfer(uint8_t type, unsigned cashable, unsigned restricted, const std::string& id) {
        sas->rows = 0;
        TSASAftTransaction rec;
        rec.TransferCode = 0x00;
        rec.TransferType = type;
        rec.CashableAmount.SetValue(static_cast<unsigned long long>(cashable));
        rec.RestrictedAmount.SetValue(static_cast<unsigned long long>(restricted));
        rec.NonRestrictedAmount = "0";
        rec.AssetNumber = 1;
        rec.TransactionIDLength = static_cast<uint8_t>(id.size());
        rec.TransactionID = id.c_str();
        rec.TransferStatus = AFT_PENDING;
        TString text;
        rec.ToStr(&text);
        return channel->aft->ProcessTransaction(text).c_str();
    }
    // Waits until the database service answers again after an outage.
    bool Answers() {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (s->db.SettleBookings(s->ip) == 0)
                return true;
        return false;
    }
    void Note(double units) { ASSERT_EQ(s->client.PayIN(1002, units, 1), 0); }
    std::string Param(const char* name) { return s->app.GetParam(std::string(), name, false)->AsString(); }
    unsigned long long Meter(int id) {
        unsigned long long v = 0;
        sas->MeterGet(static_cast<unsigned short>(id), &v);
        return v;
    }
    // The station's books in one read: its balance (meters 10 and 11), its
    // AFT money (kinds 1003 and 1004, in less out, confirmed) and its row.
    struct Books {
        long balance = 0, aft = 0, rowParts = -1;
        std::string rowKey;
    };
    Books Read() {
        const std::string ip = rttest::SqlQuote(s->ip);
        const std::vector<rttest::SqlRow> rows = Db().Query(
            "select (select coalesce(sum(COUNTER_VALUE), 0) from DIGITAL_COUNTERS where CLIENT_IP=" + ip +
            " and COUNTER_INDEX in (10, 11)) as B, (select coalesce(sum(case when MON_OPERATION_TYPE='IN' then "
            "MON_CREDIT_VALUE else -MON_CREDIT_VALUE end), 0) from MONETARY where CLIENT_IP=" +
            ip +
            " and MON_C_ID in (1003, 1004) and (CONFIRMED=1 or MON_OPERATION_TYPE='OUT')) as A, (select "
            "cast(NUM_VALUE as integer) from CONFIGURATION where CLIENT_IP=" +
            ip + " and ATTR_NAME='AFT_BOOKED') as N, (select STR_VALUE from CONFIGURATION where CLIENT_IP=" + ip +
            " and ATTR_NAME='AFT_BOOKED') as K from RDB$DATABASE;");
        Books b;
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() == 1) {
            b.balance = std::atol(rows[0]["B"].c_str());
            b.aft = std::atol(rows[0]["A"].c_str());
            b.rowParts = rows[0]["N"].empty() ? -1 : std::atol(rows[0]["N"].c_str());
            b.rowKey = rows[0]["K"];
        }
        return b;
    }
    // The key the journal names (its head's eighth field).
    std::string JournalKey() {
        FILE* f = fopen(journal.c_str(), "r");
        if (!f)
            return "";
        char head[200] = {0}, key[64] = {0};
        const bool read = fgets(head, sizeof head, f) != nullptr;
        fclose(f);
        char stage[16];
        long long a, b;
        unsigned long long c, d;
        int e, g;
        return read && sscanf(head, "%15s %lld %lld %llu %llu %d %d %63s", stage, &a, &b, &c, &d, &e, &g, key) == 8
                   ? key
                   : "";
    }
    bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    bool InHistory(const char* id) {
        TString last;
        return TSASAftHistoryBuf::GetLastTransactionID(&last) && last.Compare(id) == 0;
    }
};

}  // namespace

// Cut while its journal is at "paying": the next start decides from the
// row the transfer's money rows wrote.  All its parts stored: the record is
// finished and metered once.  None: dropped.  One of two: that one is taken
// back, then dropped.  The row unreadable: nothing decided, the journal
// kept and the transfer pending to the host until the row can be read.  A
// credit moved by another booking meanwhile changes nothing of it.
TEST(AftRecovery, CutTransferIsDecidedFromItsOwnRow) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        uint8_t type;     // 0x00 to the machine, 0x80 to the host
        int stopAt;       // the money row the stop comes at; -1 after them all
        double note;      // booked between the stop and the start
        bool unreadable;  // the database does not answer the start's read
        bool booked;      // what the start decides
        const char* told;  // how the log tells it, after "AFT: transfer <id> "
    } cases[] = {
        {"to the machine, all its parts stored", 0x00, -1, 0, false, true, "was cut after its money moved"},
        {"to the machine, none stored", 0x00, 0, 0, false, false, "was cut before its money moved; dropped"},
        {"to the machine, cut between its parts", 0x00, 1, 0, false, false,
         "was cut between its parts; the 1 stored were taken back; dropped"},
        {"to the host, cut between its parts", 0x80, 1, 0, false, false,
         "was cut between its parts; the 1 stored were taken back; dropped"},
        {"to the machine, all stored, the row unreadable at the first start", 0x00, -1, 0, true, true,
         "is booked, as the database's rows say"},
        {"to the machine, all stored, a note booked meanwhile", 0x00, -1, 5.0, false, true,
         "was cut after its money moved"},
        {"to the machine, none stored, a note of its amount booked meanwhile", 0x00, 0, 10.0, false, false,
         "was cut before its money moved; dropped"},
    };
    AftStation st;
    ASSERT_TRUE(st.Start("192.168.0.81"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "CUT-" + std::to_string(++n);
        if (c.type == 0x80) {
            st.Note(7.0);
            ASSERT_EQ(st.s->client.PayIN(1001, 3.0, 1), 0);
            st.sas->MeterCacheSet(METER_CREDIT, 1000);
            st.sas->MeterCacheSet(METER_RESTRICTED_CREDIT, 300);
        }
        const AftStation::Books was = st.Read();
        const unsigned long long gmCash = st.Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS),
                                 gmRestricted = st.Meter(METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS),
                                 hostCash = st.Meter(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS);
        st.sas->stopAt = c.stopAt;
        st.sas->stopAfterRows = c.stopAt < 0;
        EXPECT_EQ(st.Transfer(c.type, 700, 300, id), "PENDING") << "the stop came while it was booked";
        const std::string key = st.JournalKey();
        ASSERT_NE(key, "") << "the journal names its key";
        st.sas->Resume();
        st.s->app.TLogManager::Poll();
        st.s->app.lines.clear();  // from the stop on
        if (c.note > 0)
            st.Note(c.note);
        const AftStation::Books cut = st.Read();
        EXPECT_EQ(cut.rowParts, c.stopAt < 0 ? 2 : c.stopAt > 0 ? c.stopAt : was.rowParts);

        if (c.unreadable) {
            auto bound = [&](int ms) {
                if (rtdb::Database* d = st.s->db.Database())
                    d->SetCallBound(ms);
            };
            bound(400);
            st.relay.SilenceAll(rttest::TStallingRelay::TSilence::HoldRequests);
            st.Restart();
            st.relay.Resume(false);
            bound(rtdb::Database::kDefaultCallBoundMs);
            EXPECT_TRUE(st.Exists(st.journal)) << "kept";
            EXPECT_FALSE(st.InHistory(id.c_str()));
            EXPECT_EQ(st.Read().aft, cut.aft) << "nothing moved";
            EXPECT_EQ(st.Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), gmCash) << "nothing metered";
            // The host reads it pending, and no other transfer starts meanwhile.
            TSASAftTransaction shown;
            ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &shown));
            EXPECT_STREQ(shown.TransactionID.c_str(), id.c_str());
            EXPECT_EQ(shown.TransferStatus, AFT_PENDING);
            EXPECT_EQ(st.Param("AFT_TRANSFER_STATUS"), "1");
            EXPECT_FALSE(st.channel->aft->TransferToGamingMachinePosible());
            ASSERT_TRUE(st.Answers());
            // Once the row can be read the worker's next cycle decides.
            st.channel->aft->WorkCycle();
            EXPECT_TRUE(st.InHistory(id.c_str())) << "decided by the worker";
        }
        st.Restart();
        EXPECT_FALSE(st.Exists(st.journal)) << "decided";
        // The log says what the start did, with the parts it took back, and
        // a recovery that went as it should is no error.
        st.s->app.TLogManager::Poll();
        EXPECT_EQ(st.s->app.Lines("AFT: transfer " + id + " " + c.told).size(), 1u);
        EXPECT_TRUE(st.s->app.Lines("payment refused").empty());
        EXPECT_EQ(st.s->app.Lines("AFT transfer cut by a stop; 700 credits paid ").size(), c.stopAt == 1 ? 1u : 0u)
            << "the stored part taken back";
        for (const auto& line : st.s->app.lines) {
            EXPECT_NE(line.second.compare(0, 7, "ERROR: "), 0) << line.second;
            if (!c.unreadable) {
                EXPECT_NE(line.first, 1029u) << line.second;
            }
        }
        const AftStation::Books now = st.Read();
        const long sign = c.type == 0x00 ? 1 : -1;
        EXPECT_EQ(now.aft - was.aft, c.booked ? sign * 1000 : 0) << "the books hold it whole or not at all";
        EXPECT_EQ(now.balance - was.balance, (c.booked ? sign * 1000 : 0) + static_cast<long>(c.note * 100));
        if (c.stopAt == 0) {
            EXPECT_EQ(now.rowParts, was.rowParts) << "the row is another transfer's";
            EXPECT_EQ(now.rowKey, was.rowKey);
        } else {
            EXPECT_EQ(now.rowParts, c.booked ? 2 : 0) << "the parts stored";
            EXPECT_EQ(now.rowKey, key);
        }
        EXPECT_EQ(st.InHistory(id.c_str()), c.booked);
        if (c.booked) {
            EXPECT_EQ(st.Param("AFT_TRANSFER_STATUS"), "2") << "finished, for the host to read";
        }
        const bool toGM = c.booked && c.type == 0x00;
        EXPECT_EQ(st.Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS) - gmCash, toGM ? 700u : 0u);
        EXPECT_EQ(st.Meter(METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS) - gmRestricted, toGM ? 300u : 0u);
        EXPECT_EQ(st.Meter(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS) - hostCash, 0u);
        EXPECT_EQ(st.s->client.GetClientPlayCredit(), now.balance) << "the game client's credit follows";

        // A second start does nothing more.
        st.Restart();
        const AftStation::Books again = st.Read();
        EXPECT_EQ(again.aft, now.aft);
        EXPECT_EQ(again.balance, now.balance);
        EXPECT_EQ(st.Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS) - gmCash, toGM ? 700u : 0u);

        // The next case starts with no credit and no transfer waiting for the host.
        if (st.s->client.GetClientCashableCredit() > 0) {
            ASSERT_EQ(st.s->client.PayOUT(1002, st.s->client.GetClientCashableCredit()), 0);
        }
        if (st.s->client.GetClientPlayCredit() > 0) {
            ASSERT_EQ(st.s->client.PayOUT(1001, st.s->client.GetClientPlayCredit()), 0);
        }
        st.s->app.SetParam(std::string(), "AFT_TRANSFER_STATUS", "0", false);
        st.sas->MeterCacheSet(METER_CREDIT, 0);
        st.sas->MeterCacheSet(METER_RESTRICTED_CREDIT, 0);
    }
}

// A transfer whose second part is refused while its first part cannot be
// taken back: never "failed" to the host while that part is booked.  It
// stays pending, its journal kept, until its row tells; the worker then
// takes the part back and it ends failed with nothing moved.
TEST(AftRecovery, RefusedTransferWithAPartLeftBookedStaysPendingUntilItIsTakenBack) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    AftStation st;
    ASSERT_TRUE(st.Start("192.168.0.82"));
    const AftStation::Books was = st.Read();
    st.sas->refuse = {1, 2};  // its restricted part, then the take-back of its cashable part
    EXPECT_EQ(st.Transfer(0x00, 700, 300, "LEFT-1"), "PENDING");
    const AftStation::Books left = st.Read();
    EXPECT_EQ(left.aft - was.aft, 700) << "its cashable part is still booked";
    EXPECT_EQ(left.rowParts, 1);
    EXPECT_TRUE(st.Exists(st.journal));
    TSASAftTransaction shown;
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &shown));
    EXPECT_STREQ(shown.TransactionID.c_str(), "LEFT-1");
    EXPECT_EQ(shown.TransferStatus, AFT_PENDING);
    EXPECT_FALSE(st.channel->aft->TransferToGamingMachinePosible());

    st.channel->aft->WorkCycle();
    const AftStation::Books now = st.Read();
    EXPECT_EQ(now.aft, was.aft) << "taken back";
    EXPECT_EQ(now.balance, was.balance);
    EXPECT_EQ(now.rowParts, 0);
    TSASAftTransaction done;
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &done));
    EXPECT_STREQ(done.TransactionID.c_str(), "LEFT-1");
    EXPECT_EQ(done.TransferStatus, AFT_UNEXPECTED);
    EXPECT_STREQ(done.CashableAmount.c_str(), "0");
    EXPECT_EQ(st.Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), 0u);
    EXPECT_FALSE(st.Exists(st.journal));
    st.Restart();
    EXPECT_EQ(st.Read().aft, was.aft) << "nothing more at a start";
}
