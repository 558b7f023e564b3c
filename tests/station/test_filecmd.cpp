// Command-file service: files in <OldGamesDir>/CMD/ are carried out and deleted.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include "framework/Seams.h"
#include "station/FileCmdSrv.h"
#include "support/ModuleTestApp.h"

using namespace linktest;

namespace {

const uint32_t INFO = 0x0A03, ERR = 0x0A05;

// The whole text of a file ("" when it cannot be read).
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct FileCmdTest : ::testing::Test {
    TempDir games;
    velmo::FakeClock clock;
    LinkTestApp* app = nullptr;
    TFileCmdSrv* srv = nullptr;
    int calibrations = 0, payouts = 0, unlocks = 0, commits = 0;
    std::vector<int> commitAnswers;  // what the key system's commits answer, in turn (then 0)
    std::vector<int> payoutArgs;
    std::string cmd;

    void SetUp() override {
        ASSERT_EQ(0, velmo::InitSDLForTests(true));
        clock.Install();
        app = new LinkTestApp();
        app->SetParam("", "OldGamesDir", games.Path(), false);
        cmd = games.Path() + "/CMD/";
        (new NamedModule())->Init(app, "GameDBSrv1", nullptr);
        (new NamedModule())->Init(app, "GameClient1", nullptr);
        srv = new TFileCmdSrv();
        srv->Neighbours.StartTouchCalibration = [this] { return ++calibrations, 0; };
        srv->Neighbours.StartUnattendedPayOUT = [this](int c) { ++payouts, payoutArgs.push_back(c); };
        srv->Neighbours.UnlockClient = [this] { return ++unlocks, 0; };
        srv->Neighbours.PayoutCommit = [this] {
            const size_t k = static_cast<size_t>(commits++);
            return k < commitAnswers.size() ? commitAnswers[k] : 0;
        };
    }
    void TearDown() override {
        // A module may take others with it (the jackpot client its database service).
        for (auto* m : std::vector<velmo::TAppModule*>(app->ModuleList.begin(), app->ModuleList.end()))
            if (std::find(app->ModuleList.begin(), app->ModuleList.end(), m) != app->ModuleList.end())
                m->Destroy();
        delete app;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    int Load() { return srv->Init(app, "FileCommandService1", reinterpret_cast<void*>(1)); }
    void Turn() { app->Poll(); }
    // Runs framework turns while the fake clock moves on by ms.
    void Advance(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            app->Poll();
        }
    }
    void Cmd(const std::string& name, const std::string& text) { WriteFile(cmd + name, text); }
};

}  // namespace

TEST_F(FileCmdTest, LoadNeedsTheDatabaseAndTheGameClient) {
    TFileCmdSrv* lonely = new TFileCmdSrv();
    LinkTestApp* saved = app;
    LinkTestApp other;
    EXPECT_EQ(-1, lonely->Init(&other, "FileCommandService1", reinterpret_cast<void*>(1)));
    lonely->Destroy();
    app = saved;
    EXPECT_EQ(0, Load());
}

TEST_F(FileCmdTest, CommandsAreCarriedOutCaseBlindAndTrimmed) {
    ASSERT_EQ(0, Load());
    srv->Poll();  // creates the folder
    struct Case {
        std::string text;
        std::function<bool()> effect;
        std::string logLine;
    };
    std::vector<Case> cases = {
        {"payout\n", [&] { return payouts == 1 && payoutArgs[0] == -1 && srv->PayoutPending; }, "Invoking payout..."},
        {"  RESTART  \n",
         [&] {
             SDL_Event e;
             return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_KEYDOWN)) == 1 &&
                    e.key.keysym.sym == SDLK_ESCAPE && e.key.keysym.unicode == 27 && e.key.state == SDL_PRESSED;
         },
         "Restarting playboard..."},
        {"Touch_Calib\n", [&] { return calibrations == 1; }, ""},
        {"OUT_OF_ORDER_LOCK\nPAYOUT\n",
         [&] { return unlocks == 1 && app->GetParam("OUT_OF_ORDER")->AsString() == "1" && payouts == 1; },
         "Station is going to OUT OF ORDER lock..."},
        {"out_of_order_unlock\n", [&] { return unlocks == 2 && app->GetParam("OUT_OF_ORDER")->AsString() == "0"; },
         "Station is going from OUT OF ORDER lock to OPERATIONAL state..."},
    };
    for (auto& c : cases) {
        Cmd("command_file", c.text);
        EXPECT_EQ(0, srv->Poll());
        Turn();
        EXPECT_TRUE(c.effect()) << c.text;
        EXPECT_FALSE(Exists(cmd + "command_file")) << c.text;
        std::string word = c.text.substr(0, c.text.find('\n'));
        word.erase(0, word.find_first_not_of(' '));
        word.erase(word.find_last_not_of(' ') + 1);
        EXPECT_TRUE(app->HasLine("Command " + word + " recived from File", INFO)) << word;
        if (!c.logLine.empty()) {
            EXPECT_TRUE(app->HasLine(c.logLine, INFO)) << c.logLine;
        }
    }
}

