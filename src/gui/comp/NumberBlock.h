#pragma once
// Up to 250 winning numbers in a grid of rows or in columns.
#include "gui/comp/NumberBar.h"

class TStyleNumberBlock : public TStyleContainer
{
public:
    static const int MaxPlaces = 250;

    gcn::Image* EmptyImage = nullptr;
    gcn::Image* RedImage = nullptr;
    gcn::Image* GrnImage = nullptr;
    gcn::Image* BlkImage = nullptr;
    gcn::Image* RedImageL = nullptr;
    gcn::Image* GrnImageL = nullptr;
    gcn::Image* BlkImageL = nullptr;
    int ItemSpacing = 0;
    int LastSpacing = 0;
    int TextOffsetX = 0;
    int TextOffsetY = 0;
    gcn::Color TextColor{255, 255, 255, 255};
    TNumberPlace Numbers[MaxPlaces];
    int PlacesCount = MaxPlaces;
    gcn::Font* NumberFont = nullptr;
    bool Grid = false;
    int Columns = 1;

    TStyleNumberBlock(gcn::Container* parent, int x, int y, int w, int h, int columns,
                      gcn::Font* font);

    void AddNumber(int n);
    void SetLastNumber(int n);
    void SetEmptyImage(gcn::Image* i) { EmptyImage = i; }
    void SetRedImage(gcn::Image* i) { RedImage = i; }
    void SetGrnImage(gcn::Image* i) { GrnImage = i; }
    void SetBlkImage(gcn::Image* i) { BlkImage = i; }
    void SetRedImageL(gcn::Image* i) { RedImageL = i; }
    void SetGrnImageL(gcn::Image* i) { GrnImageL = i; }
    void SetBlkImageL(gcn::Image* i) { BlkImageL = i; }

    void draw(gcn::Graphics* g) override;
};
