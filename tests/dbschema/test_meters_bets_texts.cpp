// Meters (GET/INC/RESET_DIGITAL_CNT and the sums the service reads) and texts.
#include "SchemaTest.h"

namespace rttest {
namespace {

std::string Inc(const std::string& a, int id, long amount) {
    return "execute procedure INC_DIGITAL_CNT('" + a + "'," + std::to_string(id) + "," + std::to_string(amount) +
           ");\n";
}
const char* const kRamCleared =
    "select coalesce(sum(COUNTER_VALUE),0) from DIGITAL_COUNTERS where COUNTER_INDEX=51 or "
    "COUNTER_INDEX=52 or COUNTER_INDEX=53 or COUNTER_INDEX=54";

TEST_F(SchemaTest, MeterCountsForStationAndItsTable) {
    // Never counted: 0 and no counting-from time.
    SqlRow r =
        Row("select cast(RES_COUNTER_VALUE as BIGINT) as V, cast(RES_COUNTING_FROM  as VARCHAR(24)) as F "
            "from  GET_DIGITAL_CNT('192.168.0.3',51)");
    EXPECT_EQ(r["V"], "0");
    EXPECT_EQ(r["F"], "<null>");
    EXPECT_EQ(Val(kRamCleared), "0");

    Exec(Inc("192.168.0.3", 51, 500) + Inc("192.168.0.3", 51, -20) + Inc("192.168.0.4", 51, 7) +
         Inc("192.168.0.3", 1001, 2147483647) + Inc("192.168.0.3", 1001, 2147483647));
    EXPECT_EQ(Meter("192.168.0.3", 51), 480);
    EXPECT_EQ(Meter("192.168.0.4", 51), 7);
    EXPECT_EQ(Meter("192.168.0.0", 51), 487);             // the table's meter sums its stations
    EXPECT_EQ(Meter("192.168.0.3", 1001), 4294967294LL);  // 64-bit in the database
    EXPECT_NE(Val(kRamCleared), "0");
    r = Row("select cast(RES_COUNTING_FROM  as VARCHAR(24)) as F from  GET_DIGITAL_CNT('192.168.0.3',51)");
    EXPECT_EQ(r["F"].size(), 24u);
}

TEST_F(SchemaTest, BalanceMetersMoveOnlyWithCreditAndMoney) {
    Exec("select RESULT from C_MONEY_IN('192.168.0.3',1,1002,1,1);");
    SqlOutput o = db_->RunSql(Inc("192.168.0.3", 11, 1000));
    EXPECT_FALSE(o.Ok());
    o = db_->RunSql(Inc("192.168.0.3", 10, 1000));
    EXPECT_FALSE(o.Ok());
    Exec("execute procedure  RESET_DIGITAL_CNT(11);");
    EXPECT_EQ(Meter("192.168.0.3", 11), 100);
    // The sum the service reads of all balances.
    EXPECT_EQ(Val("select sum(COUNTER_VALUE) from DIGITAL_COUNTERS where COUNTER_INDEX=10 or COUNTER_INDEX=11"), "100");
}

TEST_F(SchemaTest, ResetClearsTheMeterOfTheConnectionsStation) {
    Exec(Inc("192.168.0.3", 303, 4) + Inc("192.168.0.4", 303, 6));
    // The station's own connection: it named itself with its last meter call.
    Exec(Inc("192.168.0.3", 305, 1) + "execute procedure  RESET_DIGITAL_CNT(303);");
    EXPECT_EQ(Meter("192.168.0.3", 303), 0);
    EXPECT_EQ(Meter("192.168.0.4", 303), 6);
    EXPECT_EQ(Meter("192.168.0.0", 303), 6);  // the table: the sum of its stations
    SqlRow r_ = Row("select cast(RES_COUNTING_FROM  as VARCHAR(24)) as F from  GET_DIGITAL_CNT('192.168.0.3',303)");
    EXPECT_NE(r_["F"], "<null>");
    // A reset of a meter never counted still starts its counting time.
    Exec(Inc("192.168.0.3", 305, 1) + "execute procedure  RESET_DIGITAL_CNT(101);");
    EXPECT_NE(Row("select cast(RES_COUNTING_FROM  as VARCHAR(24)) as F from  GET_DIGITAL_CNT('192.168.0.3',101)")["F"],
              "<null>");
    // A connection that never named a station clears the meter everywhere.
    Exec("execute procedure  RESET_DIGITAL_CNT(303);");
    EXPECT_EQ(Meter("192.168.0.4", 303), 0);
    EXPECT_EQ(Meter("192.168.0.0", 303), 0);
}

TEST_F(SchemaTest, TextsOfVisibleLanguagesAndOneRowPerNumber) {
    Exec(
        "insert into LANGUAGES (LANG_ID, LANG_CAPTION, VISIBLE) values (13, 'Hidden', 0);"
        "insert into LANGUAGES (LANG_ID, LANG_CAPTION, VISIBLE) values (5, 'Old', 1);");
    auto langs = db_->Query(
        "select cast (LANG_ID as INTEGER) as ID, LANG_CAPTION from LANGUAGES where "
        "LANGUAGES.LANG_ID>10 and LANGUAGES.VISIBLE>0 order by 1;");
    ASSERT_EQ(langs.size(), 2u);
    EXPECT_EQ(langs[0]["LANG_CAPTION"], "English");
    EXPECT_EQ(langs[1]["ID"], "12");
    EXPECT_FALSE(db_->Query("select cast(LANG_MSG_ID as INTEGER),cast(LANG_MSG_SUB_ID as INTEGER), LANG_MESSAGE "
                            "from LANG_MESSAGES where LANG_ID = 12")
                     .empty());
    // The base-language insertion of a missing text; the same text twice is refused.
    Exec("insert into lang_messages(lang_msg_id,lang_msg_sub_id,lang_id,lang_message) values (4242,0,11,'Credit');");
    EXPECT_FALSE(db_->RunSql("insert into lang_messages(lang_msg_id,lang_msg_sub_id,lang_id,lang_message) "
                             "values (4242,0,11,'Credit');")
                     .Ok());
    EXPECT_EQ(Val("select count(*) from LANG_MESSAGES where LANG_MSG_ID=4242;"), "1");
}

}  // namespace
}  // namespace rttest