TEST_F(FileCmdTest, UnknownAndEmptyWordsAreLoggedAndDeleted) {
    ASSERT_EQ(0, Load());
    srv->Poll();
    Cmd("a", "REBOOT_NOW\n");
    Cmd("b", "\n");
    srv->Poll();
    Turn();
    EXPECT_TRUE(app->HasLine("Unknown command REBOOT_NOW.", ERR));
    EXPECT_TRUE(app->HasLine("Unknown command .", ERR));
    EXPECT_FALSE(Exists(cmd + "a"));
    EXPECT_FALSE(Exists(cmd + "b"));
    EXPECT_EQ(0, payouts + unlocks + calibrations);
}

// What a command file holds came from outside: the lines that name its word,
// in the log file and in what the log hands on (the central log), show bytes
// that are not printable as '?' and cut a long word.  A known word is carried
// out and named as it was written.
TEST_F(FileCmdTest, CommandWordsAreLoggedPrintableAndCut) {
    struct Case {
        const char* what;
        std::string text;   // the command file
        std::string shown;  // the word as the log shows it
        bool known;
    };
    const Case cases[] = {
        {"escape sequences", "BAD\x1b[2J\x1b]0;title\x07\n", "BAD?[2J?]0;title?", false},
        {"bell and back spaces", "PAY\a\b\bOUT\n", "PAY???OUT", false},
        {"bytes from 0x80", "\xc3\xa9t\xe9\x80\xff\n", "??t???", false},
        {"a word over the limit", std::string(250, 'W') + "\n", std::string(40, 'W') + "...", false},
        {"a plain known word", "  Payout \n", "Payout", true},
    };
    ASSERT_EQ(0, Load());
    srv->Poll();
    const std::string logFile = app->logDir.Path() + "/test.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logBefore = ReadAll(logFile).size();
        app->lines.clear();
        payouts = 0;
        Cmd("command_file", c.text);
        srv->Poll();
        Turn();
        EXPECT_FALSE(Exists(cmd + "command_file"));
        EXPECT_EQ(c.known ? 1 : 0, payouts);
        // The central log's rows.
        EXPECT_TRUE(app->HasLine("Command " + c.shown + " recived from File", INFO))
            << (app->lines.empty() ? "" : app->lines.front().message);
        EXPECT_EQ(c.known ? 0u : 1u, app->CountLines("Unknown command " + c.shown + ".", ERR));
        // The log file's lines.
        const std::string added = ReadAll(logFile).substr(logBefore);
        EXPECT_NE(std::string::npos, added.find(" Command " + c.shown + " recived from File\n")) << added;
        EXPECT_EQ(!c.known, added.find(" Unknown command " + c.shown + ".\n") != std::string::npos) << added;
        // Nothing of what the file held reaches either unprintable.
        auto printable = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](char ch) {
                const unsigned char u = static_cast<unsigned char>(ch);
                return u == '\n' || (u >= 0x20 && u < 0x7F);
            });
        };
        EXPECT_TRUE(printable(added)) << added;
        for (const auto& l : app->lines) {
            EXPECT_TRUE(printable(l.message)) << l.message;
            EXPECT_GT(120u, l.message.size()) << l.message;
        }
    }
}

