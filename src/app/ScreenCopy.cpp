// Copies of a screen surface to the display, straight or turned by 180 degrees.
#include "app/ScreenCopy.h"

#include <algorithm>
#include <cstring>

namespace rtapp {

namespace {

// Locks a surface that needs it for the duration of a copy.
class SurfaceLock {
public:
    // Locks the surface only when SDL_MUSTLOCK says it must be locked. Ok is true when no lock is
    // needed or the lock succeeded. The destructor unlocks only what this object locked, so an
    // early return from a copy never leaves a surface locked.
    explicit SurfaceLock(SDL_Surface* s) : s_(s), locked_(false) {
        if (SDL_MUSTLOCK(s_))
            locked_ = SDL_LockSurface(s_) == 0;
        ok_ = !SDL_MUSTLOCK(s_) || locked_;
    }
    ~SurfaceLock() {
        if (locked_)
            SDL_UnlockSurface(s_);
    }
    bool Ok() const { return ok_; }

private:
    SDL_Surface* s_;
    bool locked_;
    bool ok_;
};

// Compares only bytes per pixel and the red, green and blue masks. The alpha mask and the palette
// are not compared.
bool SameFormat(const SDL_Surface* a, const SDL_Surface* b) {
    const SDL_PixelFormat* fa = a->format;
    const SDL_PixelFormat* fb = b->format;
    return fa->BytesPerPixel == fb->BytesPerPixel && fa->Rmask == fb->Rmask && fa->Gmask == fb->Gmask &&
           fa->Bmask == fb->Bmask;
}

// Writes count pixels of src into dst in reverse order: with count 3, source A B C becomes C B A.
// Two-byte and four-byte pixels move as whole words; any other size, such as 3, moves pixel by
// pixel with memcpy.
void ReverseRow(const Uint8* src, Uint8* dst, int count, int bpp) {
    // dst[count-1-i] = src[i]
    switch (bpp) {
        case 2: {
            const Uint16* s = reinterpret_cast<const Uint16*>(src);
            Uint16* d = reinterpret_cast<Uint16*>(dst) + count - 1;
            for (int i = 0; i < count; ++i)
                *d-- = *s++;
            break;
        }
        case 4: {
            const Uint32* s = reinterpret_cast<const Uint32*>(src);
            Uint32* d = reinterpret_cast<Uint32*>(dst) + count - 1;
            for (int i = 0; i < count; ++i)
                *d-- = *s++;
            break;
        }
        default:
            for (int i = 0; i < count; ++i)
                memcpy(dst + (size_t)(count - 1 - i) * bpp, src + (size_t)i * bpp, bpp);
            break;
    }
}

// What SDL would blit as a plain copy: no colour key, no alpha to blend.
bool PlainCopy(const SDL_Surface* s) {
    if (s->flags & SDL_SRCCOLORKEY)
        return false;
    // The alpha flag alone does not force a blend: it is harmless when there is no per-pixel alpha
    // mask and the surface alpha is opaque.
    return !(s->flags & SDL_SRCALPHA) || (s->format->Amask == 0 && s->format->alpha == SDL_ALPHA_OPAQUE);
}

}  // namespace

// While set, CopyStraight copies matching plain surfaces row by row with memcpy; while cleared,
// every copy goes through SDL_BlitSurface.
bool CopyByRows = true;

// Returns 0 when the copy is done or nothing is visible. Returns -1 for a null surface, a failed
// lock or a failed blit. The part is in source coordinates and lands at the same place on dst.
int CopyStraight(SDL_Surface* src, SDL_Surface* dst, const SDL_Rect* part) {
    if (!src || !dst)
        return -1;
    if (CopyByRows && src->format && dst->format && SameFormat(src, dst) && PlainCopy(src) &&
        src->format->BytesPerPixel == dst->format->BytesPerPixel) {
        // Clipped as SDL clips it: the destination's clip rectangle.
        const SDL_Rect& c = dst->clip_rect;
        // Example: clip {0,0,800,600}, source 1024x768 and part {700,500,200,200} give x 700 to
        // 800 and y 500 to 600, so a 100x100 block is copied.
        int x0 = std::max(0, (int)c.x), y0 = std::max(0, (int)c.y);
        int x1 = std::min(src->w, (int)c.x + (int)c.w), y1 = std::min(src->h, (int)c.y + (int)c.h);
        if (part) {
            x0 = std::max(x0, (int)part->x);
            y0 = std::max(y0, (int)part->y);
            x1 = std::min(x1, part->x + (int)part->w);
            y1 = std::min(y1, part->y + (int)part->h);
        }
        if (x1 <= x0 || y1 <= y0)
            return 0;
        // Both locks stay held until the function returns, which covers the whole row loop.
        SurfaceLock ls(src);
        SurfaceLock ld(dst);
        if (!ls.Ok() || !ld.Ok() || !src->pixels || !dst->pixels)
            return -1;
        const int bpp = dst->format->BytesPerPixel;
        const size_t bytes = (size_t)(x1 - x0) * bpp;
        const Uint8* s = static_cast<const Uint8*>(src->pixels) + (size_t)y0 * src->pitch + (size_t)x0 * bpp;
        Uint8* d = static_cast<Uint8*>(dst->pixels) + (size_t)y0 * dst->pitch + (size_t)x0 * bpp;
        for (int y = y0; y < y1; ++y, s += src->pitch, d += dst->pitch)
            memcpy(d, s, bytes);
        return 0;
    }
    // Fallback path: SDL_BlitSurface takes only the position from r and clips to dst's clip
    // rectangle itself.
    SDL_Rect r;
    r.x = part ? part->x : 0;
    r.y = part ? part->y : 0;
    r.w = (Uint16)src->w;
    r.h = (Uint16)src->h;
    SDL_Rect from = part ? *part : SDL_Rect{0, 0, (Uint16)src->w, (Uint16)src->h};
    return SDL_BlitSurface(src, &from, dst, &r) == 0 ? 0 : -1;
}

// Maps a changed source rectangle to its place on the display. When turned, the rectangle is
// mirrored about the source size; the result is then clipped to dst. Example: source 800x600, part
// {10,20,100,50}, turned gives {690,530,100,50}. Returns an empty rectangle when nothing is
// visible.
SDL_Rect DisplayPart(const SDL_Surface* src, const SDL_Surface* dst, const SDL_Rect& part, bool turned) {
    int x0 = part.x, y0 = part.y, x1 = part.x + part.w, y1 = part.y + part.h;
    if (turned) {
        const int tx0 = src->w - x1, ty0 = src->h - y1;
        x1 = src->w - x0;
        y1 = src->h - y0;
        x0 = tx0;
        y0 = ty0;
    }
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(dst->w, x1);
    y1 = std::min(dst->h, y1);
    if (x1 <= x0 || y1 <= y0)
        return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
}

// Source pixel (x,y) lands at (w-1-x, h-1-y), where w and h are the source size. A source in
// another format is first converted into a temporary surface. Returns 0 or -1.
int CopyRotated180(SDL_Surface* src, SDL_Surface* dst, const SDL_Rect* part) {
    if (!src || !dst || !src->format || !dst->format)
        return -1;
    SDL_Surface* converted = nullptr;
    if (!SameFormat(src, dst)) {
        converted = SDL_ConvertSurface(src, dst->format, SDL_SWSURFACE);
        if (!converted)
            return -1;
        src = converted;
    }
    const int w = src->w;
    const int h = src->h;
    const int bpp = dst->format->BytesPerPixel;
    int result = 0;
    {
        SurfaceLock ls(src);
        SurfaceLock ld(dst);
        if (!ls.Ok() || !ld.Ok() || !src->pixels || !dst->pixels) {
            result = -1;
        } else {
            // Source column x lands in display column w-1-x: only source
            // columns with w-1-x < dst->w, that is x >= w - dst->w, fit.
            int firstX = std::max(0, w - dst->w), endX = w, firstY = 0, endY = h;
            if (part) {
                firstX = std::max(firstX, (int)part->x);
                endX = std::min(endX, part->x + (int)part->w);
                firstY = std::max(0, (int)part->y);
                endY = std::min(h, part->y + (int)part->h);
            }
            // A count of zero or less means no column fits; the loop then copies nothing and the
            // result stays 0.
            const int count = endX - firstX;
            for (int y = firstY; y < endY && count > 0; ++y) {
                // Rows that would land below the display are skipped. Example: h 768 and a display
                // height of 600 skip source rows 0 to 167.
                const int dy = h - 1 - y;
                if (dy >= dst->h)
                    continue;
                const Uint8* s = static_cast<const Uint8*>(src->pixels) + (size_t)y * src->pitch + (size_t)firstX * bpp;
                // Source x = endX-1 lands at w-endX, x = firstX at w-1-firstX.
                Uint8* d = static_cast<Uint8*>(dst->pixels) + (size_t)dy * dst->pitch + (size_t)(w - endX) * bpp;
                ReverseRow(s, d, count, bpp);
            }
        }
    }
    // The converted copy is freed only after the scope above has released both locks.
    if (converted)
        SDL_FreeSurface(converted);
    return result;
}

}  // namespace rtapp
