// "BoardGraphics1": composition of the betting area, chips, lights and fades.
#include "board/TBoardGraphics.h"

#include "board/Skins.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/BoardLayout.h"
#include "board/FadeBlend.h"
#include "framework/Rects.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "game/GameClient.h"

namespace {
// The betting area on the 1280 x 1024 screen.
constexpr int kBoardX = 0, kBoardY = 176, kBoardW = 1280, kBoardH = 608;
}  // namespace
int pbX = kBoardX, pbY = kBoardY, pbW = kBoardW, pbH = kBoardH;
int chipW = 45, chipH = 47;
TBoardGraphics* pBoardGraphics = nullptr;

namespace {

SDL_Surface* MakeBoardLayer(SDL_Surface* reference) {
    return velmo::TAppGuiModule::CreateLayer(reference, pbW, pbH, 1, 255, 0, 255, 16);
}

void FreeSurface(SDL_Surface*& s) {
    if (s)
        SDL_FreeSurface(s);
    s = nullptr;
}

// The betting-area rectangle of a skin, without the skin's alpha channel:
// the board's layers take the cut-out's format, and their colour keys and
// per-surface alpha need a format without per-pixel alpha. The skin is
// shared with the GUI module and is left as it was.
SDL_Surface* OpaqueCut(SDL_Surface* skin) {
    if (!skin)
        return nullptr;
    SDL_Surface* video = SDL_GetVideoSurface();
    SDL_Surface* opaque =
        video ? SDL_CreateRGBSurface(SDL_SWSURFACE, pbW, pbH, video->format->BitsPerPixel, video->format->Rmask,
                                     video->format->Gmask, video->format->Bmask, 0)
              : SDL_CreateRGBSurface(SDL_SWSURFACE, pbW, pbH, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!opaque)
        return nullptr;
    const Uint32 flags = skin->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY);
    const Uint8 alpha = skin->format->alpha;
    const Uint32 key = skin->format->colorkey;
    SDL_SetAlpha(skin, 0, 255);
    SDL_SetColorKey(skin, 0, 0);
    SDL_Rect src{(Sint16)pbX, (Sint16)pbY, (Uint16)pbW, (Uint16)pbH};
    SDL_BlitSurface(skin, &src, opaque, nullptr);
    if (flags & SDL_SRCALPHA)
        SDL_SetAlpha(skin, SDL_SRCALPHA, alpha);
    if (flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(skin, SDL_SRCCOLORKEY, key);
    SDL_Surface* cut = velmo::TAppGuiModule::SubImage(opaque, 0, 0, pbW, pbH);
    SDL_FreeSurface(opaque);
    return cut;
}

// Bands of rows cut into runs of columns that hold a drawn (not keyed) pixel
// of a colour-keyed layer: where the lost chips are.  Runs closer than a
// few pixels are one.
std::vector<SDL_Rect> DrawnBands(SDL_Surface* layer) {
    std::vector<SDL_Rect> bands;
    if (!layer || SDL_LockSurface(layer) != 0)
        return bands;
    const int bpp = layer->format->BytesPerPixel;
    const Uint32 rgb = ~layer->format->Amask;
    const Uint32 key = layer->format->colorkey & rgb;
    const bool keyed = (layer->flags & SDL_SRCCOLORKEY) != 0;
    const int band = 16, gap = 8;
    std::vector<char> drawn((size_t)layer->w);
    for (int top = 0; top < layer->h; top += band) {
        std::fill(drawn.begin(), drawn.end(), 0);
        const int bottom = std::min(layer->h, top + band);
        for (int y = top; y < bottom; ++y) {
            const Uint8* row = (const Uint8*)layer->pixels + (size_t)y * layer->pitch;
            for (int x = 0; x < layer->w; ++x) {
                Uint32 p = 0;
                if (bpp == 2)
                    p = ((const Uint16*)row)[x];
                else if (bpp == 4)
                    p = ((const Uint32*)row)[x];
                else
                    memcpy(&p, row + (size_t)x * bpp, std::min(bpp, 4));
                if (!keyed || (p & rgb) != key)
                    drawn[(size_t)x] = 1;
            }
        }
        int left = -1, right = -1;
        for (int x = 0; x <= layer->w; ++x) {
            const bool on = x < layer->w && drawn[(size_t)x];
            if (on && left < 0)
                left = x;
            if (on)
                right = x;
            if (left >= 0 && (x == layer->w || (!on && x - right > gap))) {
                bands.push_back(
                    SDL_Rect{(Sint16)left, (Sint16)top, (Uint16)(right - left + 1), (Uint16)(bottom - top)});
                left = right = -1;
            }
        }
    }
    SDL_UnlockSurface(layer);
    return bands;
}

// Places for the bands in one picture that holds them all side by side:
// rows of bands (in their order) no wider than the widest band or a
// square's side of their total area, whichever is more; its size into
// (w, h).
void PackBands(const std::vector<SDL_Rect>& bands, std::vector<SDL_Rect>& at, int& w, int& h) {
    at.clear();
    w = h = 0;
    long area = 0;
    int widest = 0;
    for (const SDL_Rect& b : bands) {
        area += (long)b.w * b.h;
        widest = std::max<int>(widest, b.w);
    }
    int side = 1;
    while ((long)side * side < area)
        side *= 2;
    const int rowW = std::max(widest, side);
    int x = 0, y = 0, rowH = 0;
    for (const SDL_Rect& b : bands) {
        if (x > 0 && x + b.w > rowW) {
            y += rowH;
            x = rowH = 0;
        }
        at.push_back(SDL_Rect{(Sint16)x, (Sint16)y, b.w, b.h});
        x += b.w;
        rowH = std::max<int>(rowH, b.h);
        w = std::max(w, x);
    }
    h = y + rowH;
}

// `src` put at (x, y) of `dst` within the target's clip rectangle: rows
// copied as they are when both have one format and `src` neither keys nor
// blends (what SDL's copy writes, faster), else SDL's blit.
void PutArea(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
    const SDL_PixelFormat *s = src->format, *d = dst->format;
    if (s->BitsPerPixel != d->BitsPerPixel || s->Rmask != d->Rmask || s->Gmask != d->Gmask || s->Bmask != d->Bmask ||
        s->Amask != d->Amask || (src->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) || SDL_MUSTLOCK(src) ||
        SDL_MUSTLOCK(dst) || s->BitsPerPixel < 8) {
        SDL_Rect r{(Sint16)x, (Sint16)y, 0, 0};
        SDL_BlitSurface(src, nullptr, dst, &r);
        return;
    }
    SDL_Rect clip;
    SDL_GetClipRect(dst, &clip);
    const SDL_Rect part = velmo::MeetRects(clip, SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)src->w, (Uint16)src->h});
    if (velmo::EmptyRect(part))
        return;
    const int bpp = s->BytesPerPixel;
    const size_t bytes = (size_t)part.w * bpp;
    const Uint8* from = (const Uint8*)src->pixels + (size_t)(part.y - y) * src->pitch + (size_t)(part.x - x) * bpp;
    Uint8* to = (Uint8*)dst->pixels + (size_t)part.y * dst->pitch + (size_t)part.x * bpp;
    for (int row = 0; row < part.h; ++row, from += src->pitch, to += dst->pitch)
        memcpy(to, from, bytes);
}

}  // namespace

