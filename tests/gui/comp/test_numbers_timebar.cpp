// Number bar, number block, circle bar and time bar.
#include <gtest/gtest.h>
#include <cmath>
#include <guichan/sdl.hpp>
#include "GuiTestSupport.h"
#include "gui/comp/CircleBar.h"
#include "gui/comp/NumberBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/comp/TimeBar.h"

using namespace guitest;

TEST(NumberColours, StandardRouletteColours) {
    // Red numbers of a single-zero roulette wheel; every other number from 1 to 36 is black.
    const int reds[] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    for (int n = 1; n <= 36; ++n) {
        bool red = std::find(std::begin(reds), std::end(reds), n) != std::end(reds);
        // NumberWidgetColor gives 3 for red and 2 for black, while numToColor gives 1 for red and
        // 0 for black, so the two scales differ and must not be mixed.
        EXPECT_EQ(NumberWidgetColor(n), red ? 3 : 2) << n;
        EXPECT_EQ(TStyleCircleBar::numToColor(n), red ? 1 : 0) << n;
    }
    // Zero and 37 share code 1, which the layout test below shows as the green picture; 38 and
    // negative numbers fall to 0.
    EXPECT_EQ(NumberWidgetColor(0), 1);
    EXPECT_EQ(NumberWidgetColor(37), 1);
    EXPECT_EQ(NumberWidgetColor(38), 0);
    EXPECT_EQ(NumberWidgetColor(-1), 0);
    // On the circle bar's scale 37 gives 3 and a negative number gives -1, unlike the number
    // widget scale.
    EXPECT_EQ(TStyleCircleBar::numToColor(37), 3);
    EXPECT_EQ(TStyleCircleBar::numToColor(-2), -1);
}

namespace {
struct TBarFixture : public ::testing::Test {
    // Small pictures are 45 by 36 and large ones 52 by 52; the layout numbers in the tests below
    // are built from these sizes.
    TFakeImage red{45, 36}, blk{45, 36}, grn{45, 36};
    TFakeImage redL{52, 52}, blkL{52, 52}, grnL{52, 52};
    TFakeFont font{20};
    // Records every draw call so the tests can check pictures, texts, positions and the current
    // colour after drawing.
    TRecordingGraphics g;

    template <class W>
    void Pictures(W& w, bool large = true) {
        w.SetRedImage(&red);
        w.SetBlkImage(&blk);
        w.SetGrnImage(&grn);
        if (large) {
            w.SetRedImageL(&redL);
            w.SetBlkImageL(&blkL);
            w.SetGrnImageL(&grnL);
        }
    }
};
}  // namespace

using NumberBar = TBarFixture;

// The bar keeps 50 numbers with the newest at index 0. After 51 additions (0 to 50, taken modulo
// 37) index 0 holds 50 % 37 = 13 and index 49 holds the second one added, 1.
TEST_F(NumberBar, KeepsTheLastFiftyNumbers) {
    TStyleNumberBar bar(nullptr, 0, 0, 665, 64, &font);
    for (int i = 0; i < 51; ++i)
        bar.AddNumber(i % 37);
    EXPECT_EQ(bar.Numbers[0].Number, 50 % 37);
    EXPECT_EQ(bar.Numbers[49].Number, 1);  // the first number (0) is gone
    // Colours are stored when a number is added: 37 gets 1 and 99, being off the wheel, gets 0.
    bar.AddNumber(37);
    EXPECT_EQ(bar.Numbers[0].Color, 1);
    bar.AddNumber(99);
    EXPECT_EQ(bar.Numbers[0].Color, 0);
}

