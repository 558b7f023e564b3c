// The other stations page: station keys from the shared folder tree, the
// second press of its commands, the command files as another station's
// command-file service reads them, the rights of the board buttons and the
// credit display.
#include <sys/stat.h>

#include <cstdio>

#include "StationPagesFixture.h"
#include "gui/setup/OtherStationsPanel.h"
#include "station/FileCmdSrv.h"

using namespace pagestest;

namespace {

const uint32_t kStationLog = 2563;

struct OtherStations : TPagesFixture {
    linktest::TempDir tree;
    std::unique_ptr<TOtherStationsPanel> page;

    void SetUp() override {
        TPagesFixture::SetUp();
        params["NETWORK_ADDR_WITHOUT_NUMBER"] = "10.1.2.";
        Station(5);
        MakeFolder(5);  // this station's own folder is always there
    }
    void TearDown() override {
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    void Station(int n) {
        params["PLAYSTATION_NUMBER"] = std::to_string(n);
        params["OldGamesDir"] = Folder(n);
    }
    std::string Folder(int n) { return tree.Path() + "/10.1.2." + std::to_string(n); }
    void MakeFolder(int n) {
        ::mkdir(Folder(n).c_str(), 0700);
        ::mkdir((Folder(n) + "/CMD").c_str(), 0700);
    }
    void Make() { page.reset(new TOtherStationsPanel(&top, 0, 0, 820, 710)); }
    std::string Read(int n) {
        std::ifstream f(Folder(n) + "/CMD/command_file");
        std::stringstream s;
        s << f.rdbuf();
        return f ? s.str() : std::string("<none>");
    }
    // Press, and press again `later` ms after.
    void Twice(const char* id, uint32_t later) {
        page->action(id, nullptr);
        clock.Advance(later);
        page->action(id, nullptr);
    }
};

}  // namespace

TEST_F(OtherStations, TheFirstOtherStationIsMarked) {
    Station(1);
    Make();
    EXPECT_EQ(2, page->MarkedStation());
    EXPECT_FALSE(page->pStationKeys[1]->isEnabled());
    page.reset();
    Station(30);
    Make();
    EXPECT_EQ(1, page->MarkedStation());
    page.reset();
    Station(5);
    Make();
    EXPECT_EQ(1, page->MarkedStation());
    EXPECT_FALSE(page->pStationKeys[5]->isEnabled());

    // Shown: a key for every station folder; this station's is never marked.
    MakeFolder(7);
    MakeFolder(12);
    page->Show();
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(n == 5 || n == 7 || n == 12, page->pStationKeys[n]->isVisible()) << n;
    EXPECT_EQ(7, page->MarkedStation());
}

TEST_F(OtherStations, ConfirmedCommandsReachTheOtherStationsService) {
    MakeFolder(7);
    rights = {2, 9, 27};
    Make();
    page->Show();
    ASSERT_EQ(7, page->MarkedStation());

    // Station 7 as another terminal: its own command-file service.
    linktest::LinkTestApp other;
    velmo::pApp = app.get();  // the page's terminal stays the application of this process
    other.SetParam("", "OldGamesDir", Folder(7), false);
    (new linktest::NamedModule())->Init(&other, "GameDBSrv1", nullptr);
    (new linktest::NamedModule())->Init(&other, "GameClient1", nullptr);
    auto* srv = new TFileCmdSrv();
    int calibrations = 0;
    std::vector<int> payouts;
    srv->Neighbours.StartTouchCalibration = [&] { return ++calibrations, 0; };
    srv->Neighbours.StartUnattendedPayOUT = [&](int c) { payouts.push_back(c); };
    srv->Neighbours.UnlockClient = [] { return 0; };
    ASSERT_EQ(0, srv->Init(&other, "FileCommandService1", reinterpret_cast<void*>(1)));

    // First press: prompt only.
    page->action("btn1st12", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Info:", "", "Press again to confirm...."}), Box());
    EXPECT_EQ("<none>", Read(7));
    // Second press 2000 ms later: written, reported, logged.
    clock.Advance(2000);
    page->action("btn1st12", nullptr);
    EXPECT_EQ("PAYOUT\n", Read(7));
    EXPECT_EQ((std::vector<std::string>{"Information:", "OK", "Command PAYOUT sent to Station7"}), Box());
    EXPECT_TRUE(LoggedEnding(kStationLog, "Command PAYOUT sent to Station7"));
    srv->Poll();
    other.Poll();
    EXPECT_EQ((std::vector<int>{-1}), payouts);
    EXPECT_EQ("<none>", Read(7));  // read and removed

    page->action("btn2nd12", nullptr);
    page->action("btn2nd12", nullptr);
    EXPECT_EQ("TOUCH_CALIB\n", Read(7));
    srv->Poll();
    other.Poll();
    EXPECT_EQ(1, calibrations);

    // Lock and unlock go through the parameter of the other station.
    Twice("btnRed", 10);
    EXPECT_EQ("OUT_OF_ORDER_LOCK\n", Read(7));
    srv->Poll();
    other.Poll();
    EXPECT_EQ("1", other.GetParam("OUT_OF_ORDER")->AsString());
    Twice("btnBlack", 10);
    srv->Poll();
    other.Poll();
    EXPECT_EQ("0", other.GetParam("OUT_OF_ORDER")->AsString());
    EXPECT_EQ(4u, Logged(kStationLog).size());

    for (auto* m : std::vector<velmo::TAppModule*>(other.ModuleList.begin(), other.ModuleList.end()))
        m->Destroy();
    velmo::pApp = app.get();
}

TEST_F(OtherStations, PromptWindowsAndTheirLimits) {
    MakeFolder(7);
    MakeFolder(8);
    rights = {2};
    Make();
    page->Show();
    // 2001 ms after the prompt: a new prompt, nothing written.
    Twice("btn1st12", 2001);
    EXPECT_EQ("Press again to confirm....", Box()[2]);
    EXPECT_EQ("<none>", Read(7));
    // Three presses of Unlock within 2000 ms: one command, and the third press asks again.
    page->action("btnBlack", nullptr);
    page->action("btnBlack", nullptr);
    clock.Advance(500);
    page->action("btnBlack", nullptr);
    EXPECT_EQ(1u, Logged(kStationLog).size());
    EXPECT_EQ("Press again to confirm....", Box()[2]);
    // A prompt on one key does not confirm another.
    clock.Advance(5000);
    page->action("btnRed", nullptr);
    page->action("btnBlack", nullptr);
    EXPECT_EQ("Press again to confirm....", Box()[2]);
    EXPECT_EQ(1u, Logged(kStationLog).size());
    // A newly marked station receives the confirmed command.
    page->action("btn24", nullptr);  // board button of station 8
    EXPECT_EQ(8, page->MarkedStation());
    page->action("btnRed", nullptr);
    EXPECT_EQ("OUT_OF_ORDER_LOCK\n", Read(8));
    // A hidden page ignores everything and keeps its prompt times.
    page->Hide();
    const uint32_t before = page->LastPressTime[0];
    page->action("btn1st12", nullptr);
    EXPECT_EQ(before, page->LastPressTime[0]);
}

TEST_F(OtherStations, ThreePressesHalfASecondApartSendEachCommandOnce) {
    MakeFolder(7);
    rights = {2, 9, 27};
    Make();
    page->Show();
    ASSERT_EQ(7, page->MarkedStation());
    const char* const cases[][2] = {{"btn1st12", "PAYOUT"},
                                    {"btn2nd12", "TOUCH_CALIB"},
                                    {"btn3rd12", "RESTART"},
                                    {"btnRed", "OUT_OF_ORDER_LOCK"},
                                    {"btnBlack", "OUT_OF_ORDER_UNLOCK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        clock.Advance(5000);
        const size_t before = Logged(kStationLog).size();
        for (int press = 0; press < 3; ++press) {
            page->action(c[0], nullptr);
            if (press == 1) {
                EXPECT_EQ(std::string(c[1]) + "\n", Read(7));
                // The station's service takes the file away, as it does every 5 s.
                std::remove((Folder(7) + "/CMD/command_file").c_str());
            }
            clock.Advance(500);
        }
        EXPECT_EQ("<none>", Read(7));  // the third press wrote nothing
        EXPECT_EQ("Press again to confirm....", Box()[2]);
        EXPECT_EQ(before + 1, Logged(kStationLog).size());
    }
}

TEST_F(OtherStations, BoardButtonsKeepToRightsAndToKeysThatCanBeTouched) {
    MakeFolder(3);
    MakeFolder(7);
    rights = {};  // no right 2, 27 or 9
    Make();
    page->Show();
    EXPECT_FALSE(page->pBtnPayout->isVisible());
    EXPECT_FALSE(page->pBtnTouchCalibrate->isVisible());
    EXPECT_FALSE(page->pBtnRestartStation->isVisible());
    EXPECT_TRUE(page->pBtnOutOfOrderLock->isVisible());
    ASSERT_EQ(3, page->MarkedStation());
    for (const char* id : {"btn1st12", "btn2nd12", "btn3rd12"})
        Twice(id, 10);
    EXPECT_EQ("<none>", Read(3));
    EXPECT_TRUE(Logged(kStationLog).empty());
    // This station's own disabled key and a hidden key are never marked.
    page->action("btn15", nullptr);  // station 5: this one
    page->action("btn6", nullptr);   // station 2: no folder, hidden
    EXPECT_EQ(3, page->MarkedStation());
    page->action("btn21", nullptr);  // station 7
    EXPECT_EQ(7, page->MarkedStation());
}

TEST_F(OtherStations, FailuresAreReportedAndNothingIsLogged) {
    MakeFolder(7);
    Make();
    page->Show();
    ASSERT_EQ(7, page->MarkedStation());
    // The folder went away: the shell-free write fails.
    linktest::TempDir::RemoveAll(Folder(7));
    Twice("btnRed", 10);
    EXPECT_EQ((std::vector<std::string>{"Warning:", "", "Failed while sending command to Station7"}), Box());
    // A network part that is not an address part is refused, not used in a path.
    MakeFolder(7);
    params["NETWORK_ADDR_WITHOUT_NUMBER"] = "10.1.2.;touch x;";
    Twice("btnRed", 10);
    EXPECT_EQ("Warning:", Box()[0]);
    EXPECT_EQ("<none>", Read(7));
    EXPECT_TRUE(Logged(kStationLog).empty());
    EXPECT_EQ("", TOtherStationsPanel::CommandFolder(7));
    // No station marked at all.
    params["NETWORK_ADDR_WITHOUT_NUMBER"] = "10.1.2.";
    for (int n = 1; n <= 20; ++n)
        page->pStationKeys[n]->setMarked(false);
    Twice("btnRed", 10);
    EXPECT_EQ(
        (std::vector<std::string>{"Error:", "Please select Station with upper buttons.", "Command NOT executed."}),
        Box());
}

TEST_F(OtherStations, CreditOfTheMarkedStationByItsAccountAddress) {
    MakeFolder(7);
    std::vector<std::string> asked;
    pages::Hooks().ClientCredit = [&](const std::string& a, long* p, long* c) {
        asked.push_back(a);
        if (a != "192.168.0.7")
            return -4;
        *p = 1500, *c = 250;
        return 0;
    };
    pages::Hooks().CreditToMoney = [](long credits) { return credits / 100.0; };
    Make();
    TPanelBase::Currency = "EUR";
    page->Show();
    page->logic();
    EXPECT_EQ("192.168.0.7", asked.back());
    EXPECT_EQ("17.50 EUR", page->pLblTotalCredit->getCaption());
    EXPECT_EQ("15.00 EUR", page->pLblPlayCredit->getCaption());
    EXPECT_EQ("2.50 EUR", page->pLblCashCredit->getCaption());
    page->pStationKeys[1]->setMarked(true);  // nothing read for station 1
    page->logic();
    EXPECT_EQ("0.00 EUR", page->pLblTotalCredit->getCaption());
    TPanelBase::Currency.clear();
}
