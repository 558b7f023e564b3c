// The chip of one hot spot and the pictures and layers the chips share.
#include "board/TBoardChip.h"

#include <SDL_gfxPrimitives.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

// The result is the bounding box of both rectangles. An empty `update` still counts its corner, so
// {0,0,0,0} plus {100,50,45,47} gives {0,0,145,97}.
void BoardAddToUpdateRect(SDL_Rect* update, const SDL_Rect* add) {
    if (!update || !add)
        return;
    const int left = std::min<int>(update->x, add->x);
    const int top = std::min<int>(update->y, add->y);
    const int right = std::max<int>(update->x + update->w, add->x + add->w);
    const int bottom = std::max<int>(update->y + update->h, add->y + add->h);
    update->x = (Sint16)left;
    update->y = (Sint16)top;
    update->w = (Uint16)(right - left);
    update->h = (Uint16)(bottom - top);
}

namespace {
// TTF is initialised only once; later calls find it running and return true.
bool StartFontEngine() {
    if (TTF_WasInit())
        return true;
    if (TTF_Init() == -1) {
        printf("TTF_Init: %s\n", SDL_GetError());
        return false;
    }
    return true;
}
}  // namespace

// The resource's fields are copied now, so later changes to them are not seen. The exception is
// the lost layer, which is read through `pResource` at each draw. Without a font engine or
// resource, every field stays empty and the draws return -1.
TBoardChip::TBoardChip(int w, int h, const TBoardChipResource* resource) : W(w), H(h) {
    if (!StartFontEngine() || !resource)
        return;
    pNormal = resource->pNormal;
    pWon = resource->pWon;
    pLost = resource->pLost;
    pChipLayer = resource->pChipLayer;
    pResource = resource;
    pFont = resource->pFont;
    TextColor = resource->TextColor;
    TextOffsetX = resource->TextOffsetX;
    TextOffsetY = resource->TextOffsetY;
    pUpdateRect = resource->pUpdateRect;
    pView = resource->pView;
    for (int i = 0; i < TBoardChipResource::VALUE_LOOKS; ++i) {
        pByValue[i] = resource->pByValue[i];
        ByValueFrom[i] = resource->ByValueFrom[i];
    }
    if (pChipLayer)
        TransparentColor = SDL_MapRGBA(pChipLayer->format, 255, 0, 255, 0);
}

int TBoardChip::setXY(int x, int y) {
    X = x;
    Y = y;
    return 0;
}

void TBoardChip::SetChipRect() {
    Rect.x = (Sint16)(X - (W >> 1));
    Rect.y = (Sint16)(Y - (H >> 1));
    Rect.w = (Uint16)W;
    Rect.h = (Uint16)H;
}

SDL_Surface* TBoardChip::PictureOf(int value) const {
    // Searches from the highest threshold down, skipping missing looks. With the thresholds
    // {1,5,10,25}, value 7 takes look 1, or else look 0, or else `pNormal`.
    for (int i = TBoardChipResource::VALUE_LOOKS - 1; i >= 0; --i)
        if (pByValue[i] && value >= ByValueFrom[i])
            return pByValue[i];
    return pNormal;
}

bool TBoardChip::Note(TBoardChipView::TOp op, int value) {
    if (!pView)
        return true;
    // A drawing is noted even while its view is shown, so the whole list can be replayed after the
    // other view was on.
    pView->Drawn.push_back({this, op, value, Raised});
    return pView->Shown;
}

void TBoardChip::Replay(const TBoardChipView::TDrawn& drawn) {
    TBoardChipView* view = pView;
    const bool raised = Raised;
    // Clearing `pView` keeps the draw calls below from appending to the list being replayed. It
    // also stops them from skipping the drawing for a hidden view.
    pView = nullptr;  // drawn, not noted again
    Raised = drawn.Raised;
    switch (drawn.Op) {
        case TBoardChipView::Normal:
            drawNormal(drawn.Value);
            break;
        case TBoardChipView::Won:
            drawWon(drawn.Value);
            break;
        case TBoardChipView::Lost:
            drawLost(drawn.Value);
            break;
        case TBoardChipView::Empty:
            drawEmpty();
            break;
    }
    Raised = raised;
    pView = view;
}

int TBoardChip::drawNormal(int value) {
    if (!pChipLayer || !pNormal || value <= 0)
        return -1;
    if (!Note(TBoardChipView::Normal, value))
        return 0;
    return DrawOnChipLayer(PictureOf(value), value);
}

