// Configuration value handles against the Firebird stand-in: reading,
// writing through SET_PARAM, failures, deleting, copies and callbacks.
#include "DBWidgetsFixture.h"
#include "gui/dbwidgets/DBParam.h"

using dbwtest::Db;

namespace {
struct Param : public dbwtest::TPilotFixture {
    int refreshes = 0;
    // ctx points to the test's counter; each refresh action run adds one.
    static int CountRefresh(void* ctx, void*) {
        ++*static_cast<int*>(ctx);
        return 0;
    }
    // The station's own row for the name, with the four columns the tests check.
    std::vector<rttest::SqlRow> Row(const std::string& name) {
        return Query("select NUM_VALUE, STR_VALUE, AUTHOR, PARAM_MODE from CONFIGURATION where CLIENT_IP = '" +
                     station + "' and ATTR_NAME = '" + name + "';");
    }
};
}  // namespace

TEST_F(Param, AMissingRowReadsEmptyAndUnmodified) {
    TDBParam p("NO_SUCH_KEY", &pilot);
    p.AddRefeshAction(&Param::CountRefresh, &refreshes);
    p.NumValue = "stale";
    // A missing row still reads as success: values and caption are emptied (the stale NumValue
    // too), the refresh action runs once, and ClientKey and Mode take the arguments.
    ASSERT_EQ(0, p.Read(station, 11));
    EXPECT_EQ("", p.NumValue);
    EXPECT_EQ("", p.StrValue);
    EXPECT_EQ("", p.Caption);
    EXPECT_EQ(0, p.Modified());
    EXPECT_EQ(1, refreshes);
    EXPECT_EQ(station, p.ClientKey);
    EXPECT_EQ(11, p.Mode);
}

TEST_F(Param, AKeyAlreadySetWinsOverTheReadArgument) {
    TDBParam p("DB_VERSION", &pilot);
    p.ClientKey = "192.168.0.0";
    ASSERT_EQ(0, p.Read("192.168.0.7", 11));
    EXPECT_EQ("192.168.0.0", p.ClientKey);
    EXPECT_EQ("30", p.NumValue);
    EXPECT_EQ("Schema version", p.Caption);
}

