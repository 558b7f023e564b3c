// Credit transfers and money in and out: one balance model (meters 10 and 11
// of each account), every credit booked once.
#include "SchemaTest.h"

namespace rttest {
namespace {

const char* const kTable = "192.168.0.0";

class CreditTest : public SchemaTest {
protected:
    // Statements as the database service sends them.
    std::string Trans(const std::string& req, long game, const std::string& from, const std::string& to, long amount,
                      int cashable) {
        return Val("select cast(result as integer) from C_CRE_TRANS('" + req + "'," + std::to_string(game) + ",'" +
                   from + "','" + to + "'," + std::to_string(amount) + "," + std::to_string(cashable) + ");");
    }
    SqlRow Credit(const std::string& a) {
        return Row("SELECT cast (RES_CRE_PLAY as INTEGER), cast (RES_CRE_CACHE as INTEGER) FROM C_GET_CRE('" + a +
                   "',987);");
    }
    // RESULT, RES_MONEY_ID, RES_CREDIT_VALUE
    std::vector<std::string> MoneyIn(const std::string& a, long game, int kind, const std::string& value, int confirm) {
        auto rows = db_->Query(
            "SELECT cast(RESULT as INTEGER) as R, cast(RES_MONEY_ID as INTEGER) as ID, "
            "cast(RES_CREDIT_VALUE as INTEGER) as C FROM C_MONEY_IN('" +
            a + "'," + std::to_string(game) + "," + std::to_string(kind) + "," + value + "," + std::to_string(confirm) +
            ");");
        if (rows.empty())
            return {};
        return {rows[0]["R"], rows[0]["ID"], rows[0]["C"]};
    }
    std::vector<std::string> Confirm(const std::string& id) {
        auto rows = db_->Query(
            "SELECT cast(RESULT as INTEGER) as R, cast(RES_CREDIT_VALUE as INTEGER) as C "
            "FROM C_MONEY_CONFIRM(" +
            id + ");");
        if (rows.empty())
            return {};
        return {rows[0]["R"], rows[0]["C"]};
    }
    double MoneyOut(const std::string& a, long game, int kind, long credits) {
        std::string v = Val("SELECT RES_MONEY_VALUE FROM C_MONEY_OUT('" + a + "'," + std::to_string(game) + "," +
                            std::to_string(kind) + "," + std::to_string(credits) + ");");
        return v.empty() ? -1 : std::stod(v);
    }
    // Every station's balance meters equal what its transfers brought in and
    // took out, and all balances together (the table's too) equal the money in
    // less the money out.
    void ExpectBooksBalance() {
        auto bad = db_->Query(
            "select a.CLIENT_IP, a.COUNTER_INDEX, a.COUNTER_VALUE, "
            " (select coalesce(sum(CREDIT_VALUE),0) from CREDIT_TRANSFERS t where t.TO_IP=a.CLIENT_IP "
            "    and t.IS_CACHABLE = a.COUNTER_INDEX - 10) - "
            " (select coalesce(sum(CREDIT_VALUE),0) from CREDIT_TRANSFERS t where t.FROM_IP=a.CLIENT_IP "
            "    and t.IS_CACHABLE = a.COUNTER_INDEX - 10) as BOOKED "
            "from DIGITAL_COUNTERS a where a.COUNTER_INDEX in (10, 11);");
        for (auto& r : bad)
            EXPECT_EQ(r["COUNTER_VALUE"], r["BOOKED"]) << r["CLIENT_IP"] << " meter " << r["COUNTER_INDEX"];
        long long total = std::stoll(Val("select coalesce(sum(COUNTER_VALUE),0) from DIGITAL_COUNTERS where "
                                         "COUNTER_INDEX=10 or COUNTER_INDEX=11;")) +
                          Meter(kTable, 10) + Meter(kTable, 11);
        std::string money =
            Val("select coalesce(sum(iif(MON_OPERATION_TYPE='IN', MON_CREDIT_VALUE, -MON_CREDIT_VALUE)),0) "
                "from MONETARY where CONFIRMED=1;");
        EXPECT_EQ(std::to_string(total), money);
    }
};

TEST_F(CreditTest, TransfersMoveBothSidesOfTheRightPart) {
    ASSERT_EQ(MoneyIn("192.168.0.3", 1, 1002, "5", 1)[0], "0");  // 500 cashable
    ASSERT_EQ(MoneyIn("192.168.0.3", 1, 1001, "2", 1)[0], "0");  // 200 playable
    EXPECT_EQ(Trans("192.168.0.3", 987, "192.168.0.3", kTable, 50, 1), "0");
    EXPECT_EQ(Trans("192.168.0.3", 987, "192.168.0.3", kTable, 30, 0), "0");
    SqlRow c = Credit("192.168.0.3");
    EXPECT_EQ(c.columns.at(0).second, "170");
    EXPECT_EQ(c.columns.at(1).second, "450");
    EXPECT_EQ(Meter(kTable, 11), 50);
    EXPECT_EQ(Meter(kTable, 10), 30);
    // A win always comes back cashable; the table's account may go below 0.
    EXPECT_EQ(Trans("192.168.0.3", 987, kTable, "192.168.0.3", 700, 1), "0");
    EXPECT_EQ(Meter("192.168.0.3", 11), 1150);
    EXPECT_EQ(Meter(kTable, 11), -650);
    EXPECT_EQ(Val("SELECT cast(RES_WIN_CRE as INTEGER) FROM C_GET_WIN_CRE('192.168.0.3','192.168.0.0',987);"), "700");
    EXPECT_EQ(Val("SELECT cast(RES_WIN_CRE as INTEGER) FROM C_GET_WIN_CRE('192.168.0.4','192.168.0.0',987);"), "0");
    ExpectBooksBalance();
}

TEST_F(CreditTest, RefusedTransfersBookNothing) {
    ASSERT_EQ(MoneyIn("192.168.0.3", 1, 1002, "1", 1)[0], "0");  // 100 cashable
    struct Case {
        const char* from;
        const char* to;
        long amount;
        int cashable;
        const char* result;
    };
    const Case cases[] = {
        {"192.168.0.3", kTable, 101, 1, "-2"},        // more than the cashable part
        {"192.168.0.3", kTable, 1, 0, "-2"},          // no playable credit at all
        {"192.168.0.3", "192.168.0.4", 10, 1, "-3"},  // station to station
        {"192.168.0.3", kTable, -5, 1, "-1"},
        {"192.168.0.3", kTable, 5, 2, "-1"},
        {"192.168.0.3", "192.168.0.3", 5, 1, "-1"},
        {"192.168.0.3", kTable, 0, 1, "0"},  // nothing to move, nothing booked
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trans("192.168.0.3", 9, c.from, c.to, c.amount, c.cashable), c.result) << c.to << " " << c.amount;
    EXPECT_EQ(Meter("192.168.0.3", 11), 100);
    EXPECT_EQ(Val("select count(*) from CREDIT_TRANSFERS where CLIENT_IP <> 'MONEY_IN';"), "0");
    // A jackpot win is booked by "JACKPOT" and not counted as the game's win.
    EXPECT_EQ(Trans("JACKPOT", 9, kTable, "192.168.0.3", 40, 1), "0");
    EXPECT_EQ(Meter("192.168.0.3", 11), 140);
    EXPECT_EQ(Val("SELECT cast(RES_WIN_CRE as INTEGER) FROM C_GET_WIN_CRE('192.168.0.3','192.168.0.0',9);"), "0");
    ExpectBooksBalance();
}

TEST_F(CreditTest, BankNoteIsCreditedOnlyWhenConfirmedAndOnlyOnce) {
    // Channel 3 holds 20 EUR notes (seed: 1 EUR = 100 credits).
    auto in = MoneyIn("192.168.0.3", 987, 2004, "1", 0);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0], "0");
    EXPECT_GE(std::stol(in[1]), 1);  // a note is stacked only for an id of 1 or more
    EXPECT_EQ(in[2], "2000");
    EXPECT_EQ(Meter("192.168.0.3", 11), 0);  // still in escrow
    EXPECT_EQ(Val("select CONFIRMED from MONETARY where MON_ID=" + in[1] + ";"), "0");

