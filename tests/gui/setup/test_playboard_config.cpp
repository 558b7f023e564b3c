// The playboard page: its thirty rows of this station, its lists, "Defaults"
// and "Save4all" (which keeps the station's rows when a write failed).
#include <unistd.h>
#include <cstdlib>

#include "PagesFixture.h"
#include "gui/setup/PlayBoardConfig.h"

using namespace pagetest;

namespace {
struct PlayBoardPage : TPagesFixture {
    std::unique_ptr<TPlayBoardConfig> page;
    void SetUp() override {
        TPagesFixture::SetUp();
        page.reset(new TPlayBoardConfig(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    std::string CountOwnRows();
};

const char* const kKeys[30] = {"CHIP_1_VALUE",
                               "CHIP_2_VALUE",
                               "CHIP_3_VALUE",
                               "CHIP_4_VALUE",
                               "CHIP_5_VALUE",
                               "CHIP_6_VALUE",
                               "APP_FONT_SIZE",
                               "CHIP_FONT_SIZE",
                               "BALANCE_FONT_SIZE",
                               "MESSAGE_BOX_FONT_SIZE",
                               "GAME_MESSAGE_FONT_SIZE",
                               "PAY_IN_ALARM",
                               "PAY_OUT_ALARM",
                               "MIN_BET_35_1",
                               "MIN_BET_17_1",
                               "MIN_BET_11_1",
                               "MIN_BET_8_1",
                               "MIN_BET_5_1",
                               "MIN_BET_2_1",
                               "MIN_BET_1_1",
                               "MAX_BET_35_1",
                               "MAX_BET_17_1",
                               "MAX_BET_11_1",
                               "MAX_BET_8_1",
                               "MAX_BET_5_1",
                               "MAX_BET_2_1",
                               "MAX_BET_1_1",
                               "BET_MIN_PB",
                               "BET_MAX_PB",
                               "MAX_BETS_COUNT_ON_TABLE"};

// This station's rows of the page's keys.
std::string PlayBoardPage::CountOwnRows() {
    std::string keys;
    for (const char* k : kKeys)
        keys += std::string(keys.empty() ? "'" : ", '") + k + "'";
    return Central().Scalar("select count(*) from CONFIGURATION where CLIENT_IP = '" + kStationIP +
                            "' and ATTR_NAME in (" + keys + ");");
}
}  // namespace

TEST_F(PlayBoardPage, ThirtyRowsOfThisStationInOrder) {
    std::vector<std::pair<std::string, std::string>> expected;
    for (const char* k : kKeys)
        expected.emplace_back(k, kStationIP);
    EXPECT_EQ(expected, Rows(*page));
    EXPECT_EQ(page->Editor("CHIP_1_VALUE"), page->pFocusWidget);
    EXPECT_EQ("Playboard setup", page->pTitle->getCaption());
}

TEST_F(PlayBoardPage, ChoiceListsOfChipsAndFonts) {
    const std::vector<int> chips = {1,   2,   3,   4,   5,    10,   15,   20,   25,   50,    100,
                                    150, 200, 250, 500, 1000, 1500, 2000, 2500, 5000, 33333, 0};
    for (int n = 1; n <= 6; ++n) {
        auto* c = page->EditorAs<TParamSlideValue>("CHIP_" + std::to_string(n) + "_VALUE");
        EXPECT_EQ(chips, Ids(c));
        EXPECT_EQ("MAX", c->Values[20]->Caption);
        EXPECT_EQ("CLR", c->Values[21]->Caption);
    }
    struct Case {
        const char* key;
        std::vector<std::string> captions;
        std::vector<int> ids;
    };
    const std::vector<std::string> sizes = {"XS", "S", "M", "L", "XL", "XXL", "XXXL"};
    const Case cases[] = {
        {"APP_FONT_SIZE", {"XXS", "XS", "S", "M", "L", "XL", "XXL"}, {11, 12, 13, 15, 16, 17, 18}},
        {"CHIP_FONT_SIZE", sizes, {20, 22, 25, 26, 27, 28, 29}},
        {"BALANCE_FONT_SIZE", sizes, {13, 14, 15, 16, 18, 20, 22}},
        {"MESSAGE_BOX_FONT_SIZE", sizes, {13, 14, 15, 16, 18, 20, 22}},
        {"GAME_MESSAGE_FONT_SIZE", sizes, {14, 15, 16, 18, 20, 22, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* chooser = page->EditorAs<TParamSlideValue>(c.key);
        EXPECT_EQ(c.captions, Captions(chooser));
        EXPECT_EQ(c.ids, Ids(chooser));
    }
}

TEST_F(PlayBoardPage, AlarmCaptionsAndTheTwoKeys) {
    std::vector<std::string> labels;
    for (gcn::Widget* w : page->Children())
        if (auto* l = dynamic_cast<gcn::Label*>(w))
            labels.push_back(l->getCaption());
    EXPECT_NE(labels.end(), std::find(labels.begin(), labels.end(), "Credits Pay in alarm:"));
    EXPECT_NE(labels.end(), std::find(labels.begin(), labels.end(), "Credits Pay out alarm:"));
    ASSERT_NE(nullptr, page->Key("btnChip"));
    EXPECT_EQ("Defaults", page->Key("btnChip")->getCaption());
    EXPECT_EQ("Save4all", page->Key("btnPay")->getCaption());
}

TEST_F(PlayBoardPage, DefaultsDropOnlyThisStationsRows) {
    for (const char* k : kKeys)
        Row(kStationIP, k, "1", "1");
    Row(kStationIP, "CHIP_3_VALUE", "250", "250");
    Row(kStationIP, "MAX_BET_35_1", "40", "40");
    ASSERT_EQ("30", CountOwnRows());
    Row("192.168.0.8", "MAX_BET_35_1", "45", "45");
    Row(kTableIP, "MAX_BET_35_1", "35", "35");
    page->Show();
    EXPECT_EQ("250", page->EditorAs<TParamSlideValue>("CHIP_3_VALUE")->CurrentChoice()->Caption);
    page->action("btnChip", nullptr);
    EXPECT_EQ("0", CountOwnRows());
    EXPECT_EQ("45", Stored("192.168.0.8", "MAX_BET_35_1"));
    EXPECT_EQ("35", page->EditorAs<TDBEdit>("MAX_BET_35_1")->getText());  // read again: the table's row

    page->setVisible(false);  // a hidden page ignores its keys
    Row(kStationIP, "CHIP_3_VALUE", "250", "250");
    page->action("btnChip", nullptr);
    EXPECT_EQ("1", CountOwnRows());
}

namespace {
// A history folder of the test's own for the drop's record.
struct THistory {
    std::string dir;
    explicit THistory(velmo::TApplication* app) {
        char name[] = "/tmp/rt_playboard_XXXXXX";
        if (mkdtemp(name))
            dir = name;
        app->SetParam("", "OldGamesDir", dir, false);
    }
    ~THistory() {
        unlink(Record().c_str());
        rmdir(dir.c_str());
    }
    std::string Record() const { return dir + "/" + TPlayBoardConfig::DefaultsRecord; }
    bool Kept() const { return access(Record().c_str(), F_OK) == 0; }
};

rttest::TStallingRelay* gRelay = nullptr;
void DropTheCommitsAnswer() {
    gRelay->SilenceOpen(rttest::TStallingRelay::TSilence::DropAnswers);
}
}  // namespace

// "Defaults" drops the station's rows all or none, and its box says what
// became of the drop: not done (nothing dropped, the page keeps what it
// showed), not known yet (made again once the database answers, then told
// done) and done (the page reads the table's values).
TEST_F(PlayBoardPage, DefaultsSayWhatBecameOfTheirDrop) {
    THistory history(app);
    rttest::TStallingRelay relay;
    PilotThrough(relay);
    for (const char* k : kKeys)
        Row(kStationIP, k, "1", "1");
    Row(kStationIP, "MAX_BET_35_1", "40", "40");
    Row(kTableIP, "MAX_BET_35_1", "35", "35");
    ASSERT_TRUE(PilotServes());  // a first call slower than the short bound is made again
    page->Show();
    auto* maxBet = page->EditorAs<TDBEdit>("MAX_BET_35_1");
    ASSERT_EQ("40", maxBet->getText());

    // Not done: the database answers nothing.
    relay.Stall();
    page->action("btnChip", nullptr);
    EXPECT_EQ((std::vector<std::string>{"ERROR", "DEFAULTS NOT DONE:", "The database does not answer"}), Box());
    EXPECT_FALSE(page->DefaultsPending);
    EXPECT_EQ("40", maxBet->getText());
    relay.Resume(false);
    ASSERT_TRUE(PilotServes());
    EXPECT_EQ("30", CountOwnRows());

    // Not known yet: the drop's commit gets no answer.
    gRelay = &relay;
    TSetupBase::BeforeUnitCommit = &DropTheCommitsAnswer;
    page->action("btnChip", nullptr);
    TSetupBase::BeforeUnitCommit = nullptr;
    EXPECT_EQ((std::vector<std::string>{"NOT KNOWN YET:", "DEFAULTS: the database did not answer",
                                        "They are set again when it answers."}),
              Box());
    EXPECT_TRUE(page->DefaultsPending);
    EXPECT_EQ("40", maxBet->getText());  // no value the page cannot tell is stored
    page->RetryMs = 0;
    for (int i = 0; i < 200 && page->DefaultsPending; ++i) {
        page->logic();
        if (page->DefaultsPending)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(page->DefaultsPending);
    EXPECT_EQ("DEFAULTS SET!", Box()[0]);
    EXPECT_EQ("0", CountOwnRows());
    EXPECT_EQ("35", maxBet->getText());  // read again: the table's row

    // Done at once.
    Row(kStationIP, "MAX_BET_35_1", "40", "40");
    page->Refresh();
    page->action("btnChip", nullptr);
    EXPECT_EQ((std::vector<std::string>{"DEFAULTS SET!", "You must restart the playboard",
                                        "for the changes to take effect."}),
              Box());
    EXPECT_EQ("0", CountOwnRows());
    pilot.Unload();
}

namespace {
rttest::TStallingRelay::TSilence gSilence = rttest::TStallingRelay::TSilence::DropAnswers;
void SilenceTheCommit() {
    gRelay->SilenceOpen(gSilence);
}

}  // namespace

// "Defaults" told not known yet, and the terminal stops before the database
// answers: the next start drops the station's rows before its settings are
// read, once (rows the station has again later stay); a drop told not done
// leaves nothing to a later start.
TEST_F(PlayBoardPage, DefaultsNotKnownYetAtAStopAreMadeByTheNextStartOnce) {
    THistory history(app);
    ASSERT_FALSE(history.dir.empty());
    Row(kTableIP, "MAX_BET_35_1", "35", "35");
    for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
        SCOPED_TRACE(c.name);
        for (const char* k : kKeys)
            Row(kStationIP, k, "1", "1");
        rttest::TStallingRelay relay;
        PilotThrough(relay);
        if (!page)
            page.reset(new TPlayBoardConfig(&top, 0, 0, 820, 710));
        ASSERT_TRUE(PilotServes());
        page->Show();

        relay.Stall();  // not done: nothing for a later start
        page->action("btnChip", nullptr);
        EXPECT_EQ("DEFAULTS NOT DONE:", Box()[1]);
        EXPECT_FALSE(history.Kept());
        relay.Resume(false);
        ASSERT_TRUE(PilotServes());

        gRelay = &relay;
        gSilence = c.how;
        TSetupBase::BeforeUnitCommit = &SilenceTheCommit;
        page->action("btnChip", nullptr);
        TSetupBase::BeforeUnitCommit = nullptr;
        EXPECT_EQ("NOT KNOWN YET:", Box()[0]);
        EXPECT_EQ("They are set again when it answers.", Box()[2]);
        ASSERT_TRUE(page->DefaultsPending);
        // The stop: the page goes with the terminal, the answer never came.
        top.remove(page.get());
        page.reset();
        relay.Resume(c.deliverLate);
        pilot.Unload();

        EXPECT_EQ(0, TPlayBoardConfig::DropRecordedDefaults(srv));
        EXPECT_EQ("0", CountOwnRows());
        EXPECT_EQ("35", Stored(kTableIP, "MAX_BET_35_1"));
        EXPECT_FALSE(history.Kept());
        Row(kStationIP, "MAX_BET_35_1", "40", "40");
        EXPECT_EQ(0, TPlayBoardConfig::DropRecordedDefaults(srv));
        EXPECT_EQ("1", CountOwnRows());
    }
}

// A start that cannot drop the recorded rows (the database silent) keeps the
// record; the page built afterwards takes the drop as pending and makes it
// once the database answers.
TEST_F(PlayBoardPage, ADropTheStartCouldNotMakeIsThePagesToMake) {
    THistory history(app);
    ASSERT_FALSE(history.dir.empty());
    for (const char* k : kKeys)
        Row(kStationIP, k, "1", "1");
    rttest::TStallingRelay relay;
    PilotThrough(relay);
    // The database service of the next start, through the same relay.
    TGameDBSrvObject far;
    far.DBServer = relay.Server();
    far.DBPath = Central().Path();
    far.DBUser = Central().User();
    far.DBPass = Central().Password();
    far.CallBoundMs = 400;
    ASSERT_EQ(0, far.IsClientInGame(kStationIP));
    ASSERT_TRUE(PilotServes());
    page->Show();
    gRelay = &relay;
    gSilence = rttest::TStallingRelay::TSilence::HoldRequests;  // every connection open now
    TSetupBase::BeforeUnitCommit = &SilenceTheCommit;
    page->action("btnChip", nullptr);
    TSetupBase::BeforeUnitCommit = nullptr;
    ASSERT_TRUE(page->DefaultsPending);
    top.remove(page.get());
    page.reset();

    EXPECT_EQ(-1, TPlayBoardConfig::DropRecordedDefaults(&far));  // held: no answer
    EXPECT_TRUE(history.Kept());
    relay.Resume(false);
    pilot.Unload();
    ASSERT_EQ(0, pilot.LoadWith({Central().Host(), Central().Path(), Central().User(), Central().Password(),
                                 rttest::kSetUpConnectSec}));
    EXPECT_EQ("30", CountOwnRows());

    page.reset(new TPlayBoardConfig(&top, 0, 0, 820, 710));
    EXPECT_TRUE(page->DefaultsPending);
    page->RetryMs = 0;
    page->logic();
    EXPECT_FALSE(page->DefaultsPending);
    EXPECT_EQ("0", CountOwnRows());
    EXPECT_FALSE(history.Kept());
    EXPECT_EQ("DEFAULTS SET!", Box()[0]);
}

TEST_F(PlayBoardPage, SaveForAllWritesTheTableThenDropsTheStationsRows) {
    for (const char* k : kKeys)
        Row(kStationIP, k, "1", "1");
    Row(kStationIP, "PAY_IN_ALARM", "900", "900");
    page->Show();
    page->EditorAs<TParamSlideValue>("CHIP_FONT_SIZE")->action("btnBlack", nullptr);  // "S", 22
    page->action("btnPay", nullptr);
    EXPECT_EQ("22", Stored(kTableIP, "CHIP_FONT_SIZE"));
    EXPECT_EQ("0", CountOwnRows());                         // the unchanged ones go too
    EXPECT_EQ("<none>", Stored(kTableIP, "PAY_IN_ALARM"));  // only the changed value is the table's
    EXPECT_EQ("You must restart ALL the playboards", Box()[1]);
}

TEST_F(PlayBoardPage, SaveForAllKeepsTheStationsRowsWhenAWriteFailed) {
    Row(kStationIP, "PAY_IN_ALARM", "900", "900");
    page->Show();
    Type(page->EditorAs<TDBEdit>("MAX_BET_1_1"), "600");
    page->Param("BET_MAX_PB")->setStringValue(std::string(1500, '9'));  // longer than the column
    page->action("btnPay", nullptr);
    EXPECT_EQ("600", Stored(kTableIP, "MAX_BET_1_1"));
    EXPECT_EQ("<none>", Stored(kTableIP, "BET_MAX_PB"));
    EXPECT_EQ("900", Stored(kStationIP, "PAY_IN_ALARM"));
    EXPECT_EQ("ERROR", Box()[0]);
}

// The alarm and limit edits stand where the page's layout puts them: the left
// column at x 196, 200 wide; the right one at x 587. No caption reaches into
// an edit of either column.
TEST_F(PlayBoardPage, LimitEditsStandInTwoColumnsAndCaptionsLeaveThemFree) {
    const struct {
        const char* key;
        int x, y, w;
    } cases[] = {
        {"PAY_IN_ALARM", 196, 280, 200}, {"MIN_BET_35_1", 196, 320, 200}, {"MIN_BET_17_1", 196, 350, 200},
        {"MIN_BET_11_1", 196, 380, 200}, {"MIN_BET_8_1", 196, 410, 200},  {"MIN_BET_5_1", 196, 440, 200},
        {"MIN_BET_2_1", 196, 470, 200},  {"MIN_BET_1_1", 196, 500, 200},  {"BET_MIN_PB", 196, 530, 200},
        {"BET_MAX_PB", 196, 560, 200},   {"PAY_OUT_ALARM", 587, 280, 200}, {"MAX_BET_35_1", 587, 320, 200},
        {"MAX_BET_1_1", 587, 500, 200},  {"MAX_BETS_COUNT_ON_TABLE", 587, 540, 100},
    };
    std::vector<gcn::Rectangle> edits;
    for (const auto& c : cases) {
        auto* e = page->EditorAs<TDBEdit>(c.key);
        ASSERT_NE(nullptr, e) << c.key;
        EXPECT_EQ(c.x, e->getX()) << c.key;
        EXPECT_EQ(c.y, e->getY()) << c.key;
        EXPECT_EQ(c.w, e->getWidth()) << c.key;
        EXPECT_EQ(25, e->getHeight()) << c.key;
        edits.push_back(e->getDimension());
    }
    for (const auto& c : cases) {
        const gcn::Rectangle cap = page->EditorAs<TDBEdit>(c.key)->pCaptionLabel->getDimension();
        EXPECT_GE(cap.x, 0) << c.key;
        for (const gcn::Rectangle& e : edits)
            EXPECT_FALSE(cap.isIntersecting(e)) << c.key << " caption at x " << cap.x << " w " << cap.width;
    }
}