TBoardGraphics::TBoardGraphics() = default;

TBoardGraphics::~TBoardGraphics() {
    *Alive = false;
    ReleaseAll();
}

// Stops the fade and frees every chip, spot, button, layer and cut-out.
void TBoardGraphics::ReleaseAll() {
    if (pFadeTask && pApplication && pApplication->IsTimedTaskValid(pFadeTask))
        pApplication->RemoveTimedTask(pFadeTask, true);
    pFadeTask = nullptr;
    DeleteBoardObjects();
    delete pBoardRect;
    delete pUpdateRect;
    pBoardRect = pUpdateRect = nullptr;
    for (SDL_Surface** s : {&psfcTableLayer, &psfcTrackLayer, &psfcCursorLayer, &psfcFadeLayer, &psfcComposed,
                            &psfcUnderFade, &psfcCachedFade, &psfcCursorPart, &psfcFadeWork})
        FreeSurface(*s);
    CursorRect = SDL_Rect{0, 0, 0, 0};
}

int TBoardGraphics::Load(void*) {
    if (!pApplication)
        return -1;
    pBets = dynamic_cast<TBets*>(pApplication->GetModuleByName("Bets1"));
    pGameClient = dynamic_cast<TGameClient*>(pApplication->GetModuleByName("GameClient1"));
    if (!pBets || !pGameClient)
        return -1;

    pFadeTask = nullptr;
    TrackVisible = false;
    // An unloaded board has no area; a board loaded again gets it back.
    pbX = kBoardX;
    pbY = kBoardY;
    pbW = kBoardW;
    pbH = kBoardH;

    const std::string imageDir = pApplication->GetParam("", "ImageDir", false)->AsString();
    DoubleZero = pApplication->GetParam("", "IS_DOUBLE_ZERO", false)->AsInteger() != 0;
    const std::string roulette = pApplication->GetParam("", "RouletteIP", false)->AsString();
    ShowWinValues = (int)pApplication
                        ->GetOrSetParam(roulette, "SHOW_WIN_VALUES_ON_CHIPS", "0", true, "ShowWinValuesOnWinningChips",
                                        "Ali naj se prikaze zmagovalna vrednost na zmagovalnih zetonih. Ce je 0, "
                                        "potem ostane prikazana stavljena vrednost.",
                                        false)
                        ->AsInteger();

    // The GUI module has taken the skins before this module loads; any look
    // still missing is loaded here.
    if (!SkinsHeld) {
        const int width = pApplication->GetParam("ScreenW")->AsInteger();
        skins::Acquire(imageDir, DoubleZero, std::to_string(width > 0 ? width : 1280), false, false);
        SkinsHeld = true;
    }
    // The two backgrounds are the opaque cut-outs of the normal skins, drawn
    // as plain copies, without the layers' colour key. The buttons cut their
    // looks for themselves and keep no cut-out.
    psfcTableLayer = OpaqueCut(skins::Get(skins::Normal));
    psfcTrackLayer = OpaqueCut(skins::Get(skins::TrackNormal));
    psfcFadeLayer = velmo::TAppGuiModule::CreateLayer(psfcTableLayer, 1, 1, 1, 255, 0, 255, 16);
    if (psfcTableLayer)
        SDL_SetColorKey(psfcTableLayer, 0, 0);
    if (psfcTrackLayer)
        SDL_SetColorKey(psfcTrackLayer, 0, 0);

    for (int i = 0; i < ButtonSlots; ++i)
        TableButtons[i] = TrackButtons[i] = nullptr;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            TableHotSpots[x][y] = TrackHotSpots[x][y] = nullptr;

    pUpdateRect = new SDL_Rect{0, 0, 0, 0};
    pBoardRect = new SDL_Rect{0, 0, 0, 0};

    InitBoardButtons();
    InitHotSpots();
    InitTrackButtons();
    InitTrackHotSpots();
    // Every look is cut: the full-screen skins are not needed any more.
    if (SkinsHeld) {
        skins::Release();
        SkinsHeld = false;
    }
    InitHotSpotsChips((imageDir + "chips.png").c_str(), (imageDir + "BoardChipsFont.ttf").c_str());
    InitCurrentChip(50, 50, (imageDir + "CurrentChips.bmp").c_str());
    CurrentBetX = CurrentBetY = 0;
    OnBetsClose();

    std::shared_ptr<bool> alive = Alive;
    auto add = [this, alive](const char* name, std::function<void(const std::string&, void*)> f) {
        pApplication->AddActionListener(name, velmo::MakeHandler([alive, f](const std::string& n, void* d) {
                                            if (*alive)
                                                f(n, d);
                                        }));
    };
    add("SAPrepareClientEnter", [this](const std::string&, void*) { clearButtons(); });
    add("SAPrepareClientEnter", [this](const std::string&, void*) { clearChips(); });
    add("SAGameInitExit", [this](const std::string&, void*) { clearButtons(); });
    add("SAGameInitExit", [this](const std::string&, void*) { clearChips(); });
    add("SACloseBetsEnter", [this](const std::string&, void*) { OnBetsClose(); });
    add("SACalculateWinsExecute", [this](const std::string& n, void* d) { AfterCalculateWins(n, d, nullptr); });
    add("ToggleTrackMode", [this](const std::string& n, void* d) { ToggleTrackVisibility(n, d, nullptr); });
    return 0;
}