TEST_F(FileCmdTest, TwoFilesInOnePassAreBothCarriedOut) {
    ASSERT_EQ(0, Load());
    srv->Poll();
    Cmd("one", "TOUCH_CALIB\n");
    Cmd("two", "OUT_OF_ORDER_UNLOCK\n");
    srv->Poll();
    EXPECT_EQ(1, calibrations);
    EXPECT_EQ(1, unlocks);
    EXPECT_FALSE(Exists(cmd + "one"));
    EXPECT_FALSE(Exists(cmd + "two"));
}

// A sender that writes its file in steps: a pass that comes between them
// leaves the file alone, and the command runs once its line is whole.
TEST_F(FileCmdTest, CommandWrittenInTwoStepsIsTakenWhenItsLineIsWhole) {
    struct Case {
        const char* first;
        const char* rest;
        std::function<bool()> done;
    } cases[] = {
        {"OUT_OF_ORDER_", "LOCK\n", [&] { return unlocks == 1 && app->GetParam("OUT_OF_ORDER")->AsString() == "1"; }},
        {"", "PAYOUT\n", [&] { return payouts == 1; }},  // created, not written yet
        {"TOUCH_CALIB", "\n", [&] { return calibrations == 1; }},
    };
    ASSERT_EQ(0, Load());
    srv->Poll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Cmd("command_file", c.first);
        srv->Poll();
        Turn();
        EXPECT_TRUE(Exists(cmd + "command_file"));
        EXPECT_EQ(0, payouts + unlocks + calibrations);
        EXPECT_FALSE(app->HasLine("Unknown command " + std::string(c.first) + ".", ERR));
        std::ofstream(cmd + "command_file", std::ios::app) << c.rest;
        srv->Poll();
        Turn();
        EXPECT_TRUE(c.done());
        EXPECT_FALSE(Exists(cmd + "command_file"));
        payouts = unlocks = calibrations = 0;
    }
    EXPECT_FALSE(app->HasLine("Unknown command", ERR));
}

// The way to hand a command over whole: written under a hidden name, then
// renamed into place.  The hidden file is neither read nor deleted.
TEST_F(FileCmdTest, CommandRenamedIntoPlaceIsTakenOnlyOnceItIsThere) {
    ASSERT_EQ(0, Load());
    srv->Poll();
    Cmd(".command_file.tmp", "PAY");
    srv->Poll();
    std::ofstream(cmd + ".command_file.tmp", std::ios::app) << "OUT\n";
    Advance(2 * TFileCmdSrv::kUnfinishedMs);  // however long it takes
    EXPECT_EQ(0, payouts);
    EXPECT_TRUE(Exists(cmd + ".command_file.tmp"));
    ASSERT_EQ(0, rename((cmd + ".command_file.tmp").c_str(), (cmd + "command_file").c_str()));
    srv->Poll();
    Turn();
    EXPECT_EQ(1, payouts);
    EXPECT_FALSE(Exists(cmd + "command_file"));
    EXPECT_FALSE(app->HasLine("Unknown command", ERR));
}