// On a 64-high bar the newest number is drawn large and centred: y = (64 - 52) / 2 = 6. Small
// tiles centre at (64 - 36) / 2 = 14, and ColorShift moves black 10 down to 24 and red 10 up to 4.
// The first small tile starts at 52 + LastSpacing 7 = 59, each next one at 45 + ItemSpacing -6 =
// 39 further on, so neighbours overlap by 6.
TEST_F(NumberBar, BottomBarLayoutShiftsColoursAndOverlaps) {
    TStyleNumberBar bar(nullptr, 347, 18, 665, 64, &font);
    Pictures(bar);
    bar.PlacesCount = 17;
    bar.ItemSpacing = -6;
    bar.LastSpacing = 7;
    bar.ColorShift = 10;
    bar.TextOffsetY = 2;
    bar.TextColor = gcn::Color(255, 255, 173);
    for (int n : {0, 1, 2, 37})  // newest last: 37, 2 (black), 1 (red), 0 (green)
        bar.AddNumber(n);
    g.setColor(gcn::Color(1, 2, 3));
    bar.draw(&g);
    auto img = g.Images();
    auto txt = g.Texts();
    ASSERT_EQ(img.size(), 4u);
    EXPECT_EQ(img[0].image, &grnL);  // newest large, green, centred
    EXPECT_EQ(img[0].x, 0);
    EXPECT_EQ(img[0].y, 6);
    EXPECT_EQ(img[1].image, &blk);  // black 10 lower than centre (14)
    EXPECT_EQ(img[1].x, 59);
    EXPECT_EQ(img[1].y, 24);
    EXPECT_EQ(img[2].image, &red);  // red 10 higher
    EXPECT_EQ(img[2].x, 59 + 39);
    EXPECT_EQ(img[2].y, 4);
    EXPECT_EQ(img[3].image, &grn);
    EXPECT_EQ(img[3].y, 14);
    ASSERT_EQ(txt.size(), 4u);
    // The number 37 is shown as "00".
    EXPECT_EQ(txt[0].text, "00");
    EXPECT_EQ(txt[0].x, 26);
    // The text sits at the tile top 6 plus half the tile 26, less 10, plus TextOffsetY 2.
    EXPECT_EQ(txt[0].y, 6 + 26 - 10 + 2);
    EXPECT_EQ(txt[0].align, gcn::Graphics::CENTER);
    EXPECT_EQ(txt[0].colour, gcn::Color(255, 255, 173));
    EXPECT_EQ(txt[1].text, "2");
    EXPECT_EQ(g.getColor(), gcn::Color(1, 2, 3));  // colour restored
}

// A newest number that cannot be drawn large (here -1) is skipped, and the former newest 5 starts
// the strip as a small red tile at x 0 instead of leaving an empty large place.
TEST_F(NumberBar, EmptyOrUndrawableNewestStartsTheStripAtTheOrigin) {
    TStyleNumberBar bar(nullptr, 0, 0, 665, 64, &font);
    Pictures(bar);
    bar.ItemSpacing = -6;
    bar.LastSpacing = 7;
    bar.AddNumber(5);
    bar.AddNumber(-1);
    bar.draw(&g);
    ASSERT_EQ(g.Images().size(), 1u);
    EXPECT_EQ(g.Images()[0].image, &red);  // former newest drawn small at the origin
    EXPECT_EQ(g.Images()[0].x, 0);

    g.Calls.clear();
    // SetLastNumber replaces the newest entry. With no large black picture the black 4 is skipped
    // in the same way, so only the red 5 is drawn.
    bar.SetLastNumber(4);  // black, but no large black picture
    bar.SetBlkImageL(nullptr);
    bar.draw(&g);
    ASSERT_EQ(g.Images().size(), 1u);
    EXPECT_EQ(g.Images()[0].image, &red);
}

