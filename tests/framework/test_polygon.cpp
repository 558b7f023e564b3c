// Tests of the polygon helpers.
#include "framework/MyUtils.h"
#include "framework/Seams.h"

#include <gtest/gtest.h>

using MyUtils::TPoint;

namespace {
// A closed ring: the fifth point repeats the first, while every call below passes n = 4.
const TPoint kSquare[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
// The same square walked the other way round; the winding number for an inside point comes out as
// -1 instead of 1.
const TPoint kSquareReverse[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
}  // namespace

TEST(Polygon, WindingNumber) {
    struct Case {
        TPoint p;
        int wn;
    } cases[] = {
        {{5, 5}, 1}, {{15, 5}, 0}, {{5, 0}, 1}, {{5, 10}, 0}, {{0, 5}, 1}, {{10, 5}, 0}, {{-1, 5}, 0},
    };
    // The boundary is split unevenly. Points on the bottom edge (5,0) and left edge (0,5) count as
    // inside (1). Points on the top edge (5,10) and right edge (10,5) count as outside (0).
    for (const auto& c : cases)
        EXPECT_EQ(MyUtils::wn_PnPoly(c.p, kSquare, 4), c.wn) << c.p.x << "," << c.p.y;
    EXPECT_EQ(MyUtils::wn_PnPoly({5, 5}, kSquareReverse, 4), -1);
    // isLeft is positive when the third point lies left of the directed line from the first to the
    // second, zero on it and negative to its right.
    EXPECT_GT(MyUtils::isLeft({0, 0}, {10, 0}, {5, 5}), 0);
    EXPECT_EQ(MyUtils::isLeft({0, 0}, {10, 0}, {5, 0}), 0);
    EXPECT_LT(MyUtils::isLeft({0, 0}, {10, 0}, {5, -5}), 0);
}

TEST(Polygon, Centroid) {
    const TPoint s2[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const TPoint s100[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // A 2x2 square gives (1,1): the centroid scales with the square, as the 10 and 100 cases below
    // show.
    TPoint c = MyUtils::compute2DPolygonCentroid(s2, 4);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 1);
    c = MyUtils::compute2DPolygonCentroid(kSquare, 4);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, 5);
    c = MyUtils::compute2DPolygonCentroid(s100, 4);
    EXPECT_EQ(c.x, 50);
    EXPECT_EQ(c.y, 50);
    c = MyUtils::compute2DPolygonCentroid(kSquareReverse, 4);  // either winding
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, 5);
    // Collinear points: area 0 is taken as 1; the result stays defined.
    const TPoint line[] = {{0, 0}, {1, 1}, {2, 2}};
    c = MyUtils::compute2DPolygonCentroid(line, 3);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
}

TEST(Polygon, BlitCopiesInsideWithoutLastColumnAndRow) {
    ASSERT_EQ(velmo::InitSDLForTests(false, false), 0);
    SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 20, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* dst = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 20, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_TRUE(src && dst);
    SDL_FillRect(src, nullptr, 0xFFFFFF);
    SDL_FillRect(dst, nullptr, 0);
    // The polygon spans x 2..6 and y 3..8. With the last column and row left out, that is 4 x 5 =
    // 20 source pixels, landing at dst x 10..13, y 10..14.
    const TPoint rect[] = {{2, 3}, {6, 3}, {6, 8}, {2, 8}, {2, 3}};
    // Only the position is used: width and height stay 0, yet 20 pixels arrive.
    SDL_Rect at = {10, 10, 0, 0};
    EXPECT_EQ(MyUtils::PolygonBlit(src, dst, &at, rect, 4), 0);
    // pitch is in bytes, so it is divided by 4 to index 32-bit pixels.
    auto px = [&](int x, int y) { return ((Uint32*)dst->pixels)[y * dst->pitch / 4 + x]; };
    int copied = 0;
    // Counting nonzero pixels works because dst starts all 0 and src is all white.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            if (px(x, y))
                copied++;
    EXPECT_EQ(copied, 4 * 5);  // 4 columns by 5 rows
    EXPECT_NE(px(10, 10), 0u);
    // (13,14) is the last copied pixel: 10 + (6-2) - 1 and 10 + (8-3) - 1.
    EXPECT_NE(px(13, 14), 0u);
    EXPECT_EQ(px(14, 10), 0u);  // the box's last column
    EXPECT_EQ(px(10, 15), 0u);  // and last row are not copied

    // Each error gives -1: a null source, a vertex count of 0, and a polygon with no area.
    EXPECT_EQ(MyUtils::PolygonBlit(nullptr, dst, &at, rect, 4), -1);
    EXPECT_EQ(MyUtils::PolygonBlit(src, dst, &at, rect, 0), -1);
    const TPoint flat[] = {{0, 0}, {5, 0}, {0, 0}};
    EXPECT_EQ(MyUtils::PolygonBlit(src, dst, nullptr, flat, 2), -1);  // nothing inside
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
