// The bar of last winning numbers drawn from number pictures.
#include "gui/comp/NumberBar.h"

// Gives a colour code: 1 for 0 and 37, and in each range odd and even swap codes. For example, 1
// gives 3, 2 gives 2, 11 gives 2, 12 gives 3 and 19 gives 3. Any number outside 0 to 37 gives 0.
int NumberWidgetColor(int n) {
    if (n == 0 || n == 37)
        return 1;
    if ((n >= 1 && n <= 10) || (n >= 19 && n <= 28))
        return (n % 2) ? 3 : 2;
    if ((n >= 11 && n <= 18) || (n >= 29 && n <= 36))
        return (n % 2) ? 2 : 3;
    return 0;
}

TStyleNumberBar::TStyleNumberBar(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font)
    : TNumberPictures<50>(parent, x, y, w, h, font) {}

void TStyleNumberBar::draw(gcn::Graphics* g) {
    if (!g)
        return;
    const gcn::Color saved = g->getColor();
    const int w = getWidth();
    const int h = getHeight();
    const int count = DrawnPlaces();
    // Colour 3 moves a tile up or left by ColorShift, colour 2 moves it down or right, and other
    // colours are not moved.
    auto shift = [this](int colour) { return colour == 3 ? -ColorShift : (colour == 2 ? ColorShift : 0); };

    int x = 0;
    int y = 0;
    // The first place uses the large picture. Horizontally it stands at the left and the next tile
    // starts LastSpacing after it. Vertically it stands at the bottom and the next step upward
    // uses its width. Without a picture for it, the rest start at 0.
    if (count > 0) {
        const TNumberPlace& p = Numbers[0];
        gcn::Image* img = LargeImage(p.Color);
        if (img && ValidNumber(p.Number)) {
            if (!Vertical) {
                int py = (h >> 1) - (img->getHeight() >> 1) + shift(p.Color);
                g->drawImage(img, 0, py);
                DrawNumberText(g, img, 0, py, p.Number);
                x = LastSpacing + img->getWidth();
            } else {
                int py = h - img->getHeight();
                int px = (w >> 1) - (img->getWidth() >> 1) + shift(p.Color);
                g->drawImage(img, px, py);
                DrawNumberText(g, img, px, py, p.Number);
                y = py - (LastSpacing + img->getWidth());
            }
        }
    }
    const int blackWidth = BlkImage ? BlkImage->getWidth() : 0;
    for (int i = 1; i < count; ++i) {
        const TNumberPlace& p = Numbers[i];
        gcn::Image* img = SmallImage(p.Color);
        // A missing picture or an invalid number still leaves a gap as wide as the black picture
        // plus spacing.
        if (!img || !ValidNumber(p.Number)) {
            if (!Vertical)
                x += ItemSpacing + blackWidth;
            else
                y -= ItemSpacing + blackWidth;
        } else if (!Vertical) {
            if (x + img->getWidth() > w)
                break;  // whole tiles only: none is cut at the bar's end
            int py = (h >> 1) - (img->getHeight() >> 1) + shift(p.Color);
            g->drawImage(img, x, py);
            DrawNumberText(g, img, x, py, p.Number);
            x += ItemSpacing + img->getWidth();
        } else {
            // Vertically a tile is drawn only while its top is still at or below the bar's top.
            if (y < 0)
                break;
            int px = (w >> 1) - (img->getWidth() >> 1) + shift(p.Color);
            g->drawImage(img, px, y);
            DrawNumberText(g, img, px, y, p.Number);
            y -= ItemSpacing + img->getWidth();
        }
        // After each step the loop stops once the next position is already past the bar's end.
        if (!Vertical ? (x > w) : (y < 0))
            break;
    }
    g->setColor(saved);
}