// A sender that writes the name in place (truncates it and writes its line,
// as a shell's "echo WORD > command_file" does) while a pass is reading it:
// the command it replaced is not carried out, the file is left, and the next
// pass carries out the new command, once.  Written once the pass has taken
// the old one, the new command is not lost either: the old one is carried
// out, the new one at the next pass.
TEST_F(FileCmdTest, CommandRewrittenWhileItIsReadIsLeftForTheNextPass) {
    int sender = -1;  // a sender's file still open
    auto inPlace = [&](const std::string& path, const char* text) {
        sender = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(sender, 0);
        if (*text) {
            ASSERT_EQ(static_cast<ssize_t>(strlen(text)), write(sender, text, strlen(text)));
            close(sender);
            sender = -1;
        }
    };
    struct Case {
        const char* what;
        const char* first;
        bool checked;  // written once the pass has checked what it took, else between its read and its taking
        std::function<void(const std::string&)> rewrite;
        int firstRuns;
    } cases[] = {
        {"a longer word", "PAYOUT\n", false, [&](const std::string& p) { inPlace(p, "TOUCH_CALIB\n"); }, 0},
        // Within the file system's time step: its size and time tell nothing.
        {"the same size and time", "PAYOUT     \n", false,
         [&](const std::string& p) {
             struct stat st;
             ASSERT_EQ(0, stat(p.c_str(), &st));
             inPlace(p, "TOUCH_CALIB\n");
             const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
             ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), times, 0));
         },
         0},
        // Truncated; the sender's line comes after the pass.
        {"emptied, written later", "PAYOUT\n", false, [&](const std::string& p) { inPlace(p, ""); }, 0},
        {"replaced by a new file", "PAYOUT\n", false,
         [&](const std::string& p) {
             WriteFile(p + ".new", "TOUCH_CALIB\n");
             ASSERT_EQ(0, rename((p + ".new").c_str(), p.c_str()));
         },
         0},
        {"written after the check", "PAYOUT\n", true, [&](const std::string& p) { inPlace(p, "TOUCH_CALIB\n"); }, 1},
    };
    ASSERT_EQ(0, Load());
    srv->Poll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        payouts = calibrations = 0;
        bool pending = true;
        auto write = [&](const std::string& name) {
            if (pending && name == "command_file")
                c.rewrite(cmd + name);
            pending = false;
        };
        srv->OnFileRead = srv->OnFileChecked = nullptr;
        (c.checked ? srv->OnFileChecked : srv->OnFileRead) = write;
        Cmd("command_file", c.first);
        srv->Poll();
        EXPECT_FALSE(pending);
        EXPECT_EQ(c.firstRuns, payouts);
        EXPECT_EQ(0, calibrations);
        EXPECT_TRUE(Exists(cmd + "command_file"));
        if (sender >= 0) {
            ASSERT_EQ(12, ::write(sender, "TOUCH_CALIB\n", 12));
            close(sender);
            sender = -1;
        }
        srv->Poll();
        srv->Poll();
        EXPECT_EQ(c.firstRuns, payouts);
        EXPECT_EQ(1, calibrations);
        EXPECT_FALSE(Exists(cmd + "command_file"));
        EXPECT_FALSE(Exists(cmd + TFileCmdSrv::kTakenName));
    }
    Turn();
    EXPECT_FALSE(app->HasLine("Unknown command", ERR));
}

// A pass takes a file, finds it changed (its sender rewrote it in place after
// the pass read it) and puts it back under its name for the next pass; but
// never over a newer file that came under the name meanwhile: that one is
// read at the next pass and runs once, and what was taken is dropped.  Each
// says on standard output what happens to the file.
TEST_F(FileCmdTest, TakenFileThatChangedIsPutBackButNeverOverANewerOne) {
    const std::string readAgain = "FileCommandService: command_file changed while it was read: it is read again at "
                                  "the next pass\n";
    const std::string dropped = "FileCommandService: command_file changed while it was read and a newer file came "
                                "under its name: what was read is dropped, the newer file is read at the next pass\n";
    auto read = [](const std::string& path) {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(0, Load());
    srv->Poll();
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "a newer file under the name" : "nothing new under the name");
        payouts = calibrations = unlocks = 0;
        int taken = 0;
        srv->OnFileTaken = [&](const std::string& name) {
            ASSERT_EQ("command_file", name);
            ++taken;
            // The sender rewrites the file the pass holds now (it had it open).
            WriteFile(cmd + TFileCmdSrv::kTakenName, "OUT_OF_ORDER_LOCK\n");
            if (newer) {
                // A sender hands a new command over whole under the name.
                WriteFile(cmd + ".sending", "TOUCH_CALIB\n");
                ASSERT_EQ(0, rename((cmd + ".sending").c_str(), (cmd + "command_file").c_str()));
            }
        };
        Cmd("command_file", "PAYOUT\n");
        ::testing::internal::CaptureStdout();
        srv->Poll();
        const std::string out = ::testing::internal::GetCapturedStdout();
        srv->OnFileTaken = nullptr;
        EXPECT_EQ(1, taken);
        EXPECT_EQ(0, payouts + calibrations + unlocks);
        EXPECT_FALSE(Exists(cmd + TFileCmdSrv::kTakenName));
        EXPECT_EQ(newer ? "TOUCH_CALIB\n" : "OUT_OF_ORDER_LOCK\n", read(cmd + "command_file"))
            << "what is under the name after the pass";
        EXPECT_EQ(newer ? dropped : readAgain, out);
        srv->Poll();
        srv->Poll();
        EXPECT_EQ(0, payouts);
        EXPECT_EQ(newer ? 1 : 0, calibrations);
        EXPECT_EQ(newer ? 0 : 1, unlocks);
        EXPECT_FALSE(Exists(cmd + "command_file"));
    }
}

