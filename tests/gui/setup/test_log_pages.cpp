// The log pages' statements run on rows seeded into a fresh central
// database: which log types each page lists, the station labels and their
// filters, the credit transfer and money kinds, the games and parameter
// procedures, unsafe station values kept out of the statements, each station
// filter against stations whose addresses begin alike, the money log's texts
// against its columns, and pictures of the money and parameter logs.
#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <guichan/sdl.hpp>
#include <memory>

#include "DBWidgetsFixture.h"
#include "DemoSetupPage.h"
#include "ShotScreen.h"
#include "StationPagesFixture.h"
#include "gui/setup/CreditLogPanel.h"
#include "gui/setup/EventLogPanel.h"
#include "gui/setup/GamesLogPanel.h"
#include "gui/setup/MoneyLogPanel.h"
#include "gui/setup/OperatorLog.h"
#include "gui/setup/PBTotalLogPanel.h"
#include "gui/setup/ParamLogPanel.h"
#include "gui/setup/RouletteLogPanel.h"
#include "gui/setup/SASLog.h"
#include "gui/setup/TicketsLog.h"

using dbwtest::Db;

namespace {

// The skin folder ends in a slash because the picture test appends the font file name straight
// onto it, and the same path is handed to the pages as their ImageDir parameter.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

struct LogPages : public dbwtest::TPilotFixture {
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::map<std::string, std::string> params;

    void SetUp() override {
        dbwtest::TPilotFixture::SetUp();
        // SDL_ttf is started only if it is not already running, and TearDown never stops it, so it
        // stays up for the rest of the process across tests.
        if (!TTF_WasInit()) {
            ASSERT_EQ(0, TTF_Init());
        }
        // The station address given to the environment matches the ClientIP parameter below, so
        // the environment and the pages see the same station.
        setuptest::InstallEnvironment(&pilot, "192.168.0.5", kSkin);
        params = {{"ClientIP", "192.168.0.5"},
                  {"PLAYSTATION_NUMBER", "5"},
                  {"RouletteIP", "192.168.0.0"},
                  {"MasterIP", "192.168.0.254"},
                  {"ImageDir", kSkin}};
        // The hook captures the fixture, so it reads the map at call time: a value changed
        // mid-test reaches a page on its next load. An unknown name gives an empty string.
        guicomp::Hooks().AppParam = [this](const std::string& n) {
            auto it = params.find(n);
            return it == params.end() ? std::string() : it->second;
        };
        gcn::Widget::setGlobalFont(&font);
        // Only these three tables are emptied for every test; the tests that use GAMES or
        // CONFIGURATION_LOG empty those themselves.
        for (const char* t : {"LOG", "CREDIT_TRANSFERS", "MONETARY"})
            ASSERT_TRUE(Db().RunSql(std::string("delete from ") + t + ";").Ok());
    }
    void TearDown() override {
        // The global font points at this fixture's fake font, so it must be cleared before the
        // fixture and its font are destroyed.
        gcn::Widget::setGlobalFont(nullptr);
        setuptest::RemoveEnvironment();
    }
    // ASSERT inside a void helper returns only from the helper, so a failed statement is reported
    // with its text but the test goes on.
    void Sql(const std::string& s) { ASSERT_TRUE(Db().RunSql(s).Ok()) << s; }
    // The message is pasted between quotes as it is, so the texts the tests pass hold no
    // apostrophes.
    void Log(int id, int type, const std::string& ip, const std::string& text) {
        Sql("insert into LOG (LOG_ID, LOG_TYPE_ID, CLIENT_IP, LOG_MESSAGE) values (" + std::to_string(id) + ", " +
            std::to_string(type) + ", '" + ip + "', '" + text + "');");
    }
    // The rows the page's statement gives, each as the listed fields.
    static std::vector<std::vector<std::string>> Rows(TLogBase* page, const std::vector<std::string>& fields,
                                                      int filter) {
        // The filter is set before Show because Show loads the rows for the current filter at
        // once, and Hide at the end lets the next call's Show load again.
        page->FilterIndex = filter;
        page->Show();
        std::vector<std::vector<std::string>> out;
        TDBDataSet* set = page->pDataSet;
        for (int r = 0; r < set->Count(); ++r) {
            // The data set answers GetFieldByName for its current row, so each row is made current
            // before its fields are read.
            set->CurrentRow = static_cast<size_t>(r);
            std::vector<std::string> row;
            for (const std::string& f : fields) {
                // The database pads the texts of one CASE to its longest.
                std::string v = asString(set->GetFieldByName(f));
                // Only trailing spaces go: "   WIN" keeps its leading spaces. An all-space value
                // gives npos, and npos + 1 wraps to 0, so the whole value is erased and it reads
                // as "".
                v.erase(v.find_last_not_of(' ') + 1);
                row.push_back(v);
            }
            out.push_back(row);
        }
        page->Hide();
        return out;
    }
    // Picks field i of every row; i must be below each row's size.
    static std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows, size_t i) {
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r[i]);
        return out;
    }
};

