// Hot spots, board buttons, chips and the cursor chip on small surfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "BoardTestSupport.h"
#include "board/TBoardButton.h"
#include "board/TBoardChip.h"
#include "board/TBoardCurrentChip.h"
#include "board/THotSpot.h"
#include "framework/Seams.h"

using boardtest::At;
using boardtest::RGB;
using MyUtils::TPoint;

namespace {

struct PointCase {
    int x, y, inside;
};

// The rectangle at (10, 20) sized 44 x 51 spans columns 10 to 53 and rows 20 to 70, so (54, 20),
// (10, 71), (9, 20) and (10, 19) all fall outside; polygons over the same corners must give the
// same answers whichever way they wind.
TEST(HotSpotHitTest, RectangleOwnsLeftAndTopBordersOnly) {
    const PointCase cases[] = {{10, 20, 1}, {53, 70, 1}, {54, 20, 0}, {10, 71, 0},
                               {9, 20, 0},  {10, 19, 0}, {30, 45, 1}};
    // The cases show the four trailing arguments acting as x, y, width and height; 10 + 44 = 54 is
    // the first column left out.
    THotSpot rect(0, 0, 10, 20, 44, 51);
    const TPoint cw[] = {{10, 20}, {54, 20}, {54, 71}, {10, 71}};
    const TPoint ccw[] = {{10, 20}, {10, 71}, {54, 71}, {54, 20}};
    // A zero box with a point list makes these two spots polygons, so they answer through the
    // polygon hit test and not the box test.
    THotSpot polyCw(0, 0, 0, 0, 0, 0, cw, 4);
    THotSpot polyCcw(0, 0, 0, 0, 0, 0, ccw, 4);
    for (const auto& c : cases) {
        EXPECT_EQ(c.inside, rect.checkHotSpotByXY(c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(c.inside, polyCw.checkHotSpotByXY(c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(c.inside, polyCcw.checkHotSpotByXY(c.x, c.y)) << c.x << "," << c.y;
    }
}

// The pentagon's last side joins the fifth vertex back to the first; a hit test that skipped that
// side would misjudge points near the left edge.
TEST(HotSpotHitTest, PentagonClosingEdgeCounts) {
    const TPoint pts[] = {{479, 297}, {540, 297}, {539, 320}, {510, 357}, {477, 320}};
    THotSpot spot(0, 5, 0, 0, 0, 0, pts, 5);
    // the closing edge runs from (477, 320) up to (479, 297)
    EXPECT_EQ(1, spot.checkHotSpotByXY(479, 310));
    // On that edge at y = 310, x = 477 + 2 * 10 / 23, about 477.9, so 479 is inside and 476
    // outside; at y = 300 the edge lies near 478.7, so 480 is in and 477 out.
    EXPECT_EQ(0, spot.checkHotSpotByXY(476, 310));
    EXPECT_EQ(1, spot.checkHotSpotByXY(480, 300));
    EXPECT_EQ(0, spot.checkHotSpotByXY(477, 300));
}

TEST(HotSpotSnap, CentroidThenOffsetFromOrigin) {
    // Box (576, 180) sized 44 x 51 has its centre at 576 + 22 = 598 and 180 + 25.5 = 205.5, hence
    // the tolerance of 1.
    THotSpot cell(12, 3, 576, 180, 44, 51);
    EXPECT_NEAR(598, cell.GetSnapPointX(), 1);
    EXPECT_NEAR(205, cell.GetSnapPointY(), 1);

    const TPoint pts[] = {{479, 121}, {540, 121}, {539, 144}, {510, 181}, {477, 144}};
    THotSpot spot(0, 5, 0, 0, 0, 0, pts, 5);
    // A chip built without a resource can still be linked to a spot.
    TBoardChip chip(45, 47, nullptr);
    ASSERT_EQ(0, spot.addBoardChip(&chip));
    const int chipX = chip.GetX(), chipY = chip.GetY();
    // The expected point is the first vertex (479, 121) moved by (28, 11), giving (507, 132).
    EXPECT_EQ(0, spot.SetSnapPoint(28, 11));
    EXPECT_EQ(507, spot.GetSnapPointX());
    EXPECT_EQ(132, spot.GetSnapPointY());
    EXPECT_EQ(chipX, chip.GetX());  // a linked chip is not moved
    EXPECT_EQ(chipY, chip.GetY());
}

// Null links answer -1, and chip drawing answers -1 while no chip is linked; lighting and
// unlighting answer 0 even with no button linked.
TEST(HotSpotLinks, NullsRefusedAndChipOperationsNeedAChip) {
    THotSpot spot(1, 1, 0, 0, 10, 10);
    EXPECT_EQ(-1, spot.addButton(nullptr));
    EXPECT_EQ(-1, spot.addBoardChip(nullptr));
    EXPECT_EQ(-1, spot.drawChipEmpty());
    EXPECT_EQ(-1, spot.drawChipNormal(5));
    EXPECT_EQ(0, spot.setHighlighted());
    EXPECT_EQ(0, spot.setNormal());
    TBoardChip chip(45, 47, nullptr);
    spot.addBoardChip(&chip);
    EXPECT_EQ(0, spot.drawChipEmpty());     // 0 whatever the chip answers
    EXPECT_EQ(-1, spot.drawChipNormal(5));  // the chip has no layer
}

// Four solid 100 x 100 pictures: green normal, yellow lit, red won and a blue output, so any
// output pixel still blue was not painted.
class BoardButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        boardtest::Screen();
        normal = boardtest::SolidSurface(100, 100, 0, 128, 0);
        high = boardtest::SolidSurface(100, 100, 255, 255, 0);
        won = boardtest::SolidSurface(100, 100, 200, 0, 0);
        output = boardtest::SolidSurface(100, 100, 0, 0, 255);
    }
    void TearDown() override {
        for (SDL_Surface* s : {normal, high, won, output})
            SDL_FreeSurface(s);
    }
    SDL_Surface *normal, *high, *won, *output;
};

// The triangle's box starts at x 10 and is 50 wide; (15, 15) lies inside the triangle, while (55,
// 55) is in the box but past the slanted side, where x + y = 70.
TEST_F(BoardButtonTest, LooksPaintOnlyInsideThePolygon) {
    const TPoint tri[] = {{10, 10}, {60, 10}, {10, 60}};
    TBoardButton b(0, 0, 0, 0, tri, 3);
    ASSERT_EQ(0, b.setResource(normal, high, won, output));
    EXPECT_EQ(10, b.GetDestRect().x);
    EXPECT_EQ(50, b.GetDestRect().w);
    // A change of look answers 1.
    EXPECT_EQ(1, b.setHigh());
    EXPECT_EQ((RGB{255, 255, 0}), At(output, 15, 15));
    EXPECT_EQ((RGB{0, 0, 255}), At(output, 55, 55));  // outside the triangle, in its box
    EXPECT_EQ(1, b.setWon());
    EXPECT_EQ((RGB{200, 0, 0}), At(output, 15, 15));
    EXPECT_EQ(0, b.setHigh());  // a won button keeps its look
    // State 2 is the won state, which setHigh leaves in place.
    EXPECT_EQ(2, b.GetState());
    EXPECT_EQ((RGB{200, 0, 0}), At(output, 15, 15));
    // setDown brings back the normal look, again only inside the triangle.
    EXPECT_EQ(1, b.setDown());
    EXPECT_EQ((RGB{0, 128, 0}), At(output, 15, 15));
    EXPECT_EQ((RGB{0, 0, 255}), At(output, 55, 55));
}

// The rectangle at (20, 30) sized 10 x 5 paints columns 20 to 29 and rows 30 to 34; column 30 and
// row 35 keep the output's blue.
TEST_F(BoardButtonTest, RectangleCoversItsBoxLessRightColumnAndBottomRow) {
    TBoardButton b(20, 30, 10, 5);
    ASSERT_EQ(0, b.setResource(normal, high, won, output));
    b.setWon();
    EXPECT_EQ((RGB{200, 0, 0}), At(output, 20, 30));
    EXPECT_EQ((RGB{200, 0, 0}), At(output, 29, 34));
    EXPECT_EQ((RGB{0, 0, 255}), At(output, 30, 34));
    EXPECT_EQ((RGB{0, 0, 255}), At(output, 29, 35));
}

// 16-bit pictures with a different value in every pixel (seed apart).
SDL_Surface* Pattern16(int w, int h, int seed) {
    // A 16-bit surface with 5-6-5 masks and no alpha.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With seed 3 on 100 x 100 the largest value is 23757 + 13266 + 1 = 37024, so the cast
            // never wraps; 131 is not a multiple of 3, so no two pixels of one picture share a
            // value.
            const Uint16 v = (Uint16)(seed * 7919 + y * 131 + x * 3 + 1);
            ((Uint16*)((Uint8*)s->pixels + y * s->pitch))[x] = v == 0xF81F ? 0xF81E : v;  // never the key
        }
    return s;
}

// Compares w * 2 bytes per row, the pixels of a 16-bit row without any pitch padding, and takes
// the sizes from a alone, so b must be at least as large.
bool SamePixels(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y)
        if (memcmp((Uint8*)a->pixels + y * a->pitch, (Uint8*)b->pixels + y * b->pitch, (size_t)a->w * 2) != 0)
            return false;
    return true;
}

// Fields whose normal look is the background they paint on keep no normal
// look: they keep their pixels while lit. The background must come out as
// with fields that keep their own normal look, after every step, also where
// fields overlap (a shared edge, a rectangle over both) and light and go
// back in any order.
TEST(BoardButtonOnItsBackground, PaintsWhatFieldsWithTheirOwnNormalLookPaint) {
    boardtest::Screen();
    SDL_Surface* skin = Pattern16(100, 100, 1);
    SDL_Surface* high = Pattern16(100, 100, 2);
    SDL_Surface* won = Pattern16(100, 100, 3);
    SDL_Surface* own = Pattern16(100, 100, 1);  // background with fields keeping their own normal look
    SDL_Surface* back = Pattern16(100, 100, 1);  // background holding the normal look
    const TPoint upper[] = {{10, 10}, {60, 10}, {10, 60}};
    const TPoint lower[] = {{60, 10}, {60, 60}, {10, 60}};
    // Fields 0 and 1 are triangles sharing the diagonal from (60, 10) to (10, 60), field 2 is a 30
    // x 30 square at (40, 40) over both, and field 3 stands apart at (80, 5).
    auto make = [&](int i) {
        switch (i) {
            case 0:
                return new TBoardButton(0, 0, 0, 0, upper, 3);
            case 1:
                return new TBoardButton(0, 0, 0, 0, lower, 3);
            case 2:
                return new TBoardButton(40, 40, 30, 30);
            default:
                return new TBoardButton(80, 5, 15, 15);
        }
    };
    // The ref buttons paint skin's pixels on own; the kept buttons use back both as their normal
    // look and as their output.
    TBoardButton* ref[4];
    TBoardButton* kept[4];
    for (int i = 0; i < 4; ++i) {
        ref[i] = make(i);
        kept[i] = make(i);
        ASSERT_EQ(0, ref[i]->setResource(skin, high, won, own));
        ASSERT_EQ(0, kept[i]->setResource(back, high, won, back));
        // Each kept button is given the whole kept array, its overlapping neighbours included.
        kept[i]->setPeers(kept, 4);
        // With its normal look being its own output, a kept button holds no normal layer.
        EXPECT_EQ(nullptr, kept[i]->GetLayer(TBoardButton::StateNormal));
    }
    enum Op { High, Won, Down };
    const struct {
        int button;
        Op op;
    } steps[] = {{0, High}, {1, Won},  {2, High}, {0, Down}, {1, High}, {2, Down}, {1, Down}, {3, Won},
                 {0, Won},  {2, Won},  {1, High}, {2, Down}, {1, Won},  {0, High}, {3, Down}, {1, Down},
                 {2, High}, {0, Down}, {2, Down}, {0, Won},  {1, High}, {2, Won},  {0, Down}, {1, Down},
                 {2, Down}, {3, Down}, {0, Down}};
    int n = 0;
    for (const auto& st : steps) {
        // Both sets take the same operation in the same order, so their outputs can be compared
        // step by step.
        for (TBoardButton** set : {ref, kept}) {
            TBoardButton* b = set[st.button];
            // The answer is not checked; only states and pixels are compared.
            const int r = st.op == High ? b->setHigh() : st.op == Won ? b->setWon() : b->setDown();
            (void)r;
        }
        EXPECT_EQ(ref[st.button]->GetState(), kept[st.button]->GetState()) << "step " << n;
        EXPECT_TRUE(SamePixels(own, back)) << "step " << n;
        ++n;
    }
    // Every field back to normal: the background as it was.
    SDL_Surface* pristine = Pattern16(100, 100, 1);
    // The steps end with every field down, so back must equal a fresh seed-1 pattern.
    EXPECT_TRUE(SamePixels(pristine, back));
    for (int i = 0; i < 4; ++i) {
        delete ref[i];
        delete kept[i];
    }
    for (SDL_Surface* s : {skin, high, won, own, back, pristine})
        SDL_FreeSurface(s);
}

// Chip pictures are 45 x 47: blue normal, yellow won and grey lost; both layers are made from the
// normal picture, and pixels no chip covers read magenta.
class BoardChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        boardtest::Screen();
        res.pNormal = boardtest::SolidSurface(45, 47, 10, 10, 200);
        res.pWon = boardtest::SolidSurface(45, 47, 250, 200, 0);
        res.pLost = boardtest::SolidSurface(45, 47, 90, 90, 90);
        res.pChipLayer = velmo::TAppGuiModule::CreateLayer(res.pNormal, 300, 200, 1, 255, 0, 255, 16);
        res.pLostLayer = velmo::TAppGuiModule::CreateLayer(res.pNormal, 300, 200, 1, 255, 0, 255, 16);
        res.pFont = TTF_OpenFont(boardtest::FontPath().c_str(), 16);
        res.TextColor = 0x412A20;
        res.TextOffsetY = 3;
        // The update rect is a fixture member, so it lives as long as res does.
        res.pUpdateRect = &update;
    }
    void TearDown() override {
        for (SDL_Surface* s : {res.pNormal, res.pWon, res.pLost, res.pChipLayer, res.pLostLayer})
            SDL_FreeSurface(s);
        if (res.pFont)
            TTF_CloseFont(res.pFont);
    }
    TBoardChipResource res;
    SDL_Rect update{0, 0, 0, 0};
};

