// Bet table: grid, bet types, limits, wheel order and colours.
#include "game/Bets.h"

#include <cstring>

#include "game/GameClient.h"

namespace {

// Copied into WheelOrder when the table is single-zero; its 37 entries fill indexes 0 to 36, and
// index 37 is then set to -1.
const int kWheelSingle[37] = {0, 32, 15, 19, 4, 21, 2,  25, 17, 34, 6,  27, 13, 36, 11, 30, 8, 23, 10,
                              5, 24, 16, 33, 1, 20, 14, 31, 9,  22, 18, 29, 7,  28, 12, 35, 3, 26};
// Copied into WheelOrder when the table is double-zero. Number 37 is the double zero (GetNumberXY
// puts it at (0, 1)). Index 19 holds 0, which is why calculateTrackCavals shifts by 19.
const int kWheelDouble[38] = {37, 27, 10, 25, 29, 12, 8, 19, 31, 18, 6, 21, 33, 16, 4, 23, 35, 14, 2,
                              0,  28, 9,  26, 30, 11, 7, 20, 32, 17, 5, 22, 34, 15, 3, 24, 36, 13, 1};

// One limit setting. key and def go to the database (def is kept when there is none); caption and
// description are passed along unchanged.
struct LimitParam {
    const char* key;
    long def;
    const char* caption;
    const char* description;
};

// Read in this order; the index in the comment is the bet type served.
const LimitParam kLimitParams[18] = {
    {"MIN_BET_35_1", 1, "MinimalBet Plain", "Minimalna stava na stevilko 35:1"},
    {"MIN_BET_17_1", 1, "MinimalBet Caval", "Minimalna stava na dve stevilki 17:1"},
    {"MIN_BET_11_1", 1, "MinimalBet Trasvesals", "Minimalna stava na tri stevilke 11:1"},
    {"MIN_BET_8_1", 1, "MinimalBet Carres", "Minimalna stava na stiri stevilke 8:1"},
    {"MIN_BET_6_1", 2, "MinimalBet Fifth", "Minimalna stava na pet stevilk 6:1 (samo pri double zero)"},
    {"MIN_BET_5_1", 2, "MinimalBet Sestins", "Minimalna stava na sest stevilk 5:1"},
    {"MIN_BET_2_1", 3, "MinimalBet Third", "Minimalna stava na dvanajst stevilk 2:1"},
    {"MIN_BET_1_1", 4, "MinimalBet Half", "Minimalna stava na osemnajst stevilk 1:1"},
    {"MAX_BET_35_1", 30, "MaximumBet Plain", "Maksimalna stava na eno stevilko 35:1"},
    {"MAX_BET_17_1", 60, "MaximumBet Caval", "Maksimalna stava na dve stevilki 17:1"},
    {"MAX_BET_11_1", 80, "MaximumBet Trasvesals", "Maksimalna stava na tri stevilke 11:1"},
    {"MAX_BET_8_1", 120, "MaximumBet Carres", "Maksimalna stava na stiri stevilke 8:1"},
    {"MAX_BET_6_1", 240, "MaximumBet Fifth", "Maksimalna stava na pet stevilk 6:1 (samo pri double zero)"},
    {"MAX_BET_5_1", 180, "MaximumBet Sestins", "Maksimalna stava na sest stevilk 5:1"},
    {"MAX_BET_2_1", 350, "MaximumBet Third", "Maksimalna stava na dvanajst stevilk 2:1"},
    {"MAX_BET_1_1", 500, "MaximumBet Half", "Maksimalna stava na osemnajst stevilk 1:1"},
    {"BET_MAX_PB", 1500, "Playboard maximum bet", "Maksimalna vsota vseh stav na igralni povrsini."},
    {"MAX_BETS_COUNT_ON_TABLE", 70, "Max chips on table", "Maksimalno število žetonov na tabli"},
};

}  // namespace

// Null cells let the destructor and DeleteCells run before any load, since deleting null does
// nothing. WheelOrder stays -1 until LoadWith fills it.
TBets::TBets() {
    std::memset(Cells, 0, sizeof(Cells));
    std::memset(MinLimit, 0, sizeof(MinLimit));
    std::memset(MaxLimit, 0, sizeof(MaxLimit));
    std::memset(PayoutFactor, 0, sizeof(PayoutFactor));
    for (int& w : WheelOrder)
        w = -1;
}

