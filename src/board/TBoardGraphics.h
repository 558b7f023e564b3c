// "BoardGraphics1": composes the betting area (table or racetrack view, the
// chips, the cursor chip, the lighting of touched and winning fields and the
// fade of lost chips) into the GUI surface once per frame.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "board/TBoardButton.h"
#include "board/TBoardChip.h"
#include "board/TBoardCurrentChip.h"
#include "board/THotSpot.h"
#include "framework/Application.h"

class TBets;
class TGameClient;

// The betting area on the screen and the chip size.
extern int pbX, pbY, pbW, pbH;
extern int chipW, chipH;

class TBoardGraphics;
// Set by the GUI module when it loads; read by it for the fade task.
extern TBoardGraphics* pBoardGraphics;

class TBoardGraphics : public velmo::TAppGuiModule {
public:
    enum { GridW = 26, GridH = 11, ButtonSlots = 60 };

    TBoardGraphics();
    ~TBoardGraphics() override;

    int Load(void* data) override;
    int Unload() override;

    int drawBoard(SDL_Surface* surface);
    int setCurrent(int x, int y);
    THotSpot* getHotSpotGuiXY(int x, int y);
    THotSpot* getHotSpotXY(int x, int y);

    void drawBet(int x, int y, int value);
    // The chip of the cell was raised to the cell's minimum: it shows a sign
    // from its next drawing until it is cleared.
    void markRaised(int x, int y);
    void drawWon(int x, int y, int value);
    void drawLost(int x, int y, int value);
    void clrBet(int x, int y);
    void clearChips();

    int InitBoardButtons();
    int InitHotSpots();
    int InitTrackButtons();
    int InitTrackHotSpots();
    int InitHotSpotsChips(const char* chipFile, const char* fontFile);
    int InitCurrentChip(int width, int height, const char* file);

    void clearButtons();
    int OnBetsClose();
    void ToggleTrackVisibility(std::string action, void* data, void* userData);
    void AfterCalculateWins(std::string action, void* data, void* userData);
    void FadeOutLostChips();

    // True while the lost-chip fade task exists and has made a step
    // (the screen has not finished the game yet).
    bool IsFadeRunning();

    // Read-only views for the touch module, the GUI module and tests.
    bool IsTrackVisible() const { return TrackVisible; }
    bool IsDoubleZero() const { return DoubleZero; }
    TBoardButton* GetTableButton(int i) const { return (i >= 0 && i < ButtonSlots) ? TableButtons[i] : nullptr; }
    TBoardButton* GetTrackButton(int i) const { return (i >= 0 && i < ButtonSlots) ? TrackButtons[i] : nullptr; }
    THotSpot* GetTableHotSpot(int x, int y) const;
    THotSpot* GetTrackHotSpot(int x, int y) const;
    TBoardCurrentChip* GetCurrentChip() const { return pCurrentChip; }
    // The fade's alpha is set on it (a picture of one pixel).
    SDL_Surface* GetFadeLayer() const { return psfcFadeLayer; }
    TBoardChipResource* GetTableChipRes() const { return pTableChipRes; }
    TBoardChipResource* GetTrackChipRes() const { return pTrackChipRes; }

    // Off: every frame composes the area from its layers, as the cached
    // composition must show it (the reference the cache is checked against).
    bool ComposeCache = true;

    // The GUI's surface when the GUI blits the board itself: drawBoard then
    // only prepares the frame (cursor step, composition, cursor copy) and
    // BlitPrepared puts it there, whole or within a rectangle, later in the
    // same turn.  ChangedSinceBlit is the part of that surface the prepared
    // frame changes since the last BlitPrepared into it (empty: none);
    // DrawsElsewhere counts drawBoard's own blits (into any surface).
    SDL_Surface* DeferredTarget = nullptr;
    void BlitPrepared(SDL_Surface* surface, const SDL_Rect* within);
    void ChangedSinceBlit(std::vector<SDL_Rect>& parts) const;  // appended, in the surface
    SDL_Rect ChangedSinceBlit() const;                           // around them all
    unsigned long DrawsElsewhere = 0;

