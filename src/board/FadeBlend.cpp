// One step of the lost chips' fade in a band of the betting area.
#include "board/FadeBlend.h"

#include <algorithm>
#include <cstring>

namespace boardfade {

bool OwnLoop = true;

namespace {

bool Is565(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F && f->Amask == 0;
}

// SDL's keyed blit with surface alpha, per channel of 8 bits (the 5 or 6
// bits shifted up): d + ((s - d) * a + 255) / 256, rounded down.
inline Uint16 Blend(Uint16 s, Uint16 d, int a) {
    const int sr = (s >> 11) << 3, sg = ((s >> 5) & 63) << 2, sb = (s & 31) << 3;
    const int dr = (d >> 11) << 3, dg = ((d >> 5) & 63) << 2, db = (d & 31) << 3;
    const int r = (((sr - dr) * a + 255) >> 8) + dr;
    const int g = (((sg - dg) * a + 255) >> 8) + dg;
    const int b = (((sb - db) * a + 255) >> 8) + db;
    return (Uint16)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

void Step(SDL_Surface* fade, SDL_Surface* under, SDL_Surface* target, const SDL_Rect& band) {
    // Inside all three surfaces, as SDL would clip it.
    const int x0 = std::max(0, (int)band.x), y0 = std::max(0, (int)band.y);
    const int x1 = std::min({band.x + (int)band.w, fade->w, under->w, target->w});
    const int y1 = std::min({band.y + (int)band.h, fade->h, under->h, target->h});
    const bool keyed = (fade->flags & SDL_SRCCOLORKEY) != 0;
    const bool own = OwnLoop && Is565(fade) && Is565(under) && Is565(target) && keyed && !SDL_MUSTLOCK(fade) &&
                     !SDL_MUSTLOCK(under) && !SDL_MUSTLOCK(target) &&
                     !(under->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA));
    if (!own) {
        SDL_Rect src = band, dst = band;
        SDL_BlitSurface(under, &src, target, &dst);
        src = band;
        dst = band;
        SDL_BlitSurface(fade, &src, target, &dst);
        return;
    }
    if (x1 <= x0 || y1 <= y0)
        return;
    const Uint16 key = (Uint16)fade->format->colorkey;
    // Without SDL_SRCALPHA, or at 255, SDL copies the unkeyed pixels; at 0
    // it leaves the target as it is.
    const bool alpha = (fade->flags & SDL_SRCALPHA) && fade->format->alpha != SDL_ALPHA_OPAQUE;
    const int a = alpha ? fade->format->alpha : 255;
    // The blend of every pair of channel values at this alpha, in place in
    // the pixel: red and blue by 5 bits of source and 5 of target, green by 6.
    // (Built once per alpha; drawing is the main thread's.)
    static Uint16 red[32 * 32], green[64 * 64], blue[32 * 32];
    static int tablesFor = -1;
    if (alpha && tablesFor != a) {
        tablesFor = a;
        for (int s5 = 0; s5 < 32; ++s5)
            for (int d5 = 0; d5 < 32; ++d5) {
                red[s5 << 5 | d5] = Blend((Uint16)(s5 << 11), (Uint16)(d5 << 11), a) & 0xF800;
                blue[s5 << 5 | d5] = Blend((Uint16)s5, (Uint16)d5, a) & 0x001F;
            }
        for (int s6 = 0; s6 < 64; ++s6)
            for (int d6 = 0; d6 < 64; ++d6)
                green[s6 << 6 | d6] = Blend((Uint16)(s6 << 5), (Uint16)(d6 << 5), a) & 0x07E0;
    }
    for (int y = y0; y < y1; ++y) {
        const Uint16* f = (const Uint16*)((const Uint8*)fade->pixels + (size_t)y * fade->pitch) + x0;
        const Uint16* u = (const Uint16*)((const Uint8*)under->pixels + (size_t)y * under->pitch) + x0;
        Uint16* t = (Uint16*)((Uint8*)target->pixels + (size_t)y * target->pitch) + x0;
        const int n = x1 - x0;
        if (alpha && a == 0) {
            memcpy(t, u, (size_t)n * sizeof *t);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const Uint16 s = f[i], d = u[i];
            if (s == key || s == d)
                t[i] = d;
            else if (!alpha)
                t[i] = s;
            else
                t[i] = red[(s >> 11) << 5 | d >> 11] | green[((s >> 5) & 63) << 6 | ((d >> 5) & 63)] |
                       blue[(s & 31) << 5 | (d & 31)];
        }
    }
}

}  // namespace boardfade
