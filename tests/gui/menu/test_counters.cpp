// The meters page on the real meters and database: the meter ids by mode and
// key, the values as money, a failed read, the two-press reset; the totals
// page's statement, its rows and its six pages of columns.
#include "MenuFixture.h"
#include "gui/comp/StyleButton2.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/TotalsAllLog.h"

using namespace menutest;

namespace {

// Meters page fixture. Its helpers open the page the way an operator does, read a block's five
// captions and write meter rows straight into the database.
class Meters : public MenuPages {
protected:
    TCountersPanel* Page() { return menu->pCountersPanel; }
    // Logs in with the rights and counter id, inserts the admin key so the menu builds, then
    // presses the menu key. Each Turn lets the queued action run before the next step relies on
    // it. The key picks the view: btn5 the lifetime meters, btn2 the resettable ones.
    void Open(const std::string& key, int counterId) {
        Login(rights, counterId);
        app.GenerateAction("OnAdminKeyIn", nullptr);
        Turn();
        menu->action(key, nullptr);
        Turn();
    }
    // Reads exactly five captions, the four meters and the difference, so the label array must
    // hold at least five.
    std::vector<std::string> Values(TStyleLabel* const* labels) {
        std::vector<std::string> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(labels[i]->getCaption());
        return out;
    }
    // Upsert matched on address and index: writing the same pair twice replaces the value instead
    // of adding a row. A failed statement stops the test at once.
    void SetMeter(const std::string& address, int id, long long value) {
        ASSERT_TRUE(Db().RunSql("update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, COUNTER_VALUE) "
                                "values ('" +
                                address + "', " + std::to_string(id) + ", " + std::to_string(value) +
                                ") matching (CLIENT_IP, COUNTER_INDEX);")
                        .Ok());
    }
};

}  // namespace

// In mode 2, counter ids 2, 6 and 7 give station and table 51 with no reset id; every other id,
// zero and negatives included, falls back to 1. In mode 1, ids 1, 2, 5 and 6 give one id for all
// three, and any other id gives station 101, table 105, reset 101.
TEST(MeterIds, ByModeAndCounterId) {
    struct Case {
        int mode, counterId, station, table, reset;
    } cases[] = {
        {2, 2, 51, 51, 0},      {2, 6, 51, 51, 0},     {2, 7, 51, 51, 0},     {2, 1, 1, 1, 0},
        {2, 3, 1, 1, 0},        {2, 5, 1, 1, 0},       {2, 0, 1, 1, 0},       {2, -1, 1, 1, 0},
        {1, 5, 201, 201, 201},  {1, 6, 205, 205, 205}, {1, 2, 105, 105, 105}, {1, 1, 101, 101, 101},
        {1, 3, 101, 105, 101},  {1, 4, 101, 105, 101}, {1, 7, 101, 105, 101}, {1, 0, 101, 105, 101},
        {1, -2, 101, 105, 101},
    };
    for (const Case& c : cases) {
        // Tags each failure with mode/counterId so the failing row of the table can be found.
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.counterId));
        const TCountersPanel::TMeterIds ids = TCountersPanel::MeterIds(c.mode, c.counterId);
        EXPECT_EQ(c.station, ids.station);
        EXPECT_EQ(c.table, ids.table);
        EXPECT_EQ(c.reset, ids.reset);
    }
}

