// The round progress bar drawn with polygons.
#pragma once
// Win-number frequency flower in wheel order.
#include <vector>
#include "gui/comp/StyleContainer.h"

class TStyleCircleBar : public TStyleContainer {
public:
    static const int ConvTable[37];
    static const int ConvTable00[38];

    bool DrawAtOrigin = false;
    int NumbersCount = 37;
    int MemorySize = 100;
    std::vector<int> Memory;  // oldest first
    int DoubleZero = 0;

    TStyleCircleBar(gcn::Container* parent, int x, int y, int w, int h, int doubleZero, gcn::Font* font);

    void addNumber(int n);
    void SetMemorySize(int n) { MemorySize = n; }
    void SetNumbersCount(int n) { NumbersCount = n; }
    int GetWinNumber(unsigned short start, short pos);
    int GetWinNumberOffset(short n);
    static int numToColor(int n);  // 3 green, 1 red, 0 black, -1 none
    double getNumberPercentange(int n);

    void draw(gcn::Graphics* g) override;

    // The petal polygon k (4 points, x and y in surface pixels of the doubled picture).
    void PetalPolygon(int k, int w, int h, short px[4], short py[4]);
};
