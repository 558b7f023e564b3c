// A fade step by the board's own loop against SDL's blits: same pixels for
// every alpha, keyed pixels, pixels equal to the area under them, bands that
// reach past the surfaces, and formats the loop leaves to SDL.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <random>
#include <vector>

#include "board/FadeBlend.h"

namespace {

SDL_Surface* Make(int w, int h, int bpp) {
    return bpp == 16 ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0)
                     : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
}

std::vector<Uint8> Bytes(SDL_Surface* s) {
    std::vector<Uint8> out;
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = (const Uint8*)s->pixels + (size_t)y * s->pitch;
        out.insert(out.end(), row, row + (size_t)s->w * s->format->BytesPerPixel);
    }
    return out;
}

struct Case {
    int bpp;
    bool surfaceAlpha;
    SDL_Rect band;
};

TEST(FadeStep, OwnLoopGivesTheBlitsPixels) {
    const int w = 61, h = 23;  // odd width: padded 16-bit rows
    const Case cases[] = {
        {16, true, {0, 0, (Uint16)w, (Uint16)h}},
        {16, true, {5, 3, 17, 9}},
        {16, true, {50, 20, 30, 30}},               // past the right and bottom edges
        {16, false, {0, 0, (Uint16)w, (Uint16)h}},  // no surface alpha: a keyed copy
        {32, true, {2, 2, 40, 15}},                 // another format: SDL's blits
    };
    std::mt19937 random(7);
    for (const Case& c : cases)
        for (int alpha : {0, 1, 12, 100, 128, 200, 243, 254, 255}) {
            SDL_Surface* fade = Make(w, h, c.bpp);
            SDL_Surface* under = Make(w, h, c.bpp);
            const Uint32 key = SDL_MapRGB(fade->format, 255, 0, 255);
            std::vector<Uint32> f(w * h), u(w * h), t(w * h);
            for (int i = 0; i < w * h; ++i) {
                u[i] = SDL_MapRGB(under->format, random(), random(), random());
                switch (random() % 4) {
                    case 0:
                        f[i] = key;
                        break;  // keyed
                    case 1:
                        f[i] = u[i];
                        break;  // as under it (most of a real fade)
                    default:
                        f[i] = SDL_MapRGB(fade->format, random(), random(), random());
                }
                t[i] = SDL_MapRGB(under->format, random(), random(), random());
            }
            auto fill = [&](SDL_Surface* s, const std::vector<Uint32>& v) {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        Uint8* p = (Uint8*)s->pixels + (size_t)y * s->pitch + (size_t)x * s->format->BytesPerPixel;
                        if (c.bpp == 16)
                            *(Uint16*)p = (Uint16)v[y * w + x];
                        else
                            *(Uint32*)p = v[y * w + x];
                    }
            };
            fill(fade, f);
            fill(under, u);
            SDL_SetColorKey(fade, SDL_SRCCOLORKEY, key);
            SDL_SetAlpha(fade, c.surfaceAlpha ? SDL_SRCALPHA : 0, (Uint8)alpha);
            std::vector<Uint8> result[2];
            for (int own = 0; own < 2; ++own) {
                SDL_Surface* target = Make(w, h, c.bpp);
                fill(target, t);
                boardfade::OwnLoop = own == 1;
                boardfade::Step(fade, under, target, c.band);
                result[own] = Bytes(target);
                SDL_FreeSurface(target);
            }
            boardfade::OwnLoop = true;
            EXPECT_TRUE(result[0] == result[1])
                << c.bpp << " bits, band " << c.band.x << "," << c.band.y << " " << c.band.w << "x" << c.band.h
                << ", alpha " << alpha << (c.surfaceAlpha ? "" : " (off)");
            SDL_FreeSurface(fade);
            SDL_FreeSurface(under);
        }
}

