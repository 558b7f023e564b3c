// "LastGames1": captures, the ring of PNG files and its links, the viewer and
// the F6 screenshot, in a temporary history folder.
#include "ScreensFixture.h"

#include <sys/stat.h>

#include <fstream>

using namespace screenstest;
using boardtest::At;
using boardtest::RGB;
namespace fs = std::filesystem;

namespace {
// Reads the target of a symlink without following it, so tests can compare the exact relative
// target stored, such as "./../0.png". On any error, such as a missing path or a plain file, it
// returns a marker that no expected target equals, so a bad link shows up as a mismatch instead of
// an exception.
std::string LinkOf(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::read_symlink(path, ec);
    return ec ? std::string("<no link>") : p.string();
}
// Uses lstat, not stat, so a symlink counts as present even when its target is missing. Most links
// made here point at "./../N.png" files that never exist, and fs::exists would follow them and
// report false.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
}  // namespace

// Tests the ring arithmetic with 4000 slots. NextSlot wraps 3999 to 0, maps a negative index to 0,
// and with a single slot every step lands on 0.
TEST(LastGamesRing, SlotsAndViewerSteps) {
    EXPECT_EQ(0, lastgames::NextSlot(3999, 4000));
    EXPECT_EQ(1, lastgames::NextSlot(0, 4000));
    EXPECT_EQ(0, lastgames::NextSlot(-5, 4000));
    EXPECT_EQ(0, lastgames::NextSlot(7, 1));
    // Indices read back from the database, whatever they hold.
    for (int stored : {2147483647, -2147483647 - 1, 4000, 4001, -1}) {
        // Each stored value is outside 0..3999: the two int extremes, the ring size, one past it,
        // and -1. Each must give slot 0 from both NextSlot and CheckedSlot, and every viewer step
        // must stay in range. For 2147483647, adding 1 or 10 would overflow an int if the value
        // were not checked first.
        EXPECT_EQ(0, lastgames::NextSlot(stored, 4000)) << stored;
        EXPECT_EQ(0, lastgames::CheckedSlot(stored, 4000)) << stored;
        int index = stored, number = stored;
        lastgames::Next(&index, &number, 4000);
        EXPECT_TRUE(index >= 0 && index < 4000 && number >= 1 && number <= 4000) << stored;
        index = stored, number = stored;
        lastgames::Next10(&index, &number, 4000);
        EXPECT_TRUE(index >= 0 && index < 4000 && number >= 1 && number <= 4000) << stored;
        index = stored, number = stored;
        lastgames::Prev10(&index, &number, 4000);
        EXPECT_TRUE(index >= 0 && index < 4000 && number >= 1 && number <= 4000) << stored;
    }
    // A valid index passes CheckedSlot unchanged, while NextSlot would move 3999 on to 0.
    EXPECT_EQ(3999, lastgames::CheckedSlot(3999, 4000));
    // Each case gives a start index and shown number and the pair expected after one step. The
    // number equals the index, except that slot 0 is shown as number 4000. Example: prev10 from
    // index 3 gives 3 - 10 + 4000 = 3993.
    struct Case {
        const char* Step;
        void (*Fn)(int*, int*, int);
        int Index, Number;
        int ToIndex, ToNumber;
    } cases[] = {
        {"prev from the newest", lastgames::Prev, 0, 4000, 3999, 3999},
        {"next from the newest", lastgames::Next, 0, 4000, 1, 1},
        {"prev in the middle", lastgames::Prev, 10, 10, 9, 9},
        {"next at the end of the ring", lastgames::Next, 3999, 3999, 0, 4000},
        {"next10 across the end", lastgames::Next10, 3995, 3995, 5, 5},
        {"prev10 across the start", lastgames::Prev10, 3, 3, 3993, 3993},
        {"next10 from the newest", lastgames::Next10, 0, 4000, 10, 10},
        {"prev10 from the newest", lastgames::Prev10, 0, 4000, 3990, 3990},
    };
    // Each step is called through the function pointer with the same ring size, so all four steps
    // share one table.
    for (const Case& c : cases) {
        int i = c.Index, n = c.Number;
        c.Fn(&i, &n, 4000);
        EXPECT_EQ(c.ToIndex, i) << c.Step;
        EXPECT_EQ(c.ToNumber, n) << c.Step;
    }
}