void TBoardGraphics::DeleteBoardObjects() {
    delete pCurrentChip;
    pCurrentChip = nullptr;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            for (THotSpot** slot : {&TableHotSpots[x][y], &TrackHotSpots[x][y]}) {
                if (*slot) {
                    delete (*slot)->pChip;
                    delete *slot;
                    *slot = nullptr;
                }
            }
        }
    for (int i = 0; i < ButtonSlots; ++i) {
        delete TableButtons[i];
        delete TrackButtons[i];
        TableButtons[i] = TrackButtons[i] = nullptr;
    }
    if (pTableChipRes) {
        FreeSurface(pTableChipRes->pNormal);
        FreeSurface(pTableChipRes->pWon);
        FreeSurface(pTableChipRes->pLost);
        for (SDL_Surface*& v : pTableChipRes->pByValue)
            FreeSurface(v);
        FreeSurface(pTableChipRes->pChipLayer);
        FreeLostLayer();
        if (pTableChipRes->pFont && TTF_WasInit())
            TTF_CloseFont(pTableChipRes->pFont);
        delete pTableChipRes;
        pTableChipRes = nullptr;
    }
    if (pTrackChipRes) {
        // its layers are the table's
        delete pTrackChipRes;
        pTrackChipRes = nullptr;
    }
    TableChipView.Drawn.clear();
    TrackChipView.Drawn.clear();
}

int TBoardGraphics::Unload() {
    ReleaseAll();
    pbX = pbY = pbW = pbH = 0;
    if (SkinsHeld) {
        skins::Release();
        SkinsHeld = false;
    }
    return 0;
}

// ------------------------------------------------------------------ builders

namespace {
TBoardButton* MakeButton(const boardlayout::ButtonDef& d) {
    if (d.IsRect)
        return new TBoardButton(d.X, d.Y, d.W, d.H);
    return new TBoardButton(0, 0, 0, 0, d.Points.data(), (int)d.Points.size());
}

THotSpot* MakeSpot(const boardlayout::SpotDef& d) {
    THotSpot* s = d.IsRect ? new THotSpot(d.GridX, d.GridY, d.X, d.Y, d.W, d.H)
                           : new THotSpot(d.GridX, d.GridY, 0, 0, 0, 0, d.Points.data(), (int)d.Points.size());
    if (d.HasSnap)
        s->SetSnapPoint(d.SnapDX, d.SnapDY);
    return s;
}
}  // namespace

namespace {
// The opaque cut-outs of one view's lit looks while its buttons are made
// (the normal look is the view's background itself).
struct TCuts {
    SDL_Surface* Look[2];
    TCuts(skins::TLook hover, skins::TLook won) : Look{OpaqueCut(skins::Get(hover)), OpaqueCut(skins::Get(won))} {}
    ~TCuts() {
        for (SDL_Surface*& s : Look)
            FreeSurface(s);
    }
    TCuts(const TCuts&) = delete;
    TCuts& operator=(const TCuts&) = delete;
};

// One view's buttons into their slots, each cut from the view's lit looks
// and painting onto the view's background layer, which holds their normal
// look (a button keeps its normal pixels only while it is lit).
void BuildButtons(const std::vector<boardlayout::ButtonDef>& defs, TBoardButton** slots, SDL_Surface* hover,
                  SDL_Surface* won, SDL_Surface* layer) {
    for (const auto& d : defs) {
        if (d.Index < 0 || d.Index >= TBoardGraphics::ButtonSlots)
            continue;
        delete slots[d.Index];
        slots[d.Index] = MakeButton(d);
    }
    for (int i = 0; i < TBoardGraphics::ButtonSlots; ++i)
        if (slots[i]) {
            slots[i]->setResource(layer, hover, won, layer);
            slots[i]->setPeers(slots, TBoardGraphics::ButtonSlots);
        }
}

// One view's hot spots into their cells, linked to that view's buttons.
void BuildSpots(const std::vector<boardlayout::SpotDef>& defs, THotSpot* (*cells)[TBoardGraphics::GridH],
                TBoardButton* const* buttons) {
    for (const auto& d : defs) {
        THotSpot* s = MakeSpot(d);
        for (int b : d.Buttons)
            s->addButton((b >= 0 && b < TBoardGraphics::ButtonSlots) ? buttons[b] : nullptr);
        delete cells[d.GridX][d.GridY];
        cells[d.GridX][d.GridY] = s;
    }
}
}  // namespace

int TBoardGraphics::InitBoardButtons() {
    TCuts cuts(skins::Hover, skins::Disabled);
    BuildButtons(boardlayout::TableButtons(DoubleZero), TableButtons, cuts.Look[0], cuts.Look[1], psfcTableLayer);
    return 0;
}

int TBoardGraphics::InitHotSpots() {
    BuildSpots(boardlayout::TableHotSpots(DoubleZero), TableHotSpots, TableButtons);
    return 0;
}

int TBoardGraphics::InitTrackButtons() {
    TCuts cuts(skins::TrackHover, skins::TrackDisabled);
    BuildButtons(boardlayout::TrackButtons(DoubleZero), TrackButtons, cuts.Look[0], cuts.Look[1], psfcTrackLayer);
    return 0;
}

int TBoardGraphics::InitTrackHotSpots() {
    BuildSpots(boardlayout::TrackHotSpots(DoubleZero), TrackHotSpots, TrackButtons);
    return 0;
}