int TBoardChip::drawWon(int value) {
    if (!pChipLayer || !pWon)
        return -1;
    if (!Note(TBoardChipView::Won, value))
        return 0;
    return DrawOnChipLayer(pWon, value);
}

// The picture and the value at the chip's place on the chip layer.
int TBoardChip::DrawOnChipLayer(SDL_Surface* picture, int value) {
    SetChipRect();
    SDL_Rect dst = Rect;
    SDL_BlitSurface(picture, nullptr, pChipLayer, &dst);
    // Won chips never get the raised sign.
    if (Raised && picture != pWon) {
        // the sign of a chip raised to the minimum: a yellow triangle pointing up, top left
        const Sint16 x = Rect.x, y = Rect.y;
        filledTrigonRGBA(pChipLayer, x + 1, y + 15, x + 15, y + 15, x + 8, y + 1, 255, 215, 0, 255);
        trigonRGBA(pChipLayer, x + 1, y + 15, x + 15, y + 15, x + 8, y + 1, 30, 20, 0, 255);
    }
    // The chip box and then the text box (which `drawText` leaves in `Rect`) are both added to the
    // update area.
    AddToUpdateRect(&Rect);
    drawText(value, pChipLayer);
    AddToUpdateRect(&Rect);
    return 0;
}

int TBoardChip::drawLost(int value) {
    if (!pChipLayer || !pNormal || value <= 0)
        return -1;
    if (!Note(TBoardChipView::Lost, value))
        return 0;
    SetChipRect();
    SDL_Rect fill = Rect;
    // A lost chip leaves the chip layer and is drawn only on the lost layer. The board makes that
    // layer only while lost chips are shown.
    SDL_FillRect(pChipLayer, &fill, TransparentColor);
    if (SDL_Surface* lostLayer = LostLayer(); lostLayer && pLost) {
        SDL_Rect dst = Rect;
        // A lost chip fades in its own value's colour where the skin has one.
        SDL_Surface* look = PictureOf(value);
        SDL_BlitSurface(look != pNormal ? look : pLost, nullptr, lostLayer, &dst);
        AddToUpdateRect(&Rect);
        drawText(value, lostLayer);
    }
    AddToUpdateRect(&Rect);
    return 0;
}

int TBoardChip::drawEmpty() {
    if (!pChipLayer) {
        // `Raised` is cleared on every path, including when the drawing is only noted.
        Raised = false;
        return -1;
    }
    const bool draw = Note(TBoardChipView::Empty, 0);
    Raised = false;
    if (!draw)
        return 0;
    SetChipRect();
    SDL_Rect fill = Rect;
    SDL_FillRect(pChipLayer, &fill, TransparentColor);
    if (SDL_Surface* lostLayer = LostLayer()) {
        fill = Rect;
        SDL_FillRect(lostLayer, &fill, SDL_MapRGBA(lostLayer->format, 255, 0, 255, 0));
    }
    AddToUpdateRect(&Rect);
    return 0;
}

int TBoardChip::drawText(int value, SDL_Surface* surface) {
    if (!pFont)
        return -1;
    if (!StartFontEngine())
        return -1;
    if (!surface)
        return -1;
    std::ostringstream os;
    os << value;
    SDL_Color colour;
    // For example, 0x412A20 gives r 65, g 42, b 32.
    colour.r = (Uint8)((TextColor >> 16) & 0xFF);
    colour.g = (Uint8)((TextColor >> 8) & 0xFF);
    colour.b = (Uint8)(TextColor & 0xFF);
    colour.unused = 0;
    SDL_Surface* text = TTF_RenderText_Blended(pFont, os.str().c_str(), colour);
    if (!text)
        return -1;
    // The text is centred on the chip's point plus the offsets. A 20 by 18 text at (100, 200) with
    // offset (0, 3) lands at {90, 194, 20, 18}.
    Rect.x = (Sint16)(X + TextOffsetX - (text->w >> 1));
    Rect.y = (Sint16)(Y + TextOffsetY - (text->h >> 1));
    Rect.w = (Uint16)text->w;
    Rect.h = (Uint16)text->h;
    SDL_Rect dst = Rect;
    SDL_BlitSurface(text, nullptr, surface, &dst);
    SDL_FreeSurface(text);
    return 0;
}

unsigned long BoardLayerChanges = 0;

int TBoardChip::AddToUpdateRect(const SDL_Rect* rect) {
    // A change is counted even without an update rectangle.
    ++BoardLayerChanges;
    BoardAddToUpdateRect(pUpdateRect, rect);
    return 0;
}
