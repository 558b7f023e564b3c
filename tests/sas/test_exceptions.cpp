// The exception queue: priority order, first-in first-out records, the
// "SAS_exceptions.db" file byte for byte, damaged files and overflow.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASExceptions.h"

namespace {
struct Queue : SASAppTest {
    TSASExceptions q;
    void SetUp() override {
        SASAppTest::SetUp();
        ASSERT_EQ(q.Init(module), 1);
    }
    std::vector<std::pair<int, std::string>> TakeAll() {
        std::vector<std::pair<int, std::string>> got;
        for (;;) {
            structExcStr e;
            EXPECT_EQ(q.GetException(&e, 1), 1);
            if (e.code == 0)
                return got;
            got.push_back({e.code, e.data.c_str()});
        }
    }
};
}  // namespace

// Each record is written as two hex digits of the code, the data's characters in hex, then '#', so
// 0x7F with "250" becomes "7f323530#". The file is always 8192 bytes, padded with NUL after the
// text.
TEST_F(Queue, FileHoldsTheRecordsAsHexText) {
    q.AddException(0x11, TString("0"), 0);
    q.AddException(0x7F, TString("250"), 0);
    q.AddException(0x88, TString("01#17"), 0);
    std::string file = ReadQueueFile();
    ASSERT_EQ(file.size(), 8192u);
    std::string text = "1130#7f323530#883031233137#";
    EXPECT_EQ(file.substr(0, text.size()), text);
    EXPECT_EQ(file.find_first_not_of('\0', text.size()), std::string::npos);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 3u);
    // The last record's data "01#17" keeps its '#' as data, and taking it sets LastReelStop from
    // the number after that '#'.
    EXPECT_EQ(got[2], (std::pair<int, std::string>{0x88, "01#17"}));
    EXPECT_EQ(q.LastReelStop(), 17);
    // Once every record has been taken the file is all NUL again, so removal is written through as
    // well.
    EXPECT_EQ(ReadQueueFile(), std::string(8192, '\0'));
}

// Taking from an empty queue still returns 1. It clears the code and data, and it does not rewrite
// the file: the 'X' at byte 100 survives.
TEST_F(Queue, EmptyGetGivesCodeZeroAndLeavesTheFile) {
    std::string marked(8192, '\0');
    marked[100] = 'X';
    WriteQueueFile(marked);
    structExcStr e;
    e.code = 0x55;
    EXPECT_EQ(q.GetException(&e, 1), 1);
    EXPECT_EQ(e.code, 0);
    EXPECT_STREQ(e.data.c_str(), "");
    EXPECT_EQ(ReadQueueFile(), marked);
}

// Mode 2 is used here. In other tests it reads the front record without removing it.
TEST_F(Queue, MissingFileIsCreatedEmpty) {
    structExcStr e;
    EXPECT_EQ(q.GetException(&e, 2), 1);
    EXPECT_EQ(ReadQueueFile(), std::string(8192, '\0'));
    EXPECT_TRUE(app->WaitLogged("SAS_exceptions.db was created"));
}

// With a capacity of 32, 37 adds keep only the newest 32 (data "5" to "36") and put code 0x70 at
// the front. A second 0x70 appears only after the fake clock passes the 15 s window (15001 steps).
TEST_F(Queue, FullQueueKeepsTheNewestAndRaisesOverflowAtMostEvery15s) {
    velmo::FakeClock clock(5000);
    clock.Install();
    ASSERT_EQ(q.Init(module), 1);
    clock.Advance(2);
    for (int i = 0; i < 37; i++)
        q.AddException(0x11, TString(std::to_string(i).c_str()), 0);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 33u);
    EXPECT_EQ(got[0].first, 0x70);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(got[i + 1].second, std::to_string(i + 5));
    EXPECT_TRUE(app->WaitLogged("Online events buffer full"));

    for (int i = 0; i < 32; i++)
        q.AddException(0x11, TString("x"), 0);
    structExcStr e;
    q.GetException(&e, 2);
    // The first 0x70 was taken by TakeAll, and refilling the queue within the window gives no new
    // 0x70, so the front is the plain 0x11.
    EXPECT_EQ(e.code, 0x11) << "no second report within 15 s";
    clock.Advance(15001);
    q.AddException(0x11, TString("y"), 0);
    q.GetException(&e, 2);
    EXPECT_EQ(e.code, 0x70);
}

// A third argument of 1 puts the record at the front. On a full queue the newest record, "31", is
// dropped to make room, so the last one left is "30". RemovePriorityExc clears the overflow mark
// so only the 32 records are counted.
TEST_F(Queue, PutBackAtTheFrontOfAFullQueueDropsTheNewest) {
    for (int i = 0; i < 32; i++)
        q.AddException(0x11, TString(std::to_string(i).c_str()), 0);
    q.AddException(0x12, TString("back"), 1);
    q.RemovePriorityExc(0x70);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got.front(), (std::pair<int, std::string>{0x12, "back"}));
    EXPECT_EQ(got.back().second, "30");
}

