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

    // Cuts the three looks; returns 0, -1 without a normal picture.
    int setResource(SDL_Surface* normal, SDL_Surface* highlighted, SDL_Surface* won, SDL_Surface* output);
    int freeResource();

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
    SDL_Surface* pNormalLayer = nullptr;  // owned
    SDL_Surface* pHighLayer = nullptr;
    SDL_Surface* pWonLayer = nullptr;
    SDL_Rect DstRect{0, 0, 0, 0};
    SDL_Surface* pOutput = nullptr;  // not owned
    SDL_Rect SrcRect{0, 0, 0, 0};
    int State = StateNormal;
    std::vector<MyUtils::TPoint> Vertices;  // Count points plus the first again
    int Count = 0;
};
