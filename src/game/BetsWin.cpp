// Bet table: win calculation and the largest possible win.
#include <cstdint>

#include "game/Bets.h"

// Writes only when the cell exists and has the expected type, so the rules below can name
// neighbours blindly: off-grid or differently typed positions are skipped. Example: a bet of 5 on
// a type 2 cell gives 5 * 18 = 90.
int TBets::writeWin(int x, int y, int type, bool potential) {
    tBet* c = GetCell(x, y);
    if (!c || c->Type != type || type < 0 || type >= TypeCount)
        return -1;
    const int v = c->Bet * PayoutFactor[type];
    if (potential)
        c->PotentialWin = v;
    else
        c->Win = v;
    return 0;
}

// The action carries the cell's Win value, sent when it is nonzero, a host exists and QuietRules
// is off.
int TBets::calculatePlain(int x, int y, bool potential) {
    writeWin(x, y, 1, potential);
    const tBet* c = GetCell(x, y);
    if (c && c->Win != 0 && pHost && !QuietRules)
        pHost->GenerateAction("BetsPlainWin", reinterpret_cast<void*>(static_cast<intptr_t>(c->Win)));
    return 0;
}

// For a number, the splits lie one step away on each side. For 14 at (10,3) these are (10,2),
// (9,3), (11,3) and (10,4). Zeros use fixed cells: on a single-zero table the three splits toward
// 3, 2 and 1; on a double-zero table (1,y) and the zero-to-00 split at (0,3).
int TBets::calculateCavals(int x, int y, bool potential) {
    if (x > 0) {
        writeWin(x, y - 1, 2, potential);
        writeWin(x - 1, y, 2, potential);
        writeWin(x + 1, y, 2, potential);
        writeWin(x, y + 1, 2, potential);
    } else if (!DoubleZero) {
        writeWin(1, 1, 2, potential);
        writeWin(1, 3, 2, potential);
        writeWin(1, 5, 2, potential);
    } else {
        writeWin(1, y, 2, potential);
        writeWin(0, 3, 2, potential);
    }
    return 0;
}

// Cell k of the racetrack: (k, 9) for k below 26, then (k - 26, 10).
int TBets::trackCellOf(int place, int* x, int* y) const {
    *x = place % 26;
    *y = 9 + place / 26;
    return 0;
}

// Each number touches the two racetrack splits at place-1 and place, counted from 0. Example,
// single zero, n = 0: places 36 and 0 give cells (10,10) and (0,9). With a double zero, place 0
// wraps to 37, which is (11,10).
int TBets::calculateTrackCavals(int n, bool potential) {
    const int N = WheelLength();
    // Place of n in the wheel sequence that starts at 0.
    const int shift = DoubleZero ? 19 : 0;  // WheelOrder of a double-zero table starts at 00
    int place = -1;
    for (int i = 0; i < N; ++i)
        if (WheelOrder[(i + shift) % N] == n) {
            place = i;
            break;
        }
    if (place < 0)
        return -1;
    int x, y;
    trackCellOf((place - 1 + N) % N, &x, &y);
    writeWin(x, y, 2, potential);
    trackCellOf(place, &x, &y);
    writeWin(x, y, 2, potential);
    return 0;
}

// Corners are the diagonal neighbours: for 14 at (10,3) these are (9,2), (11,2), (9,4) and (11,4).
// A single-zero 0 also pays the corners at (1,0) and (1,6).
int TBets::calculateCarres(int x, int y, bool potential) {
    writeWin(x - 1, y - 1, 4, potential);
    writeWin(x + 1, y - 1, 4, potential);
    writeWin(x - 1, y + 1, 4, potential);
    writeWin(x + 1, y + 1, 4, potential);
    if (!DoubleZero && x == 0 && y == 3) {
        writeWin(1, 0, 4, potential);
        writeWin(1, 6, 4, potential);
    }
    return 0;
}

// For x > 1 the streets are the number column's row 0 and row 6 cells. Zeros and 1-3 also pay the
// three-number cells at x = 1 that join them to a zero. Where those cells have another type on
// this table, writeWin skips them.
int TBets::calculateTrasvesals(int x, int y, bool potential) {
    if (x > 1) {
        writeWin(x, 0, 3, potential);
        writeWin(x, 6, 3, potential);
    }
    if (x == 0) {
        if (DoubleZero && y == 1) {  // 00
            writeWin(1, 2, 3, potential);
            writeWin(1, 3, 3, potential);
        } else if (DoubleZero) {  // 0 of a double-zero table
            writeWin(1, 4, 3, potential);
            writeWin(1, 3, 3, potential);
        } else {  // 0 of a single-zero table
            writeWin(1, 2, 3, potential);
            writeWin(1, 4, 3, potential);
        }
    }
    if (x == 2) {
        if (y == 1) {  // 3
            writeWin(1, 2, 3, potential);
            writeWin(1, 6, 4, potential);
        } else if (y == 3) {  // 2
            writeWin(1, 2, 3, potential);
            writeWin(1, 3, 3, potential);
            writeWin(1, 4, 3, potential);
            writeWin(1, 0, 4, potential);
            writeWin(1, 6, 4, potential);
        } else if (y == 5) {  // 1
            writeWin(1, 4, 3, potential);
            writeWin(1, 0, 4, potential);
        }
    }
    return 0;
}

// Type 5 exists only at (1,0) and (1,6) on a double-zero table; on a single-zero table those cells
// are type 4 and writeWin ignores them.
int TBets::calculateFifth(int x, int /*y*/, bool potential) {
    if (x == 0 || x == 2) {
        writeWin(1, 0, 5, potential);
        writeWin(1, 6, 5, potential);
    }
    return 0;
}