using TRows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

}  // namespace

// Eleven rows of five stations and several types: the expected lists run by LOG_ID from the
// highest down, so rows 11, 10, 9, 8, 7 and 4 make up the six rows of filter 3.
TEST_F(LogPages, EachEventPageListsItsTypesNewestFirstWithStationLabels) {
    Log(1, 0x0A03, "192.168.0.5", "operator");
    Log(2, 1030, "192.168.0.5", "sas");
    Log(3, 1300, "192.168.0.5", "printer");
    Log(4, 1600, "192.168.0.5", "bill");
    Log(5, 100601, "192.168.0.5", "hidden one");
    Log(6, 100602, "192.168.0.5", "hidden two");
    Log(7, 3, "192.168.0.254", "master");
    Log(8, 3, "DB", "database");
    Log(9, 3, "192.168.0.21", "outside");
    Log(10, 3, "192.168.0.5", "own");
    Log(11, 3, "192.168.0.253", "remote");
    // All four pages share one container; each Rows call shows, reads and hides a page, so they
    // can be queried in any order.
    TEventLogPanel events(&top, 0, 0, 820, 710);
    TTicketsLog tickets(&top, 0, 0, 820, 710);
    TOperatorLog operators(&top, 0, 0, 820, 710);
    TSASLog sas(&top, 0, 0, 820, 710);
    const std::vector<std::string> f = {"CLIENT", "LOG_MESSAGE"};
    // Labels as the event page gives them: .253 reads REMOTE ADMIN, .5 PLAYBOARD 5, DB DATABASE,
    // .254 GAME Master, and an address with no label of its own, here .21, is shown as it is.
    EXPECT_EQ((TRows{{"REMOTE ADMIN", "remote"},
                     {"PLAYBOARD 5", "own"},
                     {"192.168.0.21", "outside"},
                     {"DATABASE", "database"},
                     {"GAME Master", "master"},
                     {"PLAYBOARD 5", "bill"}}),
              Rows(&events, f, 3));
    // Filter 0 keeps this station's rows (ids 10 and 4), filter 1 the game master's, and filter 2
    // drops the master's and the database's rows.
    EXPECT_EQ((Texts{"own", "bill"}), Column(Rows(&events, f, 0), 1));
    EXPECT_EQ((Texts{"master"}), Column(Rows(&events, f, 1), 1));
    EXPECT_EQ((Texts{"remote", "own", "outside", "bill"}), Column(Rows(&events, f, 2), 1));
    // Type 1600 appears on both the event and the ticket page, while types 100601 and 100602
    // appear in none of the lists checked here.
    EXPECT_EQ((Texts{"bill", "printer"}), Column(Rows(&tickets, f, 0), 1));
    EXPECT_EQ((Texts{"operator"}), Column(Rows(&operators, f, 1), 1));
    EXPECT_EQ((Texts{"sas"}), Column(Rows(&sas, f, 0), 1));
    EXPECT_EQ(6u, Rows(&events, f, 3).size());
    EXPECT_EQ("Event log [ Showing ALL events - Filter is OFF ] - press [ PAY ] button to change filter",
              events.pTitleLabel->getCaption());
    // One past the last filter: no condition, the title stays.
    EXPECT_EQ(6u, Rows(&events, f, 4).size());
    EXPECT_EQ("Event log [ Showing ALL events - Filter is OFF ] - press [ PAY ] button to change filter",
              events.pTitleLabel->getCaption());
}

