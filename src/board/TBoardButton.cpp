// A board region that changes its look (normal, hover, disabled).
#include "board/TBoardButton.h"

#include <algorithm>

#include "board/TBoardChip.h"

// With `points` and n > 0 the outline is that polygon; otherwise it is the four corners of the x,
// y, w, h box. `SrcRect` set here only lasts until `setResource`, which recomputes it from the
// outline.
TBoardButton::TBoardButton(int x, int y, int w, int h, const MyUtils::TPoint* points, int n) {
    if (points && n > 0) {
        Vertices.assign(points, points + n);
        Count = n;
    } else {
        Vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        Count = 4;
    }
    // Repeating the first point closes the outline, so any loop over edges can read `Vertices[i +
    // 1]` for every i below `Count`. The rectangle test in `setResource` does this.
    Vertices.push_back(Vertices[0]);
    SrcRect.x = (Sint16)x;
    SrcRect.y = (Sint16)y;
    // A negative width or height becomes 0 before the unsigned cast. For example, w = -3 gives 0,
    // not a wrapped 65533.
    SrcRect.w = (Uint16)std::max(0, w);
    SrcRect.h = (Uint16)std::max(0, h);
}

TBoardButton::~TBoardButton() {
    freeResource();
}

// Without `normal` the call returns -1 before freeing anything, so the old looks stay. Otherwise
// the old looks and any kept normal pixels are dropped, and the looks are cut again from the
// outline's bounding box.
int TBoardButton::setResource(SDL_Surface* normal, SDL_Surface* highlighted, SDL_Surface* won, SDL_Surface* output) {
    if (!normal)
        return -1;
    freeResource();
    pOutput = output;

    // The bounding box uses the `Count` points and skips the closing copy. For example, (10,20),
    // (40,20), (40,50), (10,50) gives left 10, right 40, top 20, bottom 50, so `DstRect` is {10,
    // 20, 30, 30}.
    int left = Vertices[0].x, right = left, top = Vertices[0].y, bottom = top;
    for (int i = 1; i < Count; ++i) {
        left = std::min(left, Vertices[i].x);
        right = std::max(right, Vertices[i].x);
        top = std::min(top, Vertices[i].y);
        bottom = std::max(bottom, Vertices[i].y);
    }
    const int w = right - left, h = bottom - top;
    DstRect = SDL_Rect{(Sint16)left, (Sint16)top, (Uint16)w, (Uint16)h};
    // Each layer holds just the box, so reading starts at the layer's own origin.
    SrcRect = SDL_Rect{0, 0, (Uint16)w, (Uint16)h};

    // A plain rectangle (four points, axis-parallel) covers its whole box
    // less the right column and bottom row, which is what one copy of the
    // box does; any other outline is cut pixel by pixel.
    bool isRect = Count == 4;
    if (isRect) {
        // With four points and a closing copy, each of the four edges must be horizontal or
        // vertical.
        for (int i = 0; i < 4 && isRect; ++i) {
            const MyUtils::TPoint& a = Vertices[i];
            const MyUtils::TPoint& b = Vertices[i + 1];
            isRect = (a.x == b.x) || (a.y == b.y);
        }
    }

    IsRect = isRect;
    // A normal picture that is the output itself gets no normal layer. `drawButton` then keeps and
    // puts back the output's own pixels instead.
    NormalOnOutput = normal == output;
    Runs.clear();
    // One `wn_PnPoly` test per box pixel. Each row's unbroken stretch of inside pixels becomes one
    // run, relative to the box. For example, row top+2 inside from left+3 to left+7 gives {3, 2,
    // 5, 1}.
    if (!isRect)  // the pixels a polygon cut copies, as runs of each row
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right;) {
                if (MyUtils::wn_PnPoly(MyUtils::TPoint{x, y}, Vertices.data(), Count) == 0) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < right && MyUtils::wn_PnPoly(MyUtils::TPoint{x, y}, Vertices.data(), Count) != 0)
                    ++x;
                Runs.push_back(SDL_Rect{(Sint16)(from - left), (Sint16)(y - top), (Uint16)(x - from), 1});
            }

    SDL_Surface* pictures[3] = {normal, highlighted, won};
    SDL_Surface** layers[3] = {&pNormalLayer, &pHighLayer, &pWonLayer};
    // Starting at 1 leaves `pNormalLayer` null, so `GetLayer(StateNormal)` returns null on that
    // path.
    for (int i = NormalOnOutput ? 1 : 0; i < 3; ++i) {
        // A flat outline (w or h of 0) still gets a 1 by 1 layer.
        SDL_Surface* layer = CreateLayer(normal, std::max(w, 1), std::max(h, 1), 1, 255, 0, 255, 16);
        if (!layer)
            continue;
        // Pixels the cut does not reach keep this colour.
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

// Every pointer is nulled after freeing, so a second call, or the destructor after a call, frees
// nothing twice.
int TBoardButton::freeResource() {
    for (SDL_Surface** s : {&pNormalLayer, &pHighLayer, &pWonLayer, &pKeptNormal}) {
        if (*s)
            SDL_FreeSurface(*s);
        *s = nullptr;
    }
    return 0;
}

namespace {
// A plain copy of `src`'s rectangle to (x, y) of `dst`: no key or alpha of `src` applies.
void PlainCopy(SDL_Surface* src, SDL_Rect from, SDL_Surface* dst, int x, int y) {
    const Uint32 flags = src->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY);
    const Uint8 alpha = src->format->alpha;
    const Uint32 key = src->format->colorkey;
    SDL_SetAlpha(src, 0, 255);
    SDL_SetColorKey(src, 0, 0);
    SDL_Rect to{(Sint16)x, (Sint16)y, 0, 0};
    SDL_BlitSurface(src, &from, dst, &to);
    if (flags & SDL_SRCALPHA)
        SDL_SetAlpha(src, SDL_SRCALPHA, alpha);
    if (flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(src, SDL_SRCCOLORKEY, key);
}

// Rectangles that only touch at an edge do not meet. For example, {0,0,10,10} and {10,0,5,5}: 10 <
// 10 fails.
bool Meet(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
}  // namespace

// A peer counts as lit only while it holds kept normal pixels. Null slots and this button itself
// are skipped.
bool TBoardButton::OverlapsALitPeer() const {
    for (int i = 0; i < PeerCount; ++i) {
        const TBoardButton* p = Peers[i];
        if (p && p != this && p->pKeptNormal && Meet(p->DstRect, DstRect))
            return true;
    }
    return false;
}

SDL_Surface* TBoardButton::NormalFromOutput() const {
    const int w = std::max<int>(DstRect.w, 1), h = std::max<int>(DstRect.h, 1);
    SDL_Surface* box = CreateLayer(pOutput, w, h, 1, 255, 0, 255, 16);
    if (!box)
        return nullptr;
    // The output is copied first, then lit peers' kept pixels are pasted over it. This undoes
    // their looks where they overlap this field. For example, a peer at (120,40) over this field
    // at (100,30) is pasted at (20,10).
    PlainCopy(pOutput, SDL_Rect{DstRect.x, DstRect.y, (Uint16)w, (Uint16)h}, box, 0, 0);
    // Where a lit field lies over this one, the normal pixels are its kept ones.
    for (int i = 0; i < PeerCount; ++i) {
        const TBoardButton* p = Peers[i];
        if (p && p != this && p->pKeptNormal && Meet(p->DstRect, DstRect)) {
            SDL_Rect to{(Sint16)(p->DstRect.x - DstRect.x), (Sint16)(p->DstRect.y - DstRect.y), 0, 0};
            SDL_BlitSurface(p->pKeptNormal, nullptr, box, &to);
        }
    }
    if (IsRect)
        return box;
    // An outline: only its own pixels, the rest keyed as a cut look is.
    SDL_Surface* look = CreateLayer(pOutput, w, h, 1, 255, 0, 255, 16);
    if (look) {
        SDL_FillRect(look, nullptr, SDL_MapRGBA(look->format, 255, 0, 255, 0));
        for (const SDL_Rect& r : Runs)
            PlainCopy(box, r, look, r.x, r.y);
    }
    // The caller owns the returned surface. It is null if the second layer could not be made.
    SDL_FreeSurface(box);
    return look;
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

// On the kept-normal path, going normal puts the kept pixels back and frees them. Going lit keeps
// the normal pixels once, then paints the lit look. Both outcomes return 1 and count a change even
// when nothing is drawn.
int TBoardButton::drawButton() {
    if (NormalOnOutput && pOutput) {
        SDL_Surface* layer = nullptr;
        if (State == StateNormal) {
            // Put back: the kept pixels; a field never lit puts back its
            // normal look only where a lit field painted over it.
            layer = pKeptNormal;
            // Clearing the pointer first means peers no longer see this field as lit. The local
            // `layer` is freed further down.
            pKeptNormal = nullptr;
            if (!layer && OverlapsALitPeer())
                layer = NormalFromOutput();
        } else {
            if (!GetLayer(State))
                return 0;
            // Only the first lit state keeps pixels. Going from high to won keeps the pixels from
            // before high, not the high look.
            if (!pKeptNormal)
                pKeptNormal = NormalFromOutput();
        }
        SDL_Surface* look = State == StateNormal ? layer : GetLayer(State);
        if (look) {
            // Copies, because `SDL_BlitSurface` writes the clipped rectangle back into the
            // rectangles it is given.
            SDL_Rect src = SrcRect;
            SDL_Rect dst = DstRect;
            SDL_BlitSurface(look, &src, pOutput, &dst);
        }
        if (layer)
            SDL_FreeSurface(layer);
        ++BoardLayerChanges;
        return 1;
    }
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
    // Won holds until `setDown`: highlighting a won field returns 0 and draws nothing.
    if (State == StateWon)
        return 0;
    State = StateHigh;
    drawButton();
    return 1;
}

// Redraws even when the button is already normal.
int TBoardButton::setDown() {
    State = StateNormal;
    drawButton();
    return 1;
}

int TBoardButton::setDownDelayed() {
    return setDown();
}
