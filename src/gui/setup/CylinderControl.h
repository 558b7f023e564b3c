// The wheel control page: commands to the wheel and the game automaton of
// the central server, the wheel's state, and a console strip following the
// central server's log history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/TaskMan.h"
#include "gui/comp/StyleListBox.h"
#include "gui/setup/SetupBase.h"

struct console_information_td;
typedef struct console_information_td ConsoleInformation;
struct SDL_Surface;

// Host of the console strip: draws the console and nothing else.
class TTmpPanel : public TStyleContainer {
public:
    ConsoleInformation* pConsole = nullptr;

    TTmpPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TTmpPanel() override;
    void draw(gcn::Graphics* g) override;
};

class TCylinderControl : public TSetupBase {
public:
    // Where the console strip lives and draws: the GUI's full-screen panel and
    // its drawing surface (set by the GUI before it builds the menus; without
    // them the page works without console strip).
    static gcn::Container* pConsoleHost;
    static SDL_Surface* pConsoleSurface;

    static const uint32_t kSecondPressMs = 3000;
    static const unsigned kShownPollMs = 200;
    static const uint32_t kHistoryMs = 1000;
    static const int kLogType = 2561;

    TStyleListBox* pCylinderStatus = nullptr;
    uint32_t LastPressTime = 0;
    bool RestartPressed = false;
    bool ResetPressed = false;
    TStyleButton2* pBtnCoverOpen = nullptr;
    TStyleButton2* pBtnCoverStop = nullptr;
    TStyleButton2* pBtnCoverClose = nullptr;
    TTmpPanel* pConsolePanel = nullptr;
    velmo::TtthMember<TCylinderControl, void>* pLogHistoryTask = nullptr;
    // The console rectangle (x, y, w, h) chosen from the screen width.
    int ConsoleRect[4] = {0, 0, 0, 0};

    TCylinderControl(gcn::Container* parent, int x, int y, int w, int h);
    ~TCylinderControl() override;

    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int OnHide() override;

    void FetchLogHistory();
    void OnShowDelayed();
    void OnHideDelayed();

    // The console lines of one history text: every line without its first 26
    // characters, at most 1000 characters of it.
    static std::vector<std::string> HistoryLines(const std::string& text);

private:
    bool taskOwnedHere_ = false;
    void Command(int result, const char* logText);
    void SecondPress(bool restart);
    std::string Cell(int column, int row);
};