TEST_F(Meters, BlocksShowTheirOwnMetersAsMoney) {
    Login("nnnnyyy");
    for (int i = 0; i < 4; ++i) {
        SetMeter(ip, 51 + i, 1000 * (i + 1));  // 10.00, 20.00, 30.00, 40.00 ... as credits 1:1
        SetMeter(ip, 101 + i, 10 * (i + 1));
    }
    // The fifth value is the third meter minus the fourth: 3000000000 - 4000 = 2999996000, shown
    // with a leading + because it is positive. Meter 53 lies past the 32-bit range, so the read
    // and the subtraction must keep 64 bits.
    SetMeter(ip, 53, 3000000000LL);  // beyond 32 bits
    Open("btn5", 2);                 // lifetime
    EXPECT_EQ((std::vector<std::string>{"1000.00", "2000.00", "3000000000.00", "4000.00", "+2999996000.00"}),
              Values(Page()->pStationValues));
    // The lifetime view has no reset time and no reset key, but does offer More...
    EXPECT_EQ("Lifetime Counters [values are in EUR]", Page()->pTitleLabel->getCaption());
    EXPECT_EQ("", Page()->pResetTimeLabel->getCaption());
    EXPECT_TRUE(Page()->pMoreButton->isVisible());
    EXPECT_FALSE(Page()->pResetButton->isVisible());
    // Showing the page raises DigitalCountersShow once, and closing it with btnClear raises
    // DigitalCountersHide once.
    EXPECT_EQ(1, Count("DigitalCountersShow"));
    Page()->action("btnClear", nullptr);
    Turn();
    EXPECT_EQ(1, Count("DigitalCountersHide"));
    Open("btn2", 3);  // resettable: the station's 101.., the table's 105..
    // 30 - 40 = -10, which keeps its minus sign and gets no plus.
    EXPECT_EQ((std::vector<std::string>{"10.00", "20.00", "30.00", "40.00", "-10.00"}), Values(Page()->pStationValues));
    // The table's meters are the database's sums over its stations.
    std::vector<std::string> table;
    for (int i = 0; i < 4; ++i)
        table.push_back(std::to_string(Meter(kTable, 105 + i)) + ".00");
    // The expected difference is built the same way as on the page. A plus sign is added only when
    // it is strictly positive, so a zero shows no sign.
    table.push_back(std::to_string(Meter(kTable, 107) - Meter(kTable, 108)) + ".00");
    if (Meter(kTable, 107) > Meter(kTable, 108))
        table.back() = "+" + table.back();
    EXPECT_EQ(table, Values(Page()->pTableValues));
    const std::string reset = Page()->pResetTimeLabel->getCaption();
    // The caption is either the prefix followed by a 16-character time (31 characters in all) or
    // the NOW text.
    EXPECT_EQ(0u, reset.find("Last reset at: "));
    EXPECT_TRUE(reset.size() == 15 + 16 || reset == "Last reset at:  NOW ") << reset;
    EXPECT_TRUE(Page()->pResetButton->isVisible());
    EXPECT_FALSE(Page()->pMoreButton->isVisible());
    // [PAY] while "More.." is hidden does not open the totals.
    Page()->action("btnPay", nullptr);
    // 50 milliseconds is enough for a wrongly opened totals page to appear, so its absence here
    // means something.
    Turn(50);
    EXPECT_TRUE(Page()->isVisible());
    EXPECT_EQ(nullptr, Page()->pTotalsAllLog);
}

// Meters are credits: at 100 credits to one unit of money they show a hundredth.
class MetersAtHundredCredits : public Meters {
protected:
    // Set in the constructor so the rate is in place before the fixture's SetUp runs.
    MetersAtHundredCredits() { creditsPerMoney = 100; }
};

TEST_F(MetersAtHundredCredits, LifetimeMetersShowAsMoney) {
    Login("nnnnyyy");
    // At 100 credits per unit, 1050 credits show as 10.50, and the difference 3000 - 4025 = -1025
    // credits shows as -10.25.
    const long long credits[] = {1050, 2000, 3000, 4025};
    for (int i = 0; i < 4; ++i)
        SetMeter(ip, 51 + i, credits[i]);
    Open("btn5", 2);
    EXPECT_EQ((std::vector<std::string>{"10.50", "20.00", "30.00", "40.25", "-10.25"}), Values(Page()->pStationValues));
}

TEST_F(Meters, AFailedReadShowsNotAvailableInItsOwnBlock) {
    Login("nnnnnyy");
    SetMeter(ip, 51, 500);
    Open("btn5", 2);
    EXPECT_EQ("500.00", Page()->pStationValues[0]->getCaption());
    // Hiding the page makes the next key press open it afresh. Port 1 on localhost has no
    // database, so that reload fails.
    Page()->Hide();
    db.DBDisconnect();
    db.DBServer = "127.0.0.1/1";  // nothing answers there
    menu->action("btn5", nullptr);
    // The failed read fills every cell of both blocks with n/a, the difference included, rather
    // than keeping the old 500.00.
    EXPECT_EQ((std::vector<std::string>{"n/a", "n/a", "n/a", "n/a", "n/a"}), Values(Page()->pStationValues));
    EXPECT_EQ((std::vector<std::string>{"n/a", "n/a", "n/a", "n/a", "n/a"}), Values(Page()->pTableValues));
}

