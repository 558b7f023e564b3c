// The power page: restart this station (two presses), have the stations or
// the table restarted or the table powered off after the game, run a money
// collection, undo a pending command; the program's uptime.
#pragma once

#include <cstdint>

#include "gui/comp/MenuPanelBase.h"

class TPowerMenuPanel : public TMenuPanelBase {
public:
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pUptimeLabel = nullptr;
    TStyleLabel* pMoneyCollectLabel = nullptr;
    TStyleButton2* pMoneyCollectButton = nullptr;
    TStyleButton2* pRestartButton = nullptr;  // [3] This Playb.
    TStyleButton2* pUndoButton = nullptr;     // PWR Undo
    uint32_t RestartPressedAt = 0;

    static const uint32_t RestartWindowMs = 2000;

    TPowerMenuPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TPowerMenuPanel() override;

    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;

    // "25h 1m 1s " for 25 hours, 1 minute and 1 second.
    static std::string UptimeText(uint32_t ms);

private:
    // Sends one command to the central server; false (a failure line and an
    // error box) when the driver did not queue it.
    bool Send(int state, uint32_t logType, const std::string& logText);
};
