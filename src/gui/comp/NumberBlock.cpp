#include "gui/comp/NumberBlock.h"
#include <string>

namespace {
bool ValidNumber(int n) { return n >= 0 && n <= 37; }
std::string NumberText(int n) { return n == 37 ? std::string("00") : std::to_string(n); }
} // namespace

TStyleNumberBlock::TStyleNumberBlock(gcn::Container* parent, int x, int y, int w, int h,
                                     int columns, gcn::Font* font)
    : TStyleContainer(parent, x, y, w, h, font)
{
    setFocusable(false);
    setTabInEnabled(false);
    NumberFont = font;
    Columns = columns;
}

void TStyleNumberBlock::AddNumber(int n)
{
    for (int i = MaxPlaces - 1; i > 0; --i)
        Numbers[i] = Numbers[i - 1];
    SetLastNumber(n);
}

void TStyleNumberBlock::SetLastNumber(int n)
{
    Numbers[0].Number = n;
    Numbers[0].Color = NumberWidgetColor(n);
}

void TStyleNumberBlock::draw(gcn::Graphics* g)
{
    if (!g)
        return;
    const gcn::Color saved = g->getColor();
    gcn::Font* font = NumberFont ? NumberFont : getFont();
    const int w = getWidth();
    const int h = getHeight();
    const int c = Columns > 0 ? Columns : 1;   // a count of 0 would divide by zero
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
    int first = 0;
    if (count > 0 && RedImageL && GrnImageL && BlkImageL) {
        first = 1;
        const TNumberPlace& p = Numbers[0];
        gcn::Image* img = large(p.Color);
        if (img && ValidNumber(p.Number)) {
            if (Grid) {
                int px = (w >> 1) - (img->getWidth() >> 1);
                g->drawImage(img, px, 0);
                label(img, px, 0, p.Number);
                y = LastSpacing;
            } else {
                int px = w - img->getWidth();
                int py = (h >> 1) - (img->getHeight() >> 1);
                g->drawImage(img, px, py);
                label(img, px, py, p.Number);
                x = px + LastSpacing;
                y = py;
            }
        }
    }
    const int blackWidth = BlkImage ? BlkImage->getWidth() : 0;
    const int cellWidth = w / c;
    for (int i = first; i < count; ++i) {
        const TNumberPlace& p = Numbers[i];
        gcn::Image* img = small(p.Color);
        if (!img || !ValidNumber(p.Number)) {
            if (Grid) {
                if (i % c != 0)
                    x += ItemSpacing + blackWidth;
                else
                    y -= ItemSpacing + blackWidth;
                if (y < 0)
                    break;
            } else {
                if (i % c == 0)
                    x += ItemSpacing + blackWidth;
                else
                    y -= ItemSpacing + blackWidth;
                if (x > w)
                    break;
            }
            continue;
        }
        if (Grid) {
            if (i != 0 && (i - 1) % c == 0)
                y += img->getWidth() + ItemSpacing;
            if (y < 0)
                break;
            int col = (i - 1) % c;
            int px = cellWidth * col + ((cellWidth >> 1) - (img->getWidth() >> 1));
            g->drawImage(img, px, y);
            label(img, px, y, p.Number);
        } else {
            g->drawImage(img, x, y);
            label(img, x, y, p.Number);
            if (i % c == 0) {
                x += ItemSpacing + img->getWidth();
                y = h - img->getHeight();
            } else {
                y -= ItemSpacing + img->getWidth();
            }
            if (x > w)
                break;
        }
    }
    g->setColor(saved);
}