int TBoardGraphics::InitHotSpotsChips(const char* chipFile, const char* fontFile) {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (TableHotSpots[x][y])
                TableHotSpots[x][y]->pChip = nullptr;

    pTableChipRes = new TBoardChipResource();
    pTableChipRes->pUpdateRect = pUpdateRect;
    pTableChipRes->pView = &TableChipView;
    TableChipView = TBoardChipView();
    TrackChipView = TBoardChipView();
    TableChipView.Shown = !TrackVisible;
    TrackChipView.Shown = TrackVisible;

    // The chips keep 32 bits with alpha: their values are blended onto them.
    SDL_Surface* strip = LoadImageWithAlpha(chipFile);
    pTableChipRes->pNormal = GetSlideFromImage(strip, chipW, chipH, 0);
    pTableChipRes->pWon = GetSlideFromImage(strip, chipW, chipH, 1);
    pTableChipRes->pLost = GetSlideFromImage(strip, chipW, chipH, 0);
    // Slides 2 on: the chips of the values 1, 5, 10 and 25 in their keys' colours.
    for (int i = 0; i < TBoardChipResource::VALUE_LOOKS; ++i)
        pTableChipRes->pByValue[i] =
            (strip && strip->w >= (i + 3) * chipW) ? GetSlideFromImage(strip, chipW, chipH, i + 2) : nullptr;
    if (strip)
        SDL_FreeSurface(strip);
    if (!pTableChipRes->pNormal)
        printf("ERROR:Invalid image geometry: %s\n", chipFile);
    for (SDL_Surface* s : {pTableChipRes->pNormal, pTableChipRes->pWon, pTableChipRes->pLost})
        if (s)
            SDL_SetAlpha(s, 0, 255);
    for (SDL_Surface* s : pTableChipRes->pByValue)
        if (s)
            SDL_SetAlpha(s, 0, 255);

    if (pTableChipRes->pNormal)
        pTableChipRes->pChipLayer = MakeBoardLayer(pTableChipRes->pNormal);
    if (!TTF_WasInit() && TTF_Init() == -1) {
        printf("TTF_Init: %s\n", SDL_GetError());
        return -1;
    }
    pTableChipRes->pFont = TTF_OpenFont(fontFile, 16);
    pTableChipRes->TextColor = (65u << 16) | (42u << 8) | 32u;
    pTableChipRes->TextOffsetX = 0;
    pTableChipRes->TextOffsetY = 3;

    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (TableHotSpots[x][y])
                TableHotSpots[x][y]->addBoardChip(new TBoardChip(chipW, chipH, pTableChipRes));

    // The racetrack's chips draw into the same layers while it is shown; its
    // lost layer is blended at 160 of 255.
    pTrackChipRes = new TBoardChipResource(*pTableChipRes);
    pTrackChipRes->pView = &TrackChipView;
    // The lost layer is made while lost chips are shown (MakeLostLayer); the
    // table's blending is the one a new layer comes with.
    if (SDL_Surface* lost = pTableChipRes->pNormal ? MakeBoardLayer(pTableChipRes->pNormal) : nullptr) {
        TableLostAlpha = TLostAlpha{lost->flags & SDL_SRCALPHA, lost->format->alpha};
        TrackLostAlpha = TLostAlpha{SDL_SRCALPHA, 160};
        SDL_FreeSurface(lost);
    }
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            if (TrackHotSpots[x][y])
                TrackHotSpots[x][y]->addBoardChip(new TBoardChip(chipW, chipH, pTrackChipRes));
    return 0;
}

int TBoardGraphics::InitCurrentChip(int width, int height, const char* file) {
    delete pCurrentChip;
    pCurrentChip = new TBoardCurrentChip(width, height, 100);
    // The chip's layer covers the chip and its clearing only and follows it.
    FreeSurface(psfcCursorLayer);
    psfcCursorLayer = velmo::TAppGuiModule::CreateLayer(psfcTableLayer, width + 10, height + 10, 1, 255, 0, 255, 16);
    SDL_Surface* strip = LoadImage(file, 0, 1, 255, 255, 255);
    if (strip) {
        for (int i = 0;; ++i) {
            SDL_Surface* frame = GetSlideFromImage(strip, width, height, i);
            if (!frame)
                break;
            pCurrentChip->addFrame(frame);
        }
        SDL_FreeSurface(strip);
    }
    pCurrentChip->setFollowingOutput(psfcCursorLayer);
    pCurrentChip->setRectToUpdate(pUpdateRect);
    pCurrentChip->setCurrent(-100, -100);
    return 0;
}

// ------------------------------------------------------------------- frames

// The background, the chips and the lost chips faded through `fade` into
// `target` with the area's top left at `area`; `base`, when given, keeps the
// area as it was under the fade.
void TBoardGraphics::ComposeArea(SDL_Surface* target, const SDL_Rect& area, SDL_Surface* fade, SDL_Surface* base,
                                 const std::vector<SDL_Rect>* bands) {
    SDL_Surface* background = TrackVisible ? psfcTrackLayer : psfcTableLayer;
    TBoardChipResource* res = TrackVisible ? pTrackChipRes : pTableChipRes;
    if (background) {
        SDL_Rect r = area;
        SDL_BlitSurface(background, nullptr, target, &r);
    }
    if (res && res->pChipLayer) {
        SDL_Rect r = area;
        SDL_BlitSurface(res->pChipLayer, nullptr, target, &r);
    }
    // Lost chips exist only between a game's result and the next clear;
    // without them the fade layer would copy the frame back unchanged (and
    // so it does outside the lost chips: `bands`, when given, are the parts
    // of the area the fade layer and `base` hold).
    if (!fade || !LostChipsShown)
        return;
    // One part of the area, held at (fx, fy) of the fade layer and `base`.
    auto fadePart = [&](const SDL_Rect& part, int fx, int fy) {
        SDL_Rect composed{(Sint16)(area.x + part.x), (Sint16)(area.y + part.y), part.w, part.h};
        if (base) {
            const Uint32 flags = target->flags & SDL_SRCALPHA;
            SDL_SetAlpha(target, 0, 255);
            SDL_Rect from = composed, to{(Sint16)fx, (Sint16)fy, 0, 0};
            SDL_BlitSurface(target, &from, base, &to);
            SDL_SetAlpha(target, flags, target->format->alpha);
        }
        SDL_Rect from = composed, to{(Sint16)fx, (Sint16)fy, 0, 0};
        SDL_BlitSurface(target, &from, fade, &to);
        if (res && res->pLostLayer) {
            SDL_Rect lost = part;
            SDL_Rect at{(Sint16)fx, (Sint16)fy, 0, 0};
            SDL_BlitSurface(res->pLostLayer, &lost, fade, &at);
        }
        SDL_Rect held{(Sint16)fx, (Sint16)fy, part.w, part.h};
        SDL_Rect r = composed;
        SDL_BlitSurface(fade, &held, target, &r);
    };
    if (bands) {
        for (size_t i = 0; i < bands->size() && i < FadeAt.size(); ++i)
            fadePart((*bands)[i], FadeAt[i].x, FadeAt[i].y);
    } else {
        fadePart(SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH}, 0, 0);
    }
}