// Codes 0x57, 0x6A and 0x51 are kept only as marks, never as file text. They are taken before
// ordinary records, in the order 0x57, 0x6A, 0x51 whatever order they were added in. Their data is
// dropped, and adding 0x51 twice gives one mark.
TEST_F(Queue, PriorityCodesComeFirstInTableOrder) {
    q.AddException(0x11, TString("0"), 0);
    q.AddException(0x6A, TString(""), 0);
    q.AddException(0x57, TString(""), 0);
    q.AddException(0x51, TString("123"), 0);
    q.AddException(0x51, TString(""), 0);
    std::string text = "1130#";
    EXPECT_EQ(ReadQueueFile(), text + std::string(8192 - text.size(), '\0')) << "priority codes never reach the file";
    structExcStr e;
    // A mode 2 read sees 0x57 but leaves it in place, so TakeAll still gets it first.
    ASSERT_EQ(q.GetException(&e, 2), 1);
    EXPECT_EQ(e.code, 0x57);
    auto got = TakeAll();
    std::vector<std::pair<int, std::string>> want{{0x57, ""}, {0x6A, ""}, {0x51, ""}, {0x11, "0"}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(q.FindPriorityExc(0x70), 56);
    // A code that is not a priority code is not found and gives -1.
    EXPECT_EQ(q.FindPriorityExc(0x11), -1);
}

// The stop is the number after '#'. It is 255 when there is no number, and a value too large is
// cut to its low byte: 300 gives 44.
TEST_F(Queue, ReelStopFromExceptionData) {
    struct {
        const char* data;
        int stop;
    } cases[] = {{"01#17", 17}, {"01#", 255}, {"01", 255}, {"01#300", 44}};
    for (auto& c : cases) {
        q.AddException(0x88, TString(c.data), 0);
        structExcStr e;
        q.GetException(&e, 2);
        EXPECT_EQ(q.LastReelStop(), c.stop) << c.data;
        q.GetException(&e, 1);
    }
}

// A new instance reads the ordinary records back from the file in their order, but the 0x51 mark
// is gone because it lived only in memory.
TEST_F(Queue, RecordsSurviveARestartPriorityMarksDoNot) {
    q.AddException(0x11, TString("a"), 0);
    q.AddException(0x12, TString("b"), 0);
    q.AddException(0x51, TString(""), 0);
    TSASExceptions again;
    ASSERT_EQ(again.Init(module), 1);
    structExcStr e;
    again.GetException(&e, 1);
    EXPECT_EQ(e.code, 0x11);
    again.GetException(&e, 1);
    EXPECT_EQ(e.code, 0x12);
    again.GetException(&e, 1);
    EXPECT_EQ(e.code, 0);
}

// Parsing stops at the first NUL and skips empty pieces between '#'. A code with no data gives
// empty data, and data with an odd digit count or over the length limit becomes empty data.
TEST_F(Queue, DamagedFilesAreReadAsFarAsTheyParse) {
    std::string longPiece = "11" + std::string(600, '4');
    struct {
        std::string bytes;
        std::vector<std::pair<int, std::string>> want;
    } cases[] = {
        {std::string(8192, '\0'), {}},
        {"1130#", {{0x11, "0"}}},
        {"1130#12", {{0x11, "0"}, {0x12, ""}}},
        {"no separator at all", {}},
        {"1#", {}},
        {"zz41#", {}},
        {"##1131##", {{0x11, "1"}}},
        {longPiece + "#1232#", {{0x11, ""}, {0x12, "2"}}},
        {"113#", {{0x11, ""}}},
        {std::string("1130#\0"
                     "1231#",
                     11),
         {{0x11, "0"}}},
    };
    for (auto& c : cases) {
        WriteQueueFile(c.bytes);
        auto got = TakeAll();
        EXPECT_EQ(got, c.want) << c.bytes.substr(0, 20);
    }
    // A one-character piece and non-hex digits give code 0, which is not
    // delivered: the record after it still is.
    WriteQueueFile("1#zz41#1333#");
    auto got = TakeAll();
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{}));
    q.AddException(0x14, TString("4"), 0);
    std::string text = "0041#1333#1434#";
    EXPECT_EQ(ReadQueueFile(), text + std::string(8192 - text.size(), '\0'));
}

// From 40 records only the newest 32 are kept. The oldest kept is record 8, whose data is 0x30 + 8
// % 10, the character '8'.
TEST_F(Queue, ForeignFileWithMoreThan32RecordsKeepsTheNewest) {
    std::string text;
    for (int i = 0; i < 40; i++) {
        char rec[16];
        snprintf(rec, sizeof rec, "11%02x#", 0x30 + i % 10);
        text += rec;
    }
    WriteQueueFile(text);
    structExcStr e;
    q.GetException(&e, 1);
    EXPECT_STREQ(e.data.c_str(), "8");  // record 8 is the oldest of the newest 32
}

