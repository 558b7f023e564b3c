// A board region that changes its look (normal, hover, disabled).
#include "board/TBoardButton.h"

#include <algorithm>

#include "board/TBoardChip.h"

TBoardButton::TBoardButton(int x, int y, int w, int h, const MyUtils::TPoint* points, int n) {
    if (points && n > 0) {
        Vertices.assign(points, points + n);
        Count = n;
    } else {
        Vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        Count = 4;
    }
    Vertices.push_back(Vertices[0]);
    SrcRect.x = (Sint16)x;
    SrcRect.y = (Sint16)y;
    SrcRect.w = (Uint16)std::max(0, w);
    SrcRect.h = (Uint16)std::max(0, h);
}

TBoardButton::~TBoardButton() {
    freeResource();
}

int TBoardButton::setResource(SDL_Surface* normal, SDL_Surface* highlighted, SDL_Surface* won, SDL_Surface* output) {
    if (!normal)
        return -1;
    freeResource();
    pOutput = output;

    int left = Vertices[0].x, right = left, top = Vertices[0].y, bottom = top;
    for (int i = 1; i < Count; ++i) {
        left = std::min(left, Vertices[i].x);
        right = std::max(right, Vertices[i].x);
        top = std::min(top, Vertices[i].y);
        bottom = std::max(bottom, Vertices[i].y);
    }
    const int w = right - left, h = bottom - top;
    DstRect = SDL_Rect{(Sint16)left, (Sint16)top, (Uint16)w, (Uint16)h};
    SrcRect = SDL_Rect{0, 0, (Uint16)w, (Uint16)h};

    // A plain rectangle (four points, axis-parallel) covers its whole box
    // less the right column and bottom row, which is what one copy of the
    // box does; any other outline is cut pixel by pixel.
    bool isRect = Count == 4;
    if (isRect) {
        for (int i = 0; i < 4 && isRect; ++i) {
            const MyUtils::TPoint& a = Vertices[i];
            const MyUtils::TPoint& b = Vertices[i + 1];
            isRect = (a.x == b.x) || (a.y == b.y);
        }
    }

    SDL_Surface* pictures[3] = {normal, highlighted, won};
    SDL_Surface** layers[3] = {&pNormalLayer, &pHighLayer, &pWonLayer};
    for (int i = 0; i < 3; ++i) {
        SDL_Surface* layer = CreateLayer(normal, std::max(w, 1), std::max(h, 1), 1, 255, 0, 255, 16);
        if (!layer)
            continue;
        SDL_FillRect(layer, nullptr, SDL_MapRGBA(layer->format, 255, 0, 255, 0));
        SDL_Surface* pic = pictures[i];
        if (pic) {
            // Copy the picture's pixels unchanged, whatever alpha it carries.
            const Uint32 flags = pic->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY);
            const Uint8 alpha = pic->format->alpha;
            const Uint32 key = pic->format->colorkey;
            SDL_SetAlpha(pic, 0, 255);
            SDL_SetColorKey(pic, 0, 0);
            if (isRect) {
                SDL_Rect src{(Sint16)left, (Sint16)top, (Uint16)w, (Uint16)h};
                SDL_Rect dst{0, 0, 0, 0};
                SDL_BlitSurface(pic, &src, layer, &dst);
            } else {
                SDL_Rect dst{0, 0, 0, 0};
                MyUtils::PolygonBlit(pic, layer, &dst, Vertices.data(), Count);
            }
            if (flags & SDL_SRCALPHA)
                SDL_SetAlpha(pic, SDL_SRCALPHA, alpha);
            if (flags & SDL_SRCCOLORKEY)
                SDL_SetColorKey(pic, SDL_SRCCOLORKEY, key);
        }
        *layers[i] = layer;
    }
    return 0;
}

int TBoardButton::freeResource() {
    if (pNormalLayer)
        SDL_FreeSurface(pNormalLayer);
    if (pHighLayer)
        SDL_FreeSurface(pHighLayer);
    if (pWonLayer)
        SDL_FreeSurface(pWonLayer);
    pNormalLayer = pHighLayer = pWonLayer = nullptr;
    return 0;
}

SDL_Surface* TBoardButton::GetLayer(int state) const {
    switch (state) {
        case StateNormal:
            return pNormalLayer;
        case StateHigh:
            return pHighLayer;
        case StateWon:
            return pWonLayer;
        default:
            return nullptr;
    }
}

int TBoardButton::drawButton() {
    SDL_Surface* layer = GetLayer(State);
    if (!layer || !pOutput)
        return 0;
    SDL_Rect src = SrcRect;
    SDL_Rect dst = DstRect;
    SDL_BlitSurface(layer, &src, pOutput, &dst);
    ++BoardLayerChanges;
    return 1;
}

int TBoardButton::setWon() {
    State = StateWon;
    drawButton();
    return 1;
}

int TBoardButton::setHigh() {
    if (State == StateWon)
        return 0;
    State = StateHigh;
    drawButton();
    return 1;
}

int TBoardButton::setDown() {
    State = StateNormal;
    drawButton();
    return 1;
}

int TBoardButton::setDownDelayed() {
    return setDown();
}
