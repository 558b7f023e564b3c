// Game client: series, full bets and neighbour bets.
#include <cstdio>

#include "game/GameClientObject.h"

// Indexed by number: row n holds the x and y of that number's position, read by TrackCell for 0
// through 36.
const short TGameClientObject::CavalCoordinatesTrack[37][2] = {
    {0, 9},  {23, 9}, {6, 9},  {9, 10}, {4, 9},  {19, 9}, {10, 9},  {5, 10}, {16, 9}, {1, 10},
    {18, 9}, {14, 9}, {7, 10}, {12, 9}, {25, 9}, {2, 9},  {21, 9},  {8, 9},  {3, 10}, {3, 9},
    {24, 9}, {5, 9},  {2, 10}, {17, 9}, {20, 9}, {7, 9},  {10, 10}, {11, 9}, {6, 10}, {4, 10},
    {15, 9}, {0, 10}, {1, 9},  {22, 9}, {9, 9},  {8, 10}, {13, 9}};

// Same layout for a double-zero table, with 38 rows, so TrackCell accepts 0 through 37 here.
const short TGameClientObject::CavalCoordinatesTrack00[38][2] = {
    {0, 9},  {18, 9}, {11, 10}, {14, 9}, {7, 10},  {10, 9}, {3, 10}, {6, 9},  {25, 9}, {2, 9},
    {21, 9}, {5, 9},  {24, 9},  {17, 9}, {10, 10}, {13, 9}, {6, 10}, {9, 9},  {2, 10}, {0, 10},
    {7, 9},  {4, 10}, {11, 9},  {8, 10}, {15, 9},  {22, 9}, {3, 9},  {20, 9}, {1, 9},  {23, 9},
    {4, 9},  {1, 10}, {8, 9},   {5, 10}, {12, 9},  {9, 10}, {16, 9}, {19, 9}};

