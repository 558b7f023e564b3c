// A place of the betting board where a bet can lie, and its hit test.
#include "board/THotSpot.h"

#include "board/TBoardButton.h"
#include "board/TBoardChip.h"

// With points, the given x and y are overwritten by the first point, so X and Y always hold the
// outline's origin; without points, the outline is the four corners of the rectangle starting at
// (x, y).
THotSpot::THotSpot(int gridX, int gridY, int x, int y, int w, int h, const MyUtils::TPoint* points, int n)
    : GridX(gridX), GridY(gridY), X(x), Y(y) {
    if (points && n > 0) {
        Vertices.assign(points, points + n);
        X = points[0].x;
        Y = points[0].y;
        Count = n;
    } else {
        Vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        Count = 4;
    }
    // Repeating the first point closes the outline, so the winding test and the centroid can walk
    // every edge from one point to the next; Count stays the number of distinct corners.
    Vertices.push_back(Vertices[0]);
    Snap = MyUtils::compute2DPolygonCentroid(Vertices.data(), Count, 1);  // the board's sum starts at 1
}

THotSpot::~THotSpot() = default;

int THotSpot::checkHotSpotByXY(int x, int y) const {
    return MyUtils::wn_PnPoly(MyUtils::TPoint{x, y}, Vertices.data(), Count) != 0 ? 1 : 0;
}

// The offset is measured from the origin X, Y, not from the centroid the constructor chose; a chip
// already linked keeps its place until addBoardChip is called again.
int THotSpot::SetSnapPoint(int dx, int dy) {
    Snap.x = X + dx;
    Snap.y = Y + dy;
    return 0;
}

int THotSpot::addButton(TBoardButton* button) {
    if (!button)
        return -1;
    Links.push_back(button);
    return 0;
}

// A new chip replaces any chip linked before and is moved onto the current snap point.
int THotSpot::addBoardChip(TBoardChip* chip) {
    if (!chip)
        return -1;
    pChip = chip;
    chip->setXY(Snap.x, Snap.y);
    return 0;
}

int THotSpot::setHighlighted() {
    for (TBoardButton* b : Links)
        b->setHigh();
    return 0;
}

int THotSpot::setNormal() {
    for (TBoardButton* b : Links)
        b->setDown();
    return 0;
}

// Each of the chip drawings returns -1 when no chip is linked, else the chip's own result.
int THotSpot::drawChipNormal(int value) {
    return pChip ? pChip->drawNormal(value) : -1;
}
int THotSpot::drawChipWon(int value) {
    return pChip ? pChip->drawWon(value) : -1;
}
int THotSpot::drawChipLost(int value) {
    return pChip ? pChip->drawLost(value) : -1;
}

int THotSpot::drawChipEmpty() {
    if (!pChip)
        return -1;
    pChip->drawEmpty();
    return 0;
}
