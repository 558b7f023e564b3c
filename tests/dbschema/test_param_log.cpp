// Parameter rows (GET_PARAM, SET_PARAM) and the central log.
#include <fstream>
#include <sstream>

#include "SchemaTest.h"
#include "framework/ParamMan.h"

namespace rttest {
namespace {

// Wraps the two parameter procedures in the exact statements the database service sends, so each
// test reads and writes through the same calls.
class ParamTest : public SchemaTest {
protected:
    // The read as the database service sends it.
    SqlRow Get(const std::string& addr, const std::string& name) {
        // The first column is an unaliased cast, which Firebird names CAST, so tests read the
        // number under that key. RESULT is 0 for the address's own row, 1 for the table's row and
        // -1 when no row exists, as the cases below show.
        return Row(
            "SELECT cast (RES_NUM_VALUE as integer), RES_STR_VALUE, RES_PARAM_CAPTION, "
            "RES_PARAM_DESCRIPTION, RESULT from GET_PARAM('" +
            addr + "', '" + name + "', 0);");
    }
    // The write as the database service sends it: address, author, name,
    // caption, description, mode, number, text (already SQL literals).
    std::string Set(const std::string& addr, const std::string& author, const std::string& name,
                    const std::string& caption, const std::string& descr, const std::string& num,
                    const std::string& text) {
        // The arguments are spliced in as given, so callers quote text themselves and pass NULL
        // bare. The mode is always 11. RESULT is 1 for a new row, 0 for an update and -2 for an
        // empty name.
        return Val("SELECT RESULT from SET_PARAM('" + addr + "', '" + author + "', '" + name + "', " + caption + ", " +
                   descr + ", 11, " + num + ", " + text + ");");
    }
};

TEST_F(ParamTest, ReadFallsBackFromStationToTableRow) {
    Exec(
        "INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) VALUES ('192.168.0.0', 'P', 1, "
        "'table');"
        "INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) VALUES ('192.168.0.3', 'P', 3, 'own');"
        // a station of another table
        "INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, STR_VALUE) VALUES ('10.0.0.5', 'RouletteIP', '10.0.0.0');"
        "INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) VALUES ('10.0.0.0', 'P', 10, 'other "
        "table');");
    struct Case {
        const char* addr;
        const char* name;
        const char* num;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"192.168.0.3", "P", "3", "own", 0},             // own row first
        {"192.168.0.4", "P", "1", "table", 1},           // seeded station: the table's row
        {"127.0.0.1", "P", "1", "table", 1},             // unknown address: default table 192.168.0.0
        {"192.168.0.0", "P", "1", "table", 0},           // the table itself
        {"10.0.0.5", "P", "10", "other table", 1},       // its own RouletteIP row names the table
        {"192.168.0.4", "NOPE", "<null>", "<null>", -1}  // missing everywhere
    };
    for (const Case& c : cases) {
        SqlRow r = Get(c.addr, c.name);
        EXPECT_EQ(r["RESULT"], std::to_string(c.result)) << c.addr;
        EXPECT_EQ(r["CAST"], c.num) << c.addr;
        EXPECT_EQ(r["RES_STR_VALUE"], c.text) << c.addr;
    }
}

// The addresses mix seeded stations, the master at .254 and an address outside the table. Each
// must read the same version.
TEST_F(ParamTest, SchemaVersionAnswersEveryStationAndMaster) {
    // The row is the table's (192.168.0.0): every other address reads it through the fallback (1).
    for (const char* a : {"192.168.0.1", "192.168.0.20", "192.168.0.254", "127.0.0.1"}) {
        SqlRow r = Get(a, "DB_VERSION");
        EXPECT_EQ(r["CAST"], "30") << a;
        EXPECT_EQ(r["RESULT"], "1") << a;
    }
}

// Traces one row through three writes. The first inserts it. The second is an update whose NULL
// arguments leave the number and caption alone. The third sets a new number and an empty text.
TEST_F(ParamTest, WriteInsertsThenUpdatesAndNullNumberKeepsNumber) {
    EXPECT_EQ(Set("192.168.0.3", "Playboard 3", "LIMIT", "'Cap'", "'Desc'", "25", "NULL"), "1");
    SqlRow r = Get("192.168.0.3", "LIMIT");
    EXPECT_EQ(r["CAST"], "25");
    EXPECT_EQ(r["RES_STR_VALUE"], "<null>");
    EXPECT_EQ(r["RES_PARAM_CAPTION"], "Cap");

    // NULL number: the number stays, the text is written, NULL caption keeps the caption.
    EXPECT_EQ(Set("192.168.0.3", "Playboard 3", "LIMIT", "NULL", "NULL", "NULL", "'abc'"), "0");
    r = Get("192.168.0.3", "LIMIT");
    EXPECT_EQ(r["CAST"], "25");
    EXPECT_EQ(r["RES_STR_VALUE"], "abc");
    EXPECT_EQ(r["RES_PARAM_CAPTION"], "Cap");
    EXPECT_EQ(r["RES_PARAM_DESCRIPTION"], "Desc");

    // A number replaces it; an empty text is stored as empty, not NULL.
    EXPECT_EQ(Set("192.168.0.3", "Playboard 3", "LIMIT", "NULL", "NULL", "-7", "''"), "0");
    r = Get("192.168.0.3", "LIMIT");
    EXPECT_EQ(r["CAST"], "-7");
    // The brackets show the difference between the two cases: an empty STR_VALUE gives '[]', while
    // a NULL would make the whole expression NULL.
    EXPECT_EQ(
        Val("select '[' || STR_VALUE || ']' from CONFIGURATION where CLIENT_IP='192.168.0.3' and ATTR_NAME='LIMIT';"),
        "[]");
    // Other addresses are untouched: the table has no LIMIT row.
    EXPECT_EQ(Get("192.168.0.4", "LIMIT")["RESULT"], "-1");
}

// An empty name is refused with -2, and a name of 40 characters is stored and read back whole.
TEST_F(ParamTest, WriteRefusesEmptyNameAndAcceptsFortyCharacters) {
    EXPECT_EQ(Set("192.168.0.3", "x", "", "NULL", "NULL", "1", "NULL"), "-2");
    const std::string name40(40, 'N');
    EXPECT_EQ(Set("192.168.0.3", "x", name40, "NULL", "NULL", "40", "NULL"), "1");
    EXPECT_EQ(Get("192.168.0.3", name40)["CAST"], "40");
}

// The author NOCHANGELOG writes the value without adding a log row. Three writes therefore leave
// two log rows, yet the value is the third write's 3.
TEST_F(ParamTest, ChangesAreLoggedUnlessNoChangeLog) {
    Set("192.168.0.3", "Playboard 3", "A", "NULL", "NULL", "1", "NULL");
    Set("192.168.0.3", "Playboard 3", "A", "NULL", "NULL", "2", "NULL");
    Set("192.168.0.3", "NOCHANGELOG", "A", "NULL", "NULL", "3", "NULL");
    auto rows = db_->Query(
        "select AUTHOR, OLD_NUM_VALUE, NEW_NUM_VALUE from CONFIGURATION_LOG "
        "where ATTR_NAME='A' order by CL_ID;");
    ASSERT_EQ(rows.size(), 2u);
    // The first write created the row, so its log row has no old number.
    EXPECT_EQ(rows[0]["OLD_NUM_VALUE"], "<null>");
    EXPECT_EQ(rows[0]["NEW_NUM_VALUE"], "1");
    EXPECT_EQ(rows[1]["OLD_NUM_VALUE"], "1");
    EXPECT_EQ(rows[1]["NEW_NUM_VALUE"], "2");
    EXPECT_EQ(Get("192.168.0.3", "A")["CAST"], "3");
}

// For each name, the row first gets a text only, then a number and a new text, and the second log
// row is checked. Masking goes by name pattern: KEY_1_NAME and CODE_KEY_1 stay visible, while
// KEY_1_CODE and OWNER_KEY_2_CODE are masked.
TEST_F(ParamTest, SecretsAreMaskedInTheChangeLogAndItsPage) {
    struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"DBPass", true},    {"DB_PASS", true},     {"RPC_ACCESS_CODE", true}, {"KEY_1_CODE", true},
        {"MY_SECRET", true}, {"KEY_CODE", true},    {"BILL_1_VALUE", false},   {"KEY_1_NAME", false},
        {"ACCESS", false},   {"CODE_KEY_1", false}, {"OWNER_KEY_2_CODE", true}, {"MASTER_KEY_1_CODE", true},
        {"AFT_REGISTRATION_KEY", true},
    };
    for (auto& k : cases) {
        Set("192.168.0.3", "Playboard 3", k.name, "NULL", "NULL", "NULL", "'s3cret-old'");
        Set("192.168.0.3", "Playboard 3", k.name, "NULL", "NULL", "77", "'s3cret-new'");
        auto rows = db_->Query(
            "select OLD_STR_VALUE, NEW_STR_VALUE, coalesce(OLD_NUM_VALUE, -1) as OLD_N, "
            "coalesce(NEW_NUM_VALUE, -1) as NEW_N from CONFIGURATION_LOG where ATTR_NAME='" +
            std::string(k.name) + "' order by CL_ID;");
        ASSERT_EQ(rows.size(), 2u) << k.name;
        // Both writes appear on the page. The page lists its newest row first, so pages[0] is the
        // second write.
        auto pages = db_->Query("select RES_MESSAGE from LOG_PARAM_C(1000) where RES_MESSAGE like 'Playboard 3: " +
                                std::string(k.name) + " = %';");
        ASSERT_EQ(pages.size(), 2u) << k.name;
        if (k.secret) {
            EXPECT_EQ(rows[1]["OLD_STR_VALUE"], "********") << k.name;
            EXPECT_EQ(rows[1]["NEW_STR_VALUE"], "********") << k.name;
            // For a secret, the log keeps no number either, so NEW_NUM_VALUE is NULL and reads -1
            // through coalesce.
            EXPECT_EQ(rows[1]["NEW_N"], "-1") << k.name;  // no number either
            EXPECT_EQ(pages[0]["RES_MESSAGE"], "Playboard 3: " + std::string(k.name) + " = ******** (was ********)");
        } else {
            EXPECT_EQ(rows[1]["OLD_STR_VALUE"], "s3cret-old") << k.name;
            EXPECT_EQ(rows[1]["NEW_STR_VALUE"], "s3cret-new") << k.name;
            EXPECT_EQ(rows[1]["NEW_N"], "77") << k.name;
            EXPECT_EQ(pages[0]["RES_MESSAGE"],
                      "Playboard 3: " + std::string(k.name) + " = s3cret-new (was s3cret-old)");
        }
        // The parameter itself keeps its value.
        EXPECT_EQ(Get("192.168.0.3", k.name)["RES_STR_VALUE"], "s3cret-new") << k.name;
    }
    // A row of a secret written in clear before (stored data) shows no value on the page.
    Exec(
        "INSERT INTO CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) "
        "VALUES (GEN_ID(GEN_CONFIGURATION_LOG, 1), '192.168.0.3', 'Old', 'DBPass', 'a', 'b');");
    // This row was inserted in clear text, so the page must mask by name when it builds the
    // message, not only when the row is logged.
    auto old = db_->Query("select RES_MESSAGE from LOG_PARAM_C(1000) where RES_MESSAGE starting with 'Old: ';");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0]["RES_MESSAGE"], "Old: DBPass = ******** (was ********)");
}

