// The log page base on a two-column fixture page over the central database:
// the SELECT the page writes for its filter, the deferred refresh, the row
// keys, [PAY] past the last filter, a page that cannot open its font, and a
// read from a server that went silent.
#include <chrono>
#include <memory>
#include <thread>

#include "../../board/BoardTestSupport.h"
#include "DBWidgetsFixture.h"
#include "DemoSetupPage.h"
#include "framework/Seams.h"
#include "gui/setup/LogBase.h"
#include "support/Deadline.h"

using dbwtest::Db;

namespace {

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// Two filters: every configuration row of the station, or its numeric ones.
class TFixtureLog : public TLogBase {
public:
    int Refreshes = 0;
    std::string Station;
    TFixtureLog(gcn::Container* parent, const std::string& station)
        : TLogBase(parent, 0, 0, 820, 710), Station(station) {
        static const TLogColumn kColumns[] = {{"Name", "ATTR_NAME", 300, 0}, {"Value", "STR_VALUE", -1, 2}};
        static const TLogFilter kFilters[] = {{"All"}, {"Numbers"}};
        SetTitle("Fixture log");
        AddColumns(pGrid, kColumns);
        AddFilters(kFilters);
    }
    void OnRefresh() override {
        ++Refreshes;
        pDataSet->SQLText = "select ATTR_NAME, STR_VALUE from CONFIGURATION where CLIENT_IP = '" + Station + "'" +
                            (FilterIndex == 1 ? " and NUM_VALUE <> 0" : "") + " order by ATTR_NAME";
    }
};

struct LogBase : public dbwtest::TPilotFixture {
    boardtest::TestApp app;
    velmo::FakeClock clock{5000};
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::unique_ptr<TMessageBox> box;
    std::unique_ptr<TFixtureLog> page;

    void SetUp() override {
        dbwtest::TPilotFixture::SetUp();
        boardtest::Screen();
        clock.Install();
        setuptest::InstallEnvironment(&pilot, station, kSkin);
        gcn::Widget::setGlobalFont(&font);
        box.reset(new TMessageBox(&top, 0, 0, 858, 189, 1, 5, nullptr, &font, 10));
        TMenuPanelBase::pMessageBox = box.get();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Db().RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) values ('" +
                                    station + "', 'LOG_ROW_" + std::to_string(i) + "', " + std::to_string(i) + ", 'v" +
                                    std::to_string(i) + "');")
                            .Ok());
        page.reset(new TFixtureLog(&top, station));
    }
    void TearDown() override {
        page.reset();
        TMenuPanelBase::pMessageBox = nullptr;
        box.reset();
        gcn::Widget::setGlobalFont(nullptr);
        setuptest::RemoveEnvironment();
    }
    void Turn(uint32_t ms) {
        clock.Advance(ms);
        app.Poll();
        page->logic();
    }
    std::string Selected() {
        TDBDataSet* set = page->pDataSet;
        const int row = page->pGrid->pListBox->getSelected();
        if (row < 0 || row >= set->Count())
            return "<none>";
        set->CurrentRow = row;
        return asString(set->GetFieldByName("ATTR_NAME"));
    }
};

}  // namespace

TEST_F(LogBase, ShowsTheRowsOfTheFilterAndMovesThroughThem) {
    page->Show();
    EXPECT_EQ(3, page->pDataSet->Count());
    EXPECT_EQ("LOG_ROW_0", Selected());
    page->action("btnBlack", nullptr);
    page->action("btnBlack", nullptr);
    EXPECT_EQ("LOG_ROW_2", Selected());
    page->action("btnRed", nullptr);
    EXPECT_EQ("LOG_ROW_1", Selected());
    // The filter's arrows choose "Numbers": the next frame reloads, after the wait box.
    page->pFilterSelect->action("btnBlack", nullptr);
    Turn(1);
    EXPECT_EQ(1, page->FilterIndex);
    EXPECT_EQ("Please wait...", box->GetCell(0, 2)->getCaption());
    EXPECT_EQ(3, page->pDataSet->Count()) << "the reload waits 30 ms";
    Turn(31);
    EXPECT_EQ(2, page->pDataSet->Count());
    // A page shown again on its last row ends one row above it.
    page->action("btnBlack", nullptr);
    EXPECT_EQ("LOG_ROW_2", Selected());
    page->Hide();
    page->Show();
    EXPECT_EQ("LOG_ROW_1", Selected());
}