TEST(LastGamesFolders, MadeLinkedAndCleanedWithoutAShell) {
    // mkdtemp fills in the XXXXXX of the buffer in place and creates an empty folder. root names
    // that folder, and the whole tree under it is removed at the end.
    char tmpl[] = "/tmp/screensdirXXXXXX";
    const std::string root = mkdtemp(tmpl);
    // A folder name that a shell would have taken apart.
    const std::string dir = root + "/a b;touch " + root + "/pwned;$(x)/byGID";
    // MakeDirs must create every level of a path holding spaces, a semicolon and $(x) as plain
    // characters. The missing root/pwned checked next shows that the ";touch" part was never run
    // as a command.
    EXPECT_EQ(0, lastgames::MakeDirs(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(Exists(root + "/pwned"));
    // Making the same link name twice must replace the first link instead of failing because the
    // name exists. LinkOf then shows the second target.
    EXPECT_EQ(0, lastgames::ReplaceLink("./../1.png", dir + "/G12_0.png"));
    EXPECT_EQ(0, lastgames::ReplaceLink("./../2.png", dir + "/G12_0.png"));  // replaced
    EXPECT_EQ("./../2.png", LinkOf(dir + "/G12_0.png"));
    // Sets up names that RemoveGameLinks must tell apart from game 12. G123_ and G1_ share leading
    // digits but belong to other games. The G12_ text file is a regular file, not a .png link.
    EXPECT_EQ(0, lastgames::ReplaceLink("./../2.png", dir + "/G12_1.png"));
    EXPECT_EQ(0, lastgames::ReplaceLink("./../2.png", dir + "/G123_0.png"));
    EXPECT_EQ(0, lastgames::ReplaceLink("./../2.png", dir + "/G1_0.png"));
    std::ofstream(dir + "/G12_notes.txt") << "x";
    // The expected count of 2 is G12_0.png and G12_1.png, the only links of game 12.
    EXPECT_EQ(2, lastgames::RemoveGameLinks(dir, 12));
    EXPECT_FALSE(Exists(dir + "/G12_0.png"));
    EXPECT_TRUE(Exists(dir + "/G123_0.png"));
    EXPECT_TRUE(Exists(dir + "/G1_0.png"));
    EXPECT_TRUE(Exists(dir + "/G12_notes.txt"));
    fs::remove_all(root);
}

// The fixture loads the GUI and keeps the history folder path under the fixture's tmp folder. The
// folder itself is created by the history module's Load.
class LastGames : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        LoadGui();
        hist = tmp + "/history";
    }
    // A failed ASSERT here returns only from this helper, so the calling test goes on after it.
    void LoadHistory() {
        history.Init(&app, "LastGames1", nullptr);
        ASSERT_EQ(0, history.Load(nullptr));
    }
    // Closes the bets, lets the delayed save run and waits for the file.
    void BetsClose() {
        app.GenerateAction("ClientAfterBet");
        app.Poll();
        // 4000 is more than the delay seen in SaveWaitsItsRandomDelay, where the save had not run
        // at 1200 but had run at 1300 with a random value of 1234.
        Turn(4000);
        history.WaitForWrites();
    }
    // The win value travels as the action's pointer argument. Turning and then waiting makes sure
    // the after-game picture is written and the slot index committed before any check.
    void GameDone(intptr_t win = 0) {
        app.GenerateAction("SACalculateWinsExit", reinterpret_cast<void*>(win));
        app.Poll();
        Turn(4000);
        history.WaitForWrites();
    }
    std::string hist;
};

