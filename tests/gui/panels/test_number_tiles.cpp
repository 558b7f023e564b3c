// Number tiles with the generated pictures: whole tiles inside their widget, no two overlapping.
#include "PanelFixture.h"

#include <algorithm>

#include "../comp/GuiTestSupport.h"
#include "gui/comp/NumberBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"

using namespace paneltest;

namespace {

struct Box {
    int x0, y0, x1, y1;
};

// What of a drawn picture can be seen: its pixels that are not transparent.
Box Visible(const guitest::TDrawn& d) {
    gcn::Image* img = const_cast<gcn::Image*>(d.image);
    Box b{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    for (int y = 0; y < img->getHeight(); ++y)
        for (int x = 0; x < img->getWidth(); ++x)
            if (img->getPixel(x, y).a > 0) {
                b.x0 = std::min(b.x0, d.x + x);
                b.y0 = std::min(b.y0, d.y + y);
                b.x1 = std::max(b.x1, d.x + x + 1);
                b.y1 = std::max(b.y1, d.y + y + 1);
            }
    return b;
}

// Every tile drawn by the widget lies inside it and apart from the others,
// with a visible gap: tiles that touch read as one.
const int kTileGap = 3;

void ExpectLegible(gcn::Widget* w, const char* what, size_t atLeast) {
    guitest::TRecordingGraphics g;
    w->draw(&g);
    const auto tiles = g.Images();
    EXPECT_GE(tiles.size(), atLeast) << what;
    std::vector<Box> boxes;
    for (const auto& t : tiles)
        boxes.push_back(Visible(t));
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= w->getWidth() && a.y1 <= w->getHeight())
            << what << ": tile " << i << " (" << a.x0 << ", " << a.y0 << ")-(" << a.x1 << ", " << a.y1
            << ") leaves the widget " << w->getWidth() << "x" << w->getHeight();
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            const bool apart = a.x1 + kTileGap <= b.x0 || b.x1 + kTileGap <= a.x0 || a.y1 + kTileGap <= b.y0 ||
                               b.y1 + kTileGap <= a.y0;
            EXPECT_TRUE(apart) << what << ": tiles " << i << " and " << j << " closer than " << kTileGap << " px";
        }
    }
}

class NumberTiles : public PanelFixture {};

TEST_F(NumberTiles, BarAndStatisticsShowWholeTilesApart) {
    // Red, black and green numbers, the newest a red one (shifted up) and a black one after it (shifted down).
    for (int i = 0; i < 90; ++i)
        db.LastNumbers.push_back((i * 7 + 3) % 37);
    db.LastNumbers.push_back(31);
    db.LastNumbers.push_back(10);
    db.LastNumbers.push_back(0);
    db.LastNumbers.push_back(32);
    db.HotColdList = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 31, 32, 33, 34, 35, 36};
    TBottomPanel bar(&screen, 0, 0, 1280, 1024);
    ExpectLegible(bar.pNumberBar, "last numbers bar", 14);
    ExpectLegible(bar.pStatistics->GetLastNumbers(), "statistics last numbers", 40);
    ExpectLegible(bar.pStatistics->GetHotNumbers(), "hot row", 5);
    ExpectLegible(bar.pStatistics->GetColdNumbers(), "cold row", 5);
}

}  // namespace