// A fade layer and area that hold only a part of the target (placed at an
// offset): the own loop gives SDL's pixels there and leaves the rest.
TEST(FadeStep, PartLayersAtAnOffsetGiveTheBlitsPixels) {
    const int w = 61, h = 23, pw = 37, ph = 11;
    struct Offset {
        int dx, dy;
        SDL_Rect band;
    };
    const Offset offsets[] = {
        {0, 0, {0, 0, (Uint16)w, (Uint16)h}},
        {9, 5, {9, 5, (Uint16)pw, (Uint16)ph}},
        {9, 5, {0, 0, (Uint16)w, (Uint16)h}},  // the band reaches past the part: cut to it
        {20, 10, {25, 12, 10, 4}},
    };
    std::mt19937 random(11);
    for (const Offset& o : offsets)
        for (int alpha : {0, 77, 200}) {
            SDL_Surface* fade = Make(pw, ph, 16);
            SDL_Surface* under = Make(pw, ph, 16);
            for (SDL_Surface* s : {fade, under})
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        ((Uint16*)((Uint8*)s->pixels + (size_t)y * s->pitch))[x] =
                            random() % 5 == 0 ? (Uint16)0xF81F : (Uint16)random();
            SDL_SetColorKey(fade, SDL_SRCCOLORKEY, 0xF81F);
            SDL_SetAlpha(fade, SDL_SRCALPHA, (Uint8)alpha);
            std::vector<Uint8> result[2];
            const Uint16 fill = (Uint16)random();
            for (int own = 0; own < 2; ++own) {
                SDL_Surface* target = Make(w, h, 16);
                SDL_FillRect(target, nullptr, fill);
                boardfade::OwnLoop = own == 1;
                boardfade::Step(fade, under, target, o.band, o.dx, o.dy);
                result[own] = Bytes(target);
                SDL_FreeSurface(target);
            }
            boardfade::OwnLoop = true;
            EXPECT_TRUE(result[0] == result[1]) << "offset " << o.dx << "," << o.dy << " alpha " << alpha;
            SDL_FreeSurface(fade);
            SDL_FreeSurface(under);
        }
}

// Every pair of channel values (red and blue by 5 bits, green by 6) at every
// alpha: a 64 x 64 fade over a 64 x 64 area, pixel (x, y) from fade value x
// over area value y.
TEST(FadeStep, OwnLoopGivesTheBlitsPixelsForEveryChannelPairAndAlpha) {
    const int n = 64;
    SDL_Surface* fade = Make(n, n, 16);
    SDL_Surface* under = Make(n, n, 16);
    auto pixel = [](int v, int blueStep) {
        return (Uint16)(((v & 31) << 11) | ((v & 63) << 5) | ((v * blueStep) & 31));
    };
    const Uint16 key = 0xF81F;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Uint16 f = pixel(x, 7);
            if (f == key)
                f ^= 1;  // never the key: every pair is blended
            ((Uint16*)((Uint8*)fade->pixels + (size_t)y * fade->pitch))[x] = f;
            ((Uint16*)((Uint8*)under->pixels + (size_t)y * under->pitch))[x] = pixel(y, 3);
        }
    SDL_SetColorKey(fade, SDL_SRCCOLORKEY, key);
    int wrong = 0;
    for (bool wide : {true, false})
        for (int alpha = 0; alpha <= 255; ++alpha) {
            SDL_SetAlpha(fade, SDL_SRCALPHA, (Uint8)alpha);
            std::vector<Uint8> result[2];
            for (int own = 0; own < 2; ++own) {
                SDL_Surface* target = Make(n, n, 16);
                boardfade::OwnLoop = own == 1;
                boardfade::WideLanes = wide;
                // Bands that start and end inside the lanes leave their tails to the plain loop.
                boardfade::Step(fade, under, target, SDL_Rect{0, 0, (Uint16)n, (Uint16)n});
                boardfade::Step(fade, under, target, SDL_Rect{3, 5, (Uint16)(n - 8), (Uint16)(n - 9)});
                result[own] = Bytes(target);
                SDL_FreeSurface(target);
            }
            boardfade::OwnLoop = true;
            boardfade::WideLanes = true;
            if (result[0] != result[1] && ++wrong <= 5)
                ADD_FAILURE() << "alpha " << alpha << (wide ? "" : ", eight at a time");
        }
    EXPECT_EQ(0, wrong);
    SDL_FreeSurface(fade);
    SDL_FreeSurface(under);
}

}  // namespace