// With nothing stored, Load writes the defaults 4000 and 2 as two sets, in that order. Each
// carries the station's address, author and mode 11, with no change log.
TEST_F(LastGames, LoadStoresTheDefaultsAtTheTableAndMakesTheFolders) {
    LoadHistory();
    EXPECT_EQ(4000, history.NumberOfLastGames);
    EXPECT_EQ(2, history.IdleSaveLimit);
    EXPECT_EQ(3, history.IdleCaptures);
    ASSERT_EQ(2u, db.Sets.size());
    EXPECT_EQ("NUMBER_OF_LAST_GAMES", db.Sets[0].Name);
    EXPECT_EQ(4000, db.Sets[0].Number);
    EXPECT_EQ("AFTER_PLAYER_IDLE_HISTORY_SAVE", db.Sets[1].Name);
    EXPECT_EQ(2, db.Sets[1].Number);
    for (const auto& s : db.Sets) {
        EXPECT_EQ("192.168.0.0", s.Address);
        EXPECT_EQ("Station7", s.Author);
        EXPECT_EQ(11, s.Mode);
        EXPECT_FALSE(s.LogChange);
    }
    EXPECT_TRUE(fs::is_directory(hist + "/byGID"));

    // When values are already present they are used as read, even 50 slots, and nothing is written
    // back.
    TLastGames again;  // stored values are taken as they are
    db.Params["NUMBER_OF_LAST_GAMES"] = 50;
    db.Params["AFTER_PLAYER_IDLE_HISTORY_SAVE"] = 5;
    db.Sets.clear();
    ASSERT_EQ(0, again.Load(nullptr));
    EXPECT_EQ(50, again.NumberOfLastGames);
    EXPECT_EQ(5, again.IdleSaveLimit);
    EXPECT_TRUE(db.Sets.empty());
    again.Unload();
}

// Load fails with -1 when ImageDir holds no fonts and when the GUI module is missing. ImageDir and
// the module are restored afterwards, so teardown finds the fixture as it was.
TEST_F(LastGames, LoadNeedsItsModulesAndFonts) {
    TLastGames noFonts;
    SetParam("ImageDir", tmp + "/empty/");
    EXPECT_EQ(-1, noFonts.Load(nullptr));
    noFonts.Unload();
    SetParam("ImageDir", kSkin);
    app.DropModule(&gui);
    TLastGames noGui;
    EXPECT_EQ(-1, noGui.Load(nullptr));
    noGui.Unload();
    app.AddModule(&gui);
}

TEST_F(LastGames, AGameStoresItsPicturesInTheNextSlotWithLinks) {
    // With 3999 stored, the next slot wraps to 0. Game 4005 in a 4000-slot ring reuses game 5's
    // place, so G5_ links are removed while G50_0.png stays.
    db.Params["LAST_G_SAVE_IX"] = 3999;
    client.RegisteredGameID = 4005;
    client.PlayerPresent = 1;
    LoadHistory();
    fs::create_directories(hist + "/byGID");
    for (const char* old : {"G5_0.png", "G5_1.png", "G50_0.png"})
        lastgames::ReplaceLink("./../7.png", hist + "/byGID/" + old);

    client.Events = {"Bet 10 on 17", "Jackpot bet 1"};
    BetsClose();
    EXPECT_TRUE(fs::exists(hist + "/0.png"));
    // Bets close already writes 0.png, but the index in the database moves only at game end.
    EXPECT_EQ(3999, db.Params["LAST_G_SAVE_IX"]);  // not moved at bets close
    EXPECT_EQ(2u, client.Events.size());           // kept for the after-game picture
    GameDone();
    EXPECT_TRUE(client.Events.empty());
    EXPECT_EQ(0, db.Params["LAST_G_SAVE_IX"]);
    // The commit is the last set written. Unlike the defaults, it carries the station address and
    // LogChange is on.
    const DB::TSet& commit = db.Sets.back();
    EXPECT_EQ("LAST_G_SAVE_IX", commit.Name);
    EXPECT_EQ("192.168.0.7", commit.Address);
    EXPECT_EQ("Station7", commit.Author);
    EXPECT_EQ(11, commit.Mode);
    EXPECT_TRUE(commit.LogChange);

    EXPECT_EQ("./../0.png", LinkOf(hist + "/byGID/G4005_0.png"));
    EXPECT_EQ("./../0.png", LinkOf(hist + "/byGID/G4005_1.png"));
    EXPECT_EQ("./../cylinder_shoots/game_4005_1.png", LinkOf(hist + "/cyl_shoot_0.png"));
    EXPECT_FALSE(Exists(hist + "/byGID/G5_0.png"));  // 4005 - 4000
    EXPECT_FALSE(Exists(hist + "/byGID/G5_1.png"));
    EXPECT_TRUE(Exists(hist + "/byGID/G50_0.png"));
    EXPECT_FALSE(Exists(hist + "/0.png.part"));

    SDL_Surface* stored = IMG_Load((hist + "/0.png").c_str());
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(1280, stored->w);
    EXPECT_EQ(1024, stored->h);
    // Pixels sampled at two points of the stored full-size 1280x1024 picture.
    EXPECT_EQ(RGB({255, 0, 0}), At(stored, 343, 148));    // caption band
    EXPECT_EQ(RGB({255, 0, 0}), At(stored, 1275, 1020));  // event box
    SDL_FreeSurface(stored);
    const auto logs = Logs();
    EXPECT_NE(logs.end(), std::find_if(logs.begin(), logs.end(), [&](const std::string& l) {
                  return l.find("Saving image to file " + hist + "/0.png") != std::string::npos;
              }));
}