namespace {

// One board position as {x, y}, the two values PlaceList hands to _AddBet in that order.
typedef short Cell[2];

// Table series
const Cell kBigSeries[] = {{1, 2}, {19, 4}, {19, 4}, {5, 5}, {9, 1}, {13, 1}, {15, 5}, {23, 3}};
// Each table ending in 00 replaces its plain counterpart when DoubleZero is set. The choice is
// made in the methods below, so the two tables of a pair need not have the same length.
const Cell kBigSeries00[] = {{1, 1},  {2, 5},  {5, 3},  {9, 1},  {9, 5}, {14, 5},
                             {17, 1}, {17, 5}, {20, 3}, {24, 1}, {24, 5}};
const Cell kZeroGame[] = {{18, 3}, {1, 1}, {9, 1}, {23, 3}};
const Cell kZeroGame00[] = {{0, 1}, {2, 5}, {9, 5}, {17, 1}, {24, 1}};
const Cell kOrphans[] = {{2, 5}, {5, 1}, {11, 3}, {13, 3}, {23, 5}};
const Cell kOrphans00[] = {{4, 1}, {6, 5}, {8, 3}, {13, 2}, {22, 4}};
const Cell kSerie58[] = {{5, 3}, {8, 4}, {11, 5}, {16, 2}, {19, 1}, {23, 1}};
const Cell kSerie58_00[] = {{0, 5}, {2, 3}, {4, 5}, {6, 1}, {10, 3}, {12, 5}, {17, 3}, {21, 1}, {20, 5}, {24, 3}};

// Racetrack series: on the racetrack's splits, or as plain numbers
const Cell kTrackBig[] = {{2, 10}, {4, 10}, {6, 10}, {8, 10}, {10, 10}, {0, 9}, {2, 9}, {4, 9}, {6, 9}};
const Cell kTrackBigPlain[] = {{16, 5}, {12, 1}, {20, 3}, {6, 5},  {20, 5}, {8, 1},  {24, 3}, {2, 1}, {18, 3},
                               {0, 3},  {22, 3}, {10, 1}, {14, 5}, {4, 5},  {14, 1}, {2, 3},  {18, 5}};
const Cell kTrackBig00[] = {{6, 10}, {8, 10}, {10, 10}, {0, 5}, {1, 9}, {3, 9}, {5, 9}};
const Cell kTrackBigPlain00[] = {{12, 5}, {4, 5}, {16, 3}, {24, 3}, {10, 3}, {2, 3}, {0, 5},
                                 {20, 5}, {6, 1}, {18, 3}, {20, 1}, {8, 3},  {6, 5}};
const Cell kTrackZero[] = {{7, 10}, {9, 10}, {0, 3}, {1, 9}};
const Cell kTrackZeroPlain[] = {{8, 1}, {24, 3}, {2, 1}, {18, 3}, {0, 3}, {22, 3}, {10, 1}};
const Cell kTrackOrphans[] = {{0, 10}, {10, 3}, {23, 9}, {8, 9}, {9, 9}};
const Cell kTrackOrphansPlain[] = {{6, 1}, {22, 5}, {10, 3}, {14, 3}, {2, 5}, {12, 3}, {24, 5}, {4, 1}};
const Cell kTrackOrphans00[] = {{4, 10}, {2, 10}, {0, 10}, {7, 9}, {9, 9}, {11, 9}};
const Cell kTrackOrphansPlain00[] = {{22, 1}, {14, 1}, {4, 1},  {12, 1}, {22, 5}, {14, 5},
                                     {14, 3}, {22, 3}, {12, 3}, {4, 3},  {16, 5}, {24, 5}};
const Cell kTrack58[] = {{21, 9}, {19, 9}, {17, 9}, {15, 9}, {13, 9}, {11, 9}};
const Cell kTrack58Plain[] = {{22, 1}, {12, 5}, {16, 1}, {4, 3},  {8, 5},  {16, 3},
                              {6, 3},  {20, 1}, {8, 3},  {24, 1}, {10, 5}, {18, 1}};
const Cell kTrack58_00[] = {{13, 9}, {15, 9}, {17, 9}, {0, 1}, {20, 9}, {22, 9}, {24, 9}};
const Cell kTrack58Plain00[] = {{6, 3}, {8, 1},  {20, 3}, {18, 5}, {8, 5}, {18, 1}, {0, 1},
                                {2, 5}, {10, 5}, {24, 1}, {16, 1}, {2, 1}, {10, 1}};

// Takes the count from the array's type, so a table can gain or lose cells without a separate
// count to update, and a plain pointer does not compile here.
template <size_t N>
constexpr int Len(const Cell (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

// Plays the group sound once, then bets ChipValue on each cell in table order. The result ORs
// every _AddBet result, so it is nonzero when any one call returned nonzero, and which cell it
// came from is lost. With count 0 no bet is made, but the sound and the board check still run.
int TGameClientObject::PlaceList(const short (*cells)[2], int count) {
    Sound("bet_place_group.wav");
    int result = 0;
    for (int i = 0; i < count; ++i)
        result |= _AddBet(cells[i][0], cells[i][1], ChipValue);
    // Runs after all bets, so track mode flips at most once per group, whenever the board check
    // gives anything other than 3.
    if (CheckBetsBoardCompatibility() != 3)
        Action("ToggleTrackMode");
    return result;
}

int TGameClientObject::BigSeries() {
    // The table follows DoubleZero at call time, and the result is PlaceList's combined result.
    return DoubleZero ? PlaceList(kBigSeries00, Len(kBigSeries00)) : PlaceList(kBigSeries, Len(kBigSeries));
}

int TGameClientObject::ZerroGame() {
    return DoubleZero ? PlaceList(kZeroGame00, Len(kZeroGame00)) : PlaceList(kZeroGame, Len(kZeroGame));
}

int TGameClientObject::Orphans() {
    return DoubleZero ? PlaceList(kOrphans00, Len(kOrphans00)) : PlaceList(kOrphans, Len(kOrphans));
}

int TGameClientObject::Serie58() {
    return DoubleZero ? PlaceList(kSerie58_00, Len(kSerie58_00)) : PlaceList(kSerie58, Len(kSerie58));
}

// onTrack picks between positions on the racetrack and the plain-number cells, after DoubleZero
// has picked the pair.
int TGameClientObject::TrackBigSeries(bool onTrack) {
    if (DoubleZero)
        return onTrack ? PlaceList(kTrackBig00, Len(kTrackBig00)) : PlaceList(kTrackBigPlain00, Len(kTrackBigPlain00));
    return onTrack ? PlaceList(kTrackBig, Len(kTrackBig)) : PlaceList(kTrackBigPlain, Len(kTrackBigPlain));
}

int TGameClientObject::TrackZerroGame(bool onTrack) {
    if (DoubleZero) {
        Sound("bet_place_group.wav");
        std::printf("TODO: DBLZERO ZEROGAME TRACK\n");
        return 0;
    }
    return onTrack ? PlaceList(kTrackZero, Len(kTrackZero)) : PlaceList(kTrackZeroPlain, Len(kTrackZeroPlain));
}

int TGameClientObject::TrackOrphans(bool onTrack) {
    if (DoubleZero)
        return onTrack ? PlaceList(kTrackOrphans00, Len(kTrackOrphans00))
                       : PlaceList(kTrackOrphansPlain00, Len(kTrackOrphansPlain00));
    return onTrack ? PlaceList(kTrackOrphans, Len(kTrackOrphans))
                   : PlaceList(kTrackOrphansPlain, Len(kTrackOrphansPlain));
}

int TGameClientObject::TrackSerie58(bool onTrack) {
    if (DoubleZero)
        return onTrack ? PlaceList(kTrack58_00, Len(kTrack58_00)) : PlaceList(kTrack58Plain00, Len(kTrack58Plain00));
    return onTrack ? PlaceList(kTrack58, Len(kTrack58)) : PlaceList(kTrack58Plain, Len(kTrack58Plain));
}

// Fills the neighbourhood of the current bet, which must be of type 1. Otherwise the action gets x
// and y packed as x + 256 * y (x 5, y 2 gives 517), and -2 returns with no bet placed. Results of
// the added bets are ORed as in PlaceList.
int TGameClientObject::SetBetFull() {
    Sound("bet_place_group.wav");
    const int cx = GetCurrentBetX(), cy = GetCurrentBetY();
    if (pBets->getBetType(cx, cy) != 1) {
        Action("ClientWrongBetTypeNoneGiven", cx + 256 * cy);
        return -2;
    }
    int result = 0;
    // On a single-zero table the position (0, 3) takes a fixed list of eight positions: itself and
    // column 1, rows 0 to 6.
    if (!DoubleZero && cx == 0 && cy == 3) {
        static const Cell kZeroFull[] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}};
        for (const Cell& c : kZeroFull)
            result |= _AddBet(c[0], c[1], ChipValue);
    } else if (cx == 24) {
        // In column 24 the block takes only columns 23 and 24, rows cy - 1 to cy + 1, which makes
        // six bets, so no position right of column 24 is tried.
        for (int dy = -1; dy <= 1; ++dy) {
            result |= _AddBet(23, cy + dy, ChipValue);
            result |= _AddBet(24, cy + dy, ChipValue);
        }
    } else {
        // Otherwise it takes the 3 by 3 block centred on the bet, row by row from the top-left. At
        // cx 0 or cy 0 the block reaches coordinate -1, and such a position goes through the same
        // checkBet and CanWin test as any other.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, y = cy + dy;
                // Only positions some number can pay: around 0 and 00 of a
                // double-zero table the block holds positions without a bet type.
                if (pBets->checkBet(x, y) == 0 && !pBets->CanWin(x, y))
                    continue;
                result |= _AddBet(x, y, ChipValue);
            }
    }
    // Same single track-mode check as PlaceList, after every bet of the block.
    if (CheckBetsBoardCompatibility() != 3)
        Action("ToggleTrackMode");
    return result;
}

