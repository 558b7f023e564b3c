// The jackpot procedures of the service, on a fresh jackpot database (and
// J_ON_OFF on a central one).
#include "ServiceFixture.h"

using namespace dbtest;

namespace {

// Fixture for the jackpot procedures: each test gets a fake clock and a service object configured
// against the jackpot database from DbHolder. Because the GOLD rows live in that database, values
// a test writes stay there for later steps.
class JackpotTest : public ::testing::Test {
protected:
    static rttest::TestDatabase& JDb() { return DbHolder<rttest::TestDatabase::Kind::Jackpot>::Get(); }
    // The order matters: the database must be usable before Configure points the service at it,
    // and Load must return 0 before any j* call is made.
    void SetUp() override {
        ASSERT_TRUE(JDb().Ok()) << JDb().Error();
        clock_.Install();
        Configure(srv, JDb(), "192.168.0.3");
        ASSERT_EQ(0, srv.Load(nullptr));  // the jackpot database answers DB_VERSION too
    }
    velmo::FakeClock clock_;
    TGameDBSrvObject srv;
};

// The steps run in sequence on the same GOLD rows, so each assertion depends on the bets and
// rounds made before it.
TEST_F(JackpotTest, BetStatusGambleReset) {
    std::string cap = "old";
    EXPECT_EQ(0, srv.jBet("GOLD", "192.168.0.3", 150, cap));
    // A successful bet overwrites the caption, so the "old" seed must be gone.
    EXPECT_NE("old", cap);
    cap = "old";
    EXPECT_EQ(-1, srv.jBet("GOLD", "192.168.0.3", -5, cap));  // a negative amount reaches the procedure
    EXPECT_EQ("Bet refused", cap);

    // Every output starts at -1 so that the checks below show jGetStatus really wrote them.
    long pot = -1, in = -1, out = -1, win = -1, timeout = -1;
    std::string status, caption;
    EXPECT_EQ(0, srv.jGetStatus("GOLD", pot, status, in, out, win, timeout, caption));
    EXPECT_GT(pot, 0);
    EXPECT_EQ("COUNTING", status);
    // Only the 150 bet is counted in "in", because the refused -5 bet left no client behind.
    EXPECT_EQ(1, in);
    EXPECT_EQ(0, out);
    EXPECT_EQ("Jackpot GOLD COUNTING", caption);

    // The random mode without a chance: the only station asks, the round is
    // decided and lost.
    ASSERT_TRUE(JDb().RunSql("update JACKPOT_PHASE_DATA set WIN_CHANCE = 0 where JACKPOT_ID = 'GOLD';").Ok());
    // The -7 seed proves that a lost round writes 0 rather than leaving the output untouched.
    long winCents = -7;
    cap.clear();
    EXPECT_EQ(0, srv.jGamble("GOLD", "192.168.0.3", 0, 1, winCents, cap));
    EXPECT_EQ("No jackpot", cap);
    EXPECT_EQ(0, winCents);
    // A lucky-number hit in the next round wins the whole pot.
    ASSERT_EQ(0, srv.jBet("GOLD", "192.168.0.3", 100, cap));
    // The pot is read in cents (money times 100, cast to bigint) so it can be compared with
    // winCents.
    const std::string potBefore =
        JDb().Scalar("select cast(POT_VALUE_MONEY * 100 as bigint) from JACKPOT_PHASE_DATA where JACKPOT_ID='GOLD';");
    // The expected win is the pot plus the summed contributions of clients that have not folded.
    // For example, a pot of 1000 cents and 100 contributed cents give 1100.
    const long contrib = std::stol(JDb().Scalar(
        "select cast(sum(CONTRIB) * 100 as bigint) from JACKPOT_CLIENTS where JACKPOT_ID='GOLD' and FOLDED = 0;"));
    winCents = -7;
    cap.clear();
    // A return of 2 marks a won round, where 0 marked the lost one.
    EXPECT_EQ(2, srv.jGamble("GOLD", "192.168.0.3", 1, 1, winCents, cap));
    EXPECT_EQ("1 player(s) won jackpot GOLD", cap);
    EXPECT_EQ(std::stol(potBefore) + contrib, winCents);
    cap = "old";
    winCents = -7;
    // A station that placed no bet in this round gets -3.
    EXPECT_EQ(-3, srv.jGamble("GOLD", "192.168.0.99", 2, 1, winCents, cap));  // never bet
    EXPECT_EQ("No bet for this draw", cap);

    cap.clear();
    // The caption starts with the fixed text, so find returns position 0.
    EXPECT_EQ(0, srv.jReset("GOLD", cap));
    EXPECT_EQ(0u, cap.find("Jackpot GOLD reset to"));
    EXPECT_EQ(-1, srv.jReset("SILVER", cap));
    EXPECT_EQ("Unknown jackpot", cap);
}

// Each case pairs a cent amount with the decimal text stored in POT_VALUE_MONEY. 1250 keeps its
// trailing zero as "12.50", 7 becomes "0.07", and -150 becomes "-1.50".
TEST_F(JackpotTest, SetToValueWritesTheExactAmount) {
    struct Case {
        int cents;
        const char* stored;
    } cases[] = {{1234, "12.34"}, {5000, "50.00"}, {1250, "12.50"}, {250000, "2500.00"}, {7, "0.07"}, {-150, "-1.50"}};
    for (const Case& c : cases) {
        std::string cap = "kept";
        EXPECT_EQ(0, srv.jSetToValue("GOLD", c.cents, cap));
        // On success jSetToValue leaves the caller's caption untouched.
        EXPECT_EQ("kept", cap);
        EXPECT_EQ(c.stored, JDb().Scalar("select POT_VALUE_MONEY from JACKPOT_PHASE_DATA where JACKPOT_ID='GOLD';"))
            << c.cents;
    }
    std::string cap;
    // The quoted id matches no row, so GOLD keeps -1.50, the last value from the loop.
    EXPECT_EQ(0, srv.jSetToValue("x' or 'a'='a", 1, cap));  // a literal id: no row changed
    EXPECT_EQ("-1.50", JDb().Scalar("select POT_VALUE_MONEY from JACKPOT_PHASE_DATA where JACKPOT_ID='GOLD';"));
}

TEST_F(JackpotTest, FailuresKeepOrNameTheCaption) {
    TGameDBSrvObject down;
    Configure(down, JDb(), "192.168.0.3");
    // The path is changed after Configure so that every call fails to reach a database.
    down.DBPath = "/nonexistent/jackpot.fdb";
    // Error output is captured so it does not clutter the test log, and it is thrown away
    // afterwards.
    testing::internal::CaptureStdout();
    std::string cap = "previous";
    long win = 5;
    // jBet and jGamble both return -4 and leave the caption and the win amount as they were.
    EXPECT_EQ(-4, down.jBet("GOLD", "192.168.0.3", 100, cap));
    EXPECT_EQ(-4, down.jGamble("GOLD", "192.168.0.3", 1, 1, win, cap));
    EXPECT_EQ("previous", cap);
    EXPECT_EQ(5, win);
    // jSetToValue reports the same failure with -2 instead of -4.
    EXPECT_EQ(-2, down.jSetToValue("GOLD", 100, cap));
    EXPECT_EQ(-4, down.jReset("GOLD", cap));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("jReset: Transaction start error", cap);  // no connection: the first step failed
}

// J_RESET answering no row: -4 and the step reached.
TEST(JackpotNoRow, ResetNamesTheFetchStep) {
    // This test uses its own jackpot database instead of the shared one, because it alters
    // J_RESET.
    rttest::TestDatabase db(rttest::TestDatabase::Kind::Jackpot);
    ASSERT_TRUE(db.Ok()) << db.Error();
    // The new J_RESET body never reaches suspend, so selecting from it yields no row at all.
    ASSERT_TRUE(db.RunSql("set term ^ ;\nalter procedure J_RESET (JACKPOT_ID varchar(16)) returns (RES_RESULT integer, "
                          "RES_CAPTION varchar(80)) as begin if (1 = 0) then suspend; end^\nset term ; ^\ncommit;\n")
                    .Ok());
    TGameDBSrvObject s;
    Configure(s, db, "192.168.0.3");
    ASSERT_EQ(0, s.Load(nullptr));
    std::string cap;
    EXPECT_EQ(-4, s.jReset("GOLD", cap));
    // The caption names the fetch step that found no row.
    EXPECT_EQ("jReset: Statement fetch2 error", cap);
}

// J_ON_OFF is run on the central database, whose JACKPOT_SWITCH table holds the ENABLED flag.
TEST(JackpotSwitch, OnOffOnTheCentralDatabase) {
    auto& db = DbHolder<rttest::TestDatabase::Kind::Central>::Get();
    ASSERT_TRUE(db.Ok()) << db.Error();
    TGameDBSrvObject s;
    Configure(s, db, "192.168.0.3");
    ASSERT_EQ(0, s.Load(nullptr));
    std::string cap;
    EXPECT_EQ(0, s.jOnOff("GOLD", 0, cap));
    EXPECT_EQ("Jackpot GOLD off", cap);
    // The switch value is stored as ENABLED.
    EXPECT_EQ("0", db.Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID='GOLD';"));
    EXPECT_EQ(0, s.jOnOff("GOLD", 1, cap));
    EXPECT_EQ("1", db.Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID='GOLD';"));
    // A switch value other than 0 or 1 is refused with -1 and leaves a caption naming the problem.
    EXPECT_EQ(-1, s.jOnOff("GOLD", 2, cap));
    EXPECT_EQ("Bad jackpot switch", cap);
}

}  // namespace
