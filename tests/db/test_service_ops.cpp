// The service's operations against the stand-in central database: parameter
// rows, the central log, saved bets, registration, win numbers, credit,
// money and meters, with the bets-close booking and credit conservation.
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "ServiceFixture.h"

using namespace dbtest;

namespace {

// Fixture that adds nothing: each test uses the srv, app, Station(), Scalar() and Db() members it
// inherits from ServiceTest.
class OpsTest : public ServiceTest {};

// ---------------------------------------------------------------- parameters

TEST_F(OpsTest, ParameterRowsRoundTrip) {
    const std::string st = Station();
    // The arguments are station address, author, name, number, text, caption, description, mode
    // and the change-log flag. The author comes back as AUTHOR and the mode as PARAM_MODE in the
    // later tests. A non-negative result means stored.
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_FULL", 25L, "it's text", "Cap", "Desc", 11, true), 0);
    long n = 0;
    // The buffers have the class's declared sizes, so a read may fill each one completely,
    // terminator included.
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = "", cap[TGameDBSrv::PARAM_CAPTION_SIZE] = "",
         desc[TGameDBSrv::PARAM_DESCRIPTION_SIZE] = "";
    EXPECT_GE(srv._GetParamForIP(st, "P_FULL", &n, text, cap, desc, 11), 0);
    EXPECT_EQ(25, n);
    EXPECT_STREQ("it's text", text);  // a quote is data
    EXPECT_STREQ("Cap", cap);
    EXPECT_STREQ("Desc", desc);

    // a NULL text reads as the number; both NULL leave the text empty
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_NUM", 25L, nullptr, nullptr, nullptr, 11, true), 0);
    // With the text column NULL, the string read falls back to the number: 25 reads as "25".
    EXPECT_EQ("25", srv.GetParamStrForIP(st, "P_NUM"));
    // The cast picks the form that takes a number pointer, so this row stores no number and no
    // text.
    EXPECT_GE(
        srv._SetParam(st, "Playboard 3", "P_NONE", static_cast<long*>(nullptr), nullptr, nullptr, nullptr, 11, true),
        0);
    EXPECT_EQ("", srv.GetParamStrForIP(st, "P_NONE"));
    // a text-only row reads as number 0; a missing row as 0 and ""
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_TXT", static_cast<long*>(nullptr), "abc", nullptr, nullptr, 11, true),
              0);
    // The integer read does not parse the text: a row holding only "abc" reads as 0.
    EXPECT_EQ(0, srv.GetParamIntForIP(st, "P_TXT"));
    EXPECT_EQ(0, srv.GetParamIntForIP(st, "P_MISSING"));
    EXPECT_EQ("", srv.GetParamStrForIP(st, "P_MISSING"));
    long keep = 77;
    // On a missing row the read returns a negative result and writes nothing to the outputs, so
    // keep stays 77.
    EXPECT_LT(srv._GetParamForIP(st, "P_MISSING", &keep, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(77, keep);

    // empty caption goes as NULL, empty text as ''
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_EMPTY", 1L, "", "", nullptr, 11, true), 0);
    // Scalar shows a NULL column as the text "<null>".
    EXPECT_EQ("<null>", Scalar("select PARAM_CAPTION from CONFIGURATION where ATTR_NAME='P_EMPTY';"));
    EXPECT_EQ("1", Scalar("select count(*) from CONFIGURATION where ATTR_NAME='P_EMPTY' and STR_VALUE='';"));
}

// Names up to 40 characters are accepted. At 41 both the writer and the reader return -1 before
// touching any output, so n stays 9.
TEST_F(OpsTest, ParameterNamesAndTextSizesAreGuarded) {
    const std::string st = Station();
    const std::string name40(40, 'N'), name41(41, 'N');
    EXPECT_GE(srv._SetParam(st, "Playboard 3", name40, 4L, "x", nullptr, nullptr, 11, true), 0);
    EXPECT_EQ(4, srv.GetParamIntForIP(st, name40));
    EXPECT_EQ(-1, srv._SetParam(st, "Playboard 3", name41, 4L, "x", nullptr, nullptr, 11, true));
    long n = 9;
    EXPECT_EQ(-1, srv._GetParamForIP(st, name41, &n, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(9, n);

    // values longer than the buffers are cut, never written past them
    const std::string longText(1000, 't'), longCap(255, 'c'), longDesc(1000, 'd');
    EXPECT_GE(
        srv._SetParam(st, "Playboard 3", "P_LONG", 1L, longText.c_str(), longCap.c_str(), longDesc.c_str(), 11, true),
        0);
    // The heap buffers have exactly the declared sizes, so each read must fit SIZE-1 characters
    // plus the terminator.
    std::unique_ptr<char[]> text(new char[TGameDBSrv::PARAM_TEXT_SIZE]);
    std::unique_ptr<char[]> cap(new char[TGameDBSrv::PARAM_CAPTION_SIZE]);
    std::unique_ptr<char[]> desc(new char[TGameDBSrv::PARAM_DESCRIPTION_SIZE]);
    // A null number pointer means the number is not asked for.
    EXPECT_GE(srv._GetParamForIP(st, "P_LONG", nullptr, text.get(), cap.get(), desc.get(), 0), 0);
    // The cut keeps SIZE-1 characters, leaving the last byte for the terminating zero.
    EXPECT_EQ(std::string(TGameDBSrv::PARAM_TEXT_SIZE - 1, 't'), text.get());
    EXPECT_EQ(std::string(TGameDBSrv::PARAM_CAPTION_SIZE - 1, 'c'), cap.get());
    EXPECT_EQ(std::string(TGameDBSrv::PARAM_DESCRIPTION_SIZE - 1, 'd'), desc.get());
}

// With the flag true, AUTHOR keeps the author name and a CONFIGURATION_LOG row is written. With it
// false, AUTHOR becomes NOCHANGELOG and no log row appears.
TEST_F(OpsTest, ChangeLogFollowsTheFlag) {
    const std::string st = Station();
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_LOGGED", 1L, "a", nullptr, nullptr, 11, true), 0);
    EXPECT_GE(srv._SetParam(st, "Playboard 3", "P_QUIET", 1L, "a", nullptr, nullptr, 11, false), 0);
    EXPECT_EQ("Playboard 3", Scalar("select AUTHOR from CONFIGURATION where ATTR_NAME='P_LOGGED';"));
    EXPECT_EQ("NOCHANGELOG", Scalar("select AUTHOR from CONFIGURATION where ATTR_NAME='P_QUIET';"));
    EXPECT_EQ("0", Scalar("select count(*) from CONFIGURATION_LOG where ATTR_NAME='P_QUIET';"));
    EXPECT_NE("0", Scalar("select count(*) from CONFIGURATION_LOG where ATTR_NAME='P_LOGGED';"));
}

// Rows written together (the values of one admin key) are one transaction: a
// row the database refuses leaves every row, and the change log, as it was.
TEST_F(OpsTest, RowsWrittenTogetherAreAllStoredOrNone) {
    const std::string st = Station();
    // Builds a TParamRow. A null text clears HasText, and Number counts only when HasNumber is
    // set.
    auto row = [](const char* name, const char* text, bool number = false, long n = 0) {
        TGameDBSrv::TParamRow r;
        r.Name = name;
        r.HasText = text != nullptr;
        r.Text = text ? text : "";
        r.HasNumber = number;
        r.Number = n;
        return r;
    };
    // The last argument receives the name of a refused row. It is null here because no refusal is
    // expected, and 0 means every row was stored.
    ASSERT_EQ(0, srv.SetParams(st, "Playboard 3", {row("P_SET_A", "old a"), row("P_SET_B", "old b", true, 7)}, 11, true,
                               nullptr));
    // Gives one string per row, such as "P_SET_B=old b/7": a NULL text shows as '-', a NULL number
    // as -1. The row the trigger seeds under CLIENT_IP 'REFUSE' is left out.
    const std::string values =
        "select ATTR_NAME || '=' || coalesce(STR_VALUE, '-') || '/' || coalesce(NUM_VALUE, -1) "
        "as V from CONFIGURATION where ATTR_NAME starting with 'P_SET_' and CLIENT_IP <> 'REFUSE' "
        "order by ATTR_NAME;";
    const std::string logged = "select count(*) from CONFIGURATION_LOG where ATTR_NAME starting with 'P_SET_';";
    auto stored = [&] {
        std::vector<std::string> out;
        for (auto& r : Db().Query(values))
            out.push_back(r["V"]);
        return out;
    };
    // P_SET_A was written without a number, so it shows -1.
    const std::vector<std::string> before = {"P_SET_A=old a/-1", "P_SET_B=old b/7"};
    ASSERT_EQ(before, stored());
    const std::string logRows = Scalar(logged);
    // A trigger refuses any insert or update whose name also exists under CLIENT_IP 'REFUSE'.
    // Seeding 'P_SET_C' there makes the third of the four rows below fail while the others are
    // acceptable.
    ASSERT_TRUE(Db().RunSql("create or alter exception E_SET_REFUSED 'refused';\nset term ^ ;\n"
                            "create or alter trigger T_SET_REFUSED for CONFIGURATION before insert or update as begin\n"
                            "  if (new.CLIENT_IP <> 'REFUSE' and exists (select 1 from CONFIGURATION where "
                            "CLIENT_IP = 'REFUSE' and ATTR_NAME = new.ATTR_NAME)) then exception E_SET_REFUSED;\nend^\n"
                            "set term ; ^\ninsert into CONFIGURATION (CLIENT_IP, ATTR_NAME) values ('REFUSE', "
                            "'P_SET_C');\ncommit;\n")
                    .Ok());
    srv.DBDisconnect();  // the next write comes on a connection that knows the trigger

    // A and B change existing rows, C meets the trigger, and D is a new row with only a number.
    const std::vector<TGameDBSrv::TParamRow> rows = {row("P_SET_A", "new a"), row("P_SET_B", "new b", true, 8),
                                                     row("P_SET_C", "c"), row("P_SET_D", nullptr, true, 4)};
    std::string refused = "?";
    // A negative result names P_SET_C. The values and the log count are unchanged, so A and B,
    // written before C, were undone together with their log rows.
    EXPECT_GT(0, srv.SetParams(st, "Playboard 3", rows, 11, true, &refused));
    EXPECT_EQ("P_SET_C", refused);
    EXPECT_EQ(before, stored());
    EXPECT_EQ(logRows, Scalar(logged));

    // Refused arguments: nothing is written at all.
    std::vector<TGameDBSrv::TParamRow> longName = {row("P_SET_A", "x"), row("P_SET_D", "x")};
    // One over-long name anywhere in the list refuses the call, and so does an empty address. The
    // valid first row is not written either.
    longName[1].Name = std::string(41, 'N');
    EXPECT_EQ(-1, srv.SetParams(st, "Playboard 3", longName, 11, true, &refused));
    EXPECT_EQ(-1, srv.SetParams("", "Playboard 3", {row("P_SET_A", "x")}, 11, true, &refused));
    EXPECT_EQ(before, stored());

    // Once the row is taken, all are stored; a row without a number keeps the stored one.
    ASSERT_TRUE(Db().RunSql("delete from CONFIGURATION where CLIENT_IP = 'REFUSE';\ncommit;\n").Ok());
    EXPECT_EQ(0, srv.SetParams(st, "Playboard 3", rows, 11, true, &refused));
    // On success the refused-name output is cleared to "".
    EXPECT_EQ("", refused);
    // D has no text, so its STR_VALUE stays NULL and shows '-'. A was stored without a number and
    // still shows -1.
    EXPECT_EQ((std::vector<std::string>{"P_SET_A=new a/-1", "P_SET_B=new b/8", "P_SET_C=c/-1", "P_SET_D=-/4"}),
              stored());
    // Dropping the trigger keeps it from refusing the writes that come after.
    ASSERT_TRUE(Db().RunSql("drop trigger T_SET_REFUSED;\ncommit;\n").Ok());
}

// Queued values stored together: one transaction, several rows to a
// statement, each row as _SetParam writes it; a cut between statements
// commits the rows written and leaves the rest not written.
TEST_F(OpsTest, StoredRowsGoTogetherAndACutKeepsTheRest) {
    const std::string st = Station();
    // Each TStoreRow carries its own address, so StoreParams takes only the author, the rows, the
    // mode and a cut callback.
    auto row = [&](const std::string& name, const std::string& text, const char* caption = "", bool logged = true) {
        TGameDBSrv::TStoreRow r;
        r.Address = st;
        r.Name = name;
        r.Text = text;
        r.Caption = caption;
        r.LogChange = logged;
        return r;
    };
    // More rows than one statement takes, texts of every length up to the
    // procedure's, quotes and blanks as data.
    std::vector<TGameDBSrv::TStoreRow> rows;
    // Twice the per-statement count plus 5 needs at least three statements, the last one partly
    // filled.
    const size_t n = TGameDBSrvObject::kStoreRowsPerStatement * 2 + 5;
    for (size_t i = 0; i < n; ++i)
        rows.push_back(row("P_ROWS_" + std::to_string(i), std::string(i * 1024 / n, 'v') + "'" + std::to_string(i)));
    rows.push_back(row("P_ROWS_CAPTION", "c", "A caption"));
    rows.push_back(row("P_ROWS_QUIET", "", "", false));
    rows.push_back(row("P_ROWS_EMPTY", ""));
    // A null callback never cuts. Afterwards every row's Result is expected to be non-negative.
    ASSERT_EQ(0, srv.StoreParams("Playboard 3", rows, 11, nullptr));
    for (const auto& r : rows)
        EXPECT_GE(r.Result, 0) << r.Name;
    std::map<std::string, std::string> texts;
    for (auto& r : Db().Query("select ATTR_NAME as N, STR_VALUE as V from CONFIGURATION where CLIENT_IP='" + st +
                              "' and ATTR_NAME starting with 'P_ROWS_';"))
        texts[r["N"]] = r["V"];
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(rows[i].Text, texts[rows[i].Name]) << i;
    EXPECT_EQ("A caption", Scalar("select PARAM_CAPTION from CONFIGURATION where ATTR_NAME='P_ROWS_CAPTION';"));
    EXPECT_EQ("<null>", Scalar("select PARAM_CAPTION from CONFIGURATION where ATTR_NAME='P_ROWS_EMPTY';"));
    // A row with empty text and caption stores a NULL caption and a NULL number, but still records
    // mode 11.
    EXPECT_EQ("<null>", Scalar("select NUM_VALUE from CONFIGURATION where ATTR_NAME='P_ROWS_EMPTY';"));
    EXPECT_EQ("11", Scalar("select PARAM_MODE from CONFIGURATION where ATTR_NAME='P_ROWS_EMPTY';"));
    EXPECT_EQ("NOCHANGELOG", Scalar("select AUTHOR from CONFIGURATION where ATTR_NAME='P_ROWS_QUIET';"));
    EXPECT_EQ("Playboard 3", Scalar("select AUTHOR from CONFIGURATION where ATTR_NAME='P_ROWS_EMPTY';"));
    EXPECT_EQ("0", Scalar("select count(*) from CONFIGURATION_LOG where ATTR_NAME='P_ROWS_QUIET';"));

    // Cut once the first statement is written: its rows are stored, the
    // others are not written at all.
    std::vector<TGameDBSrv::TStoreRow> cut;
    for (size_t i = 0; i < TGameDBSrvObject::kStoreRowsPerStatement + 3; ++i)
        cut.push_back(row("P_CUT_" + std::to_string(i), "x"));
    // The callback answers false on its first call and true on every later one, so only one
    // statement's rows go in.
    int asked = 0;
    // A cut still returns 0. The cut shows only in the per-row results.
    ASSERT_EQ(0, srv.StoreParams("Playboard 3", cut, 11, [&] { return ++asked > 1; }));
    std::set<std::string> written;
    for (auto& r : Db().Query("select ATTR_NAME as N from CONFIGURATION where ATTR_NAME starting with 'P_CUT_';"))
        written.insert(r["N"]);
    for (size_t i = 0; i < cut.size(); ++i) {
        // Rows of the first statement have a non-negative Result and exist in the table. The last
        // three keep a negative Result and are absent.
        const bool first = i < TGameDBSrvObject::kStoreRowsPerStatement;
        EXPECT_EQ(first, cut[i].Result >= 0) << i;
        EXPECT_EQ(first, written.count(cut[i].Name) == 1) << i;
    }
    // A name over the limit: nothing is written.
    std::vector<TGameDBSrv::TStoreRow> refused = {row("P_REFUSED_A", "a"), row(std::string(41, 'N'), "b")};
    EXPECT_EQ(-1, srv.StoreParams("Playboard 3", refused, 11, nullptr));
    EXPECT_EQ(TGameDBSrv::kNotWritten, refused[0].Result);
    EXPECT_EQ("0", Scalar("select count(*) from CONFIGURATION where ATTR_NAME='P_REFUSED_A';"));

    // A row the database refuses: the statement's rows are not stored (-2);
    // written one by one (the service's plain way) the rows ahead of it are.
    ASSERT_TRUE(Db().RunSql("create or alter exception E_ROW_REFUSED 'refused';\nset term ^ ;\n"
                            "create or alter trigger T_ROW_REFUSED for CONFIGURATION before insert or update as begin\n"
                            "  if (new.ATTR_NAME = 'P_REFUSED_B') then exception E_ROW_REFUSED;\nend^\n"
                            "set term ; ^\ncommit;\n")
                    .Ok());
    // Reconnecting means the next write runs on a connection that knows the new trigger.
    srv.DBDisconnect();
    refused = {row("P_REFUSED_A", "a"), row("P_REFUSED_B", "b"), row("P_REFUSED_C", "c")};
    // -2 means the database refused a row. All three rows shared one statement, so none is stored
    // and each keeps kNotWritten.
    EXPECT_EQ(-2, srv.StoreParams("Playboard 3", refused, 11, nullptr));
    for (const auto& r : refused)
        EXPECT_EQ(TGameDBSrv::kNotWritten, r.Result) << r.Name;
    EXPECT_EQ("0", Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'P_REFUSED_';"));
    // The qualified call runs TGameDBSrv's own StoreParams rather than srv's override. It writes
    // row by row: A is stored, B is refused, and C is never written, yet the call returns 0.
    EXPECT_EQ(0, srv.TGameDBSrv::StoreParams("Playboard 3", refused, 11, nullptr));
    EXPECT_GE(refused[0].Result, 0);
    EXPECT_EQ(TGameDBSrv::kNotWritten, refused[1].Result);
    EXPECT_EQ(TGameDBSrv::kNotWritten, refused[2].Result);
    EXPECT_EQ("1", Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'P_REFUSED_';"));
    ASSERT_TRUE(Db().RunSql("drop trigger T_ROW_REFUSED;\ncommit;\n").Ok());
}

TEST_F(OpsTest, ReadOrAddStoresTheDefaultUnderTheTable) {
    const std::string st = Station();
    char name[] = "P_DECLARED";
    long n = 0;
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, srv.ReadOrAddParamPS(st, name, &n, text, 7, "def", "Caption", "Description", 14));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Adding 'P_DECLARED=7,def' in database for client ip 192.168.0.0."));
    EXPECT_EQ(7, n);
    EXPECT_STREQ("def", text);
    EXPECT_EQ("DEFAULT", Scalar("select AUTHOR from CONFIGURATION where CLIENT_IP='192.168.0.0' and "
                                "ATTR_NAME='P_DECLARED';"));
    // the station's read now falls back to the table's row
    n = 0;
    // The station has no row of its own, so the read falls back to the table's row. It returns 0
    // and gives 7; the new default 8 is not used.
    EXPECT_EQ(0, srv.ReadOrAddParamPS(st, name, &n, nullptr, 8, nullptr, nullptr, nullptr, 14));
    EXPECT_EQ(7, n);
}

// DeleteKey removes rows whose names begin with the given text, under every address.
TEST_F(OpsTest, DeleteKeyTakesALiteralPrefix) {
    const char* names[] = {"KEY_1_RIGHTS", "KEY_10_RIGHTS", "KEYBOARD_LAYOUT", "KEY_1_CODE"};
    const std::string countKeys = "select count(*) from CONFIGURATION where ATTR_NAME starting with 'KEY';";
    // The keys already present are counted first, so the expectations below are relative to them.
    const int seeded = std::stoi(Scalar(countKeys));  // the demo table's own keys
    for (const char* nm : names)
        ASSERT_GE(srv._SetParam(Station(), "T", nm, 1L, "x", nullptr, nullptr, 11, false), 0);
    ASSERT_GE(srv._SetParam("192.168.0.0", "T", "KEY_1_TABLE", 1L, "x", nullptr, nullptr, 11, false), 0);
    // "KE" is refused with -1. Nothing is deleted: the count stays at the existing keys plus the
    // four station rows and the table's row.
    EXPECT_EQ(-1, srv.DeleteKey("KE"));
    EXPECT_EQ(std::to_string(seeded + 5), Scalar(countKeys));
    // KEY_1_RIGHTS, KEY_1_CODE and the table's KEY_1_TABLE go. KEY_10_RIGHTS stays because its
    // sixth character is '0', not '_'.
    EXPECT_EQ(0, srv.DeleteKey("KEY_1_"));  // every address, only key 1
    EXPECT_EQ("0", Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'KEY_1_';"));
    EXPECT_EQ("1", Scalar("select count(*) from CONFIGURATION where ATTR_NAME = 'KEY_10_RIGHTS';"));
    // If '_' were a one-character wildcard, KEYBOARD_LAYOUT would match "KEY_" and disappear. It
    // remains.
    EXPECT_EQ(0, srv.DeleteKey("KEY_"));  // "_" is no wildcard
    EXPECT_EQ("1", Scalar("select count(*) from CONFIGURATION where ATTR_NAME = 'KEYBOARD_LAYOUT';"));
    EXPECT_EQ(0, srv.DeleteKey("x' or 1=1 or 'a"));  // a literal, not SQL
    EXPECT_EQ("1", Scalar("select count(*) from CONFIGURATION where ATTR_NAME = 'KEYBOARD_LAYOUT';"));
}

// ---------------------------------------------------------------- central log

TEST(LogPieces, CutIntoMarkedPieces) {
    // These two bytes open every piece after the first.
    const std::string lead = "\xCB\x87";
    // A case gives the input length, the expected piece count, whether the last piece ends in the
    // '^' mark, and the last body's length once the marks are stripped.
    struct Case {
        size_t len;
        size_t pieces;
        bool lastHasTail;
        size_t lastBodyLen;
    } cases[] = {
        {0, 0, false, 0},     {1, 1, false, 1},       {115, 1, false, 115},  {116, 2, false, 1},
        {230, 2, false, 115}, {2300, 20, false, 115}, {2301, 20, true, 115}, {5000, 20, true, 115},
    };
    for (const Case& c : cases) {
        std::string text;
        // The letters cycle from a to z, so a lost, doubled or shifted character changes the
        // joined text.
        for (size_t i = 0; i < c.len; ++i)
            text += static_cast<char>('a' + i % 26);
        std::vector<std::string> p = TGameDBSrvObject::LogPieces(text);
        ASSERT_EQ(c.pieces, p.size()) << c.len;
        std::string joined;
        for (size_t i = 0; i < p.size(); ++i) {
            std::string body = p[i];
            if (i > 0) {
                ASSERT_EQ(lead, body.substr(0, 2)) << c.len << " piece " << i;
                body = body.substr(2);
            }
            // Every piece but the last must end in '^'. On the last piece the mark is only taken
            // as one when the case expects it.
            const bool tail = !body.empty() && body.back() == '^' && (i + 1 < p.size() || c.lastHasTail);
            if (i + 1 < p.size()) {
                ASSERT_TRUE(tail) << c.len << " piece " << i;
            }
            if (tail)
                body.pop_back();
            if (i + 1 == p.size()) {
                EXPECT_EQ(c.lastHasTail, tail) << c.len;
                EXPECT_EQ(c.lastBodyLen, body.size()) << c.len;
            }
            joined += body;
        }
        // Joining the bodies must give back the first 2300 characters exactly, whatever the input
        // length.
        EXPECT_EQ(text.substr(0, 2300), joined) << c.len;
    }
}

TEST_F(OpsTest, LogLinesAreStoredInPieces) {
    // 116 characters is one more than a piece holds, so the quote lands alone in the second piece.
    std::string text(115, 'a');
    text += "'";  // a quote no longer loses the piece
    EXPECT_EQ(0, srv.WriteLog(Station(), 987, 0x903, text));
    auto rows = Db().Query("select LOG_MESSAGE, LOG_TYPE_ID, GAME_ID from LOG where CLIENT_IP='" + Station() +
                           "' order by LOG_ID;");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(std::string(115, 'a') + "^", rows[0]["LOG_MESSAGE"]);
    EXPECT_EQ("\xCB\x87'", rows[1]["LOG_MESSAGE"]);
    // The type 0x903 is stored as its decimal value, 2307.
    EXPECT_EQ("2307", rows[0]["LOG_TYPE_ID"]);
    EXPECT_EQ("987", rows[1]["GAME_ID"]);
    // An empty text writes no row, matching zero pieces for length 0, so the count stays at 2.
    EXPECT_EQ(0, srv.WriteLog(Station(), 1, 3, ""));
    EXPECT_EQ("2", Scalar("select count(*) from LOG where CLIENT_IP='" + Station() + "';"));
}

// ---------------------------------------------------------------- saved bets

TEST_F(OpsTest, SavedBetsRoundTrip) {
    EXPECT_EQ(-1, srv.SaveClientBets(Station(), 500, 10));  // no "Bets1" yet
    FakeGameClient client;
    StubModule bets;
    // Registered under the names "GameClient1" and "Bets1", these modules give the service the
    // client whose Bets map, from cell to amount, is saved.
    ASSERT_EQ(0, client.Init(&app, "GameClient1", nullptr));
    ASSERT_EQ(0, bets.Init(&app, "Bets1", nullptr));
    client.Bets[{2, 5}] = 5;
    client.Bets[{25, 10}] = 10;
    // The on-table value 90 is stored apart from the layout. The cells sum to 5 + 10 = 15.
    EXPECT_EQ(0, srv.SaveClientBets(Station(), 500, 90));
    EXPECT_EQ(-2, srv.SaveClientBets(Station(), 500, 90));  // one row per game and station
    client.Bets.clear();
    EXPECT_EQ(0, srv.SaveClientBets(Station(), 501, 0));  // an empty table: 286 zeros

    long onTable = -1, total = -1;
    // The restore hands each stored cell back through the client, in cell order (client.Added). It
    // reports the stored on-table value and the sum of the cells.
    EXPECT_EQ(0, srv.RestoreClientBets(Station(), 500, &onTable, &total));
    EXPECT_EQ(90, onTable);
    EXPECT_EQ(15, total);
    ASSERT_EQ(2u, client.Added.size());
    EXPECT_EQ(std::make_pair(std::make_pair(2, 5), 5), client.Added[0]);
    EXPECT_EQ(std::make_pair(std::make_pair(25, 10), 10), client.Added[1]);

    client.Added.clear();
    EXPECT_EQ(0, srv.RestoreClientBets(Station(), 501, nullptr, &total));
    EXPECT_EQ(0, total);
    EXPECT_TRUE(client.Added.empty());

    // a negative cell is skipped and not counted
    ASSERT_TRUE(Db().RunSql("update BETS_HISTORY set X1Y1 = -3 where GAME_ID = 500;").Ok());
    client.Added.clear();
    EXPECT_EQ(0, srv.RestoreClientBets(Station(), 500, nullptr, &total));
    EXPECT_EQ(15, total);
    EXPECT_EQ(2u, client.Added.size());

    EXPECT_EQ(0, srv.EraseClientBets(Station(), 500));
    onTable = total = 42;
    // Once erased, the game's row is gone. The restore returns 1 and leaves both outputs at 42.
    EXPECT_EQ(1, srv.RestoreClientBets(Station(), 500, &onTable, &total));
    EXPECT_EQ(42, onTable);
    EXPECT_EQ(42, total);
}

// The insert is kept prepared on its connection: bookings after a refused
// one, and after the connection was dropped and made anew, are all stored.
TEST_F(OpsTest, SavedBetsAcrossRefusalsAndNewConnections) {
    FakeGameClient client;
    StubModule bets;
    ASSERT_EQ(0, client.Init(&app, "GameClient1", nullptr));
    ASSERT_EQ(0, bets.Init(&app, "Bets1", nullptr));
    // Each booking gives the game, the on-table value, the amount on cell {4,2}, whether to drop
    // the connection first, and the expected result. Repeating game 600 gives -2, and 602 and 603
    // each follow a new connection.
    const struct {
        int game, onTable, cell;
        bool reconnect;
        int result;
    } bookings[] = {{600, 10, 10, false, 0}, {600, 11, 11, false, -2}, {601, 12, 12, false, 0},
                    {602, 13, 13, true, 0},  {603, 14, 14, true, 0},   {604, 15, 15, false, 0}};
    for (const auto& b : bookings) {
        if (b.reconnect)
            srv.DBDisconnect();
        client.Bets.clear();
        client.Bets[{4, 2}] = b.cell;
        EXPECT_EQ(b.result, srv.SaveClientBets(Station(), b.game, b.onTable)) << b.game;
    }
    // Only bookings that returned 0 are read back. Each must restore its own on-table value, and
    // its single cell as the total.
    for (const auto& b : bookings) {
        if (b.result != 0)
            continue;
        long onTable = -1, total = -1;
        client.Added.clear();
        EXPECT_EQ(0, srv.RestoreClientBets(Station(), b.game, &onTable, &total)) << b.game;
        EXPECT_EQ(b.onTable, onTable) << b.game;
        EXPECT_EQ(b.cell, total) << b.game;
    }
}

TEST_F(OpsTest, RestoreNeedsTheGameClient) {
    long a = 3;
    // With no GameClient1 module the restore returns -1 and leaves the output at 3.
    EXPECT_EQ(-1, srv.RestoreClientBets(Station(), 1, &a, nullptr));
    EXPECT_EQ(3, a);
}

// ---------------------------------------------------------------- registration

TEST_F(OpsTest, RegistrationCycle) {
    const std::string st = Station();
    // IsClientInGame gives the game the station is registered in, or 0 when it is registered in
    // none.
    EXPECT_EQ(0, srv.IsClientInGame(st));
    EXPECT_EQ(0, srv.RegisterClient(st, 1234, 100, 11));
    EXPECT_EQ(1234, srv.IsClientInGame(st));
    EXPECT_NE(0, srv.RegisterClient(st, 1235, 100, 11));  // refused while in 1234
    EXPECT_EQ(1234, srv.IsClientInGame(st));
    EXPECT_EQ(0, srv.UnregisterClient(st, 1234));
    EXPECT_EQ(0, srv.IsClientInGame(st));  // registered nowhere (a database error would be -4)
}

// ---------------------------------------------------------------- win numbers

TEST_F(OpsTest, WinNumbersAndHistory) {
    // games 9001.. get the numbers below, in order (oldest first)
    const int numbers[] = {5, 37, 7, 7, 12, 7, 5};
    std::string sql;
    // Each game's number is set by calling G_SET_WIN_NUM directly in the database, one select per
    // game.
    for (int i = 0; i < 7; ++i)
        sql +=
            "select RESULT from G_SET_WIN_NUM(" + std::to_string(9001 + i) + "," + std::to_string(numbers[i]) + ");\n";
    ASSERT_TRUE(Db().RunSql(sql).Ok());
    EXPECT_EQ(37, srv.GetWinNumberForGame(9002));
    // A game with no number gives a negative result.
    EXPECT_LT(srv.GetWinNumberForGame(99999), 0);

    // LoadWinNums(n) fills WinNumbers with the last n games' numbers, oldest first.
    EXPECT_EQ(0, srv.LoadWinNums(3));
    EXPECT_EQ((std::vector<int>{12, 7, 5}), srv.WinNumbers);  // games 9005 to 9007, oldest first
    // Over the seven games, 7 appears three times, 5 twice, and 37 and 12 once each. That gives
    // four distinct numbers ordered by rising frequency, with 37 and 12 tied at the front.
    EXPECT_EQ(0, srv.LoadHotCold(7));
    ASSERT_EQ(4u, srv.WinNumbers.size());
    EXPECT_EQ(7, srv.WinNumbers.back());  // most frequent last
    EXPECT_TRUE(srv.WinNumbers[0] == 37 || srv.WinNumbers[0] == 12);
    // Asking for 100 loads at least the seven set here, since earlier games may exist. The newest
    // game's 5 comes last.
    EXPECT_EQ(0, srv.LoadWinNums(100));
    ASSERT_GE(srv.WinNumbers.size(), 7u);
    EXPECT_EQ(5, srv.WinNumbers.back());

    // the win credit is asked for this station whatever address is given
    ASSERT_EQ(0, srv.ClientCreditTransfer(Station(), 9007, "192.168.0.0", Station(), 40, 1, true));
    EXPECT_EQ(40, srv.GetWinCreditForGame("192.168.0.9", 9007));
    // Game 9006 had no win transfer, so it reads 0.
    EXPECT_EQ(0, srv.GetWinCreditForGame(Station(), 9006));
}

// ---------------------------------------------------------------- meters

TEST_F(OpsTest, MeterStorage) {
    const std::string st = Station();
    long long v = -1;
    std::string from = "unchanged";
    // A meter never counted reads 0 with success.
    EXPECT_EQ(0, srv.GetCounter(st, 300, &v, &from));
    EXPECT_EQ(0, v);               // never counted
    EXPECT_EQ("unchanged", from);  // NULL counting-from leaves the text
    // Increments are signed: 5 then -2 leaves 3.
    EXPECT_EQ(0, srv.IncCounter(st, 300, 5));
    EXPECT_EQ(0, srv.IncCounter(st, 300, -2));
    EXPECT_EQ(0, srv.GetCounter(st, 300, &v, &from));
    EXPECT_EQ(3, v);
    EXPECT_NE("unchanged", from);
    // Null outputs are accepted.
    EXPECT_EQ(0, srv.GetCounter(st, 300, nullptr, nullptr));
    EXPECT_EQ(0, srv.ResetCounter(st, 300));
    EXPECT_EQ(0, srv.GetCounter(st, 300, &v, nullptr));
    EXPECT_EQ(0, v);
    // The message printed on the refusal is captured and discarded.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, srv.IncCounter(st, 10, 5));  // the balance moves only with credit and money
    testing::internal::GetCapturedStdout();
}

TEST_F(OpsTest, MachineRamCleared) {
    // With no rows for meters 51 to 54 the check answers 1. After meter 53 is counted it answers
    // 0.
    ASSERT_TRUE(Db().RunSql("delete from DIGITAL_COUNTERS where COUNTER_INDEX between 51 and 54;").Ok());
    EXPECT_EQ(1, srv.IsMachineRamCleared());
    EXPECT_EQ(0, srv.IncCounter(Station(), 53, 1));
    EXPECT_EQ(0, srv.IsMachineRamCleared());
}

// ---------------------------------------------------------------- credit and money

class MoneyTest : public OpsTest {
protected:
    // The stations' balances: the rows of meters 10 and 11.
    long long StationsCredit() {
        // Sums meters 10 and 11 over every address. coalesce gives 0 when there are no rows.
        return std::stoll(
            Scalar("select coalesce(sum(COUNTER_VALUE),0) from DIGITAL_COUNTERS where COUNTER_INDEX in (10,11);"));
    }
    // All credit of every account, the table's (read through the meter
    // procedure) included: only money in and out may change it.
    long long AllCredit() {
        // The table's meters are read through GetCounter, not the raw rows, and added to the
        // stations' sum.
        long long table = 0, v = 0;
        for (int id : {10, 11}) {
            v = 0;
            EXPECT_EQ(0, srv.GetCounter("192.168.0.0", id, &v, nullptr));
            table += v;
        }
        return StationsCredit() + table;
    }
    // A failed ASSERT here returns from the helper only; the test goes on, with the failure
    // recorded.
    void Balance(long* play, long* cash) { ASSERT_EQ(0, srv.GetClientCredit(Station(), 1, play, cash)); }
};

TEST_F(MoneyTest, PayInBetsWinPayOutConserveCredits) {
    const std::string st = Station(), table = "192.168.0.0";
    FakeGameClient client;
    StubModule bets;
    ASSERT_EQ(0, client.Init(&app, "GameClient1", nullptr));
    ASSERT_EQ(0, bets.Init(&app, "Bets1", nullptr));
    const long long base = AllCredit();
    long long in = 0, out = 0;

    // a bank note: pending, then confirmed
    long credits = -1;
    // A bank note of kind 2000, value 1.0, flag 0 returns a positive record id and 500 credits.
    // Cash stays 0 until ConfirmMoneyIN books it.
    int id = srv.ClientMoneyIN(st, 700, 2000, 1.0, 0, &credits);
    ASSERT_GT(id, 0);
    EXPECT_EQ(500, credits);
    long play = -1, cash = -1;
    Balance(&play, &cash);
    EXPECT_EQ(0, cash);  // not yet
    credits = -1;
    EXPECT_EQ(0, srv.ConfirmMoneyIN(id, &credits));
    EXPECT_EQ(500, credits);
    in += 500;
    // key money booked at once: odd kinds are playable
    credits = -1;
    // With flag 1 the key money is booked at once, and kind 1001 at 2.5 lands in play as 250.
    EXPECT_GE(srv.ClientMoneyIN(st, 700, 1001, 2.5, 1, &credits), 0);
    EXPECT_EQ(250, credits);
    in += 250;
    Balance(&play, &cash);
    EXPECT_EQ(250, play);
    EXPECT_EQ(500, cash);
    // Total credit moves only by the credits paid in or out: base + 750 here.
    EXPECT_EQ(base + in - out, AllCredit());

    // bets close: cashable then playable part, and the layout, in one transaction
    client.Bets[{3, 3}] = 120;
    srv.StartTransaction();
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 701, st, table, 20, 1, false));
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 701, st, table, 100, 0, false));
    EXPECT_EQ(0, srv.SaveClientBets(st, 701, 630));
    EXPECT_TRUE(srv.InTransaction());
    srv.CommitTransaction();
    Balance(&play, &cash);
    EXPECT_EQ(150, play);
    EXPECT_EQ(480, cash);
    EXPECT_EQ(base + in - out, AllCredit());

    // the win comes back cashable
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 701, table, st, 360, 1, true));
    EXPECT_EQ(360, srv.GetWinCreditForGame(st, 701));
    // a transfer of 0 is still sent and answered
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 701, st, table, 0, 1, true));
    // more than the station has is refused and books nothing
    EXPECT_NE(0, srv.ClientCreditTransfer(st, 701, st, table, 100000, 1, true));
    EXPECT_EQ(base + in - out, AllCredit());

    // pay-out of the cashable part
    double money = srv.ClientMoneyOut(st, 701, 1002, 840);
    EXPECT_DOUBLE_EQ(8.4, money);
    out += 840;
    // With cash at 0, a pay-out of 1 returns 0.0.
    EXPECT_EQ(0.0, srv.ClientMoneyOut(st, 701, 1002, 1));  // nothing left: refused
    Balance(&play, &cash);
    EXPECT_EQ(150, play);
    EXPECT_EQ(0, cash);
    EXPECT_EQ(base + in - out, AllCredit());
    // The global status counts only the stations' meter rows, not the table's part.
    EXPECT_EQ(StationsCredit(), srv.GetGlobalCreditStatus());
}