TEST_F(LogPages, StationValuesThatAreNotAddressesSelectNothing) {
    Log(1, 3, "192.168.0.5", "own");
    Log(2, 3, "192.168.0.7", "other");
    TEventLogPanel events(&top, 0, 0, 820, 710);
    // The map is read live, so this value reaches the already-built page on its next Show; no row
    // matches and the condition inside it never appears in the statement.
    params["ClientIP"] = "x' or '1'='1";
    EXPECT_TRUE(Rows(&events, {"LOG_MESSAGE"}, 0).empty());
    EXPECT_EQ(std::string::npos, events.pDataSet->SQLText.find("or '1'='1"));
    params["ClientIP"] = "192.168.0.7";
    EXPECT_EQ((TRows{{"other"}}), Rows(&events, {"LOG_MESSAGE"}, 0));
}

TEST_F(LogPages, CreditTransfersAreClassified) {
    // The lambda pastes the texts between quotes unescaped; GAME_ID is fixed at 77 for every row.
    auto ct = [&](int id, const std::string& by, const std::string& from, const std::string& to, int value,
                  int cashable) {
        Sql("insert into CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE) "
            "values (" +
            std::to_string(id) + ", 77, '" + by + "', '" + from + "', '" + to + "', " + std::to_string(value) + ", " +
            std::to_string(cashable) + ");");
    };
    ct(1, "192.168.0.254", "192.168.0.0", "192.168.0.5", 40, 1);  // win
    ct(2, "192.168.0.5", "192.168.0.5", "192.168.0.0", 10, 0);    // bet
    ct(3, "MONEY_OUT", "192.168.0.5", "MONEY_OUT", 25, 1);        // payout
    ct(4, "192.168.0.5", "192.168.0.5", "192.168.0.6", 5, 1);     // station to station: empty
    ct(5, "MONEY_IN", "MONEY_IN", "192.168.0.5", 50, 1);          // payin
    ct(6, "DB", "BANK", "192.168.0.5", 7, 2);                     // other source
    ct(7, "192.168.0.9", "192.168.0.9", "192.168.0.0", 3, 1);     // another station's bet
    TCreditLogPanel credit(&top, 0, 0, 820, 710);
    // Filter 0 leaves out row 7, which another station made. Rows run by CT_ID from the highest
    // down: IS_CACHABLE 1 reads Cashable, 0 Restricted and 2 Unknown credit type; a transfer from
    // a source the page does not classify shows that source (BANK) as its type, and a
    // station-to-station transfer shows an empty type.
    const TRows rows = Rows(&credit, {"TRANSACTION_MADE_BY", "TRANSACTION_TYPE", "CREDIT_TYPE", "CREDIT_VALUE"}, 0);
    EXPECT_EQ((TRows{{"DATABASE", "BANK", "Unknown credit type", "7"},
                     {"Money Transfer", "Payin", "Cashable credit", "50"},
                     {"Playboard 5", "", "Cashable credit", "5"},
                     {"Money Transfer", "Payout", "Cashable credit", "25"},
                     {"Playboard 5", "BET", "Restricted credit", "10"},
                     {"Game Master", "   WIN", "Cashable credit", "40"}}),
              rows);
    // Filter 1 shows every station, so all seven transfers come back.
    EXPECT_EQ(7u, Rows(&credit, {"CT_ID"}, 1).size());
}

