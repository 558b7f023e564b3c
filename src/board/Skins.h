// The six full-screen skins of the table (table and racetrack views; normal,
// hover and winning looks): loaded once and shared by the board, the panels and the GUI.
#pragma once

#include <SDL.h>

#include <string>

namespace skins {

enum TLook { Normal, Hover, Disabled, TrackNormal, TrackHover, TrackDisabled, LookCount };

// The picture of a look; null while it is not there.
SDL_Surface* Get(TLook look);
// Puts a picture of the caller's in place of a look (null clears it); the
// holder never frees it.
void Set(TLook look, SDL_Surface* picture);

// One user takes the skins: every look that is not there yet is loaded from
// the image folder ("00_" on a double-zero table, "Screen"/"Track", the screen
// width, "_normal.png", "_hover.png", "_disable_win.png"), with magenta as
// colour key when keyed; with report, each file that fails is named on
// standard output. Answers the number of looks that are there.
int Acquire(const std::string& imageDir, bool doubleZero, const std::string& width, bool keyed, bool report);
// One user lets them go: after the last one, the pictures the holder loaded are freed.
// Users cut what they keep from the looks and let them go at the end of their
// Load: the six pictures are not kept while the terminal runs.
void Release();
// Starts reading the six pictures' files on a thread of their own while the
// terminal does other start-up work; Acquire with the same folder, table kind
// and width takes what was read (and waits for the rest). Only while the
// looks are held (Hold); the last Release ends the reading and frees what was
// not taken.
void Prefetch(const std::string& imageDir, bool doubleZero, const std::string& width);
// One user more that loads nothing: the shell holds the looks while its
// modules load one after the other, so that each picture is read once;
// Release ends the hold.
void Hold();

}  // namespace skins
