// The bar of last winning numbers drawn from number pictures.
#pragma once
// Strip of the last winning numbers: the newest large, the older ones small.
#include <string>

#include "gui/comp/StyleContainer.h"

struct TNumberPlace {
    int Color = 0;  // 0 none, 1 green, 2 black, 3 red
    int Number = -1;
};

// Colour code of a number for the number widgets: 0 none, 1 green, 2 black, 3 red.
int NumberWidgetColor(int n);

// What the number bar and the number block share: the places of the last
// numbers (place 0 the newest), the coloured pictures, and how one number is
// written on its picture.
template <int Places>
class TNumberPictures : public TStyleContainer {
public:
    static constexpr int MaxPlaces = Places;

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
    TNumberPlace Numbers[Places];
    int PlacesCount = Places;
    gcn::Font* NumberFont = nullptr;

    TNumberPictures(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font)
        : TStyleContainer(parent, x, y, w, h, font) {
        setFocusable(false);
        setTabInEnabled(false);
        NumberFont = font;
    }

    // Every place one step older (the oldest is dropped), n the newest.
    void AddNumber(int n) {
        for (int i = Places - 1; i > 0; --i)
            Numbers[i] = Numbers[i - 1];
        SetLastNumber(n);
    }
    void SetLastNumber(int n) {
        Numbers[0].Number = n;
        Numbers[0].Color = NumberWidgetColor(n);
    }
    // Every place empty again.
    void Clear() {
        for (TNumberPlace& p : Numbers)
            p = TNumberPlace();
    }
    void SetEmptyImage(gcn::Image* i) { EmptyImage = i; }
    void SetRedImage(gcn::Image* i) { RedImage = i; }
    void SetGrnImage(gcn::Image* i) { GrnImage = i; }
    void SetBlkImage(gcn::Image* i) { BlkImage = i; }
    void SetRedImageL(gcn::Image* i) { RedImageL = i; }
    void SetGrnImageL(gcn::Image* i) { GrnImageL = i; }
    void SetBlkImageL(gcn::Image* i) { BlkImageL = i; }

protected:
    static bool ValidNumber(int n) { return n >= 0 && n <= 37; }
    int DrawnPlaces() const { return PlacesCount < 0 ? 0 : (PlacesCount > Places ? Places : PlacesCount); }
    gcn::Font* TextFont() { return NumberFont ? NumberFont : getFont(); }
    gcn::Image* SmallImage(int colour) const {
        return colour == 1 ? GrnImage : colour == 2 ? BlkImage : colour == 3 ? RedImage : nullptr;
    }
    gcn::Image* LargeImage(int colour) const {
        return colour == 1 ? GrnImageL : colour == 2 ? BlkImageL : colour == 3 ? RedImageL : nullptr;
    }
    // The number ("00" for 37) centred on its picture drawn at (px, py).
    void DrawNumberText(gcn::Graphics* g, gcn::Image* img, int px, int py, int n) {
        gcn::Font* font = TextFont();
        if (!font)
            return;
        g->setFont(font);
        g->setColor(TextColor);
        const int cx = px + (img->getWidth() >> 1) + TextOffsetX;
        const int ty = py + (img->getHeight() >> 1) - (font->getHeight() >> 1) + TextOffsetY;
        g->drawText(n == 37 ? std::string("00") : std::to_string(n), cx, ty, gcn::Graphics::CENTER);
    }
};

class TStyleNumberBar : public TNumberPictures<50> {
public:
    bool Vertical = false;
    int ColorShift = 0;

    TStyleNumberBar(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font);

    void draw(gcn::Graphics* g) override;
};