// A horizontal strip draws only whole tiles. On a 200-wide bar: large at 0, next at 52 + 5 = 57,
// then 57 + 45 + 5 = 107, and a fourth at 157 would end at 202, so drawing stops at three.
TEST_F(NumberBar, StopsAtTheRightEdgeAndVerticalGoesUp) {
    TStyleNumberBar bar(nullptr, 0, 0, 200, 64, &font);
    Pictures(bar);
    bar.ItemSpacing = 5;
    bar.LastSpacing = 5;
    for (int i = 1; i <= 20; ++i)
        bar.AddNumber(i);
    bar.draw(&g);
    for (const auto& c : g.Images())
        EXPECT_LE(c.x + c.image->getWidth(), 200);  // whole tiles: none cut at the edge
    EXPECT_EQ(g.Images().size(), 3u);               // 0, 57, 107; the tile at 157 would end at 202

    TStyleNumberBar vbar(nullptr, 0, 0, 64, 300, &font);
    Pictures(vbar);
    // A vertical bar fills from the bottom up: the first tile at 300 - 52 and the second 52
    // higher, with zero spacing.
    vbar.Vertical = true;
    vbar.ItemSpacing = 0;
    vbar.LastSpacing = 0;
    vbar.AddNumber(1);
    vbar.AddNumber(2);
    g.Calls.clear();
    vbar.draw(&g);
    ASSERT_EQ(g.Images().size(), 2u);
    EXPECT_EQ(g.Images()[0].y, 300 - 52);
    EXPECT_EQ(g.Images()[1].y, 300 - 52 - 52);
}

using NumberBlock = TBarFixture;

// With one column and no large pictures, the newest tile stays at the top-left corner. Older tiles
// step 45 + 2 = 47 to the right and sit on the bottom edge at 44 - 36 = 8.
TEST_F(NumberBlock, OneColumnListRunsLeftToRight) {
    TStyleNumberBlock block(nullptr, 0, 0, 240, 44, 1, &font);
    Pictures(block, false);
    block.ItemSpacing = 2;
    block.LastSpacing = 1;
    block.PlacesCount = 10;
    for (int n : {3, 2, 1, 4})
        block.AddNumber(n);
    block.draw(&g);
    auto img = g.Images();
    ASSERT_EQ(img.size(), 4u);
    EXPECT_EQ(img[0].x, 0);
    EXPECT_EQ(img[0].y, 0);
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(img[k].x, k * 47);
        EXPECT_EQ(img[k].y, 44 - 36);
    }
}

// In a 3-column grid on a 120-wide block each column is 40 wide. The newest number 8 is black and
// drawn large, centred at 60 - 26 = 34. Small tiles are centred in their columns at column * 40 +
// 20 - 22. The first row lies at 13 + 45 - 15 = 43, and rows step 45 - 15 = 30.
TEST_F(NumberBlock, GridWithLargeNewestNumber) {
    TStyleNumberBlock block(nullptr, 0, 0, 120, 600, 3, &font);
    Pictures(block);
    block.Grid = true;
    block.ItemSpacing = -15;
    block.LastSpacing = 13;
    for (int n = 1; n <= 8; ++n)
        block.AddNumber(n);  // newest is 8
    block.draw(&g);
    auto img = g.Images();
    ASSERT_EQ(img.size(), 8u);
    EXPECT_EQ(img[0].image, &blkL);
    EXPECT_EQ(img[0].x, 60 - 26);
    EXPECT_EQ(img[0].y, 0);
    const int firstRow = 13 + 45 - 15;
    EXPECT_EQ(img[1].y, firstRow);
    EXPECT_EQ(img[1].x, 40 * 0 + (20 - 22));
    EXPECT_EQ(img[2].x, 40 * 1 + (20 - 22));
    EXPECT_EQ(img[3].x, 40 * 2 + (20 - 22));
    EXPECT_EQ(img[4].y, firstRow + 30);
}

// The block keeps 250 numbers. Of 251 values i % 36 + 1, the oldest (1) is dropped, so index 249
// holds the second value, 2. PlacesCount then limits drawing to 10 tiles.
TEST_F(NumberBlock, KeepsTwoHundredFiftyAndHonoursPlacesCount) {
    TStyleNumberBlock block(nullptr, 0, 0, 2000, 44, 1, &font);
    Pictures(block, false);
    for (int i = 0; i < 251; ++i)
        block.AddNumber(i % 36 + 1);
    EXPECT_EQ(block.Numbers[249].Number, 2);  // the first (1) is gone
    block.PlacesCount = 10;
    block.ItemSpacing = 0;
    block.draw(&g);
    EXPECT_EQ(g.Images().size(), 10u);
    // Drawing with zero columns must finish; the test only checks that it returns.
    block.Columns = 0;  // no division by zero
    block.draw(&g);
}