// A parameter holding a validation number is logged by its last four
// characters, without its number, while the row itself keeps the whole value
// (the ticketing reads it); rows logged in clear before show masked too.
TEST_F(ParamTest, ValidationNumbersAreMaskedInTheChangeLogAndItsPage) {
    // An 18-digit number. Its logged form is twelve stars followed by the last four digits,
    // ************0777.
    const std::string number = "421000000000000777";
    for (const char* name : {"TICKET_PRINT_TRY", "PRINTED_VALIDATION_NUM", "VALIDATION_RECORD_7"}) {
        SCOPED_TRACE(name);
        // Writing the empty text first makes the second write an update, so its log row has an
        // empty old value.
        Set("192.168.0.3", "Playboard 3", name, "NULL", "NULL", "NULL", "''");
        Set("192.168.0.3", "Playboard 3", name, "NULL", "NULL", "421000", "'" + number + "'");
        auto rows = db_->Query(
            "select OLD_STR_VALUE, NEW_STR_VALUE, coalesce(NEW_NUM_VALUE, -1) as NEW_N from CONFIGURATION_LOG "
            "where ATTR_NAME='" +
            std::string(name) + "' order by CL_ID;");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1]["OLD_STR_VALUE"], "");
        EXPECT_EQ(rows[1]["NEW_STR_VALUE"], "************0777");
        // The number passed with the write is not logged either.
        EXPECT_EQ(rows[1]["NEW_N"], "-1");
        EXPECT_EQ(Get("192.168.0.3", name)["RES_STR_VALUE"], number);
    }
    Exec(
        "INSERT INTO CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) "
        "VALUES (GEN_ID(GEN_CONFIGURATION_LOG, 1), '192.168.0.3', 'Old', 'TICKET_PRINT_DONE', "
        "'421000000000000555', '421000000000000777');");
    auto old = db_->Query("select RES_MESSAGE from LOG_PARAM_C(1000) where RES_MESSAGE starting with 'Old: ';");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0]["RES_MESSAGE"], "Old: TICKET_PRINT_DONE = ************0777 (was ************0555)");
    // No message on the whole page, old or new, may contain the full number.
    for (auto& page : db_->Query("select RES_MESSAGE from LOG_PARAM_C(1000);"))
        EXPECT_EQ(page["RES_MESSAGE"].find(number), std::string::npos) << page["RES_MESSAGE"];
}