    EXPECT_EQ(Confirm(in[1]), (std::vector<std::string>{"0", "2000"}));
    EXPECT_EQ(Meter("192.168.0.3", 11), 2000);
    EXPECT_EQ(Confirm(in[1]), (std::vector<std::string>{"0", "2000"}));  // repeated: not booked again
    EXPECT_EQ(Meter("192.168.0.3", 11), 2000);
    EXPECT_EQ(Confirm("999999"), (std::vector<std::string>{"-1", "0"}));
    ExpectBooksBalance();
}

// Bookings left pending by a stop are listed per station, oldest first, and
// each is resolved once: credited, not credited (2) or unresolved (3).  A
// resolved booking is never credited afterwards, not even by a confirmation.
TEST_F(CreditTest, PendingNotesAreListedAndResolvedOnce) {
    const std::string a = "192.168.0.4";
    std::vector<std::string> ids;
    for (int kind : {2000, 2002, 2004, 2006})
        ids.push_back(MoneyIn(a, 987, kind, "1", 0)[1]);
    MoneyIn("192.168.0.5", 987, 2000, "1", 0);  // another station's
    MoneyIn(a, 987, 1002, "1", 1);              // confirmed at once: not pending
    auto pending = db_->Query("SELECT cast(RES_MONEY_ID as INTEGER) as ID, RES_MON_C_ID as K, RES_CREDIT_VALUE as C "
                              "FROM C_MONEY_PENDING('" +
                              a + "');");
    ASSERT_EQ(pending.size(), 4u);
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(pending[i]["ID"], ids[i]);
    EXPECT_EQ(pending[2]["K"], "2004");
    EXPECT_EQ(pending[2]["C"], "2000");
    EXPECT_TRUE(db_->Query("SELECT RES_MONEY_ID FROM C_MONEY_PENDING(NULL);").empty());
    EXPECT_TRUE(db_->Query("SELECT RES_MONEY_ID FROM C_MONEY_PENDING('');").empty());

    auto resolve = [&](const std::string& id, const std::string& outcome) {
        auto rows = db_->Query("SELECT cast(RESULT as INTEGER) as R, cast(RES_CREDIT_VALUE as INTEGER) as C FROM "
                               "C_MONEY_RESOLVE(" +
                               id + ", " + outcome + ");");
        return rows.empty() ? std::vector<std::string>{} : std::vector<std::string>{rows[0]["R"], rows[0]["C"]};
    };
    const long before = Meter(a, 11);
    struct Case {
        size_t note;
        const char* outcome;
        std::vector<std::string> answer;
        const char* confirmed;
        long credited;
    };
    const Case cases[] = {
        {0, "1", {"0", "500"}, "1", 500},    // at the stacker: credited
        {1, "2", {"0", "1000"}, "2", 0},     // handed back
        {2, "3", {"0", "2000"}, "3", 0},     // unresolved
        {3, "4", {"-2", "0"}, "0", 0},       // no such outcome: still pending
        {3, "NULL", {"-2", "0"}, "0", 0},
        {0, "1", {"-1", "500"}, "1", 0},     // a second time: nothing
        {1, "1", {"-1", "1000"}, "2", 0},    // resolved once, never credited later
    };
    long credited = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(resolve(ids[c.note], c.outcome), c.answer) << c.note << " " << c.outcome;
        EXPECT_EQ(Val("select CONFIRMED from MONETARY where MON_ID=" + ids[c.note] + ";"), c.confirmed);
        credited += c.credited;
        EXPECT_EQ(Meter(a, 11), before + credited) << c.note << " " << c.outcome;
    }
    EXPECT_EQ(resolve("999999", "1"), (std::vector<std::string>{"-1", "0"}));
    // A confirmation of a resolved booking credits nothing.
    EXPECT_EQ(Confirm(ids[2])[0], "0");
    EXPECT_EQ(Meter(a, 11), before + 500);
    pending = db_->Query("SELECT cast(RES_MONEY_ID as INTEGER) as ID FROM C_MONEY_PENDING('" + a + "');");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["ID"], ids[3]);
    ExpectBooksBalance();
}

