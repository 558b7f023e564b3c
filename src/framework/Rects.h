// Screen rectangles: where two meet, the one around both, and sets of them
// kept apart (a drawing done within each rectangle of a set reaches every
// pixel once).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

namespace velmo {

inline bool EmptyRect(const SDL_Rect& r) {
    return r.w == 0 || r.h == 0;
}
inline long RectArea(const SDL_Rect& r) {
    return (long)r.w * r.h;
}
// Where both lie (empty when they do not meet).
SDL_Rect MeetRects(const SDL_Rect& a, const SDL_Rect& b);
// Around both (an empty one counts for nothing).
SDL_Rect JoinRects(const SDL_Rect& a, const SDL_Rect& b);
SDL_Rect Bounds(const std::vector<SDL_Rect>& rects);
// Empty rectangles dropped; overlapping ones, and ones whose union covers at
// most `slack` pixels more than both, become their union; more than `most`
// become the one around them all.
void MakeDisjoint(std::vector<SDL_Rect>& rects, size_t most = 256, long slack = 256);

}  // namespace velmo
