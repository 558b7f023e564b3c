// The game-timing setup page: the game master's cycle times, stored under its address.
#pragma once

#include "gui/setup/SetupBase.h"

class TGameConfig : public TSetupBase {
public:
    TParamSlideValue* pDemoTime = nullptr;
    TParamSlideValue* pGameTime = nullptr;
    TParamSlideValue* pGameTimeRandom = nullptr;
    TParamSlideValue* pBetTime = nullptr;
    TParamSlideValue* pBetTimeRandom = nullptr;
    TParamSlideValue* pBlowTimes = nullptr;
    TParamSlideValue* pBallOut = nullptr;

    TGameConfig(gcn::Container* parent, int x, int y, int w, int h);
    ~TGameConfig() override;

    // Replaces the base's restart message: the times apply from the next game.
    void AfterSaveData() override;
};
