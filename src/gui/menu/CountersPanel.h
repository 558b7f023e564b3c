// The meters page: pay-in, pay-out, bets, wins and profit of this station and
// of the table, lifetime or resettable by the admin key's counter id; a
// two-press reset of the station's resettable meters; the totals of all stations.
#pragma once

#include <cstdint>
#include <string>

#include "gui/comp/MenuPanelBase.h"

class TTotalsAllLog;

class TCountersPanel : public TMenuPanelBase {
public:
    int CounterID = 0;
    uint32_t ResetArmedAt = 0;
    int ResetArmed = 0;
    int Mode = 0;  // 1 resettable, 2 lifetime
    TStyleButton2* pExitButton = nullptr;
    TStyleButton2* pResetButton = nullptr;
    TStyleButton2* pMoreButton = nullptr;
    TTotalsAllLog* pTotalsAllLog = nullptr;
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pStationCaptions[5] = {nullptr};
    TStyleLabel* pTableCaptions[5] = {nullptr};
    TStyleLabel* pResetTimeLabel = nullptr;
    TStyleLabel* pStationValues[5] = {nullptr};
    TStyleLabel* pTableValues[5] = {nullptr};
    TStyleLabel* pTimeLabel = nullptr;

    static const uint32_t ResetWindowMs = 4000;

    // The first of the four meter ids (pay-in, pay-out, bets, wins) of each block.
    struct TMeterIds {
        int station, table, reset;  // reset 0: nothing to reset
    };
    static TMeterIds MeterIds(int mode, int counterId);

    TCountersPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TCountersPanel() override;

    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int OnHide() override;
    int ShowData();

    // A meter value as money ("n/a" for a failed read).
    static std::string Amount(long long credits, bool ok);
    // The profit: "+" before a gain, the minus sign of a loss.
    static std::string Profit(long long bets, long long wins, bool ok);

private:
    void OpenTotals();
};
