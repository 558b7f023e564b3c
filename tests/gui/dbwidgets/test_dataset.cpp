// Result sets against the Firebird stand-in: text forms of every column type,
// the row cap, cursor moves, column keys, reopening.
#include "DBWidgetsFixture.h"
#include "gui/dbwidgets/DBDataSet.h"

using dbwtest::Db;

namespace {
// Each test gets the connected pilot from TPilotFixture, and the result set is bound to it before
// any Open.
struct DataSet : public dbwtest::TPilotFixture {
    TDBDataSet set;
    void SetUp() override {
        dbwtest::TPilotFixture::SetUp();
        set.pDBPilot = &pilot;
    }
    void TearDown() override { set.Close(); }
    // Closes first, so each call starts from an empty set; returns Open's result, 0 on success and
    // -1 on failure.
    int OpenWith(const std::string& sql) {
        set.Close();
        set.SQLText = sql;
        return set.Open();
    }
};
}  // namespace

TEST_F(DataSet, EveryColumnTypeHasItsTextForm) {
    // Expected forms: a float keeps two decimals, a double its shortest form, dates use colons, a
    // time gets a leading space, and a null becomes "".
    ASSERT_EQ(0,
              OpenWith("select cast(3.5 as float) F, cast(3.5 as double precision) D, cast(1234567 as double "
                       "precision) BIG, date '2009-03-07' DT, time '09:05:07' TM, timestamp '2009-03-07 09:05:07' TS, "
                       "cast(-42 as integer) I, cast(7 as bigint) L, 'abc' S, cast(null as integer) N "
                       "from rdb$database"));
    ASSERT_EQ(1, set.Count());
    const struct {
        const char* key;
        const char* text;
    } cases[] = {{"F", "3.50"},          {"D", "3.5"},
                 {"BIG", "1234567"}, {"DT", "2009:03:07"},
                 {"TM", " 09:05:07"},    {"TS", "2009:03:07 09:05:07"},
                 {"I", "-42"},           {"L", "7"},
                 {"S", "abc"},           {"N", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, asString(set.GetFieldByName(c.key))) << c.key;
    // A null integer column reads as -1, not 0.
    EXPECT_EQ(-1, set.GetFieldByName("N")->asInteger());
    EXPECT_EQ(-42, set.GetFieldByName("I")->asInteger());
    // An unknown key gives no field, and asString of nothing is "".
    EXPECT_EQ("", asString(set.GetFieldByName("NO_SUCH")));
}

// Game ids and counters are BIGINT: every size the column holds prints whole,
// never in exponent form, and a whole double prints whole as far as it is exact.
TEST_F(DataSet, WholeNumbersPrintWholeAtEverySize) {
    // Whole numbers that do not fit 32 bits clamp to INT32_MAX or INT32_MIN, while every double
    // and numeric column reads as -1 through asInteger.
    const struct {
        const char* sql;  // the value as the column holds it
        const char* text;
        int32_t asInt;
    } cases[] = {
        {"cast(0 as bigint)", "0", 0},
        {"cast(999999 as bigint)", "999999", 999999},
        {"cast(1000000 as bigint)", "1000000", 1000000},
        {"cast(990000000 as bigint)", "990000000", 990000000},
        {"cast(2147483648 as bigint)", "2147483648", INT32_MAX},
        {"cast(9007199254740993 as bigint)", "9007199254740993", INT32_MAX},
        {"cast('9223372036854775807' as bigint)", "9223372036854775807", INT32_MAX},
        {"cast('-9223372036854775808' as bigint)", "-9223372036854775808", INT32_MIN},
        {"cast(-1234567 as bigint)", "-1234567", -1234567},
        {"cast(990000000 as double precision)", "990000000", -1},
        {"cast(-4503599627370496 as double precision)", "-4503599627370496", -1},
        {"cast(12345678.5 as double precision)", "12345678.5", -1},
        {"cast(12345678.25 as numeric(18,2))", "12345678.25", -1},
    };
    // Each case reopens the set, so each value is read as the only row.
    for (const auto& c : cases) {
        ASSERT_EQ(0, OpenWith(std::string("select ") + c.sql + " V from rdb$database")) << c.sql;
        ASSERT_EQ(1, set.Count());
        const TDBField* f = set.GetFieldByName("V");
        EXPECT_EQ(c.text, asString(f)) << c.sql;
        EXPECT_EQ(c.asInt, f->asInteger()) << c.sql;  // saturates, never wraps
    }
}

TEST_F(DataSet, HoldsAtMostTenThousandRowsAndNoneWithALimitOfZero) {
    const std::string twelveThousand = "select first 12000 a.RDB$TYPE T from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c";
    ASSERT_EQ(0, OpenWith(twelveThousand));
    // The default cap keeps 10000 of the 12000 rows.
    EXPECT_EQ(10000, set.Count());
    // A limit of 0 keeps no rows at all, and Empty reports 1.
    set.RowLimit = 0;
    ASSERT_EQ(0, OpenWith(twelveThousand));
    EXPECT_EQ(0, set.Count());
    EXPECT_EQ(1, set.Empty());
}

TEST_F(DataSet, OpeningAgainReplacesTheRowsAndAFailedOpenKeepsThem) {
    set.SQLText = "select first 3 RDB$TYPE from RDB$TYPES";
    ASSERT_EQ(0, set.Open());
    ASSERT_EQ(0, set.Open());  // without Close: the rows are replaced, not added (and not leaked)
    EXPECT_EQ(3, set.Count());
    set.SQLText = "select no_such_column from rdb$database";
    // A failed Open returns -1 and leaves the earlier three rows in place.
    EXPECT_EQ(-1, set.Open());
    EXPECT_EQ(3, set.Count());
}

TEST_F(DataSet, CursorStopsAtBothEnds) {
    ASSERT_EQ(0, OpenWith("select first 3 cast(RDB$TYPE as integer) T from RDB$TYPES order by 1"));
    // The cursor starts on row one. Prev and Next return 1 when they move and 0 at an end: Next,
    // Next reaches row three, a third Next gives 0, Last returns 3, and Prev moves back.
    EXPECT_EQ(0, set.Prev());
    EXPECT_EQ(1, set.Next());
    EXPECT_EQ(1, set.Next());
    EXPECT_EQ(0, set.Next());
    EXPECT_EQ(3, set.Last());
    EXPECT_EQ(1, set.Prev());

    ASSERT_EQ(0, OpenWith("select 1 X from rdb$database where 1 = 0"));
    EXPECT_EQ(0, set.Count());
    EXPECT_EQ(0, set.First());
    EXPECT_EQ(0, set.Next());
    EXPECT_EQ(0, set.Prev());
    EXPECT_EQ(nullptr, set.GetFieldByName("X"));
    // Because the query found no rows, no column keys were learnt, so even X is unknown.
    EXPECT_EQ(-1, set.GetFieldIxByName("X"));  // keys are learnt only from rows
}

TEST_F(DataSet, ColumnKeysKeepTheirPlaceAcrossStatements) {
    // With the duplicate key A, the first column wins and keeps index 0.
    ASSERT_EQ(0, OpenWith("select 1 A, 2 B, 3 A from rdb$database"));
    EXPECT_EQ(0, set.GetFieldIxByName("A"));
    EXPECT_EQ(1, set.GetFieldIxByName("B"));
    EXPECT_EQ("1", asString(set.GetFieldByName("A")));  // the first of two equal keys
    ASSERT_EQ(0, OpenWith("select 5 C, 6 B from rdb$database"));
    // Keys build up across statements: C takes the next free index, 2, B keeps 1, and A is still
    // known but has no value in this row.
    EXPECT_EQ(2, set.GetFieldIxByName("C"));
    EXPECT_EQ(1, set.GetFieldIxByName("B"));
    EXPECT_EQ("6", asString(set.GetFieldByName("B")));
    EXPECT_EQ("", asString(set.GetFieldByName("A")));
}

TEST(DataSetField, TextReadsAsANumberOnlyWhenItIsAllDigits) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42}, {"4a2", -1}, {"-5", -1}, {"", -1}, {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        TDBField f;
        f.FieldType = 1;
        f.Text = c.text;
        EXPECT_EQ(c.value, f.asInteger()) << c.text;
    }
    EXPECT_EQ(-1, asInteger(nullptr));
    EXPECT_EQ("", asString(nullptr));
}