// Each record takes 2 + 2 × 254 + 1 = 511 characters. After every add, the file stays 8192 bytes
// and ends in NUL.
TEST_F(Queue, TextThatDoesNotFitTheFileDropsTheOldest) {
    std::string data(254, 'D');
    for (int i = 0; i < 32; i++) {
        data[0] = static_cast<char>('A' + i % 26);
        q.AddException(0x11, TString(data.c_str()), 0);
        std::string file = ReadQueueFile();
        ASSERT_EQ(file.size(), 8192u);
        ASSERT_EQ(file.back(), '\0');
    }
    auto got = TakeAll();
    // 16 records of 511 characters fit (8176 + NUL), the 17th would not.
    ASSERT_EQ(got.size(), 16u);
    // The newest record, number 31, starts with 'A' + 31 % 26, which is 'F'.
    EXPECT_EQ(got.back().second[0], 'A' + 31 % 26);
    EXPECT_TRUE(app->WaitLogged("oldest records dropped"));
}

// With OldGamesDir pointing at a folder that does not exist, the record is lost. A later get still
// returns 1 but with code 0, and the path is printed on stdout.
TEST_F(Queue, UnwritableFolderLosesTheExceptionAndSaysSo) {
    app->SetParam(std::string(), "OldGamesDir", dir + "/missing/folder", false);
    testing::internal::CaptureStdout();
    q.AddException(0x11, TString("0"), 0);
    structExcStr e;
    EXPECT_EQ(q.GetException(&e, 1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.code, 0);
    EXPECT_NE(out.find("Can not create/access '" + dir + "/missing/folder/SAS_exceptions.db'"), std::string::npos);
}

// The process is killed while it writes the queue (here by its file size
// limit, at its first byte): the file keeps the queue as it was before that
// change, and the next change writes it as before.
TEST_F(Queue, AKillDuringTheWriteLeavesTheQueuedExceptions) {
    q.AddException(0x11, TString("0"), 0);
    q.AddException(0x51, TString(""), 0);  // a pending hand-pay: a mark only
    q.AddException(0x12, TString("1"), 0);
    const std::string before = ReadQueueFile();
    ASSERT_EQ(before.substr(0, 10), "1130#1231#");
    // RLIMIT_FSIZE of 0 makes the child's first file write raise SIGXFSZ, and RLIMIT_CORE of 0
    // keeps that kill from leaving a core file.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A queue of its own: no lock of this process's threads is taken.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &none);
        TSASExceptions other;
        if (other.Init(module) == 1)
            other.AddException(0x13, TString("2"), 0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed during the write: " << status;
    const std::string after = ReadQueueFile();
    // The queue file must be byte for byte what it was before the child tried to add 0x13.
    EXPECT_TRUE(after == before) << "a file of " << after.size() << " bytes: " << after.substr(0, 20).c_str();
    q.AddException(0x14, TString("3"), 0);
    auto got = TakeAll();
    // The 0x51 mark comes first, then the ordinary records in the order they were added, with
    // nothing from the child.
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{0x51, ""}, {0x11, "0"}, {0x12, "1"}, {0x14, "3"}}));
}

// A copy left beside the file by a kill, longer than the queue: the next
// write replaces it whole, nothing of it stays under the new records.
TEST_F(Queue, ACopyLeftBesideIsWrittenAnew) {
    q.AddException(0x11, TString("0"), 0);
    // The 9000 'Z' bytes are longer than the 8192-byte queue file, so if any were reused the check
    // below would see them.
    std::ofstream(QueueFile() + ".new", std::ios::binary) << std::string(9000, 'Z');
    q.AddException(0x12, TString("1"), 0);
    const std::string text = "1130#1231#";
    EXPECT_EQ(ReadQueueFile(), text + std::string(8192 - text.size(), '\0'));
    EXPECT_EQ(TakeAll(), (std::vector<std::pair<int, std::string>>{{0x11, "0"}, {0x12, "1"}}));
}

// Four threads each add eight records, 32 in all, with a different code per thread. A count of 8
// for each code shows no add was lost.
TEST_F(Queue, ConcurrentAddsLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 8; i++)
                q.AddException(static_cast<unsigned char>(0x20 + t), TString(std::to_string(i).c_str()), 0);
        });
    for (auto& t : threads)
        t.join();
    auto got = TakeAll();
    std::vector<int> perThread(4, 0);
    for (auto& g : got)
        if (g.first != 0x70)
            perThread[g.first - 0x20]++;
    EXPECT_EQ(perThread, (std::vector<int>{8, 8, 8, 8}));
}

// Init without a module returns -4. Ordinary records are then not kept and a get returns 0, but a
// priority code is still delivered.
TEST(SASQueueWithoutModule, InitWithoutModuleIsUnusable) {
    TSASExceptions q;
    EXPECT_EQ(q.Init(nullptr), -4);
    q.AddException(0x11, TString("0"), 0);
    structExcStr e;
    EXPECT_EQ(q.GetException(&e, 1), 0);
    q.AddException(0x57, TString(""), 0);
    EXPECT_EQ(q.GetException(&e, 1), 1);
    EXPECT_EQ(e.code, 0x57);
}