TEST_F(CreditTest, MoneyInConvertsByKindAndParity) {
    struct Case {
        int kind;
        const char* value;
        const char* result;
        const char* credits;
        int meter;
    };
    const Case cases[] = {
        {1001, "1.5", "0", "150", 10},    // key, restricted
        {1002, "12.5", "0", "1250", 11},  // key, cashable
        {1005, "0.29", "0", "29", 10},    // ticket, restricted: no rounding loss
        {1006, "1234.56", "0", "123456", 11},
        {2000, "2", "0", "1000", 11},   // two 5 EUR notes
        {3004, "3", "0", "15", 11},     // three 5-cent coins
        {1234, "1", "-2", "0", 0},      // unknown kind
        {1002, "0.001", "-3", "0", 0},  // not worth a credit
        {1002, "0", "-1", "0", 0},
        {1002, "-1", "-1", "0", 0},
    };
    long m10 = 0, m11 = 0;
    for (const Case& c : cases) {
        auto r = MoneyIn("192.168.0.5", 1, c.kind, c.value, 1);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0], c.result) << c.kind << " " << c.value;
        EXPECT_EQ(r[2], c.credits) << c.kind << " " << c.value;
        if (c.meter == 10)
            m10 += std::stol(c.credits);
        if (c.meter == 11)
            m11 += std::stol(c.credits);
    }
    EXPECT_EQ(Meter("192.168.0.5", 10), m10);
    EXPECT_EQ(Meter("192.168.0.5", 11), m11);
    EXPECT_EQ(Val("select count(*) from MONETARY;"), "6");
    ExpectBooksBalance();
}