// Looks the number up in the table DoubleZero selects. A number out of range gives -1 and leaves
// *x and *y untouched, so callers must read them only after a 0 result.
int TGameClientObject::TrackCell(int number, int* x, int* y) {
    if (DoubleZero) {
        if (number < 0 || number > 37)
            return -1;
        *x = CavalCoordinatesTrack00[number][0];
        *y = CavalCoordinatesTrack00[number][1];
    } else {
        if (number < 0 || number > 36)
            return -1;
        *x = CavalCoordinatesTrack[number][0];
        *y = CavalCoordinatesTrack[number][1];
    }
    // A row with a negative coordinate also gives -1, though *x and *y are then written.
    return (*x < 0 || *y < 0) ? -1 : 0;
}

// The current bet must be a single number: At runs on the track position d
// before it and then on the one d (plus AfterShift) after it, once when d is 0.
// -1 when the bet is no number or a position held none, 1 past the half
// circle, else the last call's result.
int TGameClientObject::LateralBothSides(int d, int AfterShift, const std::function<int(int, bool&)>& At) {
    const int cx = GetCurrentBetX(), cy = GetCurrentBetY();
    if (pBets->getBetType(cx, cy) != 1) {
        Action("ClientWrongBetTypeNoneGiven", cx + 256 * cy);
        return -1;
    }
    // p is the index of the bet's number, and the two sides are p - d and p + d + AfterShift. For
    // example, p 10 and d 2 give 8 and 12, or 8 and 11 with AfterShift -1. No wrapping is done
    // here; an index out of range is left to the callbacks.
    const int p = pBets->FindNumberIndex(cx, cy);
    bool noNumber = false;
    // noNumber starts false and is shared by both calls. The callbacks only ever set it, so a true
    // from the first side still yields -1 after the second.
    int result = At(p - d, noNumber);
    // With d 0 both sides are p, so the number is visited once and not twice.
    if (d == 0)
        return noNumber ? -1 : result;
    result = At(p + d + AfterShift, noNumber);
    if (noNumber)
        return -1;
    return d > 17 ? 1 : result;
}

