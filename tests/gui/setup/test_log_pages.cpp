// The log pages' statements run on rows seeded into a fresh central
// database: which log types each page lists, the station labels and their
// filters, the credit transfer and money kinds, the games and parameter
// procedures, and unsafe station values kept out of the statements.
#include <SDL/SDL_ttf.h>

#include "DBWidgetsFixture.h"
#include "DemoSetupPage.h"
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

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

struct LogPages : public dbwtest::TPilotFixture {
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::map<std::string, std::string> params;

    void SetUp() override {
        dbwtest::TPilotFixture::SetUp();
        if (!TTF_WasInit()) {
            ASSERT_EQ(0, TTF_Init());
        }
        setuptest::InstallEnvironment(&pilot, "192.168.0.5", kSkin);
        params = {{"ClientIP", "192.168.0.5"},
                  {"PLAYSTATION_NUMBER", "5"},
                  {"RouletteIP", "192.168.0.0"},
                  {"MasterIP", "192.168.0.254"},
                  {"ImageDir", kSkin}};
        guicomp::Hooks().AppParam = [this](const std::string& n) {
            auto it = params.find(n);
            return it == params.end() ? std::string() : it->second;
        };
        gcn::Widget::setGlobalFont(&font);
        for (const char* t : {"LOG", "CREDIT_TRANSFERS", "MONETARY"})
            ASSERT_TRUE(Db().RunSql(std::string("delete from ") + t + ";").Ok());
    }
    void TearDown() override {
        gcn::Widget::setGlobalFont(nullptr);
        setuptest::RemoveEnvironment();
    }
    void Sql(const std::string& s) { ASSERT_TRUE(Db().RunSql(s).Ok()) << s; }
    void Log(int id, int type, const std::string& ip, const std::string& text) {
        Sql("insert into LOG (LOG_ID, LOG_TYPE_ID, CLIENT_IP, LOG_MESSAGE) values (" + std::to_string(id) + ", " +
            std::to_string(type) + ", '" + ip + "', '" + text + "');");
    }
    // The rows the page's statement gives, each as the listed fields.
    static std::vector<std::vector<std::string>> Rows(TLogBase* page, const std::vector<std::string>& fields,
                                                      int filter) {
        page->FilterIndex = filter;
        page->Show();
        std::vector<std::vector<std::string>> out;
        TDBDataSet* set = page->pDataSet;
        for (int r = 0; r < set->Count(); ++r) {
            set->CurrentRow = static_cast<size_t>(r);
            std::vector<std::string> row;
            for (const std::string& f : fields) {
                // The database pads the texts of one CASE to its longest.
                std::string v = asString(set->GetFieldByName(f));
                v.erase(v.find_last_not_of(' ') + 1);
                row.push_back(v);
            }
            out.push_back(row);
        }
        page->Hide();
        return out;
    }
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
    TEventLogPanel events(&top, 0, 0, 820, 710);
    TTicketsLog tickets(&top, 0, 0, 820, 710);
    TOperatorLog operators(&top, 0, 0, 820, 710);
    TSASLog sas(&top, 0, 0, 820, 710);
    const std::vector<std::string> f = {"CLIENT", "LOG_MESSAGE"};
    EXPECT_EQ((TRows{{"REMOTE ADMIN", "remote"},
                     {"PLAYBOARD 5", "own"},
                     {"192.168.0.21", "outside"},
                     {"DATABASE", "database"},
                     {"GAME Master", "master"},
                     {"PLAYBOARD 5", "bill"}}),
              Rows(&events, f, 3));
    EXPECT_EQ((Texts{"own", "bill"}), Column(Rows(&events, f, 0), 1));
    EXPECT_EQ((Texts{"master"}), Column(Rows(&events, f, 1), 1));
    EXPECT_EQ((Texts{"remote", "own", "outside", "bill"}), Column(Rows(&events, f, 2), 1));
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
    params["ClientIP"] = "x' or '1'='1";
    EXPECT_TRUE(Rows(&events, {"LOG_MESSAGE"}, 0).empty());
    EXPECT_EQ(std::string::npos, events.pDataSet->SQLText.find("or '1'='1"));
    params["ClientIP"] = "192.168.0.7";
    EXPECT_EQ((TRows{{"other"}}), Rows(&events, {"LOG_MESSAGE"}, 0));
}

TEST_F(LogPages, CreditTransfersAreClassified) {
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
    const TRows rows = Rows(&credit, {"TRANSACTION_MADE_BY", "TRANSACTION_TYPE", "CREDIT_TYPE", "CREDIT_VALUE"}, 0);
    EXPECT_EQ((TRows{{"DATABASE", "BANK", "Unknown credit type", "7"},
                     {"Money Transfer", "Payin", "Cashable credit", "50"},
                     {"Playboard 5", "", "Cashable credit", "5"},
                     {"Money Transfer", "Payout", "Cashable credit", "25"},
                     {"Playboard 5", "BET", "Restricted credit", "10"},
                     {"Game Master", "   WIN", "Cashable credit", "40"}}),
              rows);
    EXPECT_EQ(7u, Rows(&credit, {"CT_ID"}, 1).size());
}