TEST_F(LastGames, SaveWaitsItsRandomDelay) {
    // A fixed random source makes the save delay the same on every run.
    velmo::SetRandomSource([](int) { return 1234; });
    LoadHistory();
    app.GenerateAction("ClientAfterBet");
    app.Poll();
    Turn(1200);
    history.WaitForWrites();
    EXPECT_FALSE(fs::exists(hist + "/1.png"));
    Turn(100);
    history.WaitForWrites();
    EXPECT_TRUE(fs::exists(hist + "/1.png"));  // nothing stored yet: the first game goes to slot 1
}

// GameImageSeq counts the captures of one game id. Bets close, game done and bets close again
// under id 77 give 2, and G77_2 links to slot 2. A new id, 78, sets the count back to 0 and is
// kept as LastGameID.
TEST_F(LastGames, CapturesOfOneGameIdCountOn) {
    client.RegisteredGameID = 77;
    LoadHistory();
    BetsClose();
    GameDone();
    client.Events.clear();
    BetsClose();  // the station did not register in a newer game
    EXPECT_EQ(2, history.GameImageSeq);
    EXPECT_EQ("./../2.png", LinkOf(hist + "/byGID/G77_2.png"));
    client.RegisteredGameID = 78;
    BetsClose();
    EXPECT_EQ(0, history.GameImageSeq);
    EXPECT_EQ(78, history.LastGameID);
}

// With a player present, bets close captures. Without one, capturing continues for two more bets
// closes, matching IdleSaveLimit 2. The third is skipped: there is no picture and the events are
// dropped. Forcing allows one more capture, and that forcing ends when the game ends.
TEST_F(LastGames, IdleStationStopsCapturingUntilForcedOrAPlayerReturns) {
    LoadHistory();
    client.PlayerPresent = 1;
    history.OnBetsClose("", nullptr);
    EXPECT_NE(nullptr, history.pTmpImage);
    client.PlayerPresent = 0;
    for (int i = 1; i <= 2; ++i) {
        history.OnBetsClose("", nullptr);
        EXPECT_NE(nullptr, history.pTmpImage) << i;
    }
    client.Events = {"Bet", "Bet"};
    history.OnBetsClose("", nullptr);
    EXPECT_EQ(nullptr, history.pTmpImage);
    EXPECT_TRUE(client.Events.empty());
    EXPECT_EQ(3, history.IdleCaptures);

    app.GenerateAction("ForceHistoryImageInCurrentGame");  // a pay-in
    app.Poll();
    history.OnBetsClose("", nullptr);
    EXPECT_NE(nullptr, history.pTmpImage);
    Turn(4000);  // stored
    GameDone();  // the after-game picture ends the forcing
    EXPECT_FALSE(history.ForceSave);
    history.OnBetsClose("", nullptr);
    EXPECT_EQ(nullptr, history.pTmpImage);
    client.PlayerPresent = 1;
    history.OnBetsClose("", nullptr);
    EXPECT_NE(nullptr, history.pTmpImage);
}

