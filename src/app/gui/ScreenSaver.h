// "ScreenSaver1": a full-screen slide show while nobody plays at the station.
#pragma once

#include <vector>

#include "app/gui/SlideShow.h"
#include "framework/AppModule.h"

class TGameClient;
class TScreenSaver;
struct TScreenSaverScreen : TSlidePage {};
class TLangScreenSS : public TSlideSet<TScreenSaverScreen, TScreenSaver> {
public:
    using TSlideSet::TSlideSet;
};

class TScreenSaver : public TSlideShowModule<TLangScreenSS, TScreenSaver> {
public:
    unsigned LastActivity = 0;
    unsigned IdleTimeout = 0;
    TGameClient* pGameClient = nullptr;
    // A press that woke the saver: its release is swallowed too, even when the
    // saver is already hidden, so that the waking touch never reaches the board.
    bool SwallowRelease = false;

    TScreenSaver();
    ~TScreenSaver() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnShow() override;
    // A saver of one page keeps no page beside the layer that shows it: the
    // page is freed once drawn (the idle terminal's footprint).
    void Show() override;

    int LoadLangScreen(int languageId);
    // An admin key is in, or the operator menu or one of its pages is open.
    bool OperatorAtWork();
};
