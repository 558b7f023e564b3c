// The animated cursor chip on the cell touched last.
#include "board/TBoardCurrentChip.h"

#include "board/TBoardChip.h"
#include "framework/Seams.h"

TBoardCurrentChip::TBoardCurrentChip(int w, int h, unsigned interval)
    : W(w), H(h), Interval(interval), Rect{0, 0, (Uint16)w, (Uint16)h} {}

TBoardCurrentChip::~TBoardCurrentChip() {
    for (SDL_Surface* f : Frames)
        if (f)
            SDL_FreeSurface(f);
    Frames.clear();
    pOutput = nullptr;
}

int TBoardCurrentChip::addFrame(SDL_Surface* frame) {
    Frames.push_back(frame);
    // The transparent colour comes from the first frame only. A null first frame keeps the
    // default.
    if (Frames.size() == 1 && frame)
        TransparentColor = SDL_MapRGB(frame->format, 255, 0, 255);
    return 0;
}

int TBoardCurrentChip::setCurrent(int x, int y) {
    clearCurrent();
    // `clearCurrent` above uses the old drawn place before it is replaced here.
    CurrentX = DrawnX = x;
    CurrentY = DrawnY = y;
    if (Follows && pOutput) {
        // The cleared output (all of it transparent) moves to the new place.
        Origin.x = (Sint16)(x - (W >> 1) - 10);
        Origin.y = (Sint16)(y - (H >> 1) - 10);
        SDL_FillRect(pOutput, nullptr, SDL_MapRGBA(pOutput->format, 255, 0, 255, 0));
        ++Changes;
    }
    return 0;
}

int TBoardCurrentChip::clearCurrent() {
    // The rectangle spans from x - W/2 - 10 to x + W/2. It covers the chip's box with 10 pixels
    // more above and to the left.
    Rect.x = (Sint16)(DrawnX - (W >> 1) - 10);
    Rect.y = (Sint16)(DrawnY - (H >> 1) - 10);
    Rect.w = (Uint16)(W + 10);
    Rect.h = (Uint16)(H + 10);
    if (pOutput) {
        SDL_Rect fill = InOutput(Rect);
        SDL_FillRect(pOutput, &fill, SDL_MapRGBA(pOutput->format, 255, 0, 255, 0));
        ++Changes;
    }
    // `Painted` is forgotten only when the cleared rectangle holds all of it.
    if (Painted.x >= Rect.x && Painted.y >= Rect.y && Painted.x + Painted.w <= Rect.x + Rect.w &&
        Painted.y + Painted.h <= Rect.y + Rect.h)
        Painted = SDL_Rect{0, 0, 0, 0};
    AddToUpdateRect(&Rect);
    return 0;
}

int TBoardCurrentChip::drawCurrent(int x, int y) {
    clearCurrent();
    // A negative place means no chip: the old one is only cleared.
    if (CurrentX < 0 || CurrentY < 0)
        return 0;
    if (Frames.empty())
        return -1;
    if (FrameIndex >= Frames.size())
        FrameIndex = 0;
    SDL_Surface* frame = Frames[FrameIndex];
    if (!frame)
        return -1;
    Rect.x = (Sint16)(x - (W >> 1));
    Rect.y = (Sint16)(y - (H >> 1));
    Rect.w = (Uint16)W;
    Rect.h = (Uint16)H;
    if (pOutput) {
        SDL_Rect dst = InOutput(Rect);
        SDL_BlitSurface(frame, nullptr, pOutput, &dst);
        ++Changes;
    }
    if (Painted.w == 0 || Painted.h == 0)
        Painted = Rect;
    else
        BoardAddToUpdateRect(&Painted, &Rect);
    AddToUpdateRect(&Rect);
    return 0;
}

int TBoardCurrentChip::draw() {
    const uint32_t now = velmo::GetTicks();
    // Unsigned subtraction keeps the interval right across a tick wrap. `FrameIndex` advances even
    // when `drawCurrent` drew nothing.
    if ((uint32_t)(now - LastStep) > Interval) {
        drawCurrent(CurrentX, CurrentY);
        ++FrameIndex;
        LastStep = velmo::GetTicks();
    }
    return 0;
}

int TBoardCurrentChip::AddToUpdateRect(const SDL_Rect* rect) {
    // Unlike the chips, this does not count `BoardLayerChanges`. The cursor keeps its own
    // `Changes` count.
    BoardAddToUpdateRect(pUpdateRect, rect);
    return 0;
}