TBets::~TBets() {
    DeleteCells();
}

// Nulling each pointer after delete keeps a later LoadWith, Unload or the destructor from freeing
// the same cell twice.
void TBets::DeleteCells() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            delete Cells[x][y];
            Cells[x][y] = nullptr;
        }
}

// Returns 1 without a client, but by then pDBSrv and pHost are already replaced. The order
// matters: cells must exist before SetLayout writes their types, and limits are read after the
// factors. clearBets runs on new cells whose Count() is 0, so it returns 1 and changes nothing.
int TBets::LoadWith(TGameClient* client, game::IGameDB* db, game::IGameHost* host) {
    pGameClient = client;
    pDBSrv = db;
    pHost = host;
    if (!pGameClient)
        return 1;
    DoubleZero = 0;
    if (pHost) {
        // std::atoi gives 0 for an empty or non-numeric value, so such a setting selects the
        // single-zero table.
        const std::string v = pHost->GetParamString("", "IS_DOUBLE_ZERO");
        DoubleZero = std::atoi(v.c_str());
    }
    LimitsEnabled = MinimalCheckEnabled = true;
    MaxWinCredits = 0;
    DeleteCells();
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            Cells[x][y] = new tBet();
    // On a single-zero table the 38th slot (index 37) holds -1, and WheelLength() keeps lookups to
    // the first 37.
    for (int i = 0; i < WheelSize; ++i)
        WheelOrder[i] = DoubleZero ? kWheelDouble[i] : (i < 37 ? kWheelSingle[i] : -1);
    SetLayout();
    // Factors include the stake and are indexed by cell type. For example, 5 credits on a type 1
    // cell win 5 * 36 = 180, and 5 on a type 2 cell win 90.
    static const int kFactor[TypeCount] = {0, 36, 18, 12, 9, 7, 6, 3, 3, 2, 2, 2};
    std::memcpy(PayoutFactor, kFactor, sizeof(PayoutFactor));
    ReadLimits();
    clearBets();
    return 0;
}

// Each of the 18 values starts at its default; with a database, ReadOrAddParamPS overwrites it.
// The address passed is the host's client IP, or an empty string when there is no host.
void TBets::ReadLimits() {
    long values[18];
    for (int i = 0; i < 18; ++i) {
        values[i] = kLimitParams[i].def;
        if (pDBSrv) {
            long number = kLimitParams[i].def;
            std::string address = pHost ? pHost->ClientIP() : std::string();
            pDBSrv->ReadOrAddParamPS(address, kLimitParams[i].key, &number, kLimitParams[i].def, nullptr,
                                     kLimitParams[i].caption, kLimitParams[i].description, 14);
            values[i] = number;
        }
    }
    // MIN/MAX of types 1..6 come in order, 2_1 serves types 7 and 8, 1_1 types 9 to 11.
    MinLimit[0] = MaxLimit[0] = 0;
    // Example for t = 3: MinLimit[3] = values[2] (MIN_BET_11_1) and MaxLimit[3] = values[10]
    // (MAX_BET_11_1).
    for (int t = 1; t <= 6; ++t) {
        MinLimit[t] = static_cast<int>(values[t - 1]);
        MaxLimit[t] = static_cast<int>(values[8 + t - 1]);
    }
    // Types 7 and 8 are the twelve-number bets, so both take the 2:1 limits; types 9 to 11 share
    // the 1:1 limits.
    MinLimit[7] = MinLimit[8] = static_cast<int>(values[6]);
    MaxLimit[7] = MaxLimit[8] = static_cast<int>(values[14]);
    MinLimit[9] = MinLimit[10] = MinLimit[11] = static_cast<int>(values[7]);
    MaxLimit[9] = MaxLimit[10] = MaxLimit[11] = static_cast<int>(values[15]);
    PlayboardMaxBet = static_cast<int>(values[16]);
    MaxChipsOnTable = static_cast<int>(values[17]);
}

