// The win-number statistics page: a wheel of wedges over the wheel picture,
// each as long as its number's count among the recent results, reloaded every
// 15000 ms while shown.
#pragma once

#include <cstdint>

#include "gui/comp/CircleBar.h"
#include "gui/setup/SetupBase.h"

class TStatisticsPanel : public TSetupBase {
public:
    static const uint32_t kReloadMs = 15000;
    static const int kResults = 32767;

    uint32_t LastLoadTime = 0;  // 0: load at the next frame
    TStyleCircleBar* pCircleBar = nullptr;
    TStyleButton2* pWheelKey = nullptr;

    TStatisticsPanel(gcn::Container* parent, int x, int y, int w, int h);

    void logic() override;
    // The wheel picture is read when the page is drawn and let go with its background.
    void draw(gcn::Graphics* g) override;
    gcn::Image* WheelPicture() const { return pWheel; }
    using TSetupBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    ~TStatisticsPanel() override;

protected:
    void OffScreen() override;

private:
    std::string WheelFile;
    gcn::Image* pWheel = nullptr;
    bool WheelMissing = false;
    void ShowWheel(gcn::Image* wheel);
};
