// "Help1": the player's help pages shown full screen over the player screen.
#pragma once

#include <vector>

#include "app/gui/SlideShow.h"
#include "framework/AppModule.h"

class THelpSystem;
struct THelpScreen : TSlidePage {};
class TLangScreen : public TSlideSet<THelpScreen, THelpSystem> {
public:
    using TSlideSet::TSlideSet;
};

class THelpSystem : public velmo::TAppGuiModule {
public:
    int CurrentSlide = 0;
    unsigned SlideInterval = 10000;
    unsigned LastSlideChange = 0;
    TLangScreen* pCurrentScreen = nullptr;
    std::vector<TLangScreen*> Screens;

    THelpSystem();
    ~THelpSystem() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnShow() override;

    int PrevHelp();
    int NextHelp();
    int MyShow(int languageId);
    int LoadLangScreen(int languageId);

    void OnShowHelp(std::string, void*) { Show(); }
    void OnAdminKeyIn(std::string, void*) { Hide(); }

private:
    void Draw();
};