TEST_F(LogPages, MoneyOperationsAreClassified) {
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
    ASSERT_EQ(8u, all.size());
    EXPECT_EQ("192.168.0.254", all[2][0]);
}

// The widest text each time and station column shows fits the column at the
// page's font, with the grid's 4 px margins: whole seconds, whole names.
TEST_F(LogPages, TimesAndStationNamesFitTheirColumns) {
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
    EXPECT_GT(checked, 10);  // the columns were found
}

TEST_F(LogPages, GamesShowDoubleZeroAndParameterChangesFollowTheFilter) {
    Sql("delete from GAMES;");
    Sql("insert into GAMES (GAME_ID, WIN_NUM, WIN_AT) values (901, 37, CURRENT_TIMESTAMP);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM, WIN_AT) values (902, 0, CURRENT_TIMESTAMP);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (903, NULL);");
    TGamesLogPanel games(&top, 0, 0, 820, 710);
    EXPECT_EQ((TRows{{"903", ""}, {"902", "0"}, {"901", "00"}}), Rows(&games, {"GAME_NUMBER", "WINNUMBER"}, 0));
    // Game ids of any size read whole, never in exponent form.
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (1234567, 5);");
    Sql("insert into GAMES (GAME_ID, WIN_NUM) values (990000000, 7);");
    EXPECT_EQ((Texts{"990000000", "1234567", "903", "902", "901"}), Column(Rows(&games, {"GAME_NUMBER"}, 0), 0));

    Sql("delete from CONFIGURATION_LOG;");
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
    EXPECT_EQ((Texts{"DEFAULT Playboard 5: TABLE_BY_ME", "PLAYBOARD 5 Playboard 5: OWN"}), names(0));
    EXPECT_EQ((Texts{"GAME Master Game master: MASTER"}), names(1));
    EXPECT_EQ(
        (Texts{"PLAYBOARD 7 Playboard 7: OTHER", "DEFAULT Playboard 5: TABLE_BY_ME", "PLAYBOARD 5 Playboard 5: OWN"}),
        names(2));
    EXPECT_EQ(5u, names(3).size());
    const std::string sql0 = (Rows(&params, {"CLIENT"}, 0), params.pDataSet->SQLText);
    EXPECT_NE(std::string::npos,
              sql0.find(" where LOG_PARAM_C.RES_CLIENT_IP = '192.168.0.5' or RES_MESSAGE like 'Playboard 5%'"));
    EXPECT_EQ(
        "Parameter changes log [ Showing only changes for PLAYBOARD 5 parameters ] - press [ PAY ] button to "
        "change filter",
        params.pTitleLabel->getCaption());
    Rows(&params, {"CLIENT"}, 1);
    EXPECT_NE(std::string::npos, params.pDataSet->SQLText.find("RES_CLIENT_IP = '192.168.0.254'"));
    Rows(&params, {"CLIENT"}, 3);
    EXPECT_EQ(std::string::npos, params.pDataSet->SQLText.find(" where "));
}

TEST_F(LogPages, DayTotalsOfTheStationAndTheTable) {
    auto ct = [&](int id, const std::string& by, const std::string& from, const std::string& to, int value) {
        Sql("insert into CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE) "
            "values (" +
            std::to_string(id) + ", 1, '" + by + "', '" + from + "', '" + to + "', " + std::to_string(value) + ", 1);");
    };
    ct(1, "192.168.0.5", "192.168.0.5", "192.168.0.0", 10);    // bet
    ct(2, "192.168.0.254", "192.168.0.0", "192.168.0.5", 40);  // win
    ct(3, "MONEY_IN", "MONEY_IN", "192.168.0.5", 50);          // pay-in
    ct(4, "MONEY_OUT", "192.168.0.5", "MONEY_OUT", 25);        // pay-out
    ct(5, "192.168.0.6", "192.168.0.6", "192.168.0.0", 7);     // another station's bet
    TPBTotalLogPanel station(&top, 0, 0, 820, 710);
    EXPECT_EQ((TRows{{"10", "40", "50", "25", "-30"}}),
              Rows(&station, {"BET_SUM", "WIN_SUM", "PAYIN_SUM", "PAYOUT_SUM", "PROFIT"}, 0));
    TRouletteLogPanel table(&top, 0, 0, 820, 710);
    EXPECT_EQ((TRows{{"17", "40", "-23"}}), Rows(&table, {"BET_SUM", "WIN_SUM", "PROFIT"}, 0));
}