TEST_F(MoneyTest, MoneyResultsAndPointers) {
    long credits = -1;
    EXPECT_LT(srv.ClientMoneyIN(Station(), 1, 4242, 1.0, 1, &credits), 0);  // unknown kind refused
    credits = -1;
    // 0.0001 is worth no credit, so the result is -3 while credits is still written as 0.
    EXPECT_EQ(-3, srv.ClientMoneyIN(Station(), 1, 2000, 0.0001, 1, &credits));  // worth no credit
    EXPECT_EQ(0, credits);                              // the column is stored whatever the result
    EXPECT_LT(srv.ConfirmMoneyIN(999999, nullptr), 0);  // no such record: the database refuses
    // A pending note of kind 2002 at 1.0, once confirmed, shows as cash 1000. Null outputs are
    // accepted by GetClientCredit.
    int id = srv.ClientMoneyIN(Station(), 1, 2002, 1.0, 0, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(0, srv.ConfirmMoneyIN(id, nullptr));
    long play = 5, cash = 6;
    EXPECT_EQ(0, srv.GetClientCredit(Station(), -1, nullptr, nullptr));
    EXPECT_EQ(0, srv.GetClientCredit(Station(), -1, &play, &cash));
    EXPECT_EQ(1000, cash);
}

// Half of a bets close is booked, then the booking fails: the caller's
// rollback leaves nothing booked.
TEST_F(MoneyTest, FailedBetsCloseBooksNothing) {
    const std::string st = Station(), table = "192.168.0.0";
    FakeGameClient client;
    StubModule bets;
    ASSERT_EQ(0, client.Init(&app, "GameClient1", nullptr));
    ASSERT_EQ(0, bets.Init(&app, "Bets1", nullptr));
    // Kind 1002 at 5.0 with flag 1 is booked at once as cash 500.
    int id = srv.ClientMoneyIN(st, 800, 1002, 5.0, 1, nullptr);
    ASSERT_GE(id, 0);
    // Saving game 801 first makes the save inside the transaction meet an existing row and fail
    // with -2.
    ASSERT_EQ(0, srv.SaveClientBets(st, 801, 0));  // the game's row exists already
    long play = -1, cash = -1;
    Balance(&play, &cash);
    ASSERT_EQ(500, cash);

    srv.StartTransaction();
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 801, st, table, 50, 1, false));
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 801, st, table, 0, 0, false));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, srv.SaveClientBets(st, 801, 450));
    testing::internal::GetCapturedStdout();
    // The failed save leaves the transaction open, so the rollback also undoes both transfers:
    // cash is 500 again and no transfer row for 801 exists.
    EXPECT_TRUE(srv.InTransaction());
    srv.RollbackTransaction();
    Balance(&play, &cash);
    EXPECT_EQ(500, cash);
    EXPECT_EQ("0", Scalar("select count(*) from CREDIT_TRANSFERS where GAME_ID=801;"));

    // the same with a real conflict: another connection holds the station's
    // playable row; the second transfer gives up without a retry
    ASSERT_GE(srv.ClientMoneyIN(st, 802, 1001, 1.0, 1, nullptr), 0);
    srv.StartTransaction();  // the snapshot is taken before the other change
    // A second connection with the same credentials updates the station's meter-10 row to its own
    // value. This holds a write lock on the row without changing it.
    rtdb::Database other(Db().Host(), Db().Path(), Db().User(), Db().Password());
    other.SetConnectTimeout(rttest::kSetUpConnectSec);
    ASSERT_TRUE(other.Connect());
    rtdb::Transaction tr(other);
    ASSERT_TRUE(tr.Start());
    rtdb::Statement s(other, tr);
    ASSERT_TRUE(
        s.ExecuteImmediate("update DIGITAL_COUNTERS set COUNTER_VALUE = COUNTER_VALUE "
                           "where CLIENT_IP = '" +
                           st + "' and COUNTER_INDEX = 10"));
    // The cashable transfer of 30 does not wait on the locked row and succeeds.
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 802, st, table, 30, 1, false));
    // The other transaction commits after 300 ms, while the playable transfer waits on the row.
    // Its result is -4, and the output must not carry "deadlock detected".
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tr.Commit();
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, srv.ClientCreditTransfer(st, 802, st, table, 100, 0, false));
    committer.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("deadlock detected"));
    // The transaction stays open. Rolling back also undoes the 30, leaving cash 500, play 100 and
    // only the MONEY_IN row for game 802.
    EXPECT_TRUE(srv.InTransaction());
    srv.RollbackTransaction();
    Balance(&play, &cash);
    EXPECT_EQ(500, cash);
    EXPECT_EQ(100, play);
    EXPECT_EQ("0", Scalar("select count(*) from CREDIT_TRANSFERS where GAME_ID=802 and CLIENT_IP<>'MONEY_IN';"));
}

TEST_F(MoneyTest, ForceCommitCommitsTheCallersWork) {
    const std::string st = Station(), table = "192.168.0.0";
    ASSERT_GE(srv.ClientMoneyIN(st, 900, 1002, 1.0, 1, nullptr), 0);
    srv.StartTransaction();
    // The false flag keeps the caller's transaction open.
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 901, st, table, 10, 1, false));
    EXPECT_TRUE(srv.InTransaction());
    // The true flag commits the open transaction, the earlier transfer included, so the rollback
    // after it finds nothing to undo.
    EXPECT_EQ(0, srv.ClientCreditTransfer(st, 901, table, st, 4, 1, true));
    EXPECT_FALSE(srv.InTransaction());
    srv.RollbackTransaction();  // too late: both are booked
    EXPECT_EQ("2", Scalar("select count(*) from CREDIT_TRANSFERS where GAME_ID=901;"));
}

}  // namespace