// Bets credits on the numbers at both sides, each on its own cell of type 1. A side whose number
// has no cell, or whose cell is of another type, adds nothing and counts as 0. It never sets
// noNumber, so -1 comes only from a current bet that is not a number.
int TGameClientObject::_Lateral(int d, int credits) {
    return LateralBothSides(d, 0, [&](int pos, bool&) {
        int x, y;
        const int n = pBets->GetNumberByIndex(pos);
        if (pBets->GetNumberXY(n, &x, &y) == 0 && pBets->getBetType(x, y) == 1)
            return _AddBet(x, y, credits);
        return 0;
    });
}

// Bets on the racetrack instead. The second side is shifted one index back, so with p 10 and d 3
// it visits 7 and 12. Only positions of bet type 2 get the bet.
int TGameClientObject::_LateralCavalTrack(int d, int credits) {
    return LateralBothSides(d, -1, [&](int pos, bool& noNumber) {
        const int n = pBets->GetNumberByIndex(pos);
        // A negative number for an index flags noNumber, which turns the whole call's result into
        // -1.
        if (n < 0) {
            noNumber = true;
            return 0;
        }
        int x, y;
        if (TrackCell(n, &x, &y) == 0 && pBets->getBetType(x, y) == 2)
            return _AddBet(x, y, credits);
        return 0;
    });
}

