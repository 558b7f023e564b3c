// The animated cursor chip placed on the cell touched last.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

class TBoardCurrentChip {
public:
    TBoardCurrentChip(int w, int h, unsigned interval);
    ~TBoardCurrentChip();
    TBoardCurrentChip(const TBoardCurrentChip&) = delete;
    TBoardCurrentChip& operator=(const TBoardCurrentChip&) = delete;

    int addFrame(SDL_Surface* frame);  // owned from now on
    void setOutput(SDL_Surface* surface) {
        pOutput = surface;
        Follows = false;
        Origin = SDL_Rect{0, 0, 0, 0};
    }
    // An output just large enough for the chip and its clearing (W + 10 by
    // H + 10) that follows the chip: its pixel (0, 0) lies at GetOrigin() of
    // the area, moved (and made transparent) whenever the chip is placed.
    void setFollowingOutput(SDL_Surface* surface) {
        pOutput = surface;
        Follows = surface != nullptr;
        Origin = SDL_Rect{0, 0, 0, 0};
    }
    const SDL_Rect& GetOrigin() const { return Origin; }
    void setRectToUpdate(SDL_Rect* rect) { pUpdateRect = rect; }
    int setCurrent(int x, int y);
    int clearCurrent();
    int drawCurrent(int x, int y);
    int draw();  // one animation step when the interval has passed
    int AddToUpdateRect(const SDL_Rect* rect);

    int GetCurrentX() const { return CurrentX; }
    int GetCurrentY() const { return CurrentY; }
    unsigned GetFrameIndex() const { return FrameIndex; }
    size_t FrameCount() const { return Frames.size(); }
    uint32_t GetTransparentColor() const { return TransparentColor; }
    // The part of the output that may hold the chip (empty when cleared):
    // the rest of the output is transparent.
    const SDL_Rect& GetPaintedRect() const { return Painted; }
    // Counts every drawing into the output (chip or clearing).
    unsigned long GetChanges() const { return Changes; }

private:
    int W;
    int H;
    int CurrentX = -1;
    int CurrentY = -1;
    int DrawnX = -1;
    int DrawnY = -1;
    unsigned FrameIndex = 0;
    uint32_t TransparentColor = 0xFF00FF;
    unsigned Interval;
    uint32_t LastStep = 0;
    SDL_Rect Rect;
    SDL_Rect Painted{0, 0, 0, 0};
    unsigned long Changes = 0;
    SDL_Rect* pUpdateRect = nullptr;
    SDL_Surface* pOutput = nullptr;
    bool Follows = false;
    SDL_Rect Origin{0, 0, 0, 0};
    // `r` of the area in the output's own coordinates.
    SDL_Rect InOutput(const SDL_Rect& r) const {
        return SDL_Rect{(Sint16)(r.x - Origin.x), (Sint16)(r.y - Origin.y), r.w, r.h};
    }
    std::vector<SDL_Surface*> Frames;
};