// A file whose line never gets its end is not kept for ever: once a pass has
// seen it so for kUnfinishedMs it is taken as it is, with a log line (an
// empty one is an unknown empty word).  A new file under that name waits anew.
TEST_F(FileCmdTest, LineThatStaysWithoutItsEndIsTakenAsItIsInTheEnd) {
    ASSERT_EQ(0, Load());
    srv->Poll();
    Cmd("calib", "TOUCH_CALIB");
    Cmd("empty", "");
    Cmd("renewed", "OUT_OF_ORDER_LOCK");
    // A name is outside input too: its line shows it printable.
    const std::string rawName = "odd\x1b[2J\x07name";
    Cmd(rawName, "X");
    srv->Poll();
    clock.Advance(TFileCmdSrv::kUnfinishedMs / 2);
    srv->Poll();
    // Replaced by a new file (a sender that started again): its wait starts now.
    Cmd(".renewed", "OUT_OF_ORDER_LOCK");
    ASSERT_EQ(0, rename((cmd + ".renewed").c_str(), (cmd + "renewed").c_str()));
    srv->Poll();
    clock.Advance(TFileCmdSrv::kUnfinishedMs / 2 - 1);
    srv->Poll();
    Turn();
    EXPECT_EQ(0, calibrations);
    EXPECT_TRUE(Exists(cmd + "calib"));
    EXPECT_TRUE(Exists(cmd + "empty"));
    EXPECT_FALSE(app->HasLine("has had no line end", ERR));
    clock.Advance(1);
    srv->Poll();
    Turn();
    EXPECT_EQ(1, calibrations);
    EXPECT_TRUE(app->HasLine("Command file calib has had no line end for 30 s: it is taken as it is.", ERR));
    EXPECT_TRUE(app->HasLine("Command file empty has had no line end for 30 s: it is taken as it is.", ERR));
    EXPECT_TRUE(app->HasLine("Command file odd?[2J?name has had no line end for 30 s: it is taken as it is.", ERR));
    EXPECT_FALSE(Exists(cmd + rawName));
    EXPECT_TRUE(app->HasLine("Unknown command .", ERR));
    EXPECT_FALSE(Exists(cmd + "calib"));
    EXPECT_FALSE(Exists(cmd + "empty"));
    EXPECT_TRUE(Exists(cmd + "renewed"));
    EXPECT_EQ(0, unlocks);
    clock.Advance(TFileCmdSrv::kUnfinishedMs / 2);
    srv->Poll();
    EXPECT_EQ(1, unlocks);
    EXPECT_FALSE(Exists(cmd + "renewed"));
}

TEST_F(FileCmdTest, LinksAndFoldersAreNeitherReadNorDeleted) {
    ASSERT_EQ(0, Load());
    srv->Poll();
    const std::string outside = games.Path() + "/outside";
    WriteFile(outside, "PAYOUT\n");
    ASSERT_EQ(0, symlink(outside.c_str(), (cmd + "link").c_str()));
    ASSERT_EQ(0, mkdir((cmd + "sub").c_str(), 0700));
    srv->Poll();
    EXPECT_EQ(0, payouts);
    EXPECT_TRUE(Exists(cmd + "link"));
    EXPECT_TRUE(Exists(cmd + "sub"));
    EXPECT_TRUE(Exists(outside));
}