    SDL_Rect* pUpdateRect = nullptr;
    int CurrentBetX = 0;
    int CurrentBetY = 0;
    SDL_Rect* pBoardRect = nullptr;
    SDL_Surface* psfcTableLayer = nullptr;
    SDL_Surface* psfcTrackLayer = nullptr;
    SDL_Surface* psfcCursorLayer = nullptr;
    SDL_Surface* psfcFadeLayer = nullptr;
    TBoardChipResource* pTableChipRes = nullptr;
    TBoardChipResource* pTrackChipRes = nullptr;
    TBoardCurrentChip* pCurrentChip = nullptr;
    TBets* pBets = nullptr;
    TGameClient* pGameClient = nullptr;
    bool DoubleZero = false;
    bool TrackVisible = false;
    int ShowWinValues = 0;
    TBoardButton* TableButtons[ButtonSlots] = {};
    THotSpot* TableHotSpots[GridW][GridH] = {};
    TBoardButton* TrackButtons[ButtonSlots] = {};
    THotSpot* TrackHotSpots[GridW][GridH] = {};
    velmo::TTimedTaskHandler* pFadeTask = nullptr;

private:
    // The two views' chips share one chip layer and one lost layer (the views
    // are never shown at once): the view coming on draws its chips again.
    TBoardChipView TableChipView, TrackChipView;
    struct TLostAlpha {
        Uint32 Flags = 0;
        Uint8 Alpha = 255;
    } TableLostAlpha, TrackLostAlpha;
    void ShowChipView(bool track);
    // The lost chips' layer of both views, made when the first lost chip is
    // drawn and let go when the chips are cleared.
    void MakeLostLayer();
    void FreeLostLayer();
    bool SkinsHeld = false;                                      // a user of the shared skins (board/Skins.h)
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);  // seen by the action handlers
    bool LostChipsShown = false;                                 // a lost chip was drawn since the last clear
    // The area composed without the cursor chip, in the target's format; made
    // anew only when a layer, the view or the fade has changed.
    SDL_Surface* psfcComposed = nullptr;
    // While lost chips are shown: the composed area under them and the fade
    // layer of the cached composition, both holding only the bands where the
    // lost chips lie (FadeBands, in the area), each band at its place
    // FadeAt in them; FadeArea bounds the bands.
    SDL_Surface* psfcUnderFade = nullptr;
    SDL_Surface* psfcCachedFade = nullptr;
    SDL_Rect FadeArea{0, 0, 0, 0};
    std::vector<SDL_Rect> FadeBands;
    std::vector<SDL_Rect> FadeAt;
    // The fade layer the area is composed with when it is composed without
    // the cache: made when first needed, with psfcFadeLayer's alpha (the
    // module's fade layer itself only carries that alpha).
    SDL_Surface* psfcFadeWork = nullptr;
    SDL_Surface* WholeFadeLayer();
    struct ComposedKey {
        unsigned long Changes = 0;
        bool Track = false;
        bool Lost = false;
        Uint32 FadeFlags = 0;
        Uint8 FadeAlpha = 0;
        Uint32 TargetFlags = 0;
        bool operator==(const ComposedKey& o) const {
            return Changes == o.Changes && Track == o.Track && Lost == o.Lost && FadeFlags == o.FadeFlags &&
                   FadeAlpha == o.FadeAlpha && TargetFlags == o.TargetFlags;
        }
    } Composed;
    // `bands`, when given, are the parts of the area that `fade` and `base`
    // hold, each at its place in FadeAt (else they hold the whole area).
    void ComposeArea(SDL_Surface* target, const SDL_Rect& area, SDL_Surface* fade, SDL_Surface* base = nullptr,
                     const std::vector<SDL_Rect>* bands = nullptr);
    void PrepareComposed(SDL_Surface* surface);
    void PrepareCursor();
    bool Prepared = false;                  // the last drawBoard prepared the frame (else drew it whole)
    unsigned long ComposedVersion = 0;      // bumped whenever psfcComposed changes
    std::vector<SDL_Rect> ComposedChanges;  // where it changed since the last blit into DeferredTarget
    SDL_Surface* psfcCursorPart = nullptr;  // the cursor layer's painted part as last prepared
    SDL_Rect CursorRect{0, 0, 0, 0};        // where that part lies in the area
    unsigned long CursorChanges = 0;        // the cursor chip's drawings when it was copied
    unsigned long CursorVersion = 0;        // bumped whenever the part or its place changes
    unsigned long BlitComposedVersion = 0, BlitCursorVersion = 0;  // as last blitted into DeferredTarget
    SDL_Rect BlitCursorRect{0, 0, 0, 0};
    void DeleteBoardObjects();
    void ReleaseAll();
    void ShowCursorOn(int x, int y);
};
