// Copying a screen surface to the display, straight or turned by 180
// degrees.  Both copies work row by row by each surface's pitch and are
// clipped to the smaller of the two surfaces.
#pragma once

#include <SDL.h>

namespace rtapp {
// Straight copies between surfaces of one format with nothing to blend or
// key go by rows with memcpy (the bytes SDL's own copy writes, in about a
// third of its time); false always blits through SDL (the reference).
extern bool CopyByRows;

// Source top-left on the display's top-left.  0, or -1 without surfaces.
// With `part` (source coordinates) only that part is copied.
int CopyStraight(SDL_Surface* src, SDL_Surface* dst, const SDL_Rect* part = nullptr);
// Source pixel (x, y) to display pixel (w-1-x, h-1-y) with w, h the source
// size; pixels that fall outside the display are left out.  Surfaces of
// different pixel formats are converted first.  0, or -1 on failure.
// With `part` (source coordinates) only that part is copied.
int CopyRotated180(SDL_Surface* src, SDL_Surface* dst, const SDL_Rect* part = nullptr);
// Where `part` of the source lands on the display, straight or turned,
// clipped to the display (empty when it falls outside).
SDL_Rect DisplayPart(const SDL_Surface* src, const SDL_Surface* dst, const SDL_Rect& part, bool turned);
}  // namespace rtapp