// A single-zero wheel has 37 pockets and a double-zero wheel 38. Stepping one pocket from 0 gives
// 26, and stepping 37 comes back to 0. A negative step wraps as well: 36 steps back from pocket 36
// equals 2 forward from 0.
TEST(CircleBar, WheelPositions) {
    TStyleCircleBar single(nullptr, 0, 0, 400, 400, 0, nullptr);
    TStyleCircleBar dbl(nullptr, 0, 0, 400, 400, 1, nullptr);
    EXPECT_EQ(single.NumbersCount, 37);
    EXPECT_EQ(dbl.NumbersCount, 38);
    EXPECT_EQ(single.GetWinNumber(0, 1), 26);
    EXPECT_EQ(dbl.GetWinNumber(19, 37), 28);
    EXPECT_EQ(single.GetWinNumber(0, 0), 0);
    EXPECT_EQ(single.GetWinNumber(0, 37), 0);
    // a negative position far from the start stays on the wheel
    EXPECT_EQ(single.GetWinNumber(36, -36), single.GetWinNumber(0, 2));
    // GetWinNumberOffset is the inverse (26 is one pocket from 0). A number not on the wheel, such
    // as 99, gives the same result as a full turn, that is 0.
    EXPECT_EQ(single.GetWinNumberOffset(26), 1);
    EXPECT_EQ(dbl.GetWinNumberOffset(37), 0);
    EXPECT_EQ(single.GetWinNumberOffset(99), single.GetWinNumber(0, 37));
}

// Memory holds recent numbers, and a share is a number's count divided by the highest count. With
// memory 5, 7, 9 every count is 1, so 5 and 9 each get 1.0. After adding 7 the memory is 7, 9, 7,
// so 9 gets 1 / 2 = 0.5.
TEST(CircleBar, MemoryAndShares) {
    TStyleCircleBar single(nullptr, 0, 0, 400, 400, 0, nullptr);
    EXPECT_EQ(single.getNumberPercentange(5), 0.0);
    // Numbers off the wheel (37 on single zero, and -1) are ignored; the double-zero wheel below
    // accepts 37.
    single.addNumber(37);  // not on a single-zero wheel
    single.addNumber(-1);
    EXPECT_TRUE(single.Memory.empty());
    single.SetMemorySize(3);
    // With room for three, adding 5, 5, 7, 9 drops the oldest 5.
    for (int n : {5, 5, 7, 9})
        single.addNumber(n);
    EXPECT_EQ(single.Memory, (std::vector<int>{5, 7, 9}));
    EXPECT_DOUBLE_EQ(single.getNumberPercentange(5), 1.0);
    EXPECT_DOUBLE_EQ(single.getNumberPercentange(9), 1.0);
    EXPECT_DOUBLE_EQ(single.getNumberPercentange(1), 0.0);
    EXPECT_DOUBLE_EQ(single.getNumberPercentange(40), 0.0);
    single.addNumber(7);
    EXPECT_DOUBLE_EQ(single.getNumberPercentange(9), 0.5);

    TStyleCircleBar dbl(nullptr, 0, 0, 400, 400, 1, nullptr);
    dbl.addNumber(37);
    EXPECT_EQ(dbl.Memory.size(), 1u);
}

// The petal tip is vertex 2 of the polygon, measured from the centre (400, 400). With no memory
// every tip lies at about 1.1 * 80 = 88. Once 0 has the full share, its petal reaches about 1.1 *
// 360 = 396 while the others stay short.
TEST(CircleBar, PetalLengthsFollowTheShares) {
    TStyleCircleBar bar(nullptr, 0, 0, 400, 400, 0, nullptr);
    const int R = 400, r0 = 80, r1 = 360;
    auto tip = [&](int k) {
        short px[4], py[4];
        bar.PetalPolygon(k, 400, 400, px, py);
        return std::hypot(px[2] - 400, py[2] - 400);
    };
    (void)R;
    for (int k = 0; k < 37; ++k)
        EXPECT_NEAR(tip(k), 1.1 * r0, 1.5) << k;
    bar.addNumber(0);
    EXPECT_NEAR(tip(0), 1.1 * r1, 1.5);  // petal 0 is number 0
    EXPECT_NEAR(tip(5), 1.1 * r0, 1.5);
    short px[4], py[4];
    bar.PetalPolygon(0, 400, 400, px, py);
    // Petal 0 points straight up: the tip has the centre's x and a smaller y.
    EXPECT_EQ(px[2], 400);  // petal 0 points straight up
    EXPECT_LT(py[2], 400);
}