TEST_F(LastGames, EmptyEventLinesAreLeftOutOnlyWhenTheEventsDoNotFit) {
    LoadHistory();
    // Counts pixels whose red is below 100 in columns 916..1099 over the given rows of the picture
    // in progress.
    auto ink = [&](int y0, int y1) {  // dark pixels of text in the event box's rows y0..y1
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 916; x < 1100; ++x)
                n += At(history.pTmpImage, x, y).r < 100;
        return n;
    };
    // The empty first event leaves rows 748..759 blank, and the second event is drawn in 762..772.
    client.Events = {"", "XXXXXXXX"};
    history.SavePlayerScreenToTmp();
    history.AddGameEventsToTmp(false);
    ASSERT_NE(nullptr, history.pTmpImage);
    EXPECT_EQ(0, ink(748, 759));  // the empty event keeps its line
    EXPECT_GT(ink(762, 772), 0);
    client.Events.assign(30, "XXXXXXXX");  // 30 x 13 > 305
    client.Events[0] = "";
    // Events that do not fit make the empty first line drop out, so its rows now hold the next
    // event's text. The events are used up either way.
    history.SavePlayerScreenToTmp();
    history.AddGameEventsToTmp(true);
    EXPECT_GT(ink(748, 759), 0);
    EXPECT_TRUE(client.Events.empty());
}

TEST_F(LastGames, FailedWriteIsLoggedAndTheIndexStillMoves) {
    LoadHistory();
    // A non-empty folder at the writer's temporary name makes the write fail. The failure is only
    // logged: the index still moves to 1, and the link for the default game id 0 points at slot 1.
    fs::create_directories(hist + "/1.png.part/blocker");  // the writer cannot create its file
    GameDone();
    EXPECT_EQ(1, db.Params["LAST_G_SAVE_IX"]);
    EXPECT_EQ("./../1.png", LinkOf(hist + "/byGID/G0_0.png"));
    const auto logs = Logs();
    EXPECT_NE(logs.end(), std::find_if(logs.begin(), logs.end(), [&](const std::string& l) {
                  return l.find("Error saving history image(" + hist + "/1.png)(result=") != std::string::npos;
              }));
}

// Slots 0, 1 and 3999 get solid pictures, slot 0 gets a camera-shot link, and index 0 is stored as
// the newest.
class Viewer : public LastGames {
protected:
    void SetUp() override {
        LastGames::SetUp();
        LoadHistory();
        // Slots 0, 1 and 3999 hold pictures of their own colour; 0 also has a camera shot.
        Picture(hist + "/0.png", {0, 0, 200});
        Picture(hist + "/1.png", {0, 200, 0});
        Picture(hist + "/3999.png", {200, 200, 0});
        fs::create_directories(tmp + "/cylinder_shoots");
        Picture(tmp + "/cylinder_shoots/game_9_1.png", {90, 90, 90});
        lastgames::ReplaceLink("./../cylinder_shoots/game_9_1.png", hist + "/cyl_shoot_0.png");
        db.Params["LAST_G_SAVE_IX"] = 0;
    }
    // Writes a solid 1280x1024 PNG of one colour, so a single sampled pixel tells which file is
    // shown.
    static void Picture(const std::string& file, RGB c) {
        SDL_Surface* s = boardtest::SolidSurface(1280, 1024, (Uint8)c.r, (Uint8)c.g, (Uint8)c.b);
        velmo::TAppGuiModule::SavePNG(s, file.c_str());
        SDL_FreeSurface(s);
    }
    // Polls the viewer so it draws, then samples a point in the picture area above the control
    // panel.
    RGB Shown() {
        history.Poll();
        return At(history.pMySurface, 640, 400);
    }
};

