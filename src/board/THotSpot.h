// One place of the betting board where a bet can lie: a cell of the 26 x 11
// bet grid, the outline a touch selects it by, the snap point its chip sits
// on, and the board buttons that light while it is touched.
#pragma once

#include <vector>

#include "framework/MyUtils.h"

class TBoardButton;
class TBoardChip;

class THotSpot {
public:
    // Without points the outline is the rectangle (x, y, w, h); with points
    // the first n points are copied and the origin is the first point.
    THotSpot(int gridX, int gridY, int x, int y, int w, int h, const MyUtils::TPoint* points = nullptr, int n = 0);
    ~THotSpot();
    THotSpot(const THotSpot&) = delete;
    THotSpot& operator=(const THotSpot&) = delete;

    // 1 when the point lies inside the outline (winding-number rule), else 0.
    int checkHotSpotByXY(int x, int y) const;

    int GetSnapPointX() const { return Snap.x; }
    int GetSnapPointY() const { return Snap.y; }
    // Snap point = origin + (dx, dy); a chip already linked is not moved.
    int SetSnapPoint(int dx, int dy);

    int addButton(TBoardButton* button);  // -1 for null
    int addBoardChip(TBoardChip* chip);   // -1 for null; places the chip

    int setHighlighted();  // setHigh on every linked button
    int setNormal();       // setDown on every linked button

    int drawChipNormal(int value);
    int drawChipWon(int value);
    int drawChipLost(int value);
    int drawChipEmpty();

    const std::vector<TBoardButton*>& Buttons() const { return Links; }
    const std::vector<MyUtils::TPoint>& Outline() const { return Vertices; }
    int VertexCount() const { return Count; }

    TBoardChip* pChip = nullptr;  // not owned
    int GridX;
    int GridY;
    int Enabled = 1;
    int X;
    int Y;

private:
    std::vector<MyUtils::TPoint> Vertices;  // Count points plus the first again
    int Count = 0;
    MyUtils::TPoint Snap{0, 0};
    std::vector<TBoardButton*> Links;  // buttons not owned
};