// The terminal's lists of secret and validation number names and the
// database's are one list: the procedure's LIKE patterns are the program's,
// in order, and both take the same names as secret (1) or number (2).
TEST_F(ParamTest, TheProgramAndTheDatabaseMaskTheSameNames) {
    // Reads the schema's SQL source, whose location comes from RT_SOURCE_ROOT, so that any
    // difference between the procedure's patterns and the program's lists fails this test.
    std::ifstream f(std::string(RT_SOURCE_ROOT) + "/db/central/10_configuration.sql");
    ASSERT_TRUE(f.good());
    std::stringstream text;
    text << f.rdbuf();
    const std::string sql = text.str();
    // The procedure body is taken from its CREATE up to the first END^ after it.
    const size_t begin = sql.find("CREATE PROCEDURE SECRET_NAME");
    ASSERT_NE(begin, std::string::npos);
    const size_t end = sql.find("END^", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string body = sql.substr(begin, end - begin);
    // The secret patterns come before the IF (SECRET = 0) test and the number patterns after it,
    // so the body is split there.
    const size_t second = body.find("IF (SECRET = 0)");
    ASSERT_NE(second, std::string::npos);
    // Collects the text between each LIKE ' and the next quote, in order of appearance. An
    // unclosed quote ends the scan.
    auto likes = [](const std::string& part) {
        std::vector<std::string> patterns;
        for (size_t at = part.find("LIKE '"); at != std::string::npos; at = part.find("LIKE '", at)) {
            // 6 is the length of LIKE ', so at now points to the pattern's first character.
            at += 6;
            const size_t close = part.find('\'', at);
            if (close == std::string::npos)
                break;
            patterns.push_back(part.substr(at, close - at));
            // Resuming at the closing quote makes the next search start past this pattern.
            at = close;
        }
        return patterns;
    };
    // The program's lists must equal the procedure's, element for element and in the same order.
    EXPECT_EQ(velmo::TParamMan::SecretNamePatterns(), likes(body.substr(0, second)));
    EXPECT_EQ(velmo::TParamMan::TicketNumberNamePatterns(), likes(body.substr(second)));

    struct {
        const char* name;
        bool secret;
        // Only validation number names set number, and every other name leaves it false.
        bool number = false;
    } cases[] = {
        {"DBPass", true},
        {"db_pass", true},
        {"RPC_ACCESS_CODE", true},
        {"KEY_1_CODE", true},
        {"KEY_12_CODE", true},
        {"OWNER_KEY_1_CODE", true},
        {"owner_key_3_code", true},
        {"MASTER_KEY_1_CODE", true},
        {"AFT_REGISTRATION_KEY", true},
        {"MY_SECRET", true},
        {"KEY_1_RIGHTS", false},
        {"KEY_1_COUNTER_ID", false},
        {"OWNER_KEY_1_DESC", false},
        {"KEY_COUNT", false},
        {"KEYBOARD_TYPE", false},
        {"KEYBOARD_SERVICE_KEYS", false},
        {"ADMIN_KEY_TYPE", false},
        {"CLOSE_ADMIN_MENU_ON_KEY_OUT", false},
        {"BILL_TICKET_BARCODE_LENGTH", false},
        {"ACCESSXCODE", false},  // _ is a character of the name, not any character
        {"KEYXCODE", false},
        {"BET_MAX_PB", false},
        {"", false},
        {"TICKET_PRINT_TRY", false, true},
        {"ticket_print_done", false, true},
        {"PRINTED_VALIDATION_NUM", false, true},
        {"VALIDATION_NUMBER_FOR_CASHABLE", false, true},
        {"VALIDATION_NUMBER_FOR_PROMOTIONAL", false, true},
        {"VALIDATION_RECORD_0", false, true},
        {"VALIDATION_RECORD_30", false, true},
        {"PRINTED_TICKET_RECORD", false, true},
        {"TICKET_PRINT_TRYING", false},
        {"TICKET_REC_TO_PRINT", false},
        {"VALIDATIONXRECORD_1", false},
        {"TICKET_VALIDATION_TYPE", false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.secret, velmo::TParamMan::IsSecretName(k.name));
        EXPECT_EQ(k.number, velmo::TParamMan::IsTicketNumberName(k.name));
        // The procedure answers 1 for a secret, 2 for a validation number and 0 otherwise, and the
        // program must give each name the same class. Lowercase names still match, and ACCESSXCODE
        // shows that _ matches only itself.
        EXPECT_EQ(k.secret ? "1" : k.number ? "2" : "0",
                  Val("SELECT SECRET FROM SECRET_NAME('" + std::string(k.name) + "');"));
    }
    // coalesce turns a NULL result into empty text, so the program's mask is compared against an
    // empty string rather than the text <null>.
    for (const char* v : {"", "7", "0777", "421000000000000777"})
        EXPECT_EQ(velmo::TParamMan::MaskNumber(v),
                  Val("SELECT coalesce(MASKED, '') FROM MASKED_NUMBER('" + std::string(v) + "');"))
            << v;
}

// WRITE_LOG must store a message piece unchanged, including non-ASCII bytes and the marks that
// join pieces.
TEST_F(SchemaTest, LogKeepsPiecesByteForByte) {
    // A piece of 115 bytes with the continuation marks: CB 87 in front, "^" behind.
    std::string piece = "\xCB\x87" + std::string(115, 'a') + "^";
    // The piece is 2 + 115 + 1 = 118 bytes, and the second call writes a short text after it.
    Exec("EXECUTE PROCEDURE WRITE_LOG('192.168.0.3',987,2307,'" + piece +
         "');"
         "EXECUTE PROCEDURE WRITE_LOG('192.168.0.3',988,5,'tail');");
    auto rows = db_->Query(
        "select GAME_ID, LOG_TYPE_ID, CLIENT_IP, octet_length(LOG_MESSAGE) as LEN, "
        "LOG_MESSAGE from LOG order by LOG_ID;");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["GAME_ID"], "987");
    EXPECT_EQ(rows[0]["LOG_TYPE_ID"], "2307");
    EXPECT_EQ(rows[0]["CLIENT_IP"], "192.168.0.3");
    // octet_length counts bytes, so 118 shows that no byte was added or dropped. The next check
    // compares the content itself.
    EXPECT_EQ(rows[0]["LEN"], "118");
    EXPECT_EQ(rows[0]["LOG_MESSAGE"], piece);
    EXPECT_EQ(rows[1]["LOG_MESSAGE"], "tail");
}

}  // namespace
}  // namespace rttest
