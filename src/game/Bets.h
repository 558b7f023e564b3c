// The bet table "Bets1": the 26 x 11 bet grid of the station, the bet types of
// single-zero and double-zero tables, limits, wheel order, colours and the win
// calculation.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/Application.h"
#include "game/GamePorts.h"

class TGameClient;

// One cell of the grid; all amounts in credits except the two layouts, which
// are in virtual credits.
struct tBet {
    int Bet = 0;
    int Win = 0;
    int Type = 0;
    int RepeatAmount = 0;
    int MemoryAmount = 0;
    int PotentialWin = 0;
};

class TBets : public velmo::TAppModule {
public:
    enum { GridW = 26, GridH = 11, TypeCount = 12, WheelSize = 38 };

    TBets();
    ~TBets();

    // Module operations
    int Load(void* pInitData) override;  // 0, or 1 when "GameClient1"/"GameDBSrv1" is missing
    int Unload() override;

    // Loads the table with explicit collaborators (Load binds them by name).
    // db may be null: every limit then keeps its default.
    int LoadWith(TGameClient* client, game::IGameDB* db, game::IGameHost* host);
    // Installed by the shell's wiring: finds the game client and makes the
    // database and host adapters (kept in glue); non-zero when one is missing.
    using TBinder = std::function<int(velmo::TApplication& app, TGameClient*& client, game::IGameDB*& db,
                                      game::IGameHost*& host, std::unique_ptr<velmo::TGlue>& glue)>;
    static TBinder Binder;

    // Queries
    int checkBet(int x, int y) const;
    int getBet(int x, int y) const;
    int getWin(int x, int y) const;
    int getBetType(int x, int y) const;
    int Count() const;
    int CountChipsOnPlayboard() const;
    int GetNumberXY(int n, int* x, int* y) const;
    int GetNumberFromXY(int x, int y) const;
    int FindNumberIndex(int x, int y) const;
    int GetNumberByIndex(int i) const;
    int numToColor(int n) const;
    int GetMinimalLimit(int x, int y) const;
    int GetValueToLimit(int x, int y) const;
    int CheckMinimal(int x, int y, int amount) const;
    int CheckLimit(int x, int y, int amount) const;
    int CheckBetsBoardCompatibility() const;
    // True for a grid position that some winning number can pay.
    bool CanWin(int x, int y) const;
    tBet* GetCell(int x, int y) const;  // null for an invalid position

    // Changes
    int addBetXY(int x, int y, int amount);
    int clrBetXY(int x, int y);
    int clearBets();
    int BtnClearBets();
    int clearWins();
    int StoreInMemory();
    int ClearMemory();

    // Win calculation
    int writeWin(int x, int y, int type, bool potential);
    int calculatePlain(int x, int y, bool potential);
    int calculateCavals(int x, int y, bool potential);
    int calculateTrackCavals(int n, bool potential);
    int calculateCarres(int x, int y, bool potential);
    int calculateTrasvesals(int x, int y, bool potential);
    int calculateFifth(int x, int y, bool potential);
    int calculateSestins(int x, int y, bool potential);
    int calculateThirds(int n, bool potential);
    int calculateHline(int n, bool potential);
    int calculateColors(int n, bool potential);
    int calculateOddsEvens(int n, bool potential);
    int calculateHalfs(int n, bool potential);
    int Calculate(int n);
    int CalculateMaxWinCredits();
    // How closely the bets cover number n: 0 not at all, 2 by a straight-up,
    // 3 by a split, 4 by a street, 5 by a corner, 6 by a six-line or the five
    // numbers (outside bets do not count); -1 for a number not on this table.
    int IsNumberCovered(int n);

    // Data
    tBet* Cells[GridW][GridH];
    int MinLimit[TypeCount];
    int MaxLimit[TypeCount];
    int PayoutFactor[TypeCount];
    int PlayboardMaxBet = 0;
    int MaxChipsOnTable = 0;
    int DoubleZero = 0;
    int WheelOrder[WheelSize];
    int MaxWinCredits = 0;
    TGameClient* pGameClient = nullptr;
    game::IGameDB* pDBSrv = nullptr;
    bool LimitsEnabled = true;
    bool MinimalCheckEnabled = true;

private:
    int WheelLength() const { return DoubleZero ? 38 : 37; }
    int VC2C(long v) const;  // virtual credits -> credits through the game client
    int C2VC(long c) const;  // credits -> virtual credits
    void SetLayout();
    void ReadLimits();
    void DeleteCells();
    int runRules(int n, bool potential);
    int trackCellOf(int place, int* x, int* y) const;

    game::IGameHost* pHost = nullptr;
    bool QuietRules = false;             // no "BetsPlainWin" while only looking
    std::unique_ptr<velmo::TGlue> Glue;  // adapters made by Load
};
