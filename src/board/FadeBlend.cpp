// One step of the lost chips' fade in a band of the betting area.
#include "board/FadeBlend.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
// Without this, the scalar loop in Step does every blended pixel.
#define RT_FADE_SIMD 1
#endif

namespace boardfade {

bool OwnLoop = true;
bool WideLanes = true;

namespace {

bool Is565(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    // Only these exact masks with no alpha qualify, so a 16-bit 5-5-5 surface goes by SDL's blits.
    return f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F && f->Amask == 0;
}

// SDL's d + ((s - d) * a + 255) / 256 on the channels shifted up to 8 bits,
// taken back to 5 or 6 bits, is the same as d + ((s - d) * a + 31) / 256 on
// the 5-bit channels and d + ((s - d) * a + 63) / 256 on the 6-bit one
// (rounded down; the shifted-up values are multiples of 8 and 4): 16-bit
// arithmetic, eight or sixteen pixels at a time.  Keyed pixels take the area
// under them.  Returns how many pixels it did (a multiple of the lanes).
#ifdef RT_FADE_SIMD
int RowSSE2(const Uint16* f, const Uint16* u, Uint16* t, int n, int a, Uint16 key) {
    // Here a is 1 to 254, so (s - d) * a + 63 stays within a signed 16-bit lane: 63 * 254 + 63 =
    // 16065.
    const __m128i A = _mm_set1_epi16((short)a), K = _mm_set1_epi16((short)key);
    const __m128i c31 = _mm_set1_epi16(31), c63 = _mm_set1_epi16(63);
    int i = 0;
    // Fewer pixels than one lane's worth are left over, and the caller's scalar loop finishes them
    // from the returned index.
    for (; i + 8 <= n; i += 8) {
        const __m128i S = _mm_loadu_si128((const __m128i*)(f + i));
        const __m128i D = _mm_loadu_si128((const __m128i*)(u + i));
        // Red is the top five bits, so the shift alone isolates it; green and blue need the masks.
        const __m128i sr = _mm_srli_epi16(S, 11), dr = _mm_srli_epi16(D, 11);
        // The arithmetic shift floors negative sums: s = 0, d = 31, a = 254 gives (-7874 + 31) >>
        // 8 = -31, so the result is 0.
        const __m128i r =
            _mm_add_epi16(dr, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(sr, dr), A), c31), 8));
        const __m128i sg = _mm_and_si128(_mm_srli_epi16(S, 5), c63), dg = _mm_and_si128(_mm_srli_epi16(D, 5), c63);
        const __m128i g =
            _mm_add_epi16(dg, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(sg, dg), A), c63), 8));
        const __m128i sb = _mm_and_si128(S, c31), db = _mm_and_si128(D, c31);
        const __m128i b =
            _mm_add_epi16(db, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(sb, db), A), c31), 8));
        const __m128i blended = _mm_or_si128(_mm_slli_epi16(r, 11), _mm_or_si128(_mm_slli_epi16(g, 5), b));
        // Lanes where the fade pixel equals the key become all ones; the and/andnot pair takes the
        // under pixel there and the blend elsewhere.
        const __m128i keyed = _mm_cmpeq_epi16(S, K);
        _mm_storeu_si128((__m128i*)(t + i), _mm_or_si128(_mm_and_si128(keyed, D), _mm_andnot_si128(keyed, blended)));
    }
    return i;
}

// The target attribute compiles this without AVX2 enabled for the whole file; Row only picks it
// when the processor reports AVX2.
__attribute__((target("avx2"))) int RowAVX2(const Uint16* f, const Uint16* u, Uint16* t, int n, int a,
                                             Uint16 key) {
    const __m256i A = _mm256_set1_epi16((short)a), K = _mm256_set1_epi16((short)key);
    const __m256i c31 = _mm256_set1_epi16(31), c63 = _mm256_set1_epi16(63);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i S = _mm256_loadu_si256((const __m256i*)(f + i));
        const __m256i D = _mm256_loadu_si256((const __m256i*)(u + i));
        const __m256i sr = _mm256_srli_epi16(S, 11), dr = _mm256_srli_epi16(D, 11);
        const __m256i r = _mm256_add_epi16(
            dr, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sr, dr), A), c31), 8));
        const __m256i sg = _mm256_and_si256(_mm256_srli_epi16(S, 5), c63);
        const __m256i dg = _mm256_and_si256(_mm256_srli_epi16(D, 5), c63);
        const __m256i g = _mm256_add_epi16(
            dg, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sg, dg), A), c63), 8));
        const __m256i sb = _mm256_and_si256(S, c31), db = _mm256_and_si256(D, c31);
        const __m256i b = _mm256_add_epi16(
            db, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sb, db), A), c31), 8));
        const __m256i blended =
            _mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_or_si256(_mm256_slli_epi16(g, 5), b));
        const __m256i keyed = _mm256_cmpeq_epi16(S, K);
        _mm256_storeu_si256((__m256i*)(t + i),
                            _mm256_or_si256(_mm256_and_si256(keyed, D), _mm256_andnot_si256(keyed, blended)));
    }
    return i;
}