TEST_F(FileCmdTest, FilesLeftBeforeStartAreDeletedUnread) {
    ASSERT_EQ(0, mkdir(cmd.c_str(), 0700));
    Cmd("old", "PAYOUT\n");
    Cmd(".sending", "PAY");                    // a sender's file on its way in stays its sender's
    Cmd(TFileCmdSrv::kTakenName, "PAYOUT\n");  // taken by a run that ended before carrying it out
    ASSERT_EQ(0, symlink("/etc/hostname", (cmd + "keep").c_str()));
    ASSERT_EQ(0, Load());
    EXPECT_FALSE(Exists(cmd + "old"));
    EXPECT_TRUE(Exists(cmd + ".sending"));
    EXPECT_FALSE(Exists(cmd + TFileCmdSrv::kTakenName));
    EXPECT_TRUE(Exists(cmd + "keep"));
    srv->Poll();
    EXPECT_EQ(0, payouts);
}

// A command the last run took and had not carried out when it ended is not
// carried out at the next start either: the log names it.  What the file holds
// came from outside: the line shows its first line only, printable and cut.
TEST_F(FileCmdTest, CommandTakenAndNotCarriedOutIsNamedInTheLogAtStart) {
    const std::string tail = " was taken from File and not carried out before the program ended: it is deleted, "
                             "not carried out.";
    struct Case {
        const char* what;
        bool file;  // a taken file is left
        std::string taken;
        std::string line;
    } cases[] = {
        {"a pay-out", true, "PAYOUT\n", "Command PAYOUT" + tail},
        {"spaces and a second line", true, "  restart  \nPAYOUT\n", "Command restart" + tail},
        {"control bytes, no line end, long", true, "\x1b[2J\x7f" + std::string(300, 'A'),
         "Command ?[2J?" + std::string(35, 'A') + "..." + tail},
        {"empty", true, "", "Command " + tail},
        {"none", false, "", ""},
    };
    ASSERT_EQ(0, mkdir(cmd.c_str(), 0700));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file)
            Cmd(TFileCmdSrv::kTakenName, c.taken);
        Cmd("left", "PAYOUT\n");
        app->lines.clear();
        TFileCmdSrv* s = new TFileCmdSrv();
        s->Neighbours = srv->Neighbours;
        ASSERT_EQ(0, s->Init(app, "FileCommandService" + std::to_string(++n), reinterpret_cast<void*>(1)));
        Turn();
        s->Poll();
        EXPECT_EQ(0, payouts + unlocks);
        EXPECT_FALSE(Exists(cmd + TFileCmdSrv::kTakenName));
        EXPECT_FALSE(Exists(cmd + "left"));
        size_t said = 0;
        for (const auto& l : app->lines)
            said += l.message.find("taken from File") != std::string::npos;
        EXPECT_EQ(c.file ? 1u : 0u, said);
        if (c.file) {
            EXPECT_TRUE(app->HasLine(c.line, ERR)) << (app->lines.empty() ? "" : app->lines.back().message);
        }
        s->Destroy();
    }
    ASSERT_EQ(0, Load());
}

TEST_F(FileCmdTest, PollRunsEveryFiveSecondsAndMakesTheFolder) {
    ASSERT_EQ(0, Load());
    EXPECT_FALSE(Exists(cmd));
    Advance(4900);
    EXPECT_FALSE(Exists(cmd));
    Advance(200);
    EXPECT_TRUE(Exists(cmd));
    Cmd("c", "TOUCH_CALIB\n");
    Advance(5000);
    EXPECT_EQ(1, calibrations);
}

TEST_F(FileCmdTest, FolderThatCannotBeMadeDisablesTheService) {
    app->SetParam("", "OldGamesDir", games.Path() + "/file/below", false);
    WriteFile(games.Path() + "/file", "x");  // a file where a folder is needed
    ASSERT_EQ(0, Load());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, srv->Poll());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("FileCommandService: Can not open directory"));
    EXPECT_FALSE(srv->IsEnabled());
    EXPECT_EQ(-1, srv->Poll());
}