TEST_F(Param, WriteStoresTheEditedValueAnnouncesItAndReadsItBack) {
    TDBParam p("BET_MAX_PB", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    // Added after the first Read, so the one refresh counted below comes from the re-read after
    // Write.
    p.AddRefeshAction(&Param::CountRefresh, &refreshes);
    p.setNumValue("2000");
    p.setStringValue("two thousand");
    ASSERT_EQ(1, p.Modified());
    ASSERT_EQ(0, p.Write());
    const auto rows = Row("BET_MAX_PB");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("2000", rows[0]["NUM_VALUE"]);
    EXPECT_EQ("two thousand", rows[0]["STR_VALUE"]);
    EXPECT_EQ("Playboard 5", rows[0]["AUTHOR"]);
    // PARAM_MODE is the mode given to Read; AUTHOR is set by the handle, not by the test.
    EXPECT_EQ("11", rows[0]["PARAM_MODE"]);
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("DBParameterChanged", raised[0].first);
    EXPECT_EQ("BET_MAX_PB", raised[0].second);
    EXPECT_EQ(0, p.Modified());
    EXPECT_EQ("2000", p.NumValue);
    EXPECT_EQ(1, refreshes);  // the re-read
}

TEST_F(Param, NumbersAreNormalisedByValueKind) {
    const struct {
        int kind;
        const char* num;
        const char* text;
        const char* storedNum;
        const char* storedText;
    } cases[] = {
        {3, "", "x", "0", "x"},    {3, "12abc", "t", "12", "t"},   {3, "-3", "t", "-3", "t"},
        {1, "9", "-3", "0", "-3"}, {1, "9", "44xy", "44", "44xy"}, {0, "17", "ignored", "17", "17"},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A separate name for each case, so no case reads a row another case wrote.
        const std::string name = "NORM_" + std::to_string(i++);
        TDBParam p(name, &pilot);
        ASSERT_EQ(0, p.Read(station, 11));
        p.ValueKind = c.kind;
        p.setNumValue(c.num);
        p.setStringValue(c.text);
        ASSERT_EQ(0, p.Write()) << name;
        const auto rows = Row(name);
        ASSERT_EQ(1u, rows.size()) << name;
        EXPECT_EQ(c.storedNum, rows[0]["NUM_VALUE"]) << name;
        EXPECT_EQ(c.storedText, rows[0]["STR_VALUE"]) << name;
    }
}

TEST_F(Param, QuotesInValuesAreStoredAsTyped) {
    TDBParam p("MAIL_FROM", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    p.Caption = "Sender's name";
    p.setStringValue("O'Brien', 'x'); --");
    ASSERT_EQ(0, p.Write());
    EXPECT_EQ("O'Brien', 'x'); --", p.StrValue);
    EXPECT_EQ("Sender's name", p.Caption);
}

TEST_F(Param, AFailedWriteIsReportedAndKeepsTheEdit) {
    TDBParam p("LONG_TEXT", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    // The refused write answers -1, raises no event, stays modified and keeps the loaded StrValue;
    // no row appears.
    p.setStringValue(std::string(1500, 'x'));  // longer than the column: the database refuses it
    EXPECT_EQ(-1, p.Write());
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(1, p.Modified());
    EXPECT_EQ("", p.StrValue);
    EXPECT_TRUE(Row("LONG_TEXT").empty());

    p.setStringValue("short");
    // A lost connection also answers -1 without an event, and the edit is kept.
    pilot.dbDisconnect();
    EXPECT_EQ(-1, p.Write());
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(1, p.Modified());
}

TEST_F(Param, NothingIsWrittenUnmodifiedReadOnlyOrWithoutKey) {
    TDBParam p("QUIET", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    // Unmodified, and later read-only: Write answers 0 but stores nothing.
    EXPECT_EQ(0, p.Write());
    p.setNumValue("5");
    p.SetReadOnly(1);
    EXPECT_EQ(0, p.Write());
    EXPECT_TRUE(Row("QUIET").empty());
    EXPECT_TRUE(raised.empty());

    TDBParam noKey("QUIET", &pilot);
    noKey.setNumValue("5");
    // A handle that was never read has no ClientKey and refuses to write; an empty name makes
    // Read, Write and Delete answer 0 without doing anything.
    EXPECT_EQ(-1, noKey.Write());
    TDBParam noName("", &pilot);
    noName.NumValue = "1";
    EXPECT_EQ(0, noName.Read(station, 11));
    EXPECT_EQ("", noName.NumValue);
    EXPECT_EQ(0, noName.Write());
    EXPECT_EQ(0, noName.Delete(station));
    TDBParam noPilot("X", nullptr);
    EXPECT_EQ(-1, noPilot.Read(station, 11));
    EXPECT_EQ(-1, noPilot.Delete(station));
}

TEST_F(Param, DeleteRemovesTheRowAndLeavesTheHandleUntilTheNextRead) {
    TDBParam p("TO_DELETE", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    p.setNumValue("8");
    ASSERT_EQ(0, p.Write());
    ASSERT_EQ(0, p.Delete(station));
    EXPECT_TRUE(Row("TO_DELETE").empty());
    // Delete leaves the handle's values as they are; only the next Read empties them.
    EXPECT_EQ("8", p.NumValue);
    ASSERT_EQ(0, p.Read(station, 11));
    EXPECT_EQ("", p.NumValue);
}

TEST_F(Param, ANumberTooWideForTheReadBackReadsEmpty) {
    TDBParam p("WIDE", &pilot);
    ASSERT_EQ(0, p.Read(station, 11));
    p.setNumValue("-1234567890");
    ASSERT_EQ(0, p.Write());
    EXPECT_EQ("-1234567890", Row("WIDE")[0]["NUM_VALUE"]);
    // The row holds the full number, but the re-read value is too wide and reads as empty; the
    // handle still counts as unmodified.
    EXPECT_EQ("", p.NumValue);
    EXPECT_EQ(0, p.Modified());
}

TEST(ParamCopies, EditedCopiesDecideModifiedAndRunModifiedCallbacks) {
    TDBParam p("X", nullptr);
    int modified = 0;
    EXPECT_EQ(-1, p.AddRefeshAction(nullptr, nullptr));
    EXPECT_EQ(-1, p.SetAfterWrite(nullptr, nullptr));
    EXPECT_TRUE(p.Actions.empty());
    p.AddModifiedAction([](void* c, void*) { return ++*static_cast<int*>(c); }, &modified);
    p.NumValue = p.NewNumValue = "10";
    // Modified compares the new values with the loaded ones, so going back to "10" clears it; the
    // modified callback runs on each of the three sets.
    p.setNumValue("15");
    EXPECT_EQ(1, p.Modified());
    p.setNumValue("10");
    EXPECT_EQ(0, p.Modified());
    p.setStringValue("a");
    EXPECT_EQ(1, p.Modified());
    EXPECT_EQ(3, modified);
    // A negative number gives "0", and base 16 writes lowercase digits.
    EXPECT_EQ("0", TDBParam::itoa(-5, 10));
    EXPECT_EQ("ff", TDBParam::itoa(255, 16));
    EXPECT_EQ("11", TDBParam::itoa(11, 10));
}
