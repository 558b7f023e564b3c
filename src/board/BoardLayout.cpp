// Geometry of both board views: buttons and hot spots and where they lie.
#include "board/BoardLayout.h"

namespace boardlayout {

using MyUtils::TPoint;

namespace {

// 37 entries with 0 first; each of 0 to 36 appears once.
const std::vector<int> kWheelSingle = {0, 32, 15, 19, 4, 21, 2,  25, 17, 34, 6,  27, 13, 36, 11, 30, 8, 23, 10,
                                       5, 24, 16, 33, 1, 20, 14, 31, 9,  22, 18, 29, 7,  28, 12, 35, 3, 26};
// 38 entries with 0 first; each of 0 to 37 appears once.
const std::vector<int> kWheelDouble = {0,  28, 9,  26, 30, 11, 7, 20, 32, 17, 5, 22, 34, 15, 3, 24, 36, 13, 1,
                                       37, 27, 10, 25, 29, 12, 8, 19, 31, 18, 6, 21, 33, 16, 4, 23, 35, 14, 2};

ButtonDef MakeButtonDef(int index, bool isRect, int x, int y, int w, int h, std::vector<TPoint> pts) {
    ButtonDef b;
    b.Index = index;
    b.IsRect = isRect;
    // A polygon is anchored at its first point and x, y are ignored; an empty point list anchors
    // it at (0, 0).
    b.X = isRect ? x : (pts.empty() ? 0 : pts[0].x);
    b.Y = isRect ? y : (pts.empty() ? 0 : pts[0].y);
    b.W = w;
    b.H = h;
    b.Points = std::move(pts);
    return b;
}

SpotDef MakeSpotDef(int gx, int gy, bool isRect, int x, int y, int w, int h, std::vector<TPoint> pts,
                    std::vector<int> buttons, bool hasSnap, int dx, int dy) {
    SpotDef s;
    s.GridX = gx;
    s.GridY = gy;
    s.IsRect = isRect;
    // Same anchoring as for buttons: first point of a polygon, (0, 0) when it has none.
    s.X = isRect ? x : (pts.empty() ? 0 : pts[0].x);
    s.Y = isRect ? y : (pts.empty() ? 0 : pts[0].y);
    s.W = w;
    s.H = h;
    s.Points = std::move(pts);
    s.Buttons = std::move(buttons);
    s.HasSnap = hasSnap;
    s.SnapDX = dx;
    s.SnapDY = dy;
    return s;
}

// The fields as the skins draw them (tools/artwork/board_geometry.json).
#include "BoardGeometry.inc"

}  // namespace

const std::vector<int>& WheelOrder(bool doubleZero) {
    return doubleZero ? kWheelDouble : kWheelSingle;
}

int NumberCellX(int n) {
    if (n <= 0 || n == 37)
        return 0;
    // Each run of three numbers moves two grid cells right from x 2: 1 to 3 give 2, 4 to 6 give 4,
    // and 36 gives 2 + 2 * 11 = 24.
    return 2 + 2 * ((n - 1) / 3);
}

int NumberCellY(int n, bool doubleZero) {
    if (n == 37)
        return 1;
    // On a double-zero table 0 sits at y 5 and 37 at y 1; on a single-zero table 0 sits at y 3.
    if (n == 0)
        return doubleZero ? 5 : 3;
    // The remainder picks the row: 1 gives 5, 2 gives 3, 0 gives 1; so 34 gives 5 and 36 gives 1.
    switch (n % 3) {
        case 1:
            return 5;
        case 2:
            return 3;
        default:
            return 1;
    }
}

bool IsRed(int n) {
    static const int red[] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    // A scan of the 18 red numbers; anything else, 0 and 37 included, is not red.
    for (int r : red)
        if (r == n)
            return true;
    return false;
}

std::vector<ButtonDef> TableButtons(bool doubleZero) {
    // The Geo functions come from the included BoardGeometry.inc; the flag only picks the single-
    // or double-zero set.
    return doubleZero ? GeoDoubleTableButtons() : GeoSingleTableButtons();
}

std::vector<SpotDef> TableHotSpots(bool doubleZero) {
    return doubleZero ? GeoDoubleTableHotSpots() : GeoSingleTableHotSpots();
}

std::vector<ButtonDef> TrackButtons(bool doubleZero) {
    return doubleZero ? GeoDoubleTrackButtons() : GeoSingleTrackButtons();
}

std::vector<SpotDef> TrackHotSpots(bool doubleZero) {
    return doubleZero ? GeoDoubleTrackHotSpots() : GeoSingleTrackHotSpots();
}

}  // namespace boardlayout