// At (100, 100) a 45 x 47 chip spans columns 78 to 122 and rows 77 to 123, so (80, 80) is a pixel
// of the chip.
TEST_F(BoardChipTest, ValueRulesPerLook) {
    ASSERT_NE(nullptr, res.pChipLayer);
    ASSERT_NE(nullptr, res.pFont);
    TBoardChip chip(45, 47, &res);
    chip.setXY(100, 100);
    const RGB magenta{255, 0, 255};
    // A normal or lost chip with value 0 answers -1 and leaves the layer magenta.
    EXPECT_EQ(-1, chip.drawNormal(0));
    EXPECT_EQ(-1, chip.drawLost(0));
    EXPECT_EQ(magenta, At(res.pChipLayer, 80, 80));
    EXPECT_EQ(0, chip.drawWon(0));                 // a won chip shows any value
    EXPECT_GE(At(res.pChipLayer, 80, 80).r, 240);  // the won picture
    EXPECT_EQ(0, chip.drawWon(-5));
    EXPECT_EQ(0, chip.drawNormal(20));
    EXPECT_GE(At(res.pChipLayer, 80, 80).b, 190);  // the normal picture over it
    EXPECT_EQ(0, chip.drawLost(20));               // the standing chip moves to the lost layer
    EXPECT_EQ(magenta, At(res.pChipLayer, 80, 80));
    // The 16-bit layers keep fewer bits per channel, so channels are compared in steps of 8: 90 /
    // 8 = 11.
    EXPECT_EQ(90 / 8, At(res.pLostLayer, 80, 80).r / 8);
    // drawEmpty also clears the chip from the lost layer.
    EXPECT_EQ(0, chip.drawEmpty());
    EXPECT_EQ(magenta, At(res.pLostLayer, 80, 80));
}