// Requires allocated cells. Numbers sit at even x from 2 to 24 on rows 5, 3 and 1: 1 is at (2,5),
// 3 at (2,1) and 36 at (24,1). The positions between and around them get split, street, corner and
// six-line types.
void TBets::SetLayout() {
    // Anything not set below stays type 0, which CanWin rejects, so no chip can be placed there.
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            Cells[x][y]->Type = 0;
    auto set = [this](int x, int y, int t) { Cells[x][y]->Type = t; };
    for (int n = 1; n <= 36; ++n)
        set(2 + 2 * ((n - 1) / 3), 5 - 2 * ((n - 1) % 3), 1);
    // Odd columns lie between two number columns. Rows 1, 3 and 5 there are splits across the
    // columns, rows 2 and 4 are corners, and rows 0 and 6 are six-lines.
    for (int x = 3; x <= 23; x += 2) {
        set(x, 1, 2);
        set(x, 3, 2);
        set(x, 5, 2);
        set(x, 2, 4);
        set(x, 4, 4);
        set(x, 0, 6);
        set(x, 6, 6);
    }
    // Number columns: rows 2 and 4 are splits between vertically adjacent numbers, and rows 0 and
    // 6 are streets.
    for (int x = 2; x <= 24; x += 2) {
        set(x, 2, 2);
        set(x, 4, 2);
        set(x, 0, 3);
        set(x, 6, 3);
    }
    set(25, 1, 7);
    set(25, 3, 7);
    set(25, 5, 7);
    set(5, 8, 8);
    set(13, 8, 8);
    set(21, 8, 8);
    set(3, 7, 11);
    set(23, 7, 11);
    set(7, 7, 10);
    set(19, 7, 10);
    set(11, 7, 9);
    set(15, 7, 9);
    // The racetrack splits: all 26 cells of row 9 plus cells 0 to 11 of row 10 make 38 places.
    // This matches trackCellOf and the 38-number wheel; one place is unused on a single-zero
    // table.
    for (int x = 0; x < GridW; ++x)
        set(x, 9, 2);
    for (int x = 0; x <= 11; ++x)
        set(x, 10, 2);
    // Double-zero tables put 00 at (0,1) and 0 at (0,5), joined by the split at (0,3); a
    // single-zero table has 0 alone at (0,3).
    if (DoubleZero) {
        set(0, 1, 1);
        set(0, 3, 2);
        set(0, 5, 1);
        set(1, 0, 5);
        set(1, 6, 5);
        set(1, 1, 2);
        set(1, 2, 3);
        set(1, 3, 3);
        set(1, 4, 3);
        set(1, 5, 2);
    } else {
        set(0, 3, 1);
        set(1, 0, 4);
        set(1, 6, 4);
        set(1, 1, 2);
        set(1, 2, 3);
        set(1, 3, 2);
        set(1, 4, 3);
        set(1, 5, 2);
    }
}

// pGameClient is left as it is; only the cells, the database, the adapters in Glue and the host
// are released.
int TBets::Unload() {
    DeleteCells();
    pDBSrv = nullptr;
    Glue.reset();
    pHost = nullptr;
    return 0;
}

// Also returns null for a valid position before LoadWith has created the cells.
tBet* TBets::GetCell(int x, int y) const {
    if (x < 0 || x >= GridW || y < 0 || y >= GridH)
        return nullptr;
    return Cells[x][y];
}

int TBets::checkBet(int x, int y) const {
    return GetCell(x, y) ? 0 : -1;
}

int TBets::getBet(int x, int y) const {
    const tBet* c = GetCell(x, y);
    return c ? c->Bet : 0;
}

int TBets::getWin(int x, int y) const {
    const tBet* c = GetCell(x, y);
    return c ? c->Win : 0;
}

int TBets::getBetType(int x, int y) const {
    const tBet* c = GetCell(x, y);
    return c ? c->Type : -1;
}

// The sum is in credits over every cell, racetrack included.
int TBets::Count() const {
    int sum = 0;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y])
                sum += Cells[x][y]->Bet;
    return sum;
}

// Counts occupied cells, not chips: a cell holding 50 counts once.
int TBets::CountChipsOnPlayboard() const {
    int n = 0;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y] && Cells[x][y]->Bet > 0)
                ++n;
    return n;
}

