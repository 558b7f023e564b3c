// One step of the lost chips' fade in a band of the betting area.
#pragma once

#include <SDL.h>

namespace boardfade {

// `target` gets, in `band`, what copying `under` there and blitting `fade`
// (colour-keyed, with its surface alpha) over it gives.  Three surfaces of
// one 5-6-5 16-bit format go by a loop of SDL's own arithmetic that leaves
// alone the pixels where the fade equals the area under it (most of them);
// any other case is left to SDL's blits.  Same pixels either way.
// `fade` and `under` may hold only a part of the target's area: their pixel
// (0, 0) lies at (dx, dy) of the target.
void Step(SDL_Surface* fade, SDL_Surface* under, SDL_Surface* target, const SDL_Rect& band, int dx = 0, int dy = 0);

// Off: always SDL's blits (the reference).
extern bool OwnLoop;
// Off: eight pixels at a time even where the processor takes sixteen.
extern bool WideLanes;

}  // namespace boardfade