TEST_F(LogPages, MoneyOperationsAreClassified) {
    // "update or insert ... matching" writes the conversion row whether or not its id exists, so
    // reruns leave one row per id.
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (1002, 1, 0.01, 'EUR') matching (MON_C_ID);");
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (2010, 1, 5, 'EUR') matching (MON_C_ID);");
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (3001, 1, 1, 'EUR') matching (MON_C_ID);");
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (1006, 1, 0.01, 'EUR') matching (MON_C_ID);");
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (4000, 1, 1, 'XXX') matching (MON_C_ID);");
    auto mon = [&](int id, const char* type, const std::string& ip, int kind, double money, int credits, int ok) {
        Sql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, "
            "MON_CREDIT_VALUE, CONFIRMED) values (" +
            std::to_string(id) + ", '" + type + "', '" + ip + "', " + std::to_string(kind) + ", " +
            std::to_string(money) + ", " + std::to_string(credits) + ", " + std::to_string(ok) + ");");
    };
    // The shown money value is MON_MONEY_VALUE times the kind's MON_VALUE with two decimals: row 1
    // gives 2 × 5 = 10.00, row 2 gives 1500 × 0.01 = 15.00, and row 4 gives 250 × 0.01 = 2.50.
    mon(1, "IN", "192.168.0.5", 2010, 2, 1000, 1);
    mon(2, "OUT", "192.168.0.5", 1002, 1500, 1500, 1);
    mon(3, "IN", "192.168.0.5", 3001, 1, 100, 0);
    mon(4, "OUT", "192.168.0.5", 1006, 250, 250, 1);
    mon(5, "IN", "192.168.0.5", 4000, 1, 1, 1);
    mon(6, "IN", "192.168.0.254", 2010, 1, 500, 1);
    // A note booked pending and then settled at start-up: handed back, or left to the operator.
    mon(7, "IN", "192.168.0.5", 2010, 1, 500, 2);
    mon(8, "IN", "192.168.0.5", 2010, 1, 500, 3);
    TMoneyLogPanel money(&top, 0, 0, 820, 710);
    // Newest first, with row 6 of the game master left out by filter 0. CONFIRMED 1 reads OK, 0
    // Error, 2 Returned and 3 Unresolved; kind 4000 has no name here, so its direction, IN, stands
    // in the type column.
    EXPECT_EQ((TRows{{"Playboard 5", "5.00", "EUR", "PayIN Bill", "Unresolved"},
                     {"Playboard 5", "5.00", "EUR", "PayIN Bill", "Returned"},
                     {"Playboard 5", "1.00", "XXX", "IN", "OK"},
                     {"Playboard 5", "2.50", "EUR", "PayOUT Ticket Cashable", "OK"},
                     {"Playboard 5", "1.00", "EUR", "PayIN Coin", "Error"},
                     {"Playboard 5", "15.00", "EUR", "PayOUT AdminKey Cashable", "OK"},
                     {"Playboard 5", "10.00", "EUR", "PayIN Bill", "OK"}}),
              Rows(&money, {"STATION", "MONEY_VALUE", "CURRENCY", "TRANSACTION_TYPE", "STATUS"}, 0));
    // All stations; the game master has no label of its own here.
    const TRows all = Rows(&money, {"STATION"}, 1);
    // Under filter 1 the rows still run by MON_ID from the highest down (8, 7, 6, ...), so index 2
    // is row 6, whose station shows as its bare address.
    ASSERT_EQ(8u, all.size());
    EXPECT_EQ("192.168.0.254", all[2][0]);
}

// The widest text each time and station column shows fits the column at the
// page's font, with the grid's 4 px margins: whole seconds, whole names.
TEST_F(LogPages, TimesAndStationNamesFitTheirColumns) {
    // Each column is checked against its longest expected texts: a full timestamp with seconds,
    // and the longest station labels each page can give.
    const std::map<std::string, std::vector<std::string>> widest = {
        {"LOG_TIME", {"2026:12:31 23:59:59"}},
        {"OP_TIME", {"2026:12:31 23:59:59"}},
        {"OPERATION_TIME", {"2026:12:31 23:59:59"}},
        {"CLIENT", {"REMOTE ADMIN", "PLAYBOARD 20", "GAME Master", "DEFAULT"}},
        {"STATION", {"Remote Admin", "Playboard 20", "192.168.0.254"}},
    };
    TEventLogPanel events(&top, 0, 0, 820, 710);
    TParamLogPanel params(&top, 0, 0, 820, 710);
    TMoneyLogPanel money(&top, 0, 0, 820, 710);
    TCreditLogPanel credits(&top, 0, 0, 820, 710);
    TOperatorLog operators(&top, 0, 0, 820, 710);
    int checked = 0;
    // Every column of these five pages whose field name is in the table is measured with the
    // grid's own font, plus 8 px for the two 4 px margins.
    for (TLogBase* page : std::vector<TLogBase*>{&events, &params, &money, &credits, &operators}) {
        gcn::Font* f = page->pGrid->getFont();
        ASSERT_NE(nullptr, f);
        for (TCell* c : page->pGrid->Columns) {
            auto it = widest.find(c->FieldName);
            if (it == widest.end())
                continue;
            for (const std::string& text : it->second) {
                ++checked;
                EXPECT_LE(f->getWidth(text) + 8, c->Width)
                    << page->pTitleLabel->getCaption().substr(0, 24) << ": \"" << text << "\" in " << c->FieldName
                    << " needs " << f->getWidth(text) + 8;
            }
        }
    }
    // More than ten checks proves the field names still match the pages' columns; a renamed field
    // would otherwise skip every check and pass.
    EXPECT_GT(checked, 10);  // the columns were found
}