// Example n = 14: x = 2 + 2*4 = 10 and y = 5 - 2*1 = 3. 37 is the double zero and is refused on
// single-zero tables.
int TBets::GetNumberXY(int n, int* x, int* y) const {
    if (n < 0 || n > 37)
        return -1;
    if (n == 37) {
        if (!DoubleZero) {
            *x = -1;
            *y = -1;
            return -1;
        }
        *x = 0;
        *y = 1;
        return 0;
    }
    if (n == 0) {
        *x = 0;
        *y = DoubleZero ? 5 : 3;
        return 0;
    }
    *x = 2 + 2 * ((n - 1) / 3);
    *y = 5 - 2 * ((n - 1) % 3);
    return 0;
}

// The inverse of GetNumberXY for number positions. Example (10,3): (7-3)/2 + 3*5 - 3 = 14. Other
// positions are not checked and yield whatever the formula gives.
int TBets::GetNumberFromXY(int x, int y) const {
    if (x == 0) {
        if (y == 1)
            return 37;
        if (y == 3 || y == 5)
            return 0;
    }
    return (7 - y) / 2 + 3 * (x / 2) - 3;
}

int TBets::FindNumberIndex(int x, int y) const {
    const int n = GetNumberFromXY(x, y);
    if (n < 0 || n > 37)
        return -1;
    for (int i = 0; i < WheelSize; ++i)
        if (WheelOrder[i] == n)
            return i;
    return -1;
}

// Wraps only one lap. With N = 37, i = -1 reads index 36 and i = 37 reads index 0; anything
// further out returns -1 or a slot past the wheel.
int TBets::GetNumberByIndex(int i) const {
    const int N = WheelLength();
    if (i < 0)
        i += N;
    else if (i >= N)
        i -= N;
    if (i < 0 || i >= WheelSize)
        return -1;
    return WheelOrder[i];
}

// 3 for both zeros. Within 1-10 and 19-28 odd numbers are 1; elsewhere even numbers are 1. So 3
// gives 1, and 12 also gives 1.
int TBets::numToColor(int n) const {
    if (n == 0 || n == 37)
        return 3;
    if (n < 0 || n > 37)
        return -1;
    const bool low = (n >= 1 && n <= 10) || (n >= 19 && n <= 28);
    const bool odd = (n % 2) == 1;
    if (low)
        return odd ? 1 : 0;
    return odd ? 0 : 1;
}

// Without a game client, amounts pass through unconverted.
int TBets::VC2C(long v) const {
    return pGameClient ? pGameClient->VirtualCreditToCredit(v) : static_cast<int>(v);
}
int TBets::C2VC(long c) const {
    return pGameClient ? pGameClient->CreditToVirtualCredit(c) : static_cast<int>(c);
}

// The limit tables are in virtual credits and are converted here, so the result is in credits; 0
// means no minimum applies.
int TBets::GetMinimalLimit(int x, int y) const {
    const tBet* c = GetCell(x, y);
    if (!c || !LimitsEnabled || !MinimalCheckEnabled)
        return 0;
    const int m = MinLimit[c->Type];
    return m > 0 ? VC2C(m) : 0;
}

// The room left on this cell: the smaller of what remains under the type maximum and under the
// table total, never negative; -1 means unlimited. Example with identity conversion: a type max of
// 30 and a cell bet of 10 give a cellRest of 20; a table max of 1500 with 1490 placed gives a
// tableRest of 10, so 10 is returned.
int TBets::GetValueToLimit(int x, int y) const {
    const tBet* c = GetCell(x, y);
    if (!c || !LimitsEnabled)
        return -1;
    const int typeMax = MaxLimit[c->Type];
    const long cellRest = static_cast<long>(VC2C(typeMax)) - c->Bet;
    if (PlayboardMaxBet <= 0) {
        if (typeMax > 0)
            return static_cast<int>(cellRest < 0 ? 0 : cellRest);
        return -1;
    }
    const long tableRest = static_cast<long>(VC2C(PlayboardMaxBet)) - Count();
    if (typeMax <= 0 || tableRest < cellRest)
        return static_cast<int>(tableRest < 0 ? 0 : tableRest);
    return static_cast<int>(cellRest < 0 ? 0 : cellRest);
}

// Judged on the cell total after adding. A cell at 0 with amount 1 and a minimum of 2 gives 1,
// while a cell already holding 1 passes with amount 1.
int TBets::CheckMinimal(int x, int y, int amount) const {
    const tBet* c = GetCell(x, y);
    if (!c || !LimitsEnabled || !MinimalCheckEnabled)
        return 0;
    const int m = MinLimit[c->Type];
    if (m <= 0)
        return 0;
    return static_cast<long>(amount) + c->Bet < VC2C(m) ? 1 : 0;
}