TEST(CircleBar, DrawsPetalsThroughTheSDLGraphics) {
    ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
    // A 32-bit 200 by 200 surface filled black. Pitch is in bytes, so a row holds pitch / 4
    // pixels, as used when reading pixel (100, 40) below.
    SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 200, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(target, nullptr);
    SDL_FillRect(target, nullptr, 0);
    gcn::SDLGraphics g;
    g.setTarget(target);
    TStyleCircleBar bar(nullptr, 0, 0, 200, 200, 0, nullptr);
    // DrawAtOrigin lets the bar draw into the surface from (0, 0), so the petal of 0 passes
    // through (100, 40), above the centre (100, 100).
    bar.DrawAtOrigin = true;
    bar.addNumber(0);
    g._beginDraw();
    bar.draw(&g);
    g._endDraw();
    // the long green petal of 0 straight above the centre
    Uint32 p = static_cast<Uint32*>(target->pixels)[40 * target->pitch / 4 + 100];
    Uint8 r, gr, b;
    SDL_GetRGB(p, target->format, &r, &gr, &b);
    EXPECT_GT(gr, 40);
    EXPECT_LT(r, 40);
    // the corners stay empty
    EXPECT_EQ(static_cast<Uint32*>(target->pixels)[0], 0u);
    SDL_FreeSurface(target);
}

// SplitAt is Position percent of the 595 width, with Position clamped to 0 to 100 and the result
// truncated. For example 50 gives 297 (297.5) and 1 gives 5 (5.95), while -20 gives 0 and 250
// gives 595.
TEST(TimeBar, FilledShareByPositionAndDirection) {
    TFakeImage empty(595, 39), full(595, 39);
    TStyleTimeBar bar;
    bar.setSize(595, 39);
    bar.SetEmptyImage(&empty);
    bar.SetFullImage(&full);
    struct TCase {
        int position, a;
    };
    for (const TCase& c : {TCase{50, 297}, TCase{0, 0}, TCase{100, 595}, TCase{-20, 0}, TCase{250, 595}, TCase{1, 5}}) {
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.SplitAt(), c.a) << c.position;
    }

    TRecordingGraphics g;
    bar.SetPosition(50);
    bar.draw(&g);  // no direction: only the empty picture
    ASSERT_EQ(g.Images().size(), 1u);
    EXPECT_EQ(g.Images()[0].image, &empty);

    // Running right, the full picture is copied from the split onwards: source and target x 297,
    // width 298.
    bar.SetRunToRight();
    g.Calls.clear();
    bar.draw(&g);
    ASSERT_EQ(g.Images().size(), 2u);
    const TDrawn d = g.Images()[1];
    EXPECT_EQ(d.image, &full);
    EXPECT_EQ(d.srcX, 297);
    EXPECT_EQ(d.x, 297);
    EXPECT_EQ(d.w, 298);  // x 297 to 594

    // Running left, the full picture starts at 0, again 298 wide.
    bar.SetRunToLeft();
    g.Calls.clear();
    bar.draw(&g);
    EXPECT_EQ(g.Images()[1].srcX, 0);
    EXPECT_EQ(g.Images()[1].x, 0);
    EXPECT_EQ(g.Images()[1].w, 298);

    // A bar that is not opaque draws nothing at all.
    bar.setOpaque(false);
    g.Calls.clear();
    bar.draw(&g);
    EXPECT_TRUE(g.Calls.empty());
}