using TRow = int (*)(const Uint16*, const Uint16*, Uint16*, int, int, Uint16);
TRow Row() {
    // The processor check runs once, but WideLanes is read on every call, so flipping it takes
    // effect on the next row.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return WideLanes && avx2 ? RowAVX2 : RowSSE2;
}
#endif

}  // namespace

void Step(SDL_Surface* fade, SDL_Surface* under, SDL_Surface* target, const SDL_Rect& band, int dx, int dy) {
    // Inside all three surfaces, as SDL would clip it.
    const int x0 = std::max({0, (int)band.x, dx}), y0 = std::max({0, (int)band.y, dy});
    const int x1 = std::min({band.x + (int)band.w, dx + fade->w, dx + under->w, target->w});
    const int y1 = std::min({band.y + (int)band.h, dy + fade->h, dy + under->h, target->h});
    const bool keyed = (fade->flags & SDL_SRCCOLORKEY) != 0;
    // The own loop needs unlocked surfaces because it reads pixels directly, and an under surface
    // without key or alpha so that copying it plainly matches SDL.
    const bool own = OwnLoop && Is565(fade) && Is565(under) && Is565(target) && keyed && !SDL_MUSTLOCK(fade) &&
                     !SDL_MUSTLOCK(under) && !SDL_MUSTLOCK(target) &&
                     !(under->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA));
    if (!own) {
        // The source rectangle is the band in fade and under coordinates; SDL overwrites dst with
        // the clipped rectangle, so both are rebuilt before the second blit.
        SDL_Rect src{(Sint16)(band.x - dx), (Sint16)(band.y - dy), band.w, band.h}, dst = band;
        SDL_BlitSurface(under, &src, target, &dst);
        src = SDL_Rect{(Sint16)(band.x - dx), (Sint16)(band.y - dy), band.w, band.h};
        dst = band;
        SDL_BlitSurface(fade, &src, target, &dst);
        return;
    }
    // This check comes after the fallback because SDL clips on its own there.
    if (x1 <= x0 || y1 <= y0)
        return;
    // On a 16-bit surface the colour key compares directly with the raw pixel values.
    const Uint16 key = (Uint16)fade->format->colorkey;
    // Without SDL_SRCALPHA, or at 255, SDL copies the unkeyed pixels; at 0
    // it leaves the target as it is.
    const bool alpha = (fade->flags & SDL_SRCALPHA) && fade->format->alpha != SDL_ALPHA_OPAQUE;
    const int a = alpha ? fade->format->alpha : 255;
    for (int y = y0; y < y1; ++y) {
        // Pitch is in bytes, so rows are found through a byte pointer; the fade and under rows are
        // shifted by (dx, dy) because their origin lies there.
        const Uint16* f = (const Uint16*)((const Uint8*)fade->pixels + (size_t)(y - dy) * fade->pitch) + (x0 - dx);
        const Uint16* u = (const Uint16*)((const Uint8*)under->pixels + (size_t)(y - dy) * under->pitch) + (x0 - dx);
        Uint16* t = (Uint16*)((Uint8*)target->pixels + (size_t)y * target->pitch) + x0;
        const int n = x1 - x0;
        // With alpha 0 the fade adds nothing, so the row is the under row exactly.
        if (alpha && a == 0) {
            memcpy(t, u, (size_t)n * sizeof *t);
            continue;
        }
        // Opaque fade: unkeyed fade pixels are copied and keyed ones show the area under them.
        if (!alpha) {
            for (int i = 0; i < n; ++i)
                t[i] = f[i] == key ? u[i] : f[i];
            continue;
        }
        int i = 0;
#ifdef RT_FADE_SIMD
        // The lane code does the leading multiple of 8 or 16 pixels; the loop below does the rest
        // from i.
        i = Row()(f, u, t, n, a, key);
#endif
        for (; i < n; ++i) {
            const int s = f[i], d = u[i];
            if (s == key) {
                t[i] = (Uint16)d;
                continue;
            }
            const int dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
            // Same rounding as the lane code: d 0, s 31, a 128 gives (3968 + 31) >> 8 = 15.
            const int r = dr + ((((s >> 11) - dr) * a + 31) >> 8);
            const int g = dg + (((((s >> 5) & 63) - dg) * a + 63) >> 8);
            const int b = db + ((((s & 31) - db) * a + 31) >> 8);
            t[i] = (Uint16)((r << 11) | (g << 5) | b);
        }
    }
}

}  // namespace boardfade
