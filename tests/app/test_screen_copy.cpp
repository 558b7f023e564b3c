// The screen copy to the display, straight and turned by 180 degrees.
#include <gtest/gtest.h>

#include <SDL.h>

#include "app/ScreenCopy.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Builds a software surface with RGB565 masks at 16 bits or 8-8-8 masks at 32 bits, without an
// alpha mask.
SDL_Surface* Make(int w, int h, int bpp) {
    Uint32 r = bpp == 16 ? 0xF800 : 0xFF0000, g = bpp == 16 ? 0x07E0 : 0x00FF00, b = bpp == 16 ? 0x001F : 0x0000FF;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, r, g, b, 0);
}

// Addresses pixels through pitch rather than width, because rows may be padded; it handles only 2-
// and 4-byte pixels.
Uint32 Get(SDL_Surface* s, int x, int y) {
    Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    return s->format->BytesPerPixel == 2 ? *(Uint16*)p : *(Uint32*)p;
}

void Put(SDL_Surface* s, int x, int y, Uint32 v) {
    Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    if (s->format->BytesPerPixel == 2)
        *(Uint16*)p = (Uint16)v;
    else
        *(Uint32*)p = v;
}

// A distinct colour for every pixel (as an RGB triple), so misplaced pixels show.
void Pattern(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            Put(s, x, y, SDL_MapRGB(s->format, (Uint8)(x * 8), (Uint8)(y * 8), (Uint8)((x + y) * 4)));
}

struct Case {
    const char* name;
    int sw, sh, sbpp;  // source
    int dw, dh, dbpp;  // display
};

class Rotate180 : public ::testing::TestWithParam<Case> {};