SDL_Surface* TBoardGraphics::WholeFadeLayer() {
    if (!psfcFadeWork && psfcFadeLayer) {
        psfcFadeWork = MakeBoardLayer(psfcFadeLayer);
        if (!psfcFadeWork)
            return nullptr;
    }
    if (psfcFadeWork && psfcFadeLayer)
        SDL_SetAlpha(psfcFadeWork, psfcFadeLayer->flags & SDL_SRCALPHA, psfcFadeLayer->format->alpha);
    return psfcFadeWork;
}

int TBoardGraphics::drawBoard(SDL_Surface* surface) {
    if (pCurrentChip)
        pCurrentChip->draw();
    if (!pBoardRect)
        return 0;
    *pBoardRect = SDL_Rect{(Sint16)pbX, (Sint16)pbY, 0, 0};
    const bool hasBackground = TrackVisible ? psfcTrackLayer != nullptr : psfcTableLayer != nullptr;
    if (surface && (!ComposeCache || !hasBackground || pbW <= 0 || pbH <= 0)) {
        ComposeArea(surface, *pBoardRect, LostChipsShown ? WholeFadeLayer() : nullptr);
        if (psfcCursorLayer && pCurrentChip) {
            // The layer where it lies, inside the area only.
            const SDL_Rect& o = pCurrentChip->GetOrigin();
            const SDL_Rect in = velmo::MeetRects(
                SDL_Rect{o.x, o.y, (Uint16)psfcCursorLayer->w, (Uint16)psfcCursorLayer->h},
                SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH});
            if (!velmo::EmptyRect(in)) {
                SDL_Rect src{(Sint16)(in.x - o.x), (Sint16)(in.y - o.y), in.w, in.h};
                SDL_Rect r{(Sint16)(pbX + in.x), (Sint16)(pbY + in.y), 0, 0};
                SDL_BlitSurface(psfcCursorLayer, &src, surface, &r);
            }
        }
        ++DrawsElsewhere;
        Prepared = false;  // what is prepared is not this frame
    } else if (surface) {
        PrepareComposed(surface);
        PrepareCursor();
        Prepared = true;
        if (surface != DeferredTarget) {
            BlitPrepared(surface, nullptr);
            ++DrawsElsewhere;
        }
    }
    if (pUpdateRect)
        *pUpdateRect = SDL_Rect{0, 0, 0, 0};
    return 0;
}

void TBoardGraphics::PrepareComposed(SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    if (psfcComposed) {
        const SDL_PixelFormat* c = psfcComposed->format;
        if (c->BitsPerPixel != f->BitsPerPixel || c->Rmask != f->Rmask || c->Gmask != f->Gmask ||
            c->Bmask != f->Bmask || c->Amask != f->Amask || psfcComposed->w != pbW || psfcComposed->h != pbH) {
            FreeSurface(psfcComposed);
            FreeSurface(psfcUnderFade);
            FreeSurface(psfcCachedFade);
        }
    }
    bool compose = false;
    if (!psfcComposed) {
        psfcComposed =
            SDL_CreateRGBSurface(SDL_SWSURFACE, pbW, pbH, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        compose = true;
    }
    ComposedKey key;
    key.Changes = BoardLayerChanges;
    key.Track = TrackVisible;
    key.Lost = LostChipsShown;
    key.FadeFlags = psfcFadeLayer ? (psfcFadeLayer->flags & SDL_SRCALPHA) : 0;
    key.FadeAlpha = psfcFadeLayer ? psfcFadeLayer->format->alpha : 0;
    key.TargetFlags = (surface->flags & SDL_SRCALPHA) | ((Uint32)f->alpha << 24);
    bool layersMoved = compose || key.Changes != Composed.Changes || key.Track != Composed.Track ||
                       key.Lost != Composed.Lost || key.TargetFlags != Composed.TargetFlags;
    // The fade has its own layer and the area under it while lost chips
    // are shown, over the part of the area around them, made like the
    // module's fade layer and stepped with it.
    if (!key.Lost) {
        FreeSurface(psfcUnderFade);
        FreeSurface(psfcCachedFade);
        FadeBands.clear();
        FadeAt.clear();
        FadeArea = SDL_Rect{0, 0, 0, 0};
    } else if (psfcComposed && psfcFadeLayer && (layersMoved || !psfcUnderFade || !psfcCachedFade)) {
        // The bands' runs of one chip (or of chips side by side) as one rectangle.
        TBoardChipResource* res = TrackVisible ? pTrackChipRes : pTableChipRes;
        FadeBands = DrawnBands(res ? res->pLostLayer : nullptr);
        velmo::MakeDisjoint(FadeBands);
        FadeArea = velmo::Bounds(FadeBands);
        int heldW = 0, heldH = 0;
        PackBands(FadeBands, FadeAt, heldW, heldH);
        if (!psfcUnderFade || !psfcCachedFade || psfcUnderFade->w != heldW || psfcUnderFade->h != heldH) {
            FreeSurface(psfcUnderFade);
            FreeSurface(psfcCachedFade);
            if (heldW > 0 && heldH > 0) {
                psfcUnderFade = SDL_CreateRGBSurface(SDL_SWSURFACE, heldW, heldH, f->BitsPerPixel, f->Rmask, f->Gmask,
                                                     f->Bmask, f->Amask);
                if (psfcUnderFade)
                    SDL_SetAlpha(psfcUnderFade, 0, 255);
                psfcCachedFade = velmo::TAppGuiModule::CreateLayer(psfcFadeLayer, heldW, heldH, 1, 255, 0, 255, 16);
            }
        }
        layersMoved = true;
    }
    if (psfcCachedFade)
        SDL_SetAlpha(psfcCachedFade, key.FadeFlags, key.FadeAlpha);
    const bool fadeKept = psfcUnderFade && psfcCachedFade;
    const bool fadeNone = key.Lost && velmo::EmptyRect(FadeArea);  // no lost chip drawn
    if (psfcComposed && (layersMoved || (key.Lost && !fadeKept && !fadeNone))) {
        // Drawn onto as the target would be: the fade reads the composed
        // area back with the target's own alpha setting.
        SDL_SetAlpha(psfcComposed, surface->flags & SDL_SRCALPHA, f->alpha);
        if (fadeKept)
            ComposeArea(psfcComposed, SDL_Rect{0, 0, 0, 0}, psfcCachedFade, psfcUnderFade, &FadeBands);
        else
            ComposeArea(psfcComposed, SDL_Rect{0, 0, 0, 0}, key.Lost && !fadeNone ? WholeFadeLayer() : nullptr);
        Composed = key;
        ++ComposedVersion;
        ComposedChanges.assign(1, SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH});
    } else if (psfcComposed && !(key == Composed)) {
        // Only a fade step: the fade layer over the area under it where
        // there are lost chips (elsewhere it holds that area unchanged).
        if (fadeKept)
            for (size_t i = 0; i < FadeBands.size() && i < FadeAt.size(); ++i) {
                const SDL_Rect& band = FadeBands[i];
                boardfade::Step(psfcCachedFade, psfcUnderFade, psfcComposed, band, band.x - FadeAt[i].x,
                                band.y - FadeAt[i].y);
                ComposedChanges.push_back(band);
            }
        else if (!fadeNone && key.Lost) {
            ComposeArea(psfcComposed, SDL_Rect{0, 0, 0, 0}, WholeFadeLayer());
            ComposedChanges.assign(1, SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH});
        }
        if (ComposedChanges.size() > 1024)  // never put into its target: all of it
            ComposedChanges.assign(1, SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH});
        Composed = key;
        ++ComposedVersion;
    }
    // The whole fade layer only while it is used.
    if (ComposeCache && (fadeKept || !key.Lost || fadeNone))
        FreeSurface(psfcFadeWork);
}