TEST_F(Viewer, OpensOnTheNewestPictureAndSteps) {
    EXPECT_EQ(nullptr, history.pMySurface);  // the viewer's screen exists while it is shown
    history.Show();
    ASSERT_NE(nullptr, history.pMySurface);
    app.Poll();
    EXPECT_EQ(1, Count("GameHistoryShow"));
    EXPECT_EQ(0, history.ShownIndex);
    EXPECT_EQ(4000, history.ShownNumber);
    EXPECT_EQ(RGB({0, 0, 200}), Shown());
    history.Prev();
    EXPECT_EQ(3999, history.ShownIndex);
    EXPECT_EQ(3999, history.ShownNumber);
    EXPECT_EQ(RGB({200, 200, 0}), Shown());
    history.Next();
    history.Next();
    EXPECT_EQ(1, history.ShownIndex);
    EXPECT_EQ(1, history.ShownNumber);
    EXPECT_EQ(RGB({0, 200, 0}), Shown());
    // One sound for each step taken: Prev, Next, Next.
    EXPECT_EQ(3u, sounds.size());
    history.Next();  // never stored: the placeholder
    EXPECT_EQ(nullptr, history.pShownImage);
    SDL_Surface* none = IMG_Load((kSkin + "NoLastGame.png").c_str());
    ASSERT_NE(nullptr, none);
    history.Poll();  // shown above the panel, at 844/1024 of its size
    // Row 100 of the placeholder is scaled to row 100 * 844 / 1024 = 82, using integer division.
    EXPECT_EQ(At(none, 640, 100), At(history.pMySurface, 640, 100 * 844 / 1024));
    SDL_FreeSurface(none);
    EXPECT_NE(nullptr, history.pNoGameImage);
    history.Hide();
    app.Poll();
    EXPECT_EQ(1, Count("GameHistoryHide"));
    EXPECT_EQ(nullptr, history.pMySurface);
    EXPECT_EQ(nullptr, history.pNoGameImage);
    sounds.clear();
    history.Next();  // hidden: nothing
    EXPECT_EQ(2, history.ShownIndex);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(Viewer, TheControlPanelLeavesTheCapturedBottomBarInSight) {
    // A captured screen whose bottom bar (the rows from 844 down) has a colour of its own.
    SDL_Surface* s = boardtest::SolidSurface(1280, 1024, 0, 0, 200);
    // Colours rows 844..1023 of the picture, the part that the panel would otherwise hide.
    SDL_Rect bar = {0, 844, 1280, 180};
    SDL_FillRect(s, &bar, SDL_MapRGB(s->format, 200, 0, 200));
    velmo::TAppGuiModule::SavePNG(s, (hist + "/0.png").c_str());
    SDL_FreeSurface(s);
    history.Show();
    history.Poll();
    // The whole picture stands above the panel: its bar's middle row and its
    // last row are seen there, the top of the board too.
    const int barMiddle = (844 + 90) * 844 / 1024, lastRow = 1023 * 844 / 1024 - 1;
    // barMiddle = 934 * 844 / 1024 = 769, and lastRow = 1023 * 844 / 1024 - 1 = 842. Both rows lie
    // within the first 844 rows, which hold the scaled picture.
    EXPECT_EQ(RGB({200, 0, 200}), At(history.pMySurface, 640, barMiddle));
    EXPECT_EQ(RGB({200, 0, 200}), At(history.pMySurface, 640, lastRow));
    EXPECT_EQ(RGB({0, 0, 200}), At(history.pMySurface, 640, 5));
    // The panel begins below it: not the picture's colour.
    EXPECT_NE(RGB({200, 0, 200}), At(history.pMySurface, 30 + 100, 844 + 90));
}

// Each Show reopens on slot 0, so every case starts from index 0. Touches on a border or off the
// buttons leave it there. Every release is consumed even when it hits no button.
TEST_F(Viewer, TouchesOnTheButtons) {
    struct Case {
        int X, Y;
        int ToIndex;
        bool Closes;
    } cases[] = {
        {30 + 100, 844 + 90, 3990, false},  // <<
        {30 + 200, 844 + 90, 3999, false},  // <
        {30 + 575, 844 + 90, 1, false},     // >
        {30 + 670, 844 + 90, 10, false},    // >>
        {30 + 146, 844 + 90, 0, false},     // right border of <<
        {30 + 100, 844 + 69, 0, false},     // upper border
        {30 + 100, 844 + 122, 0, false},    // lower border
        {30 + 100, 500, 0, false},          // above the panel
        {30 + 340, 844 + 90, 0, true},      // EXIT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        history.Show();
        sounds.clear();
        EXPECT_EQ(1, Offer(history, Mouse(SDL_MOUSEBUTTONUP, c.X, c.Y)));
        EXPECT_EQ(c.ToIndex, history.ShownIndex);
        EXPECT_EQ(!c.Closes, history.Visible != 0);
        if (c.Closes) {
            EXPECT_EQ(std::vector<std::string>{"menu_back.wav"}, sounds);
        }
    }
    // While the viewer is shown, a press anywhere is consumed but an unrelated key is not. Once
    // hidden, the same release is ignored.
    history.Show();
    EXPECT_EQ(1, Offer(history, Mouse(SDL_MOUSEBUTTONDOWN, 100, 100)));
    EXPECT_EQ(0, Offer(history, Key(SDLK_a)));
    history.Hide();
    EXPECT_EQ(0, Offer(history, Mouse(SDL_MOUSEBUTTONUP, 30 + 100, 844 + 90)));
}

TEST_F(Viewer, PlayerKeyboardKeys) {
    struct Case {
        long Row, Column;
        int ToIndex;
        bool Closes;
    } cases[] = {
        {7, 7, 3990, false}, {15, 7, 3999, false}, {11, 7, 1, false},
        {19, 7, 10, false},  {3, 1, 0, false},     {218, 218, 0, true},
    };
    // Show is called before each case, so every step starts from slot 0. The sixth pair closes the
    // viewer.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Row) + "," + std::to_string(c.Column));
        history.Show();
        EXPECT_EQ(1, Offer(history, User(0x20001 | 0x800, c.Row, c.Column)));
        EXPECT_EQ(c.ToIndex, history.ShownIndex);
        EXPECT_EQ(!c.Closes, history.Visible != 0);
    }
    // Two further event codes are consumed while the viewer is shown, and a third is not.
    history.Show();
    EXPECT_EQ(1, Offer(history, User(0x20002)));
    EXPECT_EQ(1, Offer(history, User(0x10000 | 0x800)));
    EXPECT_EQ(0, Offer(history, User(0x40001)));
}

