// Geometry of both board views: which buttons and hot spots exist, where
// they lie (board coordinates) and how they are linked. The table view is
// fixed; the racetrack follows the generated racetrack skin.
#pragma once

#include <vector>

#include "framework/MyUtils.h"

namespace boardlayout {

enum {
    BtnZero = 0,
    BtnDoubleZero = 37,
    BtnDozen1 = 38,
    BtnDozen2 = 39,
    BtnDozen3 = 40,
    BtnColumnTop = 41,
    BtnColumnMiddle = 42,
    BtnColumnBottom = 43,
    BtnLow = 44,
    BtnEven = 45,
    BtnBlack = 46,
    BtnRed = 47,
    BtnOdd = 48,
    BtnHigh = 49,
    BtnSeries53 = 53,
    BtnSeries54 = 54,
    BtnSeries55 = 55,
    BtnSeries56 = 56,
    ButtonSlots = 60
};

struct ButtonDef {
    int Index;
    bool IsRect;
    int X, Y, W, H;                       // when IsRect
    std::vector<MyUtils::TPoint> Points;  // otherwise (not closed)
};

struct SpotDef {
    int GridX, GridY;
    bool IsRect;
    int X, Y, W, H;
    std::vector<MyUtils::TPoint> Points;
    std::vector<int> Buttons;  // linked button indexes, in order
    bool HasSnap = false;      // SetSnapPoint(SnapDX, SnapDY)
    int SnapDX = 0, SnapDY = 0;
};

const std::vector<int>& WheelOrder(bool doubleZero);  // 37 = "00"
int NumberCellX(int n);                               // grid x of a number
int NumberCellY(int n, bool doubleZero);              // grid y of a number
bool IsRed(int n);

std::vector<ButtonDef> TableButtons(bool doubleZero);
std::vector<SpotDef> TableHotSpots(bool doubleZero);
std::vector<ButtonDef> TrackButtons(bool doubleZero);
std::vector<SpotDef> TrackHotSpots(bool doubleZero);

}  // namespace boardlayout