TEST_P(Rotate180, EveryPixelLandsTurnedAndClipped) {
    const Case c = GetParam();
    SDL_Surface* src = Make(c.sw, c.sh, c.sbpp);
    SDL_Surface* dst = Make(c.dw, c.dh, c.dbpp);
    ASSERT_TRUE(src && dst);
    Pattern(src);
    // In RGB565 the colour (1,2,3) maps to 0, and OR-ing 1 makes the fill nonzero and different
    // from black. In 32 bits it stays 0x010203.
    const Uint32 untouched = SDL_MapRGB(dst->format, 1, 2, 3) | 0x1;
    for (int y = 0; y < dst->h; ++y)
        for (int x = 0; x < dst->w; ++x)
            Put(dst, x, y, untouched);

    ASSERT_EQ(0, rtapp::CopyRotated180(src, dst));

    // Display pixel (x,y) must hold source pixel (sw-1-x, sh-1-y). Example: a 20x12 source on a
    // 9x5 display puts source (19,11) at (0,0) and source (11,7) at (8,4), so the display shows
    // the source's lower right part.
    for (int y = 0; y < dst->h; ++y)
        for (int x = 0; x < dst->w; ++x) {
            const int sx = c.sw - 1 - x, sy = c.sh - 1 - y;
            Uint8 dr, dg, db;
            SDL_GetRGB(Get(dst, x, y), dst->format, &dr, &dg, &db);
            // Where the display is larger than the source, that position has no source pixel and
            // must keep the fill.
            if (sx < 0 || sy < 0) {
                ASSERT_EQ(untouched, Get(dst, x, y)) << c.name << " outside the source at " << x << "," << y;
                continue;
            }
            Uint8 r, g, b;
            SDL_GetRGB(Get(src, sx, sy), src->format, &r, &g, &b);
            // Colour depth may differ: compare at 16-bit precision.
            ASSERT_NEAR(r, dr, 8) << c.name << " at " << x << "," << y;
            ASSERT_NEAR(g, dg, 4) << c.name << " at " << x << "," << y;
            ASSERT_NEAR(b, db, 8) << c.name << " at " << x << "," << y;
        }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Rotate180,
                         ::testing::Values(Case{"same size", 16, 10, 16, 16, 10, 16},
                                           // odd width: 16-bit rows are padded, so the pitch is not w * 2
                                           Case{"odd width padded rows", 13, 7, 16, 13, 7, 16},
                                           Case{"source larger than display", 20, 12, 16, 9, 5, 16},
                                           Case{"source smaller than display", 6, 4, 16, 11, 9, 16},
                                           Case{"32-bit display", 9, 6, 16, 9, 6, 32}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Test names must be identifiers, so every non-alphanumeric character
                             // becomes '_'.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// At 1280x1024, (0,0) and (1279,1023) trade places, and a second turn puts them back.
TEST(ScreenCopy, CornersSwapOnTheFullDisplay) {
    SDL_Surface* src = Make(1280, 1024, 16);
    SDL_Surface* dst = Make(1280, 1024, 16);
    SDL_FillRect(src, nullptr, 0);
    Put(src, 0, 0, 0xF800);
    Put(src, 1279, 1023, 0x001F);
    ASSERT_EQ(0, rtapp::CopyRotated180(src, dst));
    EXPECT_EQ(0xF800u, Get(dst, 1279, 1023));
    EXPECT_EQ(0x001Fu, Get(dst, 0, 0));
    // Turning twice gives the picture back.
    SDL_Surface* back = Make(1280, 1024, 16);
    ASSERT_EQ(0, rtapp::CopyRotated180(dst, back));
    EXPECT_EQ(0xF800u, Get(back, 0, 0));
    EXPECT_EQ(0x001Fu, Get(back, 1279, 1023));
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    SDL_FreeSurface(back);
}

TEST(ScreenCopy, StraightCopyAndMissingSurfaces) {
    SDL_Surface* src = Make(8, 8, 16);
    SDL_Surface* dst = Make(8, 8, 16);
    Pattern(src);
    ASSERT_EQ(0, rtapp::CopyStraight(src, dst));
    EXPECT_EQ(Get(src, 3, 5), Get(dst, 3, 5));
    // A missing source or display returns -1 from both copies.
    EXPECT_EQ(-1, rtapp::CopyStraight(nullptr, dst));
    EXPECT_EQ(-1, rtapp::CopyRotated180(src, nullptr));
    EXPECT_EQ(-1, rtapp::CopyRotated180(nullptr, dst));
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// The row copy writes exactly what SDL's blit writes, wherever it applies
// and where it leaves the work to SDL (a key, alpha, another format).
struct StraightCase {
    const char* name;
    int sw, sh, sbpp;
    int dw, dh, dbpp;
    SDL_Rect clip;    // display clip rectangle (w == 0: none)
    Uint32 srcFlags;  // SDL_SRCCOLORKEY / SDL_SRCALPHA on the source
    Uint8 alpha;
};

class StraightCopy : public ::testing::TestWithParam<StraightCase> {};

// out[0] is written with CopyByRows off (SDL's blit) and out[1] with it on (the row copy); the two
// must match byte for byte.
TEST_P(StraightCopy, WritesTheBytesOfSDLsOwnBlit) {
    const StraightCase c = GetParam();
    SDL_Surface* src = Make(c.sw, c.sh, c.sbpp);
    ASSERT_TRUE(src);
    Pattern(src);
    if (c.srcFlags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(src, SDL_SRCCOLORKEY, Get(src, 1, 1));
    if (c.srcFlags & SDL_SRCALPHA)
        SDL_SetAlpha(src, SDL_SRCALPHA, c.alpha);
    SDL_Surface* out[2];
    for (int rows = 0; rows < 2; ++rows) {
        out[rows] = Make(c.dw, c.dh, c.dbpp);
        ASSERT_TRUE(out[rows]);
        SDL_FillRect(out[rows], nullptr, SDL_MapRGB(out[rows]->format, 1, 2, 3));
        if (c.clip.w)
            SDL_SetClipRect(out[rows], &c.clip);
        rtapp::CopyByRows = rows == 1;
        EXPECT_EQ(0, rtapp::CopyStraight(src, out[rows]));
    }
    // CopyByRows is set back to true, as the other tests expect.
    rtapp::CopyByRows = true;
    // Only the first dw pixels of each row are compared, which leaves out the pitch padding.
    for (int y = 0; y < c.dh; ++y)
        ASSERT_EQ(0, memcmp((Uint8*)out[0]->pixels + y * out[0]->pitch, (Uint8*)out[1]->pixels + y * out[1]->pitch,
                            (size_t)c.dw * out[0]->format->BytesPerPixel))
            << c.name << " row " << y;
    SDL_FreeSurface(src);
    SDL_FreeSurface(out[0]);
    SDL_FreeSurface(out[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StraightCopy,
    ::testing::Values(StraightCase{"same size", 16, 10, 16, 16, 10, 16, {0, 0, 0, 0}, 0, 255},
                      StraightCase{"odd width padded rows", 13, 7, 16, 13, 7, 16, {0, 0, 0, 0}, 0, 255},
                      StraightCase{"source larger", 20, 12, 16, 9, 5, 16, {0, 0, 0, 0}, 0, 255},
                      StraightCase{"source smaller", 6, 4, 16, 11, 9, 16, {0, 0, 0, 0}, 0, 255},
                      StraightCase{"clipped display", 16, 10, 16, 16, 10, 16, {3, 2, 7, 5}, 0, 255},
                      StraightCase{"32 bits", 9, 6, 32, 9, 6, 32, {0, 0, 0, 0}, 0, 255},
                      StraightCase{"opaque surface alpha", 16, 10, 16, 16, 10, 16, {0, 0, 0, 0}, SDL_SRCALPHA, 255},
                      StraightCase{"half surface alpha", 16, 10, 16, 16, 10, 16, {0, 0, 0, 0}, SDL_SRCALPHA, 128},
                      StraightCase{"colour key", 16, 10, 16, 16, 10, 16, {0, 0, 0, 0}, SDL_SRCCOLORKEY, 255},
                      StraightCase{"other format", 9, 6, 16, 9, 6, 32, {0, 0, 0, 0}, 0, 255}),
    [](const ::testing::TestParamInfo<StraightCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

// A copy of a part leaves the display as a whole copy would leave it when
// only that part of the source changed; DisplayPart is where it landed.
struct PartCase {
    const char* name;
    int sw, sh, dw, dh;
    SDL_Rect part;
    bool turned;
};

class PartCopy : public ::testing::TestWithParam<PartCase> {};

// Run for both copy paths: parts first gets a full copy of the untouched source. Then a rectangle
// of the source changes, whole gets a full copy, and parts gets only the partial copy; the two
// must agree on every pixel.
TEST_P(PartCopy, EqualsTheWholeCopyWhereTheSourceChangedOnlyThere) {
    const PartCase c = GetParam();
    for (bool rows : {true, false}) {
        rtapp::CopyByRows = rows;
        SDL_Surface* src = Make(c.sw, c.sh, 16);
        SDL_Surface* whole = Make(c.dw, c.dh, 16);
        SDL_Surface* parts = Make(c.dw, c.dh, 16);
        ASSERT_TRUE(src && whole && parts);
        Pattern(src);
        auto copy = [&](SDL_Surface* dst, const SDL_Rect* part) {
            return c.turned ? rtapp::CopyRotated180(src, dst, part) : rtapp::CopyStraight(src, dst, part);
        };
        // Both targets start from the same raw fill, so pixels the source does not reach compare
        // equal.
        SDL_FillRect(parts, nullptr, 0x1234);
        ASSERT_EQ(0, copy(parts, nullptr));
        // The part of the source changes.
        SDL_Rect changed = c.part;
        // SDL_FillRect may clip the rectangle it is given, so a copy is passed and c.part stays as
        // declared for the partial copy.
        SDL_FillRect(src, &changed, 0xF81F);
        SDL_FillRect(whole, nullptr, 0x1234);
        ASSERT_EQ(0, copy(whole, nullptr));
        ASSERT_EQ(0, copy(parts, &c.part));
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(Get(whole, x, y), Get(parts, x, y))
                    << c.name << (rows ? "" : " (SDL)") << " at " << x << "," << y;
        // Every display pixel that changed lies in DisplayPart.
        const SDL_Rect shown = rtapp::DisplayPart(src, parts, c.part, c.turned);
        // before is a full copy of the source restored to its pattern; any pixel where it differs
        // from whole must lie inside the rectangle DisplayPart returns.
        SDL_Surface* before = Make(c.dw, c.dh, 16);
        Pattern(src);
        SDL_FillRect(before, nullptr, 0x1234);
        ASSERT_EQ(0, copy(before, nullptr));
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                if (Get(before, x, y) == Get(whole, x, y))
                    continue;
                ASSERT_TRUE(x >= shown.x && x < shown.x + shown.w && y >= shown.y && y < shown.y + shown.h)
                    << c.name << " changed at " << x << "," << y << " outside the shown part";
            }
        SDL_FreeSurface(before);
        SDL_FreeSurface(src);
        SDL_FreeSurface(whole);
        SDL_FreeSurface(parts);
    }
    // Restores the row copy for later tests.
    rtapp::CopyByRows = true;
}

// "past the source" reaches beyond the 13x7 source (10+9 across, 5+9 down), so the partial copy
// must clip the part to the source.
INSTANTIATE_TEST_SUITE_P(Parts, PartCopy,
                         ::testing::Values(PartCase{"inside", 20, 12, 20, 12, {3, 2, 7, 5}, false},
                                           PartCase{"inside turned", 20, 12, 20, 12, {3, 2, 7, 5}, true},
                                           PartCase{"at the edges turned", 20, 12, 20, 12, {0, 9, 20, 3}, true},
                                           PartCase{"source larger", 20, 12, 9, 5, {4, 1, 10, 8}, false},
                                           PartCase{"source larger turned", 20, 12, 9, 5, {4, 1, 10, 8}, true},
                                           PartCase{"source smaller turned", 6, 4, 11, 9, {1, 1, 3, 2}, true},
                                           PartCase{"past the source", 13, 7, 13, 7, {10, 5, 9, 9}, false}),
                         [](const ::testing::TestParamInfo<PartCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

}  // namespace
