// Screen rectangles and sets of them kept apart.
#include "framework/Rects.h"

#include <algorithm>

namespace velmo {

// For {0,0,10,10} and {5,5,10,10}, x0 is 5 and x1 is 10, giving {5,5,5,5}; edges are summed in int
// so that x plus w cannot wrap the Sint16 range.
SDL_Rect MeetRects(const SDL_Rect& a, const SDL_Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + (int)a.w, b.x + (int)b.w), y1 = std::min(a.y + (int)a.h, b.y + (int)b.h);
    // Rectangles that only touch along an edge, with x1 equal to x0, do not meet.
    if (x1 <= x0 || y1 <= y0)
        return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
}

SDL_Rect JoinRects(const SDL_Rect& a, const SDL_Rect& b) {
    // An empty rectangle is skipped, so Bounds can start from {0,0,0,0} without stretching the
    // result to the origin.
    if (EmptyRect(a))
        return b;
    if (EmptyRect(b))
        return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + (int)a.w, b.x + (int)b.w), y1 = std::max(a.y + (int)a.h, b.y + (int)b.h);
    return SDL_Rect{(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
}

SDL_Rect Bounds(const std::vector<SDL_Rect>& rects) {
    SDL_Rect u{0, 0, 0, 0};
    for (const SDL_Rect& r : rects)
        u = JoinRects(u, r);
    return u;
}

void MakeDisjoint(std::vector<SDL_Rect>& rects, size_t most, long slack) {
    rects.erase(std::remove_if(rects.begin(), rects.end(), EmptyRect), rects.end());
    // Passes repeat until one merges nothing, because a grown union can now overlap a rectangle
    // already passed over.
    for (bool merged = true; merged && rects.size() > 1;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size();) {
                const SDL_Rect u = JoinRects(rects[i], rects[j]);
                if (!EmptyRect(MeetRects(rects[i], rects[j])) ||
                    RectArea(u) <= RectArea(rects[i]) + RectArea(rects[j]) + slack) {
                    rects[i] = u;
                    // The last rectangle fills slot j, and j stays put so that it is tested too;
                    // the order of the set is not kept.
                    rects[j] = rects.back();
                    rects.pop_back();
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
    if (rects.size() > most) {
        const SDL_Rect u = Bounds(rects);
        rects.assign(1, u);
    }
}

}  // namespace velmo
