// Registration in games and the winning numbers that the game master books.
#include "SchemaTest.h"

namespace rttest {
namespace {

class GameTest : public SchemaTest {
protected:
    // The statements as the database service sends them.
    std::string Reg(const std::string& a, long game, int credit, int lang) {
        return Val("SELECT cast(RESULT as INTEGER) FROM C_REG ('" + a + "'," + std::to_string(game) + "," +
                   std::to_string(credit) + "," + std::to_string(lang) + ")");
    }
    std::string Unreg(const std::string& a, long game) {
        return Val("SELECT cast(RESULT as INTEGER) FROM C_UNREG('" + a + "'," + std::to_string(game) + ");");
    }
    std::string IsReg(const std::string& a) {
        return Val("SELECT cast(RESULT as INTEGER) FROM C_IS_REG('" + a + "');");
    }
    std::string Open(long game) { return Val("select RESULT from G_OPEN_GAME(" + std::to_string(game) + ");"); }
    std::string SetWin(long game, int n) {
        return Val("select RESULT from G_SET_WIN_NUM(" + std::to_string(game) + "," + std::to_string(n) + ");");
    }
    std::string WinNum(long game) {
        return Val("SELECT cast(RES_WIN_NUM as INTEGER) FROM C_GET_WIN_NUM(" + std::to_string(game) + ");");
    }
};

TEST_F(GameTest, StationStaysRegisteredUntilItUnregisters) {
    EXPECT_EQ(IsReg("192.168.0.3"), "0");
    EXPECT_EQ(Open(1234), "0");
    EXPECT_EQ(Reg("192.168.0.3", 1234, 500, 11), "0");
    EXPECT_EQ(Reg("192.168.0.3", 1234, 500, 11), "0");   // again in the same game
    EXPECT_EQ(Reg("192.168.0.3", 1235, 500, 11), "-1");  // refused while in 1234
    EXPECT_EQ(Reg("192.168.0.4", 1234, -5, -1), "0");    // other stations are independent
    EXPECT_EQ(IsReg("192.168.0.3"), "1234");
    EXPECT_EQ(Unreg("192.168.0.3", 1234), "0");
    EXPECT_EQ(IsReg("192.168.0.3"), "0");
    EXPECT_EQ(IsReg("192.168.0.4"), "1234");
    EXPECT_EQ(Unreg("192.168.0.3", 1234), "0");  // nothing left to end
    // Every registration stays in the game's list with its credit and language.
    auto rows = db_->Query(
        "select CLIENT_IP, CREDIT, LANG_ID, iif(UNREG_TIME is null, 0, 1) as ENDED "
        "from GAME_CLIENTS where GAME_ID=1234 order by CLIENT_IP;");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["CREDIT"], "500");
    EXPECT_EQ(rows[0]["ENDED"], "1");
    EXPECT_EQ(rows[1]["CREDIT"], "-5");
    EXPECT_EQ(rows[1]["ENDED"], "0");
}

TEST_F(GameTest, UnregisteringNamesAnotherGameStillEndsTheRegistration) {
    // After a restart the station may ask to leave its current game while the
    // database still has it in an older one; it must not stay stuck there.
    ASSERT_EQ(Reg("192.168.0.3", 14, 0, 11), "0");
    EXPECT_EQ(Unreg("192.168.0.3", 15), "0");
    EXPECT_EQ(IsReg("192.168.0.3"), "0");
    EXPECT_EQ(Reg("192.168.0.3", 16, 0, 11), "0");
}

TEST_F(GameTest, RegistrationRefusedInFinishedGameOrWithoutAddress) {
    ASSERT_EQ(SetWin(50, 7), "0");
    EXPECT_EQ(Reg("192.168.0.3", 50, 0, 11), "-2");
    EXPECT_EQ(Reg("", 51, 0, 11), "-3");
    EXPECT_EQ(Reg("192.168.0.3", 0, 0, 11), "-3");
    EXPECT_EQ(IsReg("192.168.0.3"), "0");
}

TEST_F(GameTest, WinningNumberBookedOnceAndReadBack) {
    EXPECT_EQ(WinNum(77), "-1");  // unknown game
    EXPECT_EQ(Open(77), "0");
    EXPECT_EQ(Open(77), "0");
    EXPECT_EQ(WinNum(77), "-1");  // open, no number yet
    EXPECT_EQ(SetWin(77, 37), "0");
    EXPECT_EQ(WinNum(77), "37");     // "00"
    EXPECT_EQ(SetWin(77, 37), "0");  // the same number again is accepted
    EXPECT_EQ(SetWin(77, 5), "-2");  // another one is not
    EXPECT_EQ(WinNum(77), "37");
    EXPECT_EQ(Open(77), "-2");
    EXPECT_EQ(SetWin(78, 38), "-1");
    EXPECT_EQ(SetWin(78, -1), "-1");
    EXPECT_EQ(SetWin(0, 3), "-1");
    EXPECT_EQ(WinNum(78), "-1");
}

TEST_F(GameTest, HistoryGivesTheLastGamesForBothViews) {
    // Games 1..12; game 6 has no number yet and is skipped.
    const int nums[] = {7, 3, 7, 0, 12, -1, 7, 3, 36, 7, 5, 3};
    for (int g = 1; g <= 12; ++g) {
        if (nums[g - 1] >= 0)
            ASSERT_EQ(SetWin(g, nums[g - 1]), "0");
        else
            ASSERT_EQ(Open(g), "0");
    }
    // LoadWinNums(10): the service orders by game id ascending.
    auto rows = db_->Query(
        "select cast(RES_WIN_NUM as INTEGER) as N, RES_GAME_ID from C_WIN_NUM_HIST(10) "
        "ORDER BY RES_GAME_ID ASCENDING;");
    std::vector<std::string> got;
    for (auto& r : rows)
        got.push_back(r["N"]);
    EXPECT_EQ(got, (std::vector<std::string>{"3", "7", "0", "12", "7", "3", "36", "7", "5", "3"}));

    // Fewer games than asked.
    EXPECT_EQ(db_->Query("select RES_WIN_NUM from C_WIN_NUM_HIST(100);").size(), 11u);
    EXPECT_EQ(db_->Query("select RES_WIN_NUM from C_WIN_NUM_HIST(0);").size(), 0u);

    // LoadHotCold(5): games 12, 11, 10, 9, 8 -> 3 twice, 5, 7, 36 once; 3 last.
    rows = db_->Query(
        "select count(RES_WIN_NUM) as NUM_COUNT, RES_WIN_NUM from c_WIN_NUM_HIST(5) "
        "group by RES_WIN_NUM order by NUM_COUNT ASCENDING;");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back()["RES_WIN_NUM"], "3");
    EXPECT_EQ(rows.back()["NUM_COUNT"], "2");
}

}  // namespace
}  // namespace rttest