// Clears the bets on the racetrack positions of both sides. The result is _ClrBet's for the last
// side, or -1 once a side has no number or no track position.
int TGameClientObject::_LateralClear(int d) {
    return LateralBothSides(d, 0, [&](int pos, bool& noNumber) {
        const int n = pBets->GetNumberByIndex(pos);
        int x, y;
        if (n < 0 || TrackCell(n, &x, &y) != 0) {
            noNumber = true;
            return 0;
        }
        return _ClrBet(x, y);
    });
}

// Every type plays the group sound first; type picks the pattern, and count says how far from the
// current number it reaches.
int TGameClientObject::Lateral(int count, int type) {
    Sound("bet_place_group.wav");
    switch (type) {
        // Places widths 0 to count, widest first, so count 3 bets on seven numbers: two each at 3,
        // 2 and 1, and the number itself at 0. The single results are dropped.
        case 2:
            if (count > 10)
                count = 10;
            if (count < 0)
                return 0;
            for (int k = count; k >= 0; --k)
                _Lateral(k, ChipValue);
            return 0;
        case 3: {
            // Bets a fraction of what lies on the current position, halved count times: 40 with
            // count 2 gives 10 on each side. Shifts of 31 or more would reach the width of int, so
            // they give 0 directly.
            int b = pBets->getBet(GetCurrentBetX(), GetCurrentBetY());
            if (b <= 0)
                return -1;
            if (count > 0) {
                b = count >= 31 ? 0 : (b >> count);
                if (b < 1)
                    return 1;
            }
            const int r = _Lateral(count, b);
            if (r != 0)
                return 1;
            // 1 tells the caller to stop: a bet call returned nonzero, the amount cannot be halved
            // again, or the sides passed 17.
            return (b == 1 || count > 17) ? 1 : 0;
        }
        case 4: {
            // Each call rearms the reset task, so the width keeps growing only while calls come
            // before it fires.
            if (pLateralResetTask) {
                pLateralResetTask->SetEnabled(true);
                pLateralResetTask->Rearm();
            }
            if (count > 10)
                count = 10;
            const int n = LateralWidth;
            // A count between 1 and LateralWidth - 1 places every width below LateralWidth. Any
            // other count places only the width LateralWidth and widens it by one, so starting
            // from 1, repeated calls place widths 1, 2 and 3 in turn. LateralWidth itself is not
            // clamped.
            if (count > 0 && count < n) {
                for (int k = n - 1; k >= 0; --k)
                    _Lateral(k, ChipValue);
                return 0;
            }
            LateralWidth = n + 1;
            return _Lateral(n, ChipValue);
        }
        case 5: {
            if (count > 10)
                count = 10;
            // Places racetrack bets at count, count - 2 and so on, down to 2 or 3. An odd count
            // then ends with a plain bet at width 1, and every path ends with the number itself,
            // whose result is returned. Count 5 gives track bets at 5 and 3, then plain bets at 1
            // and 0.
            while (count > 1) {
                _LateralCavalTrack(count, ChipValue);
                count -= 2;
            }
            if (count == 1) {
                _Lateral(1, ChipValue);
                count = 0;
            }
            return _Lateral(count, ChipValue);
        }
        // Like type 2, but it stops at width 1, so the current number gets no bet. Counts below 1
        // place nothing.
        case 6:
            if (count > 10)
                count = 10;
            if (count < 1)
                return 0;
            for (int k = count; k >= 1; --k)
                _Lateral(k, ChipValue);
            return 0;
        default:
            // Any other type places one width only and returns _Lateral's result.
            return _Lateral(count, ChipValue);
    }
}

// Stops the reset task and sets the width back to 1, so the next type 4 call starts again at width
// 1.
void TGameClientObject::OnLateralWidthReset() {
    if (pLateralResetTask)
        pLateralResetTask->SetEnabled(false);
    LateralWidth = 1;
}

// The selection sound plays only on a change; setting the same width again is silent.
void TGameClientObject::SetWideBet(int width) {
    if (width != WideBet)
        Sound("selection.wav");
    WideBet = width;
}
