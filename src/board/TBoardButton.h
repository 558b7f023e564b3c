// A region of the board picture that changes its look: a polygon cut out of
// the normal, highlighted and winning pictures and painted onto the view's
// background layer.
#pragma once

#include <SDL.h>

#include <vector>

#include "framework/Application.h"
#include "framework/MyUtils.h"

class TBoardButton : public velmo::TAppGuiModule {
public:
    enum { StateNormal = 0, StateHigh = 1, StateWon = 2 };

    TBoardButton(int x, int y, int w, int h, const MyUtils::TPoint* points = nullptr, int n = 0);
    ~TBoardButton() override;

    int Load(void*) override { return 0; }
    int Unload() override { return 0; }

    // Cuts the three looks; returns 0, -1 without a normal picture. When
    // `normal` is `output` itself (the view's background, which shows every
    // field in its normal look until one lights), no normal look is kept: the
    // field's pixels are kept from the moment it lights until it is put back.
    int setResource(SDL_Surface* normal, SDL_Surface* highlighted, SDL_Surface* won, SDL_Surface* output);
    int freeResource();
    // The other buttons painting onto the same output (their kept normal
    // pixels are the field's where they overlap); `count` slots, null slots skipped.
    void setPeers(TBoardButton* const* slots, int count) {
        Peers = slots;
        PeerCount = count;
    }

    int drawButton();      // 1 drawn, 0 for a bad state or no resource
    int setWon();          // state 2
    int setHigh();         // state 1 unless won (then 0)
    int setDown();         // state 0
    int setDownDelayed();  // same as setDown

    int GetState() const { return State; }
    const SDL_Rect& GetDestRect() const { return DstRect; }
    SDL_Surface* GetLayer(int state) const;
    const std::vector<MyUtils::TPoint>& Outline() const { return Vertices; }

private:
    // The normal look as the output holds it now where no other field lit
    // over it, and as the other fields kept it where they did (a new layer).
    SDL_Surface* NormalFromOutput() const;
    bool OverlapsALitPeer() const;

    SDL_Surface* pNormalLayer = nullptr;  // owned
    SDL_Surface* pKeptNormal = nullptr;   // owned: the normal look while lit (output-held normal)
    bool NormalOnOutput = false;
    bool IsRect = true;
    std::vector<SDL_Rect> Runs;  // the outline's pixels, row runs in the box (not a plain rectangle)
    TBoardButton* const* Peers = nullptr;
    int PeerCount = 0;
    SDL_Surface* pHighLayer = nullptr;
    SDL_Surface* pWonLayer = nullptr;
    SDL_Rect DstRect{0, 0, 0, 0};
    SDL_Surface* pOutput = nullptr;  // not owned
    SDL_Rect SrcRect{0, 0, 0, 0};
    int State = StateNormal;
    std::vector<MyUtils::TPoint> Vertices;  // Count points plus the first again
    int Count = 0;
};
