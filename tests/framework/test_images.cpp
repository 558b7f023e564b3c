// Tests of the picture helpers.
#include "framework/AppModule.h"
#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

using velmo::TAppGuiModule;

namespace {

// Each test gets its own directory from mkdtemp. TearDown unlinks the fixed file names the tests
// may create and then removes the directory.
class ImageTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
        char tmpl[] = "/tmp/fwimg_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        for (const char* f : {"/two.png", "/strip.png", "/alpha.png", "/x.png"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
};

SDL_Surface* Rgb(int w, int h) {
    // A 32-bit surface with red in bits 16–23, green in 8–15, blue in 0–7 and no alpha mask, so a
    // pixel can be written directly as 0xRRGGBB.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
}

Uint32 PixelRGB(SDL_Surface* s, int x, int y) {
    // The surface is locked around the raw read. Pixels of 2 or 4 bytes are read whole; 3-byte
    // pixels are put together low byte first. SDL_GetRGB then turns the raw value into 0xRRGGBB,
    // so tests can compare colours whatever the surface format.
    SDL_LockSurface(s);
    Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 v = 0;
    switch (s->format->BytesPerPixel) {
        case 2:
            v = *(Uint16*)p;
            break;
        case 4:
            v = *(Uint32*)p;
            break;
        default:
            v = p[0] | p[1] << 8 | p[2] << 16;
            break;
    }
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (Uint32)r << 16 | (Uint32)g << 8 | b;
}

// Reads a PNG back with libpng: colour type, bit depth and the RGB pixels.
bool ReadPng(const std::string& path, int& type, int& depth, std::vector<Uint32>& px, int& w) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any read error; the structures and the file are released and false
    // is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    // With the identity transform, colour type and bit depth are reported exactly as stored in the
    // file.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    type = png_get_color_type(png, info);
    depth = png_get_bit_depth(png, info);
    w = (int)png_get_image_width(png, info);
    int h = (int)png_get_image_height(png, info);
    png_bytepp rows = png_get_rows(png, info);
    px.clear();
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows are read as 3 bytes per pixel, matching the 8-bit RGB that the tests expect to
            // find.
            png_bytep p = rows[y] + x * 3;
            px.push_back((Uint32)p[0] << 16 | (Uint32)p[1] << 8 | p[2]);
        }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

}  // namespace