TEST_F(LogPages, GamesShowDoubleZeroAndParameterChangesFollowTheFilter) {
    Sql("delete from GAMES;");
    Sql("insert into GAMES (GAME_ID, WIN_NUM, WIN_AT) values (901, 37, CURRENT_TIMESTAMP);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM, WIN_AT) values (902, 0, CURRENT_TIMESTAMP);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (903, NULL);");
    TGamesLogPanel games(&top, 0, 0, 820, 710);
    // WIN_NUM 37 is shown as "00", 0 as "0" and NULL as an empty text; games are listed by GAME_ID
    // from the highest down.
    EXPECT_EQ((TRows{{"903", ""}, {"902", "0"}, {"901", "00"}}), Rows(&games, {"GAME_NUMBER", "WINNUMBER"}, 0));
    // Game ids of any size read whole, never in exponent form.
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (1234567, 5);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (990000000, 7);");
    EXPECT_EQ((Texts{"990000000", "1234567", "903", "902", "901"}), Column(Rows(&games, {"GAME_NUMBER"}, 0), 0));

    Sql("delete from CONFIGURATION_LOG;");
    // Each change writes "a" to "b"; the message the page builds has the form "author: NAME = new
    // (was old)".
    auto change = [&](int id, const std::string& ip, const std::string& author, const std::string& name) {
        Sql("insert into CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) values "
            "(" +
            std::to_string(id) + ", '" + ip + "', '" + author + "', '" + name + "', 'a', 'b');");
    };
    change(1, "192.168.0.5", "Playboard 5", "OWN");
    change(2, "192.168.0.0", "Playboard 5", "TABLE_BY_ME");
    change(3, "192.168.0.254", "Game master", "MASTER");
    change(4, "192.168.0.7", "Playboard 7", "OTHER");
    change(5, "DB", "Database", "FROM_DB");
    TParamLogPanel params(&top, 0, 0, 820, 710);
    auto names = [&](int filter) {
        Texts out;
        for (auto& r : Rows(&params, {"CLIENT", "P_MESSAGE"}, filter))
            out.push_back(r[0] + " " + r[1].substr(0, r[1].find(' ', r[1].find(':') + 2)));
        return out;
    };
    // Filter 0 holds this station's own changes and the changes it made to the table's values (.0,
    // labelled DEFAULT), found through the author.
    EXPECT_EQ((Texts{"DEFAULT Playboard 5: TABLE_BY_ME", "PLAYBOARD 5 Playboard 5: OWN"}), names(0));
    EXPECT_EQ((Texts{"GAME Master Game master: MASTER"}), names(1));
    EXPECT_EQ(
        (Texts{"PLAYBOARD 7 Playboard 7: OTHER", "DEFAULT Playboard 5: TABLE_BY_ME", "PLAYBOARD 5 Playboard 5: OWN"}),
        names(2));
    // Filter 2 drops only the master's and the database's changes; filter 3 shows all five.
    EXPECT_EQ(5u, names(3).size());
    // The station's values reach the statement bound, never in its text.
    auto bound = [&] {
        Texts out;
        for (const TDBValue& v : params.pDataSet->Params)
            out.push_back(v.text);
        return out;
    };
    Rows(&params, {"CLIENT"}, 0);
    // The author is bound with its colon, "Playboard 5:", which keeps a name such as "Playboard
    // 51:" from matching.
    EXPECT_EQ((Texts{"192.168.0.5", "Playboard 5:"}), bound());
    EXPECT_EQ(
        "Parameter changes log [ Showing only changes for PLAYBOARD 5 parameters ] - press [ PAY ] button to "
        "change filter",
        params.pTitleLabel->getCaption());
    Rows(&params, {"CLIENT"}, 1);
    EXPECT_EQ((Texts{"192.168.0.254"}), bound());
    Rows(&params, {"CLIENT"}, 3);
    // With no filter the statement has no where clause and nothing is bound.
    EXPECT_EQ(std::string::npos, params.pDataSet->SQLText.find(" where "));
    EXPECT_TRUE(bound().empty());
}

