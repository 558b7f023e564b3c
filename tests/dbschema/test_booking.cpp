// Bookings through the program's own Firebird layer: a bets close as the
// game client makes it (two transfers and the saved bets in one transaction)
// and two connections racing for the same credits.
#include "SchemaTest.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "db/FbClient.h"

namespace rttest {
namespace {

class BookingTest : public SchemaTest {
protected:
    std::unique_ptr<rtdb::Database> Connect() {
        auto d = std::make_unique<rtdb::Database>(db_->Host(), db_->Path(), db_->User(), db_->Password());
        d->SetConnectTimeout(kSetUpConnectSec);
        EXPECT_TRUE(d->Connect()) << d->LastError().message;
        return d;
    }
    // Runs a one-row select; gives its first column as a number (-9999 on failure).
    static int First(rtdb::Statement& st, const std::string& sql, std::string* err = nullptr) {
        int v = -9999;
        if (!st.Execute(sql) || !st.Fetch() || !st.Get(1, v)) {
            if (err)
                *err = st.LastError().message;
            return -9999;
        }
        st.Close();
        return v;
    }
    static std::string Transfer(const std::string& st, long game, bool toTable, long amount, int cashable) {
        const std::string from = toTable ? st : "192.168.0.0", to = toTable ? "192.168.0.0" : st;
        return "select cast(result as integer) from C_CRE_TRANS('" + st + "'," + std::to_string(game) + ",'" + from +
               "','" + to + "'," + std::to_string(amount) + "," + std::to_string(cashable) + ");";
    }
    static std::string SaveBets(const std::string& st, long game, long onTable, int cellValue) {
        std::string cols, vals;
        for (int x = 0; x <= 25; ++x)
            for (int y = 0; y <= 10; ++y) {
                cols += ",X" + std::to_string(x) + "Y" + std::to_string(y);
                vals += "," + std::to_string(x == 2 && y == 5 ? cellValue : 0);
            }
        return "insert into bets_history(GAME_ID,CLIENT_IP,CREDITS_ON_TABLE" + cols + ") values (" +
               std::to_string(game) + ",'" + st + "'," + std::to_string(onTable) + vals + ");";
    }
};

TEST_F(BookingTest, BetsCloseIsBookedWholeOrNotAtAll) {
    Exec(
        "select RESULT from C_MONEY_IN('192.168.0.3',1,1002,10,1);"   // 1000 cashable
        "select RESULT from C_MONEY_IN('192.168.0.3',1,1001,1,1);");  // 100 playable
    auto d = Connect();
    rtdb::Transaction tr(*d);
    rtdb::Statement st(*d, tr);
    std::string err;

    // Game 500: 60 cashable + 40 playable on cell (2,5).
    ASSERT_TRUE(tr.Start());
    EXPECT_EQ(First(st, Transfer("192.168.0.3", 500, true, 60, 1), &err), 0) << err;
    EXPECT_EQ(First(st, Transfer("192.168.0.3", 500, true, 40, 0), &err), 0) << err;
    ASSERT_TRUE(st.ExecuteImmediate(SaveBets("192.168.0.3", 500, 1000, 100))) << st.LastError().message;
    ASSERT_TRUE(tr.Commit());
    EXPECT_EQ(Meter("192.168.0.3", 11), 940);
    EXPECT_EQ(Meter("192.168.0.3", 10), 60);

    // The same game saved a second time (a repeated bets close): the saved row
    // refuses it, the caller rolls back, and its transfers are undone with it.
    ASSERT_TRUE(tr.Start());
    EXPECT_EQ(First(st, Transfer("192.168.0.3", 500, true, 60, 1), &err), 0) << err;
    EXPECT_EQ(First(st, Transfer("192.168.0.3", 500, true, 40, 0), &err), 0) << err;
    EXPECT_FALSE(st.ExecuteImmediate(SaveBets("192.168.0.3", 500, 900, 100)));
    ASSERT_TRUE(tr.Rollback());
    EXPECT_EQ(Meter("192.168.0.3", 11), 940);
    EXPECT_EQ(Meter("192.168.0.3", 10), 60);
    EXPECT_EQ(Meter("192.168.0.0", 11), 60);
    EXPECT_EQ(Val("select count(*) from CREDIT_TRANSFERS where GAME_ID=500;"), "2");

    // The saved row reads back as the service restores it.
    SqlRow r =
        Row("select cast (X2Y5 as integer) as C25, cast (X25Y10 as integer) as C2510, "
            "cast (CREDITS_ON_TABLE as integer) as T from bets_history where bets_history.GAME_ID=500 "
            "and CLIENT_IP = '192.168.0.3';");
    EXPECT_EQ(r["C25"], "100");
    EXPECT_EQ(r["C2510"], "0");
    EXPECT_EQ(r["T"], "1000");
    Exec("delete from BETS_HISTORY where GAME_ID=500 and CLIENT_IP = '192.168.0.3';");
    EXPECT_EQ(Val("select count(*) from BETS_HISTORY;"), "0");
}

TEST_F(BookingTest, RacingConnectionsNeverSpendTheSameCreditsTwice) {
    Exec("select RESULT from C_MONEY_IN('192.168.0.3',1,1002,1,1);");  // 100 cashable
    auto a = Connect();
    auto b = Connect();
    rtdb::Transaction ta(*a), tb(*b);  // write, concurrency, wait: as the service
    rtdb::Statement sa(*a, ta), sb(*b, tb);
    ASSERT_TRUE(ta.Start());
    ASSERT_TRUE(tb.Start());
    std::string err;
    ASSERT_EQ(First(sa, Transfer("192.168.0.3", 7, true, 75, 1), &err), 0) << err;

    // B waits for A's lock on the balance; A commits; B must not spend 75 more.
    std::atomic<int> resultB{-10000};
    std::atomic<int> sqlCodeB{0};
    std::thread tB([&] {
        int v = -9999;
        if (sb.Execute(Transfer("192.168.0.3", 7, true, 75, 1)) && sb.Fetch() && sb.Get(1, v)) {
            resultB = v;
        } else {
            resultB = -9999;
            sqlCodeB = sb.LastError().sqlCode;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ta.Commit());
    tB.join();
    if (resultB == -9999) {
        EXPECT_EQ(sqlCodeB, -913);  // update conflict: the service retries it
        tb.Rollback();
    } else {
        EXPECT_EQ(resultB, -2);  // saw the lowered balance: refused
        tb.Commit();
    }
    EXPECT_EQ(Meter("192.168.0.3", 11), 25);
    EXPECT_EQ(Meter("192.168.0.0", 11), 75);
}

TEST_F(BookingTest, TwentyStationsBookAtOnceWithoutWaitingForEachOther) {
    // At bets close every station of the table books its bets and meters at
    // the same moment; no row may be shared between them, or all but one would
    // wait and then fail with an update conflict.
    std::string pay;
    for (int i = 1; i <= 20; ++i)
        pay += "select RESULT from C_MONEY_IN('192.168.0." + std::to_string(i) + "',1,1002,5,1);";
    Exec(pay);
    std::vector<std::unique_ptr<rtdb::Database>> dbs;
    std::vector<std::unique_ptr<rtdb::Transaction>> trs;
    std::vector<std::unique_ptr<rtdb::Statement>> sts;
    for (int i = 0; i < 20; ++i) {
        dbs.push_back(Connect());
        // No waiting: a lock held by another station fails at once.
        trs.push_back(std::make_unique<rtdb::Transaction>(*dbs.back(), rtdb::TrAccess::Write,
                                                          rtdb::TrIsolation::Concurrency, rtdb::TrLock::NoWait));
        sts.push_back(std::make_unique<rtdb::Statement>(*dbs.back(), *trs.back()));
        ASSERT_TRUE(trs.back()->Start());
    }
    for (int i = 0; i < 20; ++i) {
        const std::string st = "192.168.0." + std::to_string(i + 1);
        std::string err;
        EXPECT_EQ(First(*sts[i], Transfer(st, 900, true, 100, 1), &err), 0) << st << " " << err;
        EXPECT_EQ(First(*sts[i], Transfer(st, 900, true, 0, 0), &err), 0) << st << " " << err;
        EXPECT_TRUE(sts[i]->ExecuteImmediate("execute procedure INC_DIGITAL_CNT('" + st + "',53,100)"))
            << st << " " << sts[i]->LastError().message;
    }
    for (auto& t : trs)
        EXPECT_TRUE(t->Commit()) << t->LastError().message;
    EXPECT_EQ(Meter("192.168.0.0", 11), 2000);
    EXPECT_EQ(Meter("192.168.0.0", 53), 2000);
    EXPECT_EQ(Meter("192.168.0.20", 11), 400);
}

}  // namespace
}  // namespace rttest
