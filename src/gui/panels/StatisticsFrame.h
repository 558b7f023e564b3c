// Statistics window of the bottom bar: wheel chart, last winning numbers and
// the rows of hot and cold numbers.
#pragma once

#include <string>
#include <vector>

#include "gui/comp/PanelBase.h"

class TStyleNumberBlock;
class TStyleCircleBar;
namespace gcn {
class Image;
class Font;
class Graphics;
}  // namespace gcn
namespace velmo {
class TTimedTaskHandler;
}

class TStatisticsFrame : public TPanelBase {
public:
    TStatisticsFrame(gcn::Container* parent, const std::string& imageFolder, int x, int y, int width, int height,
                     int memorySize);
    ~TStatisticsFrame() override;

    void show();
    void hide();
    bool IsShown() const { return Shown; }
    void action(const std::string& eventId, gcn::Widget* widget) override;
    void addNumber(int n);
    void addHotNumber(int n);
    void addColdNumber(int n);
    void clearHotCold();  // both rows empty, before they are fed anew
    void draw(gcn::Graphics* graphics) override;
    // Steps of a counted timed task sliding the window between its shown top
    // and the bottom of the screen (nothing starts such a task today).
    void moveDown(velmo::TTimedTaskHandler* task, void* data);
    void moveUp(velmo::TTimedTaskHandler* task, void* data);

    int GetMemorySize() const { return MemorySize; }
    int GetHotPlaces() const;  // places of the hot row
    int GetNumbersCount() const;  // numbers of the wheel: 37, or 38 with "00" (37)

    TStyleNumberBlock* GetLastNumbers() const { return pLastNumbers; }
    TStyleNumberBlock* GetHotNumbers() const { return pHotNumbers; }
    TStyleNumberBlock* GetColdNumbers() const { return pColdNumbers; }
    TStyleCircleBar* GetWheel() const { return pWheel; }
    int GetShownTop() const { return ShownTop; }

private:
    int MemorySize;
    TStyleNumberBlock* pLastNumbers = nullptr;
    TStyleNumberBlock* pHotNumbers = nullptr;
    TStyleNumberBlock* pColdNumbers = nullptr;
    TStyleCircleBar* pWheel = nullptr;
    int ShownTop;
    std::string ImageFolder;
    bool Shown = false;
    gcn::Font* pFonts[3] = {nullptr, nullptr, nullptr};
    std::vector<gcn::Image*> OwnedPictures;  // pictures the window loaded
    gcn::Image* Keep(gcn::Image* picture);
};