TEST_F(LogPages, DayTotalsOfTheStationAndTheTable) {
    auto ct = [&](int id, const std::string& by, const std::string& from, const std::string& to, int value) {
        Sql("insert into CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE) "
            "values (" +
            std::to_string(id) + ", 1, '" + by + "', '" + from + "', '" + to + "', " + std::to_string(value) + ", 1);");
    };
    // Station 5 bet 10 and won 40, so its profit is 10 − 40 = −30; its pay-in and pay-out are
    // summed apart and do not enter the profit.
    ct(1, "192.168.0.5", "192.168.0.5", "192.168.0.0", 10);    // bet
    ct(2, "192.168.0.254", "192.168.0.0", "192.168.0.5", 40);  // win
    ct(3, "MONEY_IN", "MONEY_IN", "192.168.0.5", 50);          // pay-in
    ct(4, "MONEY_OUT", "192.168.0.5", "MONEY_OUT", 25);        // pay-out
    ct(5, "192.168.0.6", "192.168.0.6", "192.168.0.0", 7);     // another station's bet
    TPBTotalLogPanel station(&top, 0, 0, 820, 710);
    EXPECT_EQ((TRows{{"10", "40", "50", "25", "-30"}}),
              Rows(&station, {"BET_SUM", "WIN_SUM", "PAYIN_SUM", "PAYOUT_SUM", "PROFIT"}, 0));
    TRouletteLogPanel table(&top, 0, 0, 820, 710);
    // The table sums every station's bets, 10 + 7 = 17, against the 40 paid in wins: 17 − 40 =
    // −23.
    EXPECT_EQ((TRows{{"17", "40", "-23"}}), Rows(&table, {"BET_SUM", "WIN_SUM", "PROFIT"}, 0));
}

// Every page filtered to this station shows that station's rows alone, also
// beside a station whose address and name begin alike (1 and 12, 2 and 21).
TEST_F(LogPages, EachStationFilterShowsItsOwnStationAlone) {
    Sql("delete from CONFIGURATION_LOG;");
    // 12 begins with 1 and 21 with 2, both in the addresses and in "Playboard N", so a filter that
    // matches only a prefix would let the wrong station's rows in.
    const int stations[] = {1, 12, 2, 21};
    int id = 0;
    for (int n : stations) {
        const std::string ip = "192.168.0." + std::to_string(n), s = std::to_string(n);
        for (int type : {3, 0x0A03, 1030, 1300})
            Log(++id, type, ip, "st" + s);
        // GAME_ID is the station number and the credit value is the number with a 0 appended (12
        // gives 120), so the credit log and the day totals name the station in what they show.
        Sql("insert into CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE) "
            "values (" +
            std::to_string(++id) + ", " + s + ", '" + ip + "', '" + ip + "', '192.168.0.0', " + s + "0, 1);");
        Sql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, "
            "MON_CREDIT_VALUE, CONFIRMED) values (" +
            std::to_string(++id) + ", 'IN', '" + ip + "', 2010, 1, " + s + ", 1);");
        // A change of the station's own value, and one it made to the table's.
        Sql("insert into CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) "
            "values (" +
            std::to_string(++id) + ", '" + ip + "', 'Game master', 'OWN_" + s + "', 'a', 'b');");
        Sql("insert into CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) "
            "values (" +
            std::to_string(++id) + ", '192.168.0.0', 'Playboard " + s + "', 'TABLE_" + s + "', 'a', 'b');");
    }
    // The name in a parameter change's message ("author: NAME = new (was old)").
    auto name = [](const std::string& m) {
        // For "Game master: OWN_12 = b (was a)" from points just past ": " and the cut stops
        // before " = ", giving "OWN_12".
        const size_t from = m.find(": ") + 2;
        return m.substr(from, m.find(" = ") - from);
    };
    struct TCase {
        const char* page;
        std::function<TLogBase*(gcn::Container*)> make;
        const char* field;
        std::function<Texts(const std::string&)> own;  // the rows of station n
    };
    // Each log type seeded above shows on exactly one of the four message pages, so each page
    // yields the single row "stN" for station N.
    const auto tag = [](const std::string& n) { return Texts{"st" + n}; };
    const TCase cases[] = {
        {"event log", [](gcn::Container* t) { return new TEventLogPanel(t, 0, 0, 820, 710); }, "LOG_MESSAGE", tag},
        {"operator log", [](gcn::Container* t) { return new TOperatorLog(t, 0, 0, 820, 710); }, "LOG_MESSAGE", tag},
        {"SAS log", [](gcn::Container* t) { return new TSASLog(t, 0, 0, 820, 710); }, "LOG_MESSAGE", tag},
        {"ticket log", [](gcn::Container* t) { return new TTicketsLog(t, 0, 0, 820, 710); }, "LOG_MESSAGE", tag},
        {"credit log", [](gcn::Container* t) { return new TCreditLogPanel(t, 0, 0, 820, 710); }, "GAME_NUMBER",
         [](const std::string& n) { return Texts{n}; }},
        {"money log", [](gcn::Container* t) { return new TMoneyLogPanel(t, 0, 0, 820, 710); }, "ASSIGNED_CREDIT",
         [](const std::string& n) { return Texts{n}; }},
        {"day totals", [](gcn::Container* t) { return new TPBTotalLogPanel(t, 0, 0, 820, 710); }, "BET_SUM",
         [](const std::string& n) { return Texts{n + "0"}; }},
        {"parameter log", [](gcn::Container* t) { return new TParamLogPanel(t, 0, 0, 820, 710); }, "P_MESSAGE",
         [](const std::string& n) {
             // A station's parameter log holds its own value's change and the table change it
             // authored.
             return Texts{"OWN_" + n, "TABLE_" + n};
         }},
    };
    for (const TCase& c : cases)
        for (int n : stations) {
            const std::string s = std::to_string(n);
            SCOPED_TRACE(std::string(c.page) + " of station " + s);
            // Both parameters are set before the page is built and loaded, so each page reads as
            // station n from the start.
            params["ClientIP"] = "192.168.0." + s;
            params["PLAYSTATION_NUMBER"] = s;
            std::unique_ptr<TLogBase> page(c.make(&top));
            Texts got = Column(Rows(page.get(), {c.field}, 0), 0);
            if (std::string(c.field) == "P_MESSAGE")
                for (std::string& m : got)
                    m = name(m);
            // Sorted because the page lists TABLE_n (the higher id) before OWN_n, and the expected
            // lists are in alphabetical order.
            std::sort(got.begin(), got.end());
            EXPECT_EQ(c.own(s), got);
        }
}

