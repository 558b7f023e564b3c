// "Playboard1": turns touches on the betting area and bet keys of the player
// keyboard into bets through the game client.
#pragma once

#include <cstdint>

#include "framework/Application.h"

class TBoardGraphics;
class TGameClient;
class THotSpot;

class TPlayboard : public velmo::TAppModule {
public:
    TPlayboard() = default;

    int Load(void* data) override;
    int Unload() override;
    int Ioctl(unsigned int code, unsigned long arg) override;

    int HandleInput(int x, int y, int pressed, int mode, THotSpot* spot);
    int HandleKeyInput(int x, int y);
    int setBet(THotSpot* spot);

    uint32_t LastBetTicks = 0;
    uint32_t PressTicks = 0;
    int BetDelay = 60;
    int InitialBetDelay = 700;
    int BetMode = 1;
    TGameClient* pGameClient = nullptr;
    TBoardGraphics* pBoard = nullptr;
    int LastPressed = 0;
    THotSpot* pCurrentHotSpot = nullptr;

private:
    int FireSpot(THotSpot* spot);
};