TEST_F(FileCmdTest, CommandPayoutCommitsOnlyItsOwnHandpay) {
    ASSERT_EQ(0, Load());
    srv->ParseCommand("PAYOUT");
    ASSERT_TRUE(srv->PayoutPending);
    app->GenerateAction("DoHandpay");
    Turn();
    Advance(20);
    EXPECT_EQ(0, commits);  // 30 ms after the hand-pay condition
    Advance(30);
    EXPECT_EQ(1, commits);
    EXPECT_FALSE(srv->PayoutPending);
    // A later hand-pay that no command caused is left to the attendant.
    app->GenerateAction("DoHandpay");
    Advance(100);
    EXPECT_EQ(1, commits);
    testing::internal::CaptureStdout();
    app->GenerateAction("OnPayOUT");
    Turn();
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("FileCommand: Payout successful"));
}

// The hand-pay's booking got no answer: its commit is asked again, once a
// second, until the key system tells it paid or not paid (then it stays for
// the attendant); nothing is asked after that.
TEST_F(FileCmdTest, CommandHandpayWhoseOutcomeIsNotKnownIsAskedUntilItIs) {
    const int unknown = TFileCmdNeighbours::kPayoutNotKnownYet;
    struct Case {
        const char* name;
        std::vector<int> answers;
        const char* end;
        uint32_t type;
    } cases[] = {
        {"paid", {unknown, unknown, 0}, "Command payout: the hand-pay is paid.", INFO},
        {"not paid", {unknown, -1}, "Command payout: the hand-pay was not paid (-1); it stays for the attendant.",
         ERR},
    };
    ASSERT_EQ(0, Load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commits = 0;
        commitAnswers = c.answers;
        srv->ParseCommand("PAYOUT");
        app->GenerateAction("DoHandpay");
        Turn();
        Advance(50);
        EXPECT_EQ(1, commits);
        EXPECT_TRUE(app->HasLine("Command payout: the hand-pay's booking got no answer; its outcome is asked again "
                                 "until the database tells.",
                                 ERR));
        for (size_t k = 2; k <= c.answers.size(); ++k) {
            uint32_t waited = 0;
            while (commits < static_cast<int>(k) && waited < 3 * TFileCmdSrv::kOutcomeAskMs) {
                Advance(10);
                waited += 10;
            }
            EXPECT_EQ(static_cast<int>(k), commits);
            EXPECT_GE(waited, TFileCmdSrv::kOutcomeAskMs - 100) << "not asked before its time";
            EXPECT_LE(waited, TFileCmdSrv::kOutcomeAskMs + 100);
        }
        EXPECT_TRUE(app->HasLine(c.end, c.type));
        Advance(5 * TFileCmdSrv::kOutcomeAskMs);
        EXPECT_EQ(static_cast<int>(c.answers.size()), commits) << "decided: asked no more";
    }
}

TEST_F(FileCmdTest, PayoutThatWentAnotherWayDoesNotStayPending) {
    ASSERT_EQ(0, Load());
    srv->ParseCommand("PAYOUT");  // paid through the host: no hand-pay follows
    Advance(TFileCmdSrv::kPayoutPendingMs + 100);
    app->GenerateAction("DoHandpay");  // an unrelated hand-pay much later
    Advance(100);
    EXPECT_EQ(0, commits);
    EXPECT_FALSE(srv->PayoutPending);
    // OnPayOUT clears the mark as well.
    srv->ParseCommand("PAYOUT");
    app->GenerateAction("OnPayOUT");
    Turn();
    EXPECT_FALSE(srv->PayoutPending);
    app->GenerateAction("DoHandpay");
    Advance(100);
    EXPECT_EQ(0, commits);
}

TEST_F(FileCmdTest, NothingRunsAfterTheServiceIsDestroyed) {
    ASSERT_EQ(0, Load());
    srv->ParseCommand("PAYOUT");
    app->GenerateAction("DoHandpay");
    Turn();
    srv->Destroy();  // the commit task and the handlers go with it
    srv = nullptr;
    app->GenerateAction("DoHandpay");
    app->GenerateAction("OnPayOUT");
    Advance(6000);
    EXPECT_EQ(0, commits);
}