// The cursor layer holds the chip only in its painted rectangle: that part
// is copied as it is now, to be blitted (keyed) wherever the frame goes.
void TBoardGraphics::PrepareCursor() {
    SDL_Rect p{0, 0, 0, 0};
    if (psfcCursorLayer && pCurrentChip)
        p = pCurrentChip->GetPaintedRect();
    // Inside the area and the layer only (as a blit of the layer would clip it).
    const SDL_Rect o = pCurrentChip ? pCurrentChip->GetOrigin() : SDL_Rect{0, 0, 0, 0};
    const int x0 = std::max({0, (int)p.x, (int)o.x}), y0 = std::max({0, (int)p.y, (int)o.y});
    const int x1 = psfcCursorLayer ? std::min({pbW, p.x + (int)p.w, o.x + psfcCursorLayer->w}) : 0;
    const int y1 = psfcCursorLayer ? std::min({pbH, p.y + (int)p.h, o.y + psfcCursorLayer->h}) : 0;
    if (p.w == 0 || p.h == 0 || x1 <= x0 || y1 <= y0) {
        if (CursorRect.w || CursorRect.h)
            ++CursorVersion;
        CursorRect = SDL_Rect{0, 0, 0, 0};
        return;
    }
    const SDL_Rect r{(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
    const unsigned long changes = pCurrentChip->GetChanges();
    if (psfcCursorPart && changes == CursorChanges && r.x == CursorRect.x && r.y == CursorRect.y &&
        r.w == CursorRect.w && r.h == CursorRect.h)
        return;
    const SDL_PixelFormat* f = psfcCursorLayer->format;
    if (!psfcCursorPart || psfcCursorPart->w < r.w || psfcCursorPart->h < r.h ||
        psfcCursorPart->format->BitsPerPixel != f->BitsPerPixel) {
        FreeSurface(psfcCursorPart);
        psfcCursorPart = SDL_CreateRGBSurface(SDL_SWSURFACE, std::max<int>(r.w, 128), std::max<int>(r.h, 128),
                                              f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        if (!psfcCursorPart) {
            CursorRect = SDL_Rect{0, 0, 0, 0};
            return;
        }
    }
    // The pixels as they are (no key, no blending), then the layer's own
    // key and alpha, so that blitting the part blits what the layer would.
    if (SDL_LockSurface(psfcCursorLayer) == 0) {
        if (SDL_LockSurface(psfcCursorPart) == 0) {
            const int bpp = f->BytesPerPixel;
            for (int y = 0; y < r.h; ++y)
                memcpy((Uint8*)psfcCursorPart->pixels + (size_t)y * psfcCursorPart->pitch,
                       (const Uint8*)psfcCursorLayer->pixels + (size_t)(r.y - o.y + y) * psfcCursorLayer->pitch +
                           (size_t)(r.x - o.x) * bpp,
                       (size_t)r.w * bpp);
            SDL_UnlockSurface(psfcCursorPart);
        }
        SDL_UnlockSurface(psfcCursorLayer);
    }
    SDL_SetColorKey(psfcCursorPart, psfcCursorLayer->flags & SDL_SRCCOLORKEY, f->colorkey);
    SDL_SetAlpha(psfcCursorPart, psfcCursorLayer->flags & SDL_SRCALPHA, f->alpha);
    CursorRect = r;
    CursorChanges = changes;
    ++CursorVersion;
}

void TBoardGraphics::BlitPrepared(SDL_Surface* surface, const SDL_Rect* within) {
    if (!surface || !psfcComposed || !Prepared)
        return;
    SDL_Rect kept;
    SDL_GetClipRect(surface, &kept);
    if (within) {
        SDL_Rect w = *within;
        SDL_SetClipRect(surface, &w);
    }
    if (psfcComposed->flags & SDL_SRCALPHA)
        SDL_SetAlpha(psfcComposed, 0, 255);
    PutArea(psfcComposed, surface, pbX, pbY);
    if (CursorRect.w && CursorRect.h && psfcCursorPart) {
        SDL_Rect src{0, 0, CursorRect.w, CursorRect.h};
        SDL_Rect dst{(Sint16)(pbX + CursorRect.x), (Sint16)(pbY + CursorRect.y), 0, 0};
        SDL_BlitSurface(psfcCursorPart, &src, surface, &dst);
    }
    if (within)
        SDL_SetClipRect(surface, &kept);
    if (surface == DeferredTarget) {
        ComposedChanges.clear();
        BlitComposedVersion = ComposedVersion;
        BlitCursorVersion = CursorVersion;
        BlitCursorRect = CursorRect;
    }
}

void TBoardGraphics::ChangedSinceBlit(std::vector<SDL_Rect>& parts) const {
    if (!psfcComposed)
        return;
    // The composed area where it changed (a fade step: its bands), and
    // where the cursor chip was and is now.
    const size_t first = parts.size();
    if (ComposedVersion != BlitComposedVersion) {
        if (ComposedChanges.empty())
            parts.push_back(SDL_Rect{0, 0, (Uint16)pbW, (Uint16)pbH});
        else
            parts.insert(parts.end(), ComposedChanges.begin(), ComposedChanges.end());
    }
    if (CursorVersion != BlitCursorVersion) {
        parts.push_back(BlitCursorRect);
        parts.push_back(CursorRect);
    }
    for (size_t i = first; i < parts.size(); ++i) {
        parts[i].x = (Sint16)(parts[i].x + pbX);
        parts[i].y = (Sint16)(parts[i].y + pbY);
    }
}

SDL_Rect TBoardGraphics::ChangedSinceBlit() const {
    std::vector<SDL_Rect> parts;
    ChangedSinceBlit(parts);
    return velmo::Bounds(parts);
}

THotSpot* TBoardGraphics::GetTableHotSpot(int x, int y) const {
    if (x < 0 || x >= GridW || y < 0 || y >= GridH)
        return nullptr;
    return TableHotSpots[x][y];
}

THotSpot* TBoardGraphics::GetTrackHotSpot(int x, int y) const {
    if (x < 0 || x >= GridW || y < 0 || y >= GridH)
        return nullptr;
    return TrackHotSpots[x][y];
}

THotSpot* TBoardGraphics::getHotSpotGuiXY(int x, int y) {
    for (int gx = 0; gx < GridW; ++gx)
        for (int gy = 0; gy < GridH; ++gy) {
            THotSpot* s = TrackVisible ? TrackHotSpots[gx][gy] : TableHotSpots[gx][gy];
            if (s && s->checkHotSpotByXY(x, y))
                return s;
        }
    return nullptr;
}

THotSpot* TBoardGraphics::getHotSpotXY(int x, int y) {
    if (x < 0 || x > 25 || y < 0 || y > 8)
        return nullptr;
    return TrackVisible ? TrackHotSpots[x][y] : TableHotSpots[x][y];
}

void TBoardGraphics::ShowCursorOn(int x, int y) {
    if (!pCurrentChip)
        return;
    THotSpot* s = (x >= 0 && x < GridW && y >= 0 && y <= 8) ? (TrackVisible ? TrackHotSpots[x][y] : TableHotSpots[x][y])
                                                            : nullptr;
    if (s)
        pCurrentChip->setCurrent(s->GetSnapPointX(), s->GetSnapPointY());
    else
        pCurrentChip->setCurrent(-1, -1);
}

int TBoardGraphics::setCurrent(int x, int y) {
    THotSpot* s = (x >= 0 && x < GridW && y >= 0 && y < GridH)
                      ? (TrackVisible ? TrackHotSpots[x][y] : TableHotSpots[x][y])
                      : nullptr;
    if (!s || !s->Enabled || !pGameClient || !pGameClient->AreBetsAllowed()) {
        if (pCurrentChip)
            pCurrentChip->setCurrent(-1, -1);
        return 0;
    }
    if (pCurrentChip)
        pCurrentChip->setCurrent(s->GetSnapPointX(), s->GetSnapPointY());
    CurrentBetX = x;
    CurrentBetY = y;
    return 0;
}

void TBoardGraphics::ToggleTrackVisibility(std::string, void* data, void*) {
    bool toTrack;
    if (data == nullptr)
        toTrack = !TrackVisible;
    else
        toTrack = (reinterpret_cast<intptr_t>(data) == 1);
    const int c = pGameClient ? pGameClient->CheckBetsBoardCompatibility() : 3;
    if ((!toTrack && !(c & 1)) || (toTrack && !(c & 2)))
        return;
    if (toTrack != TrackVisible)
        ShowChipView(toTrack);
    TrackVisible = toTrack;
    if (pApplication)
        pApplication->GenerateAction("OnTableTrackToggle", reinterpret_cast<void*>(intptr_t(toTrack ? 2 : 1)));
    ShowCursorOn(CurrentBetX, CurrentBetY);
}

void TBoardGraphics::ShowChipView(bool track) {
    TBoardChipView& on = track ? TrackChipView : TableChipView;
    (track ? TableChipView : TrackChipView).Shown = false;
    on.Shown = true;
    if (!pTableChipRes)
        return;
    for (SDL_Surface* layer : {pTableChipRes->pChipLayer, pTableChipRes->pLostLayer})
        if (layer)
            SDL_FillRect(layer, nullptr, SDL_MapRGBA(layer->format, 255, 0, 255, 0));
    if (SDL_Surface* lost = pTableChipRes->pLostLayer) {
        const TLostAlpha& a = track ? TrackLostAlpha : TableLostAlpha;
        SDL_SetAlpha(lost, a.Flags, a.Alpha);
    }
    for (const TBoardChipView::TDrawn& d : on.Drawn)
        d.Chip->Replay(d);
    ++BoardLayerChanges;
}

int TBoardGraphics::OnBetsClose() {
    const int c = pGameClient ? pGameClient->CheckBetsBoardCompatibility() : 3;
    if (c == 0) {
        if (pApplication)
            pApplication->WriteLog(4, pGameClient ? pGameClient->RegisteredGameID : 0,
                                   "Current bet position is not compatible with board nor track.");
    } else if ((TrackVisible && !(c & 2)) || (!TrackVisible && !(c & 1))) {
        ToggleTrackVisibility("", nullptr, nullptr);
    }
    if (pCurrentChip)
        pCurrentChip->setCurrent(-1, -1);
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            if (TableHotSpots[x][y])
                TableHotSpots[x][y]->setNormal();
            if (TrackHotSpots[x][y])
                TrackHotSpots[x][y]->setNormal();
        }
    return 0;
}

void TBoardGraphics::clearButtons() {
    for (int i = 0; i < ButtonSlots; ++i) {
        if (TableButtons[i])
            TableButtons[i]->setDown();
        if (TrackButtons[i])
            TrackButtons[i]->setDown();
    }
}

// -------------------------------------------------------------------- chips

void TBoardGraphics::drawBet(int x, int y, int value) {
    if (THotSpot* s = GetTableHotSpot(x, y))
        s->drawChipNormal(value);
    if (THotSpot* s = GetTrackHotSpot(x, y))
        s->drawChipNormal(value);
}

void TBoardGraphics::markRaised(int x, int y) {
    for (THotSpot* s : {GetTableHotSpot(x, y), GetTrackHotSpot(x, y)})
        if (s && s->pChip)
            s->pChip->SetRaised(true);
}

void TBoardGraphics::drawWon(int x, int y, int value) {
    if (THotSpot* s = GetTableHotSpot(x, y))
        s->drawChipWon(value);
    if (THotSpot* s = GetTrackHotSpot(x, y))
        s->drawChipWon(value);
}

void TBoardGraphics::MakeLostLayer() {
    if (!pTableChipRes || pTableChipRes->pLostLayer || !pTableChipRes->pNormal)
        return;
    SDL_Surface* lost = MakeBoardLayer(pTableChipRes->pNormal);
    if (!lost)
        return;
    const TLostAlpha& a = TrackVisible ? TrackLostAlpha : TableLostAlpha;
    SDL_SetAlpha(lost, a.Flags, a.Alpha);
    pTableChipRes->pLostLayer = lost;
    if (pTrackChipRes)
        pTrackChipRes->pLostLayer = lost;
}

void TBoardGraphics::FreeLostLayer() {
    if (pTableChipRes)
        FreeSurface(pTableChipRes->pLostLayer);
    if (pTrackChipRes)
        pTrackChipRes->pLostLayer = nullptr;
}

void TBoardGraphics::drawLost(int x, int y, int value) {
    if (value > 0) {
        LostChipsShown = true;
        MakeLostLayer();
    }
    if (THotSpot* s = GetTableHotSpot(x, y))
        s->drawChipLost(value);
    if (THotSpot* s = GetTrackHotSpot(x, y))
        s->drawChipLost(value);
}

void TBoardGraphics::clrBet(int x, int y) {
    if (THotSpot* s = GetTableHotSpot(x, y))
        s->drawChipEmpty();
    if (THotSpot* s = GetTrackHotSpot(x, y))
        s->drawChipEmpty();
}

void TBoardGraphics::clearChips() {
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y)
            clrBet(x, y);
    // Every chip is empty: nothing to draw again when the other view comes on.
    TableChipView.Drawn.clear();
    TrackChipView.Drawn.clear();
    LostChipsShown = false;
    FreeLostLayer();
    // The task may already be gone (the framework deletes it after its last
    // step); forget it in any case so the pointer never names another task.
    if (pFadeTask && pApplication && pApplication->IsTimedTaskValid(pFadeTask))
        pApplication->RemoveTimedTask(pFadeTask, true);
    pFadeTask = nullptr;
    if (psfcFadeLayer)
        SDL_SetAlpha(psfcFadeLayer, SDL_SRCALPHA, 255);
}

bool TBoardGraphics::IsFadeRunning() {
    if (!pFadeTask || !pApplication)
        return false;
    if (!pApplication->IsTimedTaskValid(pFadeTask)) {
        pFadeTask = nullptr;
        return false;
    }
    return pFadeTask->ExecutionCounter > 0;
}

void TBoardGraphics::AfterCalculateWins(std::string, void* data, void*) {
    const intptr_t n = reinterpret_cast<intptr_t>(data);
    if (n < 0 || n > 37)
        return;

    auto light = [this](int index) {
        if (TBoardButton* b = GetTableButton(index))
            b->setWon();
        if (TBoardButton* b = GetTrackButton(index))
            b->setWon();
    };
    light((int)n);
    if (n != 0 && n != 37) {
        const bool red = pBets ? (pBets->numToColor((int)n) == 1) : boardlayout::IsRed((int)n);
        light(red ? boardlayout::BtnRed : boardlayout::BtnBlack);
    }
    if (n % 2 == 1 && n != 37)
        light(boardlayout::BtnOdd);
    if (n % 2 == 0 && n != 0)
        light(boardlayout::BtnEven);
    if (n >= 19 && n <= 36)
        light(boardlayout::BtnHigh);
    if (n >= 1 && n <= 18)
        light(boardlayout::BtnLow);
    if (n >= 1 && n <= 12)
        light(boardlayout::BtnDozen1);
    if (n >= 13 && n <= 24)
        light(boardlayout::BtnDozen2);
    if (n >= 25 && n <= 36)
        light(boardlayout::BtnDozen3);
    if (n % 3 == 0 && n != 0)
        light(boardlayout::BtnColumnTop);
    if (n % 3 == 2)
        light(boardlayout::BtnColumnMiddle);
    if (n % 3 == 1 && n != 37)
        light(boardlayout::BtnColumnBottom);

    if (psfcFadeLayer)
        SDL_SetAlpha(psfcFadeLayer, SDL_SRCALPHA, 255);
    if (pApplication) {
        if (pFadeTask && pApplication->IsTimedTaskValid(pFadeTask))
            pApplication->RemoveTimedTask(pFadeTask, true);
        auto* task = new velmo::TtthMember<TBoardGraphics, void>(this, &TBoardGraphics::FadeOutLostChips, 1,
                                                                 velmo::EXECUTE_COUNT, nullptr);
        task->SetExecutionsLimit(26);
        task->Enabled = 1;
        task->LastExecuted = velmo::GetTicks();
        pFadeTask = task;
        pApplication->AddTimedTask(task);
    }

    if (!pBets || !pGameClient)
        return;
    for (int x = 0; x < GridW; ++x)
        for (int y = 0; y < GridH; ++y) {
            const int win = pBets->getWin(x, y);
            const int bet = pBets->getBet(x, y);
            if (win >= 1)
                drawWon(x, y, pGameClient->CreditToVirtualCredit(ShowWinValues ? win : bet));
            else
                drawLost(x, y, pGameClient->CreditToVirtualCredit(bet));
        }
}

void TBoardGraphics::FadeOutLostChips() {
    if (!pFadeTask)
        return;
    long alpha = 255 - 12 * (long)pFadeTask->ExecutionCounter;
    if (alpha < 0)
        alpha = 0;
    if (psfcFadeLayer)
        SDL_SetAlpha(psfcFadeLayer, SDL_SRCALPHA, (Uint8)alpha);
    // The framework deletes the task after its last step: forget it then.
    if (pFadeTask->ExecutionCounter + 1 >= pFadeTask->ExecutionsLimit)
        pFadeTask = nullptr;
}