// A chip shows its value's colour: the colour of the largest chip value it reaches.
TEST_F(BoardChipTest, ChipInItsValuesColour) {
    // Values 1 to 4 take look 0, 5 to 9 look 1, 10 to 24 look 2, and 25 and above look 3; each
    // boundary is probed from both sides.
    const RGB looks[4] = {{240, 240, 240}, {200, 30, 30}, {30, 80, 190}, {20, 140, 60}};
    for (int i = 0; i < 4; ++i)
        res.pByValue[i] = boardtest::SolidSurface(45, 47, looks[i].r, looks[i].g, looks[i].b);
    TBoardChip chip(45, 47, &res);
    chip.setXY(100, 100);
    struct {
        int value;
        int look;
    } cases[] = {{1, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {24, 2}, {25, 3}, {700, 3}};
    for (const auto& c : cases) {
        ASSERT_EQ(0, chip.drawNormal(c.value));
        EXPECT_EQ(looks[c.look], At(res.pChipLayer, 80, 80)) << c.value;
    }
    ASSERT_EQ(0, chip.drawLost(10));  // a lost chip keeps its colour while it fades
    EXPECT_EQ(looks[2], At(res.pLostLayer, 80, 80));
    ASSERT_EQ(0, chip.drawWon(10));  // a won chip is the won chip
    EXPECT_GE(At(res.pChipLayer, 80, 80).r, 240);
    EXPECT_EQ(200, At(res.pChipLayer, 80, 80).g);
    // The test frees the per-value pictures itself and nulls them, since TearDown frees only the
    // five fixture surfaces.
    for (SDL_Surface*& v : res.pByValue) {
        SDL_FreeSurface(v);
        v = nullptr;
    }
}

TEST_F(BoardChipTest, RaisedChipShowsItsSignUntilCleared) {
    TBoardChip chip(45, 47, &res);
    chip.setXY(100, 100);
    // sx = 86, sy = 88: 8 and 11 pixels in from the chip's top-left corner at (78, 77).
    const int sx = 100 - 22 + 8, sy = 100 - 23 + 11;  // inside the sign, top left of the chip
    ASSERT_EQ(0, chip.drawNormal(5));
    const RGB plain = At(res.pChipLayer, sx, sy);
    chip.SetRaised(true);
    ASSERT_EQ(0, chip.drawNormal(5));
    const RGB sign = At(res.pChipLayer, sx, sy);
    EXPECT_GE(sign.r, 240);
    EXPECT_GE(sign.g, 200);
    EXPECT_LE(sign.b, 40);
    EXPECT_NE(plain, sign);
    // drawEmpty also drops the raised flag, so the next normal draw shows no sign.
    ASSERT_EQ(0, chip.drawEmpty());
    EXPECT_FALSE(chip.IsRaised());
    ASSERT_EQ(0, chip.drawNormal(5));
    EXPECT_EQ(plain, At(res.pChipLayer, sx, sy));
}

// 41 / 2 = 20, so the chip at x 100 starts at 80 and its 41 columns end at 120.
TEST_F(BoardChipTest, ChipRectangleUsesArithmeticHalves) {
    TBoardChip chip(41, 47, &res);
    chip.setXY(100, 100);
    ASSERT_EQ(0, chip.drawEmpty());
    EXPECT_EQ(80, chip.GetRect().x);
    EXPECT_EQ(41, chip.GetRect().w);  // columns 80 to 120
}

// Without a resource every draw answers -1, drawText too, even when it is given a real layer.
TEST_F(BoardChipTest, NoLayerOrResourceDrawsNothing) {
    TBoardChip bare(45, 47, nullptr);
    EXPECT_EQ(-1, bare.drawNormal(5));
    EXPECT_EQ(-1, bare.drawWon(5));
    EXPECT_EQ(-1, bare.drawEmpty());
    EXPECT_EQ(-1, bare.drawText(5, res.pChipLayer));
}

// The zero rect at (0, 0) counts as a point: x 0 joined with -10..30 gives x -10 and width 40, and
// y 0 joined with 5..45 gives y 0 and height 45.
TEST(BoardUpdateRect, WidensToCoverBoth) {
    SDL_Rect u{0, 0, 0, 0};
    SDL_Rect add{-10, 5, 40, 40};
    BoardAddToUpdateRect(&u, &add);
    EXPECT_EQ(-10, u.x);
    EXPECT_EQ(0, u.y);
    EXPECT_EQ(40, u.w);
    EXPECT_EQ(45, u.h);
}

TEST(BoardCurrentChip, StepsOncePerIntervalAndCycles) {
    boardtest::Screen();
    // The fake clock starts at 1000 ms and moves only on Advance, so frame steps land at exact
    // times.
    velmo::FakeClock clock(1000);
    clock.Install();
    SDL_Surface* out = boardtest::SolidSurface(200, 200, 255, 0, 255);
    TBoardCurrentChip cur(20, 20, 100);
    for (int i = 0; i < 8; ++i)
        cur.addFrame(boardtest::SolidSurface(20, 20, 10 * i, 100, 0));
    cur.setOutput(out);
    cur.setCurrent(100, 100);
    std::vector<int> shown;
    for (int t = 0; t < 1000; t += 10) {
        clock.Advance(10);
        // A frame is recorded only when draw moved the index.
        const unsigned before = cur.GetFrameIndex();
        cur.draw();
        if (cur.GetFrameIndex() != before)
            shown.push_back(At(out, 100, 100).r / 10);
    }
    // 10 ms steps: a step each time more than 100 ms have passed
    ASSERT_GE(shown.size(), 9u);
    // Nine steps over eight frames: indices 0 to 7, then back to 0.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ((int)(i % 8), shown[i]) << i;

    // (-1, -1) clears the position, and draw then paints nothing.
    cur.setCurrent(-1, -1);
    clock.Advance(200);
    cur.draw();
    EXPECT_EQ((RGB{255, 0, 255}), At(out, 100, 100));  // cleared, nothing drawn
    SDL_FreeSurface(out);
}

TEST(BoardCurrentChip, TransparentColourFollowsFirstFrameFormat) {
    boardtest::Screen();
    TBoardCurrentChip cur(10, 10, 100);
    // Before any frame the key is the 24-bit value; the first frame's pixel format then decides
    // it.
    EXPECT_EQ(0xFF00FFu, cur.GetTransparentColor());
    SDL_Surface* f16 = SDL_CreateRGBSurface(SDL_SWSURFACE, 10, 10, 16, 0xF800, 0x07E0, 0x001F, 0);
    cur.addFrame(f16);
    EXPECT_EQ(0xF81Fu, cur.GetTransparentColor());
}

// With no frames, drawing at a set position answers -1, while drawing the cleared position (-1,
// -1) answers 0.
TEST(BoardCurrentChip, NoFramesAnswersMinusOne) {
    TBoardCurrentChip cur(10, 10, 100);
    cur.setCurrent(5, 5);
    EXPECT_EQ(-1, cur.drawCurrent(5, 5));
    cur.setCurrent(-1, -1);
    EXPECT_EQ(0, cur.drawCurrent(-1, -1));
}

}  // namespace
