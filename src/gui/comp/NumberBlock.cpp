// A block of number tiles in rows and columns.
#include "gui/comp/NumberBlock.h"

// Keeps the column count as given; draw treats a count of 0 or less as 1.
TStyleNumberBlock::TStyleNumberBlock(gcn::Container* parent, int x, int y, int w, int h, int columns, gcn::Font* font)
    : TNumberPictures<250>(parent, x, y, w, h, font) {
    Columns = columns;
}

void TStyleNumberBlock::draw(gcn::Graphics* g) {
    if (!g)
        return;
    const gcn::Color saved = g->getColor();
    const int w = getWidth();
    const int h = getHeight();
    const int c = Columns > 0 ? Columns : 1;  // a count of 0 would divide by zero
    const int count = DrawnPlaces();

    int x = 0;
    int y = 0;
    int first = 0;
    // The newest number gets a large picture only when all three large pictures are set; otherwise
    // first stays 0 and place 0 is drawn small with the rest.
    if (count > 0 && RedImageL && GrnImageL && BlkImageL) {
        first = 1;
        const TNumberPlace& p = Numbers[0];
        gcn::Image* img = LargeImage(p.Color);
        if (img && ValidNumber(p.Number)) {
            if (Grid) {
                int px = (w >> 1) - (img->getWidth() >> 1);
                g->drawImage(img, px, 0);
                DrawNumberText(g, img, px, 0, p.Number);
                y = LastSpacing;
            } else {
                int px = w - img->getWidth();
                int py = (h >> 1) - (img->getHeight() >> 1);
                g->drawImage(img, px, py);
                DrawNumberText(g, img, px, py, p.Number);
                x = px + LastSpacing;
                y = py;
            }
        }
    }
    const int blackWidth = BlkImage ? BlkImage->getWidth() : 0;
    const int cellWidth = w / c;
    for (int i = first; i < count; ++i) {
        const TNumberPlace& p = Numbers[i];
        gcn::Image* img = SmallImage(p.Color);
        // An empty place, or one outside 0..37, draws nothing but still moves the position by a
        // small black tile's width plus ItemSpacing, so its slot stays open; the loop stops once
        // that step runs past the top (grid) or the right edge.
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
            // Before places 1, 1+c, 1+2c… a new row starts lower down; col then counts 0..c-1.
            // Example: w=300, c=3, tile 40 wide gives cellWidth 100, so place 2 is at px = 100 +
            // 30 = 130.
            if (i != 0 && (i - 1) % c == 0)
                y += img->getWidth() + ItemSpacing;
            if (y < 0 || y + img->getHeight() > h)
                break;  // whole tiles only
            int col = (i - 1) % c;
            int px = cellWidth * col + ((cellWidth >> 1) - (img->getWidth() >> 1));
            g->drawImage(img, px, y);
            DrawNumberText(g, img, px, y, p.Number);
        } else {
            if (x + img->getWidth() > w)
                break;  // whole tiles only: no cut tile at the row's end
            g->drawImage(img, x, y);
            DrawNumberText(g, img, x, y, p.Number);
            // Every c-th place (i % c == 0) ends a column: the next tile starts one tile plus
            // ItemSpacing to the right, at the bottom; otherwise the next tile goes upward.
            // Columns therefore fill from bottom to top.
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
    // The caller gets its drawing colour back, since DrawNumberText changed it.
    g->setColor(saved);
}