TEST_F(CreditTest, MoneyOutTakesTheKindsPartAndValuesIt) {
    ASSERT_EQ(MoneyIn("192.168.0.3", 1, 1002, "10", 1)[0], "0");  // 1000 cashable
    ASSERT_EQ(MoneyIn("192.168.0.3", 1, 1001, "3", 1)[0], "0");   // 300 playable
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1006, 250), 2.5);
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1005, 300), 3.0);
    EXPECT_EQ(Meter("192.168.0.3", 11), 750);
    EXPECT_EQ(Meter("192.168.0.3", 10), 0);
    // Refused: more than the part holds, unknown kind, nothing asked.
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1005, 1), 0.0);
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1006, 751), 0.0);
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1234, 10), 0.0);
    EXPECT_DOUBLE_EQ(MoneyOut("192.168.0.3", 2, 1006, 0), 0.0);
    EXPECT_EQ(Meter("192.168.0.3", 11), 750);
    // The money log shows the money through the conversion row.
    EXPECT_EQ(Val("select cast ((cast (MONETARY.MON_MONEY_VALUE*MONETARY_CONVERSION.MON_VALUE as NUMERIC(18,2))) "
                  "as varchar(18)) from MONETARY left outer join MONETARY_CONVERSION on "
                  "MONETARY.MON_C_ID=MONETARY_CONVERSION.MON_C_ID where MON_OPERATION_TYPE='OUT' "
                  "order by MON_ID rows 1;"),
              "2.50");
    ExpectBooksBalance();
}

// A pay-out that carries the station's record of what is still owed: the
// row changes only with money that left, and a refusal leaves both alone.
TEST_F(CreditTest, MoneyOutKeepingWritesItsRowOnlyWithThePayment) {
    const std::string a = "192.168.0.4";
    ASSERT_EQ(MoneyIn(a, 1, 1002, "5", 1)[0], "0");  // 500 cashable
    auto keep = [&](int kind, long credits, const std::string& name, long number, const std::string& text) {
        const std::string v =
            Val("SELECT RES_MONEY_VALUE FROM C_MONEY_OUT_KEEP('" + a + "', 2, " + std::to_string(kind) + ", " +
                std::to_string(credits) + ", '" + name + "', " + std::to_string(number) + ", '" + text + "');");
        return v.empty() ? -1.0 : std::stod(v);
    };
    auto row = [&](const std::string& name) {
        return Val("select NUM_VALUE || ':' || STR_VALUE from CONFIGURATION where CLIENT_IP='" + a +
                   "' and ATTR_NAME='" + name + "';");
    };
    ASSERT_TRUE(db_->RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE) "
                            "values ('" +
                            a + "', 'OWED', 500, '500;500;0', 14);")
                    .Ok());
    struct Case {
        int kind;
        long credits;
        const char* name;
        long number;
        const char* text;
        double paid;
        const char* owed;  // the row afterwards
        long cashable;     // meter 11 afterwards
    };
    const Case cases[] = {
        {1006, 600, "OWED", 0, "", 0.0, "500:500;500;0", 500},  // more than the part holds
        {1234, 100, "OWED", 0, "", 0.0, "500:500;500;0", 500},  // unknown kind
        {1006, 200, "", 0, "", 0.0, "500:500;500;0", 500},      // no row named
        {1006, 200, "OWED", 300, "500;300;0", 2.0, "300:500;300;0", 300},
        {1006, 300, "OWED", 0, "", 3.0, "0:", 0},
        {1006, 100, "OWED", 9, "x", 0.0, "0:", 0},  // nothing left to pay
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(keep(c.kind, c.credits, c.name, c.number, c.text), c.paid) << c.kind << " " << c.credits;
        EXPECT_EQ(row("OWED"), c.owed) << c.kind << " " << c.credits;
        EXPECT_EQ(Meter(a, 11), c.cashable) << c.kind << " " << c.credits;
    }
    ExpectBooksBalance();
}

