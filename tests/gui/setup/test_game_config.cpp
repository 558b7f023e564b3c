// The game-timing page: its choice lists, the game master's rows it writes
// and its own message after a save.
#include "PagesFixture.h"
#include "gui/setup/GameConfig.h"

using namespace pagetest;

namespace {
// Each test gets a fresh TGameConfig, 820 by 710 at the origin, placed on the fixture's top
// container.
struct GameConfigPage : TPagesFixture {
    std::unique_ptr<TGameConfig> page;
    void SetUp() override {
        TPagesFixture::SetUp();
        page.reset(new TGameConfig(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        // The page is detached from top before the unique_ptr deletes it, so top keeps no pointer
        // to a destroyed widget.
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
};
}  // namespace

TEST_F(GameConfigPage, SevenRowsOfTheGameMasterWithTheirLists) {
    // Captions and ids pair up by index: for DEMO_TIME, "FOREVER" is stored as 0 and "120min" as
    // 7200.
    struct Case {
        const char* key;
        std::vector<std::string> captions;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"DEMO_TIME",
         {"1min", "2min", "5min", "15min", "30min", "60min", "120min", "FOREVER"},
         {60, 120, 300, 900, 1800, 3600, 7200, 0}},
        {"GAME_TIME", {"20s", "25s", "30s", "35s", "40s", "50s", "60s"}, {20, 25, 30, 35, 40, 50, 60}},
        {"GAME_TIME_RANDOM", {"OFF", "+5s", "+10s", "+15s", "+20s"}, {0, 5, 10, 15, 20}},
        {"BET_PLACED_TIME",
         {"OFF", "2s", "3s", "5s", "7s", "10s", "12s", "14s", "16s", "18s", "20s"},
         {0, 2, 3, 5, 7, 10, 12, 14, 16, 18, 20}},
        {"BET_PLACED_TIME_RANDOM",
         {"OFF", "+1s", "+2s", "+3s", "+4s", "+5s", "+6s", "+7s", "+8s"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"BLOW_TIMES_PRESET", {"SHORT", "MEDIUM", "LONG", "ALL"}, {0, 1, 2, 4}},
        {"BALL_OUT_TIME",
         {"OFF", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "AUTO_11", "AUTO_12", "AUTO_14", "AUTO_16",
          "AUTO_18", "AUTO_20"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20}},
    };
    // Rows is compared whole, so both the order of the seven keys and their count must match, each
    // on the master's address.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* chooser = page->EditorAs<TParamSlideValue>(c.key);
        ASSERT_NE(nullptr, chooser);
        EXPECT_EQ(c.captions, Captions(chooser));
        EXPECT_EQ(c.ids, Ids(chooser));
        expected.emplace_back(c.key, kMasterIP);
    }
    EXPECT_EQ(expected, Rows(*page));
    EXPECT_EQ(page->pDemoTime, page->pFocusWidget);
    EXPECT_EQ("Game configuration", page->pTitle->getCaption());
}

TEST_F(GameConfigPage, StoredTimesAreShownAndASaveWritesOnlyTheChangedRow) {
    // 7200 is the id of "120min", so the chooser shows that caption.
    Row(kMasterIP, "DEMO_TIME", "7200", "7200");
    Row(kMasterIP, "BALL_OUT_TIME", "13", "13");  // no choice: the chooser stays
    page->Show();
    EXPECT_EQ("120min", page->pDemoTime->CurrentChoice()->Caption);
    // 13 is no id of BALL_OUT_TIME, so its chooser stays at the first choice, "OFF".
    EXPECT_EQ("OFF", page->pBallOut->CurrentChoice()->Caption);
    // btnBlack steps to the next choice: from "120min" (index 6) to "FOREVER" (index 7), whose id
    // is 0.
    page->pDemoTime->action("btnBlack", nullptr);
    EXPECT_EQ("FOREVER", page->pDemoTime->CurrentChoice()->Caption);
    // GAME_TIME has no stored row, so it starts at "20s"; three steps go to 25s, 30s, then 35s.
    page->pGameTime->action("btnBlack", nullptr);
    page->pGameTime->action("btnBlack", nullptr);
    page->pGameTime->action("btnBlack", nullptr);  // 35s

    // Only changed rows are written, so BALL_OUT_TIME keeps 13 although it shows "OFF", and the
    // station gets no row.
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("0", Stored(kMasterIP, "DEMO_TIME"));
    EXPECT_EQ("35", Stored(kMasterIP, "GAME_TIME"));
    EXPECT_EQ("35", Stored(kMasterIP, "GAME_TIME", "STR_VALUE"));
    EXPECT_EQ("13", Stored(kMasterIP, "BALL_OUT_TIME"));
    EXPECT_EQ("<none>", Stored(kStationIP, "GAME_TIME"));
    EXPECT_EQ((std::vector<std::string>{"PARAMETERS SAVED!", "They will become active in next game.", ""}), Box());

    box->HideMessage();
    // Here -1 means nothing to write, not a failure: no error box replaces the message.
    EXPECT_EQ(-1, page->Save());  // nothing modified: still the page's message
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ("They will become active in next game.", Box()[1]);
}

TEST_F(GameConfigPage, ARefusedWriteKeepsTheErrorBox) {
    page->Show();
    page->pDemoTime->action("btnBlack", nullptr);
    // The oversized value makes the database refuse the write, so Save returns -1 and the box
    // names GAME_TIME.
    page->Param("GAME_TIME")->setStringValue(std::string(1500, 'x'));  // longer than the database takes
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ((std::vector<std::string>{"ERROR", "NOT SAVED:", "GAME_TIME"}), Box());
    EXPECT_TRUE(box->isVisible());
}