TEST_F(ImageTest, SavePNGWritesEightBitRGB) {
    SDL_Surface* s = Rgb(2, 1);
    ((Uint32*)s->pixels)[0] = 0xFF0000;
    ((Uint32*)s->pixels)[1] = 0x0000FF;
    std::string f = dir + "/two.png";
    EXPECT_EQ(TAppGuiModule::SavePNG(s, f.c_str()), 0);
    int type = 0, depth = 0, w = 0;
    std::vector<Uint32> px;
    ASSERT_TRUE(ReadPng(f, type, depth, px, w));
    EXPECT_EQ(type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(px, (std::vector<Uint32>{0xFF0000, 0x0000FF}));

    // SavePNG's error codes: -7 for a null surface, -6 for a null or empty file name, -3 when the
    // file cannot be created.
    EXPECT_EQ(TAppGuiModule::SavePNG(nullptr, f.c_str()), -7);
    EXPECT_EQ(TAppGuiModule::SavePNG(s, nullptr), -6);
    EXPECT_EQ(TAppGuiModule::SavePNG(s, ""), -6);
    EXPECT_EQ(TAppGuiModule::SavePNG(s, (dir + "/no/such/dir/x.png").c_str()), -3);
    SDL_FreeSurface(s);
}

// The screen's own format (16 bits, odd width, several rows) with a colour
// key and surface alpha set: the file holds every pixel as SDL's plain copy
// to 24 bits gives it (key and alpha do not apply), and the picture keeps
// its key and alpha.
TEST_F(ImageTest, SavePNGOfASixteenBitPictureHoldsSDLsConversionOfEveryPixel) {
    // The width is odd, so the 14 bytes of a 16-bit row can be less than the surface pitch. Rows
    // are therefore addressed through pitch.
    const int w = 7, h = 5;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(nullptr, s);
    const Uint16 values[] = {0x0000, 0xFFFF, 0xF81F, 0x07E0, 0x1234, 0x8410, 0xFFE0, 0x001F, 0x0821};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ((Uint16*)((Uint8*)s->pixels + y * s->pitch))[x] = values[(y * w + x) % 9];
    // A colour key and surface alpha are set to check that SavePNG ignores them in the file and
    // leaves them on the surface.
    const Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    SDL_SetAlpha(s, SDL_SRCALPHA, 100);
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(nullptr, rgb);

    const std::string f = dir + "/x.png";
    ASSERT_EQ(TAppGuiModule::SavePNG(s, f.c_str()), 0);
    EXPECT_TRUE(s->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(key, s->format->colorkey);
    EXPECT_TRUE(s->flags & SDL_SRCALPHA);
    EXPECT_EQ(100, s->format->alpha);

    // The expected pixels come from a plain blit into a 24-bit surface with the key and alpha
    // switched off, which is the same conversion the file is expected to hold.
    SDL_SetColorKey(s, 0, 0);
    SDL_SetAlpha(s, 0, 255);
    SDL_BlitSurface(s, nullptr, rgb, nullptr);
    std::vector<Uint32> expected;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            expected.push_back(PixelRGB(rgb, x, y));
    int type = 0, depth = 0, width = 0;
    std::vector<Uint32> px;
    ASSERT_TRUE(ReadPng(f, type, depth, px, width));
    EXPECT_EQ(w, width);
    EXPECT_EQ(expected, px);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(s);
}

TEST_F(ImageTest, SlidesFromVerticalAndHorizontalStrips) {
    SDL_Surface* v = Rgb(100, 400);
    // Four 100×100 tiles are stacked vertically, tile i filled with 0x100000*(i+1). Shifting the
    // read pixel right by 20 gives back i+1; for example, tile 2 holds 0x300000 and 0x300000>>20
    // is 3.
    for (int i = 0; i < 4; i++) {
        SDL_Rect r = {0, (Sint16)(i * 100), 100, 100};
        SDL_FillRect(v, &r, 0x100000u * (Uint32)(i + 1));
    }
    for (int i = 0; i < 4; i++) {
        SDL_Surface* s = TAppGuiModule::GetSlideFromImage(v, 100, 100, i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->w, 100);
        EXPECT_EQ(s->h, 100);
        EXPECT_EQ(PixelRGB(s, 50, 50) >> 20, (Uint32)(i + 1)) << i;
        SDL_FreeSurface(s);
    }
    // An index past the last tile, a negative index or a null image each give nullptr.
    EXPECT_EQ(TAppGuiModule::GetSlideFromImage(v, 100, 100, 4), nullptr);
    EXPECT_EQ(TAppGuiModule::GetSlideFromImage(v, 100, 100, -1), nullptr);
    EXPECT_EQ(TAppGuiModule::GetSlideFromImage(nullptr, 100, 100, 0), nullptr);

    SDL_Surface* h = Rgb(400, 100);
    // In a horizontal strip, tile 3 starts at x=300, so filling only that area shows the slide is
    // cut along the width.
    SDL_Rect r = {300, 0, 100, 100};
    SDL_FillRect(h, &r, 0x00FF00);
    SDL_Surface* s = TAppGuiModule::GetSlideFromImage(h, 100, 100, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PixelRGB(s, 10, 10), 0x00FF00u);
    SDL_FreeSurface(s);

    // A single-tile image has only slide 0.
    SDL_Surface* sq = Rgb(100, 100);
    s = TAppGuiModule::GetSlideFromImage(sq, 100, 100, 0);
    EXPECT_NE(s, nullptr);
    SDL_FreeSurface(s);
    EXPECT_EQ(TAppGuiModule::GetSlideFromImage(sq, 100, 100, 1), nullptr);
    SDL_FreeSurface(sq);
    SDL_FreeSurface(h);
    SDL_FreeSurface(v);
}

TEST_F(ImageTest, SubImageAndLayer) {
    SDL_Surface* src = Rgb(50, 50);
    SDL_FillRect(src, nullptr, 0x0000FF);
    SDL_Rect r = {10, 20, 5, 5};
    SDL_FillRect(src, &r, 0xFFFFFF);
    // SubImage copies the 5×5 white area at (10,20); the copy comes back with a colour key set.
    SDL_Surface* sub = TAppGuiModule::SubImage(src, 10, 20, 5, 5);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->w, 5);
    EXPECT_EQ(PixelRGB(sub, 0, 0), 0xFFFFFFu);
    EXPECT_TRUE(sub->flags & SDL_SRCCOLORKEY);
    SDL_FreeSurface(sub);
    EXPECT_EQ(TAppGuiModule::SubImage(nullptr, 0, 0, 5, 5), nullptr);

    // The layer takes the requested size and is filled with the given colour, 255,0,255, so its
    // pixel reads 0xFF00FF, and it has a colour key set.
    SDL_Surface* layer = TAppGuiModule::CreateLayer(src, 8, 6, 1, 255, 0, 255, 32);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->w, 8);
    EXPECT_EQ(layer->h, 6);
    EXPECT_EQ(PixelRGB(layer, 3, 3), 0xFF00FFu);
    EXPECT_TRUE(layer->flags & SDL_SRCCOLORKEY);
    SDL_FreeSurface(layer);
    EXPECT_EQ(TAppGuiModule::CreateLayer(nullptr, 8, 6, 1, 0, 0, 0, 32), nullptr);
    SDL_FreeSurface(src);

    SDL_Rect* a = TAppGuiModule::CreateRect(1, 2, 3, 4);
    SDL_Rect* b = TAppGuiModule::CreateRect2(5, 6, 7, 8);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->x, 1);
    EXPECT_EQ(a->h, 4);
    EXPECT_EQ(b->w, 7);
}