// Money in that carries the station's record of what it gives back: the row
// changes only with money that was booked, and a refusal leaves both alone.
TEST_F(CreditTest, MoneyInKeepingWritesItsRowOnlyWithTheBooking) {
    const std::string a = "192.168.0.5";
    auto keep = [&](int kind, const std::string& units, int confirm, const std::string& name, long number,
                    const std::string& text) {
        auto rows = db_->Query(
            "SELECT cast(RESULT as INTEGER) as R, cast(RES_CREDIT_VALUE as INTEGER) as C FROM C_MONEY_IN_KEEP('" + a +
            "', 2, " + std::to_string(kind) + ", " + units + ", " + std::to_string(confirm) + ", '" + name + "', " +
            std::to_string(number) + ", '" + text + "');");
        return rows.empty() ? std::string("none") : rows[0]["R"] + "/" + rows[0]["C"];
    };
    auto row = [&](const std::string& name) {
        return Val("select NUM_VALUE || ':' || STR_VALUE from CONFIGURATION where CLIENT_IP='" + a +
                   "' and ATTR_NAME='" + name + "';");
    };
    struct Case {
        int kind;
        const char* units;
        int confirm;
        const char* name;
        long number;
        const char* text;
        const char* answer;  // RESULT/RES_CREDIT_VALUE
        const char* back;    // the row afterwards
        long playable, cashable;
    };
    const Case cases[] = {
        {1005, "3", 1, "", 0, "", "-1/0", "", 0, 0},       // no row named
        {1234, "3", 1, "BACK", 7, "x", "-2/0", "", 0, 0},  // unknown kind
        {1005, "0", 1, "BACK", 7, "x", "-1/0", "", 0, 0},  // nothing
        {1005, "3", 1, "BACK", 300, "9;0;300", "0/300", "300:9;0;300", 300, 0},
        {1006, "2", 1, "BACK", 500, "9;200;300", "0/200", "500:9;200;300", 300, 200},
        {1006, "1", 0, "BACK", 1, "p", "0/100", "1:p", 300, 200},  // pending: the row goes with the record
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keep(c.kind, c.units, c.confirm, c.name, c.number, c.text), c.answer) << c.kind << " " << c.units;
        EXPECT_EQ(row("BACK"), c.back) << c.kind << " " << c.units;
        EXPECT_EQ(Meter(a, 10), c.playable);
        EXPECT_EQ(Meter(a, 11), c.cashable);
    }
    EXPECT_EQ(Val("select count(*) from MONETARY where CLIENT_IP='" + a + "';"), "3") << "only what was booked";
    ExpectBooksBalance();
}

TEST_F(CreditTest, ScriptedPlayConservesCredits) {
    const std::string st[] = {"192.168.0.1", "192.168.0.2", "192.168.0.3"};
    // Pay-ins: a note on each station, a key pay-in on the second.
    for (const auto& s : st) {
        auto in = MoneyIn(s, 100, 2002, "1", 0);  // 10 EUR note
        ASSERT_EQ(in[0], "0");
        ASSERT_EQ(Confirm(in[1])[0], "0");
    }
    ASSERT_EQ(MoneyIn(st[1], 100, 1001, "4", 1)[0], "0");
    // Three games: bets close moves both parts to the table, wins come back.
    for (long g = 101; g <= 103; ++g) {
        for (const auto& s : st) {
            ASSERT_EQ(Trans(s, g, s, kTable, 100, 1), "0");
            ASSERT_EQ(Trans(s, g, s, kTable, s == st[1] ? 50 : 0, 0), "0");
        }
        ASSERT_EQ(Trans(st[g % 3], g, kTable, st[g % 3], 360, 1), "0");
    }
    // A jackpot win, then pay-outs of the cashable parts.
    ASSERT_EQ(Trans("JACKPOT", 103, kTable, st[2], 25, 1), "0");
    for (const auto& s : st) {
        long cash = Meter(s, 11);
        if (cash > 0) {
            EXPECT_GT(MoneyOut(s, 103, 1006, cash), 0.0);
        }
        EXPECT_EQ(Meter(s, 11), 0);
    }
    ExpectBooksBalance();
    // The table won what the stations lost.
    long stations = 0;
    for (const auto& s : st)
        stations += Meter(s, 10);
    EXPECT_EQ(Meter(kTable, 10) + stations, 400);
}

}  // namespace
}  // namespace rttest