TEST_F(Meters, ResetTakesTwoPressesWithinFourSeconds) {
    Login("nnnnyny");
    // Resettable view with counter id 2 gives 105 as the station, table and reset id, so these
    // four meters are the ones shown and cleared.
    for (int i = 0; i < 4; ++i)
        SetMeter(ip, 105 + i, 50);
    Open("btn2", 2);
    EXPECT_EQ("50.00", Page()->pStationValues[0]->getCaption());
    // The first press only prompts and changes no meter.
    Page()->action("btnRepeat", nullptr);
    EXPECT_EQ("Press RESET again to reset counters", TMenuPanelBase::pMessageBox->GetCell(0, 2)->getCaption());
    Turn(4001);  // the prompt ran out
    // Once the prompt has lapsed, this press counts as a new first press, so meter 105 keeps its
    // 50.
    Page()->action("btnRepeat", nullptr);
    EXPECT_EQ(50, Meter(ip, 105));
    Turn(1000);
    // A second press 1000 ms after a fresh first press falls inside the window. It zeroes all four
    // meters from 105, and the page reloads to 0.00.
    Page()->action("btnRepeat", nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, Meter(ip, 105 + i));
    EXPECT_EQ("0.00", Page()->pStationValues[0]->getCaption());
    Login("nnnnyn");  // without right 6 the key is hidden and [RPT] does nothing
    SetMeter(ip, 105, 9);
    // The turn lets the page apply the rights of the new login.
    Turn();
    EXPECT_FALSE(Page()->pResetButton->isVisible());
    Page()->action("btnRepeat", nullptr);
    Page()->action("btnRepeat", nullptr);
    EXPECT_EQ(9, Meter(ip, 105));
}

TEST(TotalsStatement, SelectsEveryTotalAsTextFromTheProcedure) {
    // The text is checked by its exact length and by fragments including the runs of spaces
    // between columns, so any change to its layout fails here. Profit is computed in SQL as bets
    // minus wins, and every total is cast to varchar(15).
    const std::string sql = TTotalsAllLog::SelectText();
    EXPECT_EQ(4372u, sql.size());
    EXPECT_EQ(0u, sql.find("select RES_CLIENT_IP," + std::string(32, ' ') + "RES_CLIENT_CAPTION,"));
    EXPECT_NE(std::string::npos,
              sql.find("cast ((RES_TOTAL_BETS-RES_TOTAL_WINS) as varchar(15)) as RES_TOTAL_PROFIT," +
                       std::string(32, ' ') + "cast (RES_TOTAL_BETS as varchar(15)) as RES_TOTAL_BETS,"));
    EXPECT_NE(std::string::npos, sql.find("cast (RES_DOOR_CLOSE_COUNT as varchar(15)) as RES_DOOR_CLOSE_COUNT" +
                                          std::string(25, ' ') + "from LOG_TOTALS_ALL"));
}