TEST_F(ImageTest, LoadImageAlphaAndColourKey) {
    // Write a picture to load, through SavePNG itself.
    SDL_Surface* s = Rgb(4, 4);
    SDL_FillRect(s, nullptr, 0x336699);
    std::string f = dir + "/x.png";
    ASSERT_EQ(TAppGuiModule::SavePNG(s, f.c_str()), 0);
    SDL_FreeSurface(s);

    // The test expects surface alpha 191 for an argument of 64, that is 255 minus 64.
    SDL_Surface* blended = TAppGuiModule::LoadImage(f.c_str(), 64, 0, 0, 0, 0);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(blended->format->alpha, 191);
    EXPECT_TRUE(blended->flags & SDL_SRCALPHA);
    SDL_FreeSurface(blended);

    // The key colour 0x33,0x66,0x99 is the picture's own fill colour.
    SDL_Surface* keyed = TAppGuiModule::LoadImage(f.c_str(), 0, 1, 0x33, 0x66, 0x99);
    ASSERT_NE(keyed, nullptr);
    EXPECT_TRUE(keyed->flags & SDL_SRCCOLORKEY);
    SDL_FreeSurface(keyed);

    // An opaque picture in the display's own format, on a 16-bit display too;
    // with an alpha channel when asked for.
    for (int bpp : {32, 16}) {
        SCOPED_TRACE(bpp);
        ASSERT_NE(nullptr, SDL_SetVideoMode(64, 64, bpp, SDL_SWSURFACE));
        SDL_Surface* plain = TAppGuiModule::LoadImage(f.c_str());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->format->Amask, 0u);
        EXPECT_EQ(plain->format->BitsPerPixel, bpp);
        EXPECT_EQ(0x336699u & 0xF8F8F8u, PixelRGB(plain, 1, 1) & 0xF8F8F8u);
        SDL_FreeSurface(plain);
        SDL_Surface* withAlpha = TAppGuiModule::LoadImageWithAlpha(f.c_str());
        ASSERT_NE(withAlpha, nullptr);
        EXPECT_NE(withAlpha->format->Amask, 0u);
        EXPECT_EQ(PixelRGB(withAlpha, 1, 1), 0x336699u);
        SDL_FreeSurface(withAlpha);
    }
    // Puts the display back to 32 bits for the checks and tests that follow.
    ASSERT_NE(nullptr, SDL_SetVideoMode(64, 64, 32, SDL_SWSURFACE));

    testing::internal::CaptureStdout();
    // A missing file prints "Error loading: " and its path and returns nullptr; an empty name also
    // gives nullptr.
    EXPECT_EQ(TAppGuiModule::LoadImage((dir + "/none.png").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error loading: " + dir + "/none.png\n");
    EXPECT_EQ(TAppGuiModule::LoadImage(""), nullptr);
}