// Example 14 at x = 10: the six-lines at (9,0), (11,0), (9,6) and (11,6) are paid.
int TBets::calculateSestins(int x, int /*y*/, bool potential) {
    if (x > 1) {
        writeWin(x - 1, 0, 6, potential);
        writeWin(x + 1, 0, 6, potential);
        writeWin(x - 1, 6, 6, potential);
        writeWin(x + 1, 6, 6, potential);
    }
    return 0;
}

int TBets::calculateThirds(int n, bool potential) {
    if (n < 1 || n > 36)
        return -1;
    if (n <= 12)
        writeWin(5, 8, 8, potential);
    else if (n <= 24)
        writeWin(13, 8, 8, potential);
    else
        writeWin(21, 8, 8, potential);
    return 0;
}

// n % 3 chooses the row, so it matches the number's own row: 14 gives 2, which pays (25,3), and 14
// sits at y = 3.
int TBets::calculateHline(int n, bool potential) {
    if (n < 1 || n > 36)
        return -1;
    if (n % 3 == 0)
        writeWin(25, 1, 7, potential);
    else if (n % 3 == 2)
        writeWin(25, 3, 7, potential);
    else
        writeWin(25, 5, 7, potential);
    return 0;
}

// A 0 wins nothing here but is not treated as an error, unlike 37 or other values, which return
// -1.
int TBets::calculateColors(int n, bool potential) {
    if (n == 0)
        return 0;
    if (n < 1 || n > 36)
        return -1;
    if (numToColor(n) == 1)
        writeWin(15, 7, 9, potential);
    else
        writeWin(11, 7, 9, potential);
    return 0;
}

int TBets::calculateOddsEvens(int n, bool potential) {
    if (n < 1 || n > 36)
        return -1;
    if (n % 2)
        writeWin(19, 7, 10, potential);
    else
        writeWin(7, 7, 10, potential);
    return 0;
}

int TBets::calculateHalfs(int n, bool potential) {
    if (n < 1 || n > 36)
        return -1;
    if (n <= 18)
        writeWin(3, 7, 11, potential);
    else
        writeWin(23, 7, 11, potential);
    return 0;
}

// The rules only overwrite cells they pay and never clear the others; callers reset Win or
// PotentialWin first.
int TBets::runRules(int n, bool potential) {
    int x, y;
    if (GetNumberXY(n, &x, &y) != 0)
        return -1;
    calculatePlain(x, y, potential);
    calculateCavals(x, y, potential);
    calculateTrackCavals(n, potential);
    calculateCarres(x, y, potential);
    calculateTrasvesals(x, y, potential);
    calculateFifth(x, y, potential);
    calculateSestins(x, y, potential);
    calculateThirds(n, potential);
    calculateHline(n, potential);
    calculateColors(n, potential);
    calculateOddsEvens(n, potential);
    calculateHalfs(n, potential);
    return 0;
}

// The total includes the stakes. Example: 10 on 14 straight-up plus 5 on the (25,3) column gives
// 360 + 15 = 375.
int TBets::Calculate(int n) {
    int x, y;
    if (GetNumberXY(n, &x, &y) != 0)
        return -1;
    clearWins();
    runRules(n, false);
    int sum = 0;
    for (int cx = 0; cx < GridW; ++cx)
        for (int cy = 0; cy < GridH; ++cy)
            if (Cells[cx][cy])
                sum += Cells[cx][cy]->Win;
    return sum;
}

// 37 is skipped on single-zero tables by GetNumberXY. PotentialWin is cleared for each number, so
// sums never mix two outcomes.
int TBets::CalculateMaxWinCredits() {
    MaxWinCredits = 0;
    for (int n = 0; n <= 37; ++n) {
        int x, y;
        if (GetNumberXY(n, &x, &y) != 0)
            continue;
        for (int cx = 0; cx < GridW; ++cx)
            for (int cy = 0; cy < GridH; ++cy)
                if (Cells[cx][cy])
                    Cells[cx][cy]->PotentialWin = 0;
        runRules(n, true);
        int sum = 0;
        for (int cx = 0; cx < GridW; ++cx)
            for (int cy = 0; cy < GridH; ++cy)
                if (Cells[cx][cy])
                    sum += Cells[cx][cy]->PotentialWin;
        if (sum > MaxWinCredits)
            MaxWinCredits = sum;
    }
    return MaxWinCredits;
}

// QuietRules stops calculatePlain from sending its action during this look. The result is the
// smallest closeness among paying inside bets: a straight-up and a corner on 14 together give 2.
int TBets::IsNumberCovered(int n) {
    int x, y;
    if (GetNumberXY(n, &x, &y) != 0)
        return -1;
    for (int cx = 0; cx < GridW; ++cx)
        for (int cy = 0; cy < GridH; ++cy)
            if (Cells[cx][cy])
                Cells[cx][cy]->PotentialWin = 0;
    QuietRules = true;
    runRules(n, true);
    QuietRules = false;
    static const int kCloseness[TypeCount] = {0, 2, 3, 4, 5, 6, 6, 0, 0, 0, 0, 0};
    int best = 0;
    for (int cx = 0; cx < GridW; ++cx)
        for (int cy = 0; cy < GridH; ++cy) {
            const tBet* c = Cells[cx][cy];
            if (!c || c->PotentialWin <= 0)
                continue;
            const int k = kCloseness[c->Type];
            if (k > 0 && (best == 0 || k < best))
                best = k;
        }
    return best;
}
