// "Help1": the player's help pages shown full screen over the player screen.
#pragma once

#include <vector>

#include "app/gui/SlideShow.h"
#include "framework/AppModule.h"

class THelpSystem;
// A help page adds nothing to TSlidePage.
struct THelpScreen : TSlidePage {};
// The set of pages for one language, with THelpSystem as owner type; it takes the base's
// constructors.
class TLangScreen : public TSlideSet<THelpScreen, THelpSystem> {
public:
    using TSlideSet::TSlideSet;
};

class THelpSystem : public TSlideShowModule<TLangScreen, THelpSystem> {
public:
    THelpSystem();
    ~THelpSystem() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnShow() override;

    int PrevHelp();
    int NextHelp();
    int LoadLangScreen(int languageId);
    static std::vector<std::string> SlideFiles();

    // Both handlers ignore the action name and data; Load registers them and Unload removes them.
    void OnShowHelp(std::string, void*) { Show(); }
    void OnAdminKeyIn(std::string, void*) { Hide(); }

private:
    // Redraws the current page's frame; Ioctl calls it after jumping to the last page.
    void Draw();
};