// Every text the money log shows, as its statement gives it for every kind,
// direction and status, fits its column at the page's font (the grid keeps
// 4 px on each side), and so does every column's title.
TEST_F(LogPages, EveryMoneyKindAndStatusFitsItsColumn) {
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (2010, 1, 5, 'EUR') matching (MON_C_ID);");
    int id = 0;
    // Nine kinds × two directions × four statuses gives 72 rows with the largest amounts, all from
    // station .20, which is not this station, so they are read under filter 1.
    for (int kind : {1001, 1002, 1003, 1004, 1005, 1006, 2010, 3001, 4000})
        for (const char* type : {"IN", "OUT"})
            for (int status : {0, 1, 2, 3})
                Sql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, "
                    "MON_CREDIT_VALUE, CONFIRMED) values (" +
                    std::to_string(++id) + ", '" + type + "', '192.168.0.20', " + std::to_string(kind) +
                    ", 99999999, 999999999, " + std::to_string(status) + ");");
    TMoneyLogPanel money(&top, 0, 0, 820, 710);
    std::vector<std::string> fields;
    for (TCell* c : money.pGrid->Columns)
        fields.push_back(c->FieldName);
    // The fields are taken from the grid's own columns in order, so field i and column i are the
    // same column.
    const TRows rows = Rows(&money, fields, 1);
    ASSERT_EQ(static_cast<size_t>(id), rows.size());
    gcn::Font* font = money.pGrid->getFont();
    ASSERT_NE(nullptr, font);
    // Index 5 is the transaction type column; the check fails unless the kind whose text is widest
    // was produced by the statement at all.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::vector<std::string>& r) {
        return r[5] == "PayOUT AdminKey Restricted";
    })) << "the widest kind is among the rows";
    for (size_t i = 0; i < fields.size(); ++i) {
        TCell* c = money.pGrid->Columns[i];
        // The title bar draws the titles with the grid's font too.
        EXPECT_LE(font->getWidth(c->Caption) + 8, c->Width) << "title of " << fields[i];
        for (const auto& r : rows)
            EXPECT_LE(font->getWidth(r[i]) + 8, c->Width)
                << "\"" << r[i] << "\" in " << fields[i] << " needs " << font->getWidth(r[i]) + 8;
    }
}