TEST_F(LogBase, PayPastTheLastFilterComesBackToIt) {
    page->Show();
    page->action("btnPay", nullptr);  // to "Numbers"
    EXPECT_EQ(1, page->FilterIndex);
    const int before = page->Refreshes;
    page->action("btnPay", nullptr);  // no filter 2: the chooser stays
    EXPECT_EQ(2, page->FilterIndex);
    EXPECT_EQ(1, page->pFilterSelect->GetintValue());
    Turn(1);
    EXPECT_EQ(1, page->FilterIndex);
    EXPECT_EQ(before + 2, page->Refreshes);
    Turn(31);
    EXPECT_EQ(2, page->pDataSet->Count());
}

TEST_F(LogBase, HiddenPageIgnoresKeys) {
    page->action("btnPay", nullptr);
    page->action("btnClear", nullptr);
    EXPECT_EQ(0, page->FilterIndex);
    EXPECT_EQ(0, page->Refreshes);
}

TEST_F(LogBase, WithoutAnyFontThePageIsNotBuilt) {
    setuptest::InstallEnvironment(&pilot, station, "/nonexistent/");
    try {
        TFixtureLog broken(&top, station);
        FAIL() << "built without a font";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Can not load font", e.what());
    }
}

namespace {

// The page's connection reaches the database through a relay that can fall
// silent; the calls and connects that meet the silence have short bounds.
struct LogBaseSilent : public LogBase {
    rttest::TStallingRelay relay;
    static const int kBoundMs = 400;
    static const int kConnectSec = 3;

    void SetUp() override {
        LogBase::SetUp();
        ASSERT_TRUE(dbwtest::LoadThroughRelay(pilot, relay));
    }
    void TearDown() override {
        relay.CutAll();
        LogBase::TearDown();
        pilot.Unload();
    }
    void Bounds(int callMs, int connectSec) {
        pilot.Database()->SetCallBound(callMs);
        pilot.Database()->SetConnectTimeout(connectSec);
    }
    // [RPT] and the frames until the read ran; answers how long they took.
    long long Press(uint32_t before) {
        clock.Advance(before);
        const auto t0 = std::chrono::steady_clock::now();
        {
            rttest::TDeadline deadline(
                kConnectSec * 1000 + 8000, [&] { relay.CutAll(); }, "the refresh");
            page->action("btnRepeat", nullptr);
            Turn(1);
            Turn(31);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    std::string Box() {
        return box->GetCell(0, 1)->getCaption() + "|" + box->GetCell(0, 2)->getCaption() + "|" +
               box->GetCell(0, 3)->getCaption();
    }
    // Until the connect made aside has ended (an event; bounded).
    void AsideEnded() {
        for (int i = 0; i < 2000 && pilot.ConnectingAside(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(pilot.ConnectingAside());
    }
};

}  // namespace

TEST_F(LogBaseSilent, AReadFromASilentServerSaysSoAndPressesFailAtOnceUntilItAnswers) {
    page->Show();
    ASSERT_EQ(3, page->pDataSet->Count());
    Bounds(kBoundMs, kConnectSec);
    relay.Stall();  // nothing passes, new connections are held too

    // The read that meets the silence costs its bound and says so.
    const long long first = Press(0);
    EXPECT_LT(first, kBoundMs + kConnectSec * 1000);
    EXPECT_EQ(0, page->pDataSet->Count());
    EXPECT_EQ("ERROR|LOG NOT READ:|The database does not answer", Box());
    EXPECT_TRUE(pilot.OutOfService());

    // The operator presses again some seconds later: no wait for a connect
    // (the server holds new connections for the whole connect timeout).
    box->ShowMessage("", "", "", 100, 0, 0, 0);
    const long long second = Press(5000);
    EXPECT_LT(second, kConnectSec * 1000 / 2);
    EXPECT_EQ(0, page->pDataSet->Count());
    EXPECT_EQ("ERROR|LOG NOT READ:|The database does not answer", Box());

    // The server answers again: once a connect made aside was answered the
    // rows come back, and no failure is said.
    Bounds(rtdb::Database::kDefaultCallBoundMs, rtdb::Database::kDefaultConnectTimeout);
    relay.Resume(false);
    for (int i = 0; i < 5 && page->pDataSet->Count() == 0; ++i) {
        AsideEnded();
        box->ShowMessage("", "", "", 100, 0, 0, 0);
        Press(TDBPilot::kAsideAgainMs);
    }
    EXPECT_EQ(3, page->pDataSet->Count());
    EXPECT_EQ(std::string::npos, Box().find("NOT READ")) << Box();
    EXPECT_FALSE(pilot.OutOfService());
}