// The same user event toggles between slot 0's camera shot and its picture. Going back restores
// index 0 and number 4000.
TEST_F(Viewer, CameraShotAndBackWithTheRepeatKey) {
    history.Show();
    Offer(history, User(0x20001, 220, 220));
    EXPECT_EQ(1, history.ShowingCylinder);
    EXPECT_EQ(RGB({90, 90, 90}), Shown());
    Offer(history, User(0x20001, 220, 220));
    EXPECT_EQ(0, history.ShowingCylinder);
    EXPECT_EQ(0, history.ShownIndex);
    EXPECT_EQ(4000, history.ShownNumber);
    EXPECT_EQ(RGB({0, 0, 200}), Shown());
    history.Next();
    // Slot 1 has no cyl_shoot_1.png link, so the switch succeeds but there is no image to show.
    history.SwitchCylinderPlayboard();  // slot 1 has no camera shot
    EXPECT_EQ(1, history.ShowingCylinder);
    EXPECT_EQ(nullptr, history.pShownImage);
}

TEST_F(Viewer, AdminKeyOutCloses) {
    history.Show();
    // The action runs only on the next Poll, so the check must follow it.
    app.GenerateAction("OnAdminKeyOut");
    app.Poll();
    EXPECT_FALSE(history.Visible);
}

TEST_F(Viewer, F6SavesAScreenshotWhetherTheViewerIsOpenOrNot) {
    // Each F6 writes the next screenshootN.png, counting from 0. With the GUI hidden there is no
    // surface to save, so the third file is missing and an error naming screenshoot2 is logged.
    // The key is still consumed.
    EXPECT_EQ(1, Offer(history, Key(SDLK_F6)));
    EXPECT_EQ(1, Offer(history, Key(SDLK_F6)));
    SDL_Surface* shot = IMG_Load((hist + "/screenshoot1.png").c_str());
    ASSERT_NE(nullptr, shot);
    EXPECT_EQ(1280, shot->w);
    SDL_FreeSurface(shot);
    EXPECT_TRUE(fs::exists(hist + "/screenshoot0.png"));
    gui.Hide();  // no GUI surface: nothing to save
    EXPECT_EQ(1, Offer(history, Key(SDLK_F6)));
    EXPECT_FALSE(fs::exists(hist + "/screenshoot2.png"));
    const auto logs = Logs();
    EXPECT_NE(logs.end(), std::find_if(logs.begin(), logs.end(), [&](const std::string& l) {
                  return l.find("Error saving history image(" + hist + "/screenshoot2.png)!") != std::string::npos;
              }));
}
