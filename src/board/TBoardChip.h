// The chip of one hot spot and the record of pictures, layers and font shared
// by every chip of one board view.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <vector>

class TBoardChip;

// One view of the board (table or racetrack) whose chips share their layers
// with the other view: while the view is not shown its chips only note what
// they draw, and the view replays the notes into the layers when it comes on.
struct TBoardChipView {
    enum TOp { Normal, Won, Lost, Empty };
    struct TDrawn {
        TBoardChip* Chip;
        TOp Op;
        int Value;
        bool Raised;
    };
    bool Shown = true;
    std::vector<TDrawn> Drawn;  // since the last clear of every chip
};

struct TBoardChipResource {
    // Chips in the colour of their value: pByValue[i] (null where the skin has
    // none) for a value of at least ByValueFrom[i]; the plain chip below them.
    enum { VALUE_LOOKS = 4 };
    SDL_Surface* pByValue[VALUE_LOOKS] = {nullptr, nullptr, nullptr, nullptr};
    int ByValueFrom[VALUE_LOOKS] = {1, 5, 10, 25};
    SDL_Surface* pNormal = nullptr;
    SDL_Surface* pWon = nullptr;
    SDL_Surface* pLost = nullptr;
    SDL_Surface* pChipLayer = nullptr;
    // The lost chips' layer; the board makes it only while lost chips are
    // shown (the chips read it here when they draw).
    SDL_Surface* pLostLayer = nullptr;
    TTF_Font* pFont = nullptr;
    uint32_t TextColor = 0;  // 0xRRGGBB
    int TextOffsetX = 0;
    int TextOffsetY = 0;
    SDL_Rect* pUpdateRect = nullptr;
    TBoardChipView* pView = nullptr;  // null: the chips always draw into their own layers
};

class TBoardChip {
public:
    TBoardChip(int w, int h, const TBoardChipResource* resource);
    ~TBoardChip() = default;

    int setXY(int x, int y);
    int drawNormal(int value);  // -1 without layer, picture or for value <= 0
    int drawWon(int value);     // any value
    int drawLost(int value);    // -1 for value <= 0
    int drawEmpty();
    int drawText(int value, SDL_Surface* surface);
    // Draws a noted drawing again (the view's replay).
    void Replay(const TBoardChipView::TDrawn& drawn);
    int AddToUpdateRect(const SDL_Rect* rect);

    // The chip was raised to its field's minimum when placed: drawn with a
    // sign (a yellow triangle) until the chip is cleared.
    void SetRaised(bool raised) { Raised = raised; }
    bool IsRaised() const { return Raised; }

    int GetX() const { return X; }
    int GetY() const { return Y; }
    const SDL_Rect& GetRect() const { return Rect; }

private:
    int X = 0;
    int Y = 0;
    int W;
    int H;
    uint32_t TransparentColor = 0;
    SDL_Surface* pNormal = nullptr;
    SDL_Surface* pWon = nullptr;
    SDL_Surface* pLost = nullptr;
    SDL_Surface* pChipLayer = nullptr;
    const TBoardChipResource* pResource = nullptr;  // its lost layer as it is now
    SDL_Surface* LostLayer() const { return pResource ? pResource->pLostLayer : nullptr; }
    TTF_Font* pFont = nullptr;
    uint32_t TextColor = 0;
    int TextOffsetX = 0;
    int TextOffsetY = 0;
    SDL_Rect Rect{0, 0, 0, 0};
    SDL_Rect* pUpdateRect = nullptr;
    bool Raised = false;
    TBoardChipView* pView = nullptr;
    // Notes the drawing in the view; false when the view is not shown (nothing to draw now).
    bool Note(TBoardChipView::TOp op, int value);

    SDL_Surface* pByValue[TBoardChipResource::VALUE_LOOKS] = {nullptr, nullptr, nullptr, nullptr};
    int ByValueFrom[TBoardChipResource::VALUE_LOOKS] = {1, 5, 10, 25};

    // The chip picture of a value: its value's colour where the skin has one.
    SDL_Surface* PictureOf(int value) const;
    void SetChipRect();
    int DrawOnChipLayer(SDL_Surface* picture, int value);
};

// Widens `update` to cover `add` (shared by chips and the cursor chip).
void BoardAddToUpdateRect(SDL_Rect* update, const SDL_Rect* add);

// Counts every drawing into a chip layer or a button's background: the board
// composes its area anew only when it has moved since the last frame.
extern unsigned long BoardLayerChanges;
