#pragma once
// Strip of the last winning numbers: the newest large, the older ones small.
#include "gui/comp/StyleContainer.h"

struct TNumberPlace
{
    int Color = 0;    // 0 none, 1 green, 2 black, 3 red
    int Number = -1;
};

// Colour code of a number for the number widgets: 0 none, 1 green, 2 black, 3 red.
int NumberWidgetColor(int n);

class TStyleNumberBar : public TStyleContainer
{
public:
    static const int MaxPlaces = 50;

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
    bool Vertical = false;
    int ColorShift = 0;

    TStyleNumberBar(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font);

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