namespace rttest {
namespace {

TEST_F(SchemaTest, DemoMoneyRowsMatchTheTablesMoneySettings) {
    // The conversion rows must say what the machine page would write from the
    // seeded settings: channel n worth BILL_n_VALUE x credits / conversion.
    auto num = [&](const std::string& name) {
        return std::stod(
            Row("SELECT cast (RES_NUM_VALUE as integer), RES_STR_VALUE, RES_PARAM_CAPTION, "
                "RES_PARAM_DESCRIPTION, RESULT from GET_PARAM('192.168.0.9', '" +
                name + "', 0)")["CAST"]);
    };
    const double c = num("BILL_CURRENCY_TO_CREDIT"), k = num("BILL_CREDIT_TO_CURRENCY");
    for (int n = 1; n <= 9; ++n) {
        const double v = num("BILL_" + std::to_string(n) + "_VALUE");
        SqlRow r = Row("select MON_C_COEFFICIENT, MON_VALUE from MONETARY_CONVERSION where MON_C_ID=" +
                       std::to_string(2000 + 2 * (n - 1)) + ";");
        EXPECT_DOUBLE_EQ(std::stod(r["MON_C_COEFFICIENT"]), v * k / c) << n;
        EXPECT_DOUBLE_EQ(std::stod(r["MON_VALUE"]), v) << n;
    }
    EXPECT_EQ(Val("select count(*) from MONETARY_CONVERSION where MON_C_ID between 1001 and 1006 and "
                  "MON_C_COEFFICIENT=" +
                  std::to_string(static_cast<int>(k / c)) + " and MON_VALUE=1;"),
              "6");
    EXPECT_EQ(Val("select count(*) from MONETARY_CONVERSION where MON_C_ID between 3000 and 3014;"), "8");
}

}  // namespace
}  // namespace rttest