// The checks run in order: chip count, table total, then type maximum. Any of them failing gives
// 1.
int TBets::CheckLimit(int x, int y, int amount) const {
    const tBet* c = GetCell(x, y);
    if (!c || !LimitsEnabled)
        return 0;
    // Only a chip on an empty cell adds to the occupied-cell count.
    const int chips = CountChipsOnPlayboard() + (c->Bet == 0 ? 1 : 0);
    if (MaxChipsOnTable > 0 && chips > MaxChipsOnTable)
        return 1;
    if (PlayboardMaxBet > 0 && VC2C(PlayboardMaxBet) < static_cast<long>(amount) + Count())
        return 1;
    const int m = MaxLimit[c->Type];
    if (m <= 0)
        return 0;
    return VC2C(m) < static_cast<long>(amount) + c->Bet ? 1 : 0;
}

// Bit 0 is set while no racetrack cell (rows 9-10) holds a bet, and bit 1 while every other bet is
// type 1. An empty table returns 3.
int TBets::CheckBetsBoardCompatibility() const {
    int noTrack = 1, plainOnly = 1;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            const tBet* c = Cells[x][y];
            if (!c || c->Bet == 0)
                continue;
            if (y >= 9)
                noTrack = 0;
            else if (c->Type != 1)
                plainOnly = 0;
        }
    return noTrack + 2 * plainOnly;
}

bool TBets::CanWin(int x, int y) const {
    const tBet* c = GetCell(x, y);
    if (!c || c->Type == 0)
        return false;
    // The racetrack has 37 splits on a single-zero wheel: (11, 10) holds none.
    if (!DoubleZero && x == 11 && y == 10)
        return false;
    return true;
}

// Returns -1 for a bad position, a negative amount or an unpayable cell; 1 below the minimum; 2
// over a limit; 0 on success. Without a game client the bet is still added and the maximum win
// updated, but -1 is returned.
int TBets::addBetXY(int x, int y, int amount) {
    tBet* c = GetCell(x, y);
    if (!c || amount < 0)
        return -1;
    // A chip on a position no number can pay would only lose the stake.
    if (!CanWin(x, y))
        return -1;
    if (CheckMinimal(x, y, amount) == 1)
        return 1;
    if (CheckLimit(x, y, amount) == 1)
        return 2;
    c->Bet += amount;
    CalculateMaxWinCredits();
    if (!pGameClient)
        return -1;
    // RepeatAmount grows in virtual credits with each chip and is reset by clearBets.
    c->RepeatAmount += C2VC(amount);
    return 0;
}

// Leaves RepeatAmount alone, so a later repeat still restores this cell.
int TBets::clrBetXY(int x, int y) {
    tBet* c = GetCell(x, y);
    if (!c)
        return -1;
    if (c->Bet == 0)
        return 1;
    c->Bet = 0;
    CalculateMaxWinCredits();
    return 0;
}

// Copies each bet into RepeatAmount (virtual credits) before zeroing it. On an empty table it
// returns 1 early, so the previous round's RepeatAmount survives.
int TBets::clearBets() {
    if (Count() == 0)
        return 1;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            tBet* c = Cells[x][y];
            if (!c)
                continue;
            c->RepeatAmount = pGameClient ? C2VC(c->Bet) : 0;
            c->Bet = 0;
        }
    MaxWinCredits = 0;
    return 0;
}

// Unlike clearBets, this always zeroes the bets and never touches RepeatAmount.
int TBets::BtnClearBets() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y])
                Cells[x][y]->Bet = 0;
    MaxWinCredits = 0;
    return 0;
}

int TBets::clearWins() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y])
                Cells[x][y]->Win = 0;
    return 0;
}

// Takes a snapshot of the bets in virtual credits into MemoryAmount; ClearMemory below empties it.
int TBets::StoreInMemory() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y])
                Cells[x][y]->MemoryAmount = C2VC(Cells[x][y]->Bet);
    return 0;
}

int TBets::ClearMemory() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (Cells[x][y])
                Cells[x][y]->MemoryAmount = 0;
    return 0;
}