// Pictures for a look (RT_PAGES_SHOT_DIR names the folder): the money log
// with the long kinds, the parameter log of station 1 beside station 12's
// changes, and the money log after a read that met a silent server.
TEST_F(LogPages, PicturesOfTheMoneyAndParameterLogsAndAFailedRead) {
    // Sets up SDL for the test before any surface or image is made.
    ASSERT_EQ(0, velmo::InitSDLForTests(true, false));
    Sql("delete from CONFIGURATION_LOG;");
    Sql("update or insert into MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_VALUE, MON_CURRENCY) "
        "values (2010, 1, 5, 'EUR') matching (MON_C_ID);");
    int id = 0;
    for (int kind : {2010, 1001, 1002, 1005, 1006})
        for (const char* type : {"IN", "OUT"}) {
            ++id;
            Sql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, "
                "MON_CREDIT_VALUE, CONFIRMED) values (" +
                std::to_string(id) + ", '" + type + "', '192.168.0.1', " + std::to_string(kind) + ", 1500, 1500, " +
                std::to_string(id % 4) + ");");
        }
    // Alternating authors on the table's values: station 1's log should show only its own two
    // changes, not the two by Playboard 12.
    for (int n : {1, 12, 1, 12}) {
        ++id;
        Sql("insert into CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) "
            "values (" +
            std::to_string(id) + ", '192.168.0.0', 'Playboard " + std::to_string(n) + "', 'BILL_" + std::to_string(id) +
            "_VALUE', '5', '10');");
    }
    params["ClientIP"] = "192.168.0.1";
    params["PLAYSTATION_NUMBER"] = "1";

    rttest::TStallingRelay relay;
    // The pilot reaches the database through the relay so the read further down can meet a silent
    // server.
    ASSERT_TRUE(dbwtest::LoadThroughRelay(pilot, relay));

    std::unique_ptr<gcn::SDLImageLoader> loader(new gcn::SDLImageLoader());
    // Widgets load their images through this loader; it is unset at the end before the unique_ptr
    // destroys it.
    gcn::Image::setImageLoader(loader.get());
    {
        setuptest::TShotScreen shot(kSkin + "AppFont.ttf", 15);  // the terminal's global font
        ASSERT_NE(nullptr, shot.screen);
        gcn::Container& screenTop = shot.top;
        // The setup menu's place on the screen and the shared box's place over it.
        TMessageBox box(&screenTop, 83, 290, 858, 189, 1, 5, nullptr, &shot.font, 10);
        box.setVisible(false);
        TMenuPanelBase::pMessageBox = &box;
        // Places the page where the setup menu shows it, draws and saves the screen as a BMP,
        // either into RT_PAGES_SHOT_DIR or into the test temp folder.
        auto shoot = [&](TLogBase* page, const std::string& name) {
            page->setPosition(102, 29);
            page->setVisible(true);
            const char* dir = std::getenv("RT_PAGES_SHOT_DIR");
            const std::string out = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + name + ".bmp";
            EXPECT_EQ(0, shot.Save(out));
            std::printf("%s written to %s\n", name.c_str(), out.c_str());
        };
        {
            TMoneyLogPanel money(&screenTop, 0, 0, 820, 710);
            money.Show();
            // All ten rows are station 1's, so filter 0 shows them all.
            ASSERT_EQ(10, money.pDataSet->Count());
            shoot(&money, "money_log_kinds");
            // The server falls silent: the refresh says the read failed.
            pilot.Database()->SetCallBound(400);
            pilot.Database()->SetConnectTimeout(1);
            relay.Stall();
            EXPECT_EQ(-1, money.Reload());
            EXPECT_EQ("LOG NOT READ:", box.GetCell(0, 2)->getCaption());
            shoot(&money, "money_log_not_read");
            // The relay's links are cut and the pilot unloaded, so the next block reconnects
            // straight to the database without the relay.
            relay.CutAll();
            pilot.Unload();
            box.setVisible(false);
            // The page is taken out of the container before it is destroyed at the end of its
            // block, so the container keeps no pointer to it.
            screenTop.remove(&money);
        }
        {
            ASSERT_EQ(0, pilot.LoadWith(dbwtest::SettingsOf(Db())));
            TParamLogPanel paramLog(&screenTop, 0, 0, 820, 710);
            paramLog.Show();
            // Only the two changes authored by Playboard 1 are expected, not the two by Playboard
            // 12.
            EXPECT_EQ(2, paramLog.pDataSet->Count());
            shoot(&paramLog, "parameter_log_station_1");
            screenTop.remove(&paramLog);
        }
        // The shared box pointer is cleared and the box removed before the box is destroyed at the
        // end of the block.
        TMenuPanelBase::pMessageBox = nullptr;
        screenTop.remove(&box);
    }
    // The fixture's font is made global again once the picture screen's block has ended; TearDown
    // then clears it.
    gcn::Widget::setGlobalFont(&font);
    gcn::Image::setImageLoader(nullptr);
}