TEST_F(Meters, TotalsPageReadsEveryStationAndLeafsSixPages) {
    Login("nnnnnyy");
    SetMeter(ip, 51, 1234);
    // A second station's row, so the totals must list more than this station.
    SetMeter("192.168.0.250", 51, 77);
    Open("btn5", 2);
    // With More.. visible in the lifetime view, PAY hides the meters page and creates the totals
    // page behind a wait message.
    Page()->action("btnPay", nullptr);
    EXPECT_FALSE(Page()->isVisible());
    ASSERT_NE(nullptr, Page()->pTotalsAllLog);
    TTotalsAllLog* totals = Page()->pTotalsAllLog;
    EXPECT_EQ("Please wait...", TMenuPanelBase::pMessageBox->GetCell(0, 2)->getCaption());
    // Two turns give the deferred build and data load time to finish before the page is checked.
    Turn(31);
    Turn(31);
    ASSERT_TRUE(totals->isVisible());
    TDBDataSet* rows = totals->pDataSet;
    ASSERT_GE(rows->Count(), 2);
    bool found = false;
    for (int i = 0; i < rows->Count(); ++i) {
        // CurrentRow picks the row that GetFieldByName reads.
        rows->CurrentRow = i;
        if (asString(rows->GetFieldByName("RES_CLIENT_IP")) == ip) {
            found = true;
            EXPECT_EQ("1234.00", asString(rows->GetFieldByName("RES_TOTAL_IN")));  // money, a credit a EUR here
            EXPECT_EQ("PB " + ip.substr(10), asString(rows->GetFieldByName("RES_CLIENT_CAPTION")));
        }
    }
    EXPECT_TRUE(found);
    // After a load, the first grid's selection sits on the last row.
    EXPECT_EQ(rows->Count() - 1, totals->pGrid->pListBox->getSelected());
    EXPECT_EQ(1, totals->VisiblePage());
    // From page 1, six presses of the black key walk through pages 2 to 6 and then wrap to 1 (n =
    // 7). At each step exactly one of the six grids is visible and the title names the page.
    for (int n = 2; n <= 7; ++n) {
        totals->action("btnBlack", nullptr);
        const int page = n > 6 ? 1 : n;
        EXPECT_EQ(page, totals->VisiblePage());
        int visible = 0;
        for (int p = 1; p <= 6; ++p)
            visible += totals->Grid(p)->isVisible();
        EXPECT_EQ(1, visible);
        EXPECT_EQ("Totals detail log [values are in EUR where applicable] - Page " + std::to_string(page) + " of 6",
                  totals->pTitleLabel->getCaption());
    }
    // The red key steps back, wrapping from page 1 to 6.
    totals->action("btnRed", nullptr);
    EXPECT_EQ(6, totals->VisiblePage());
    // A selected row travels with the pages.
    totals->action("btnBlack", nullptr);
    totals->action("btnBlack", nullptr);
    totals->action("btnBlack", nullptr);  // page 3
    totals->Grid(3)->pListBox->setSelected(0);
    totals->action("btnBlack", nullptr);
    totals->action("btnRed", nullptr);
    totals->action("btnRed", nullptr);
    EXPECT_EQ(2, totals->VisiblePage());
    EXPECT_EQ(0, totals->Grid(2)->pListBox->getSelected());
    // Closed on page 4 and opened again: page 4, fresh rows, page 1 on its last row.
    totals->action("btnBlack", nullptr);
    totals->action("btnBlack", nullptr);
    totals->action("btnClear", nullptr);
    EXPECT_FALSE(totals->isVisible());
    // A third station adds one row, so the last-row check below must use the freshly read count.
    SetMeter("192.168.0.251", 51, 1);
    // Mode 2 is set directly so that Show brings back the lifetime view, where PAY reaches the
    // totals.
    Page()->Mode = 2;
    Page()->Show();
    Turn();
    Page()->action("btnPay", nullptr);
    Turn(31);
    Turn(31);
    ASSERT_TRUE(totals->isVisible());
    // The totals page reopens on the page it was closed on, but the selection goes back to the
    // last row.
    EXPECT_EQ(4, totals->VisiblePage());
    EXPECT_EQ(rows->Count() - 1, totals->pGrid->pListBox->getSelected());
}

TEST_F(Meters, TotalsPageThatCannotBeBuiltIsReportedAndTheMenuStays) {
    Login("nnnnnyy");
    Open("btn5", 2);
    // With no image directory the totals page cannot load its font. The build fails, no totals
    // page is kept, the menu stays and the error goes to the message box and the log.
    app.SetParam("", "ImageDir", "/nonexistent/", false);  // no font to be had
    Page()->action("btnPay", nullptr);
    Turn(31);
    Turn(31);
    EXPECT_EQ(nullptr, Page()->pTotalsAllLog);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ("Can not load font", TMenuPanelBase::pMessageBox->GetCell(0, 3)->getCaption());
    EXPECT_EQ(1, app.Lines(2565, "Totals page not built: Can not load font"));
}
