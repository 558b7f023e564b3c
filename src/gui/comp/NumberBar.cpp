#include "gui/comp/NumberBar.h"
#include <string>

int NumberWidgetColor(int n)
{
    if (n == 0 || n == 37)
        return 1;
    if ((n >= 1 && n <= 10) || (n >= 19 && n <= 28))
        return (n % 2) ? 3 : 2;
    if ((n >= 11 && n <= 18) || (n >= 29 && n <= 36))
        return (n % 2) ? 2 : 3;
    return 0;
}

namespace {
bool ValidNumber(int n) { return n >= 0 && n <= 37; }

std::string NumberText(int n) { return n == 37 ? std::string("00") : std::to_string(n); }
} // namespace

TStyleNumberBar::TStyleNumberBar(gcn::Container* parent, int x, int y, int w, int h,
                                 gcn::Font* font)
    : TStyleContainer(parent, x, y, w, h, font)
{
    setFocusable(false);
    setTabInEnabled(false);
    NumberFont = font;
}

void TStyleNumberBar::AddNumber(int n)
{
    for (int i = MaxPlaces - 1; i > 0; --i)
        Numbers[i] = Numbers[i - 1];
    SetLastNumber(n);
}

void TStyleNumberBar::SetLastNumber(int n)
{
    Numbers[0].Number = n;
    Numbers[0].Color = NumberWidgetColor(n);
}

void TStyleNumberBar::draw(gcn::Graphics* g)
{
    if (!g)
        return;
    const gcn::Color saved = g->getColor();
    gcn::Font* font = NumberFont ? NumberFont : getFont();
    const int w = getWidth();
    const int h = getHeight();
    const int count = PlacesCount < 0 ? 0 : (PlacesCount > MaxPlaces ? MaxPlaces : PlacesCount);

    auto small = [this](int colour) -> gcn::Image* {
        switch (colour) {
        case 1: return GrnImage;
        case 2: return BlkImage;
        case 3: return RedImage;
        default: return nullptr;
        }
    };
    auto large = [this](int colour) -> gcn::Image* {
        switch (colour) {
        case 1: return GrnImageL;
        case 2: return BlkImageL;
        case 3: return RedImageL;
        default: return nullptr;
        }
    };
    auto shift = [this](int colour) { return colour == 3 ? -ColorShift : (colour == 2 ? ColorShift : 0); };
    auto label = [&](gcn::Image* img, int px, int py, int n) {
        if (!font)
            return;
        g->setFont(font);
        g->setColor(TextColor);
        int cx = px + (img->getWidth() >> 1) + TextOffsetX;
        int ty = py + (img->getHeight() >> 1) - (font->getHeight() >> 1) + TextOffsetY;
        g->drawText(NumberText(n), cx, ty, gcn::Graphics::CENTER);
    };

    int x = 0;
    int y = 0;
    if (count > 0) {
        const TNumberPlace& p = Numbers[0];
        gcn::Image* img = large(p.Color);
        if (img && ValidNumber(p.Number)) {
            if (!Vertical) {
                int py = (h >> 1) - (img->getHeight() >> 1) + shift(p.Color);
                g->drawImage(img, 0, py);
                label(img, 0, py, p.Number);
                x = LastSpacing + img->getWidth();
            } else {
                int py = h - img->getHeight();
                int px = (w >> 1) - (img->getWidth() >> 1) + shift(p.Color);
                g->drawImage(img, px, py);
                label(img, px, py, p.Number);
                y = py - (LastSpacing + img->getWidth());
            }
        }
    }
    const int blackWidth = BlkImage ? BlkImage->getWidth() : 0;
    for (int i = 1; i < count; ++i) {
        const TNumberPlace& p = Numbers[i];
        gcn::Image* img = small(p.Color);
        if (!img || !ValidNumber(p.Number)) {
            if (!Vertical)
                x += ItemSpacing + blackWidth;
            else
                y -= ItemSpacing + blackWidth;
        } else if (!Vertical) {
            int py = (h >> 1) - (img->getHeight() >> 1) + shift(p.Color);
            g->drawImage(img, x, py);
            label(img, x, py, p.Number);
            x += ItemSpacing + img->getWidth();
        } else {
            int px = (w >> 1) - (img->getWidth() >> 1) + shift(p.Color);
            g->drawImage(img, px, y);
            label(img, px, y, p.Number);
            y -= ItemSpacing + img->getWidth();
        }
        if (!Vertical ? (x > w) : (y < 0))
            break;
    }
    g->setColor(saved);
}
