// The other stations page: commands to the other terminals of the table as
// command files in their folders, and the chosen terminal's credit.
#pragma once

#include <cstdint>
#include <string>

#include "gui/setup/SetupBase.h"

class TOtherStationsPanel : public TSetupBase {
public:
    static const int kStations = 20;
    static const uint32_t kConfirmMs = 2000;
    static const int kLogType = 2563;

    int PlaystationNumber = 0;
    TStyleRadioButton* pStationKeys[kStations + 1] = {nullptr};  // index = station number
    TStyleLabel* pLblTotalCredit = nullptr;
    TStyleLabel* pLblPlayCredit = nullptr;
    TStyleLabel* pLblCashCredit = nullptr;
    TStyleButton2* pBtnPayout = nullptr;
    TStyleButton2* pBtnTouchCalibrate = nullptr;
    TStyleButton2* pBtnRestartStation = nullptr;
    TStyleButton2* pBtnOutOfOrderLock = nullptr;
    TStyleButton2* pBtnUnlock = nullptr;
    uint32_t LastPressTime[5] = {0, 0, 0, 0, 0};

    TOtherStationsPanel(gcn::Container* parent, int x, int y, int w, int h);

    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int OnHide() override { return 0; }

    // The first marked station key, 0 when none is marked.
    int MarkedStation() const;
    // "<OldGamesDir>/../<NETWORK_ADDR_WITHOUT_NUMBER><n>/CMD/"; empty when the
    // network address part is not made of digits and dots.
    static std::string CommandFolder(int station);
    // Writes "<word>\n" into the station's "command_file": 0, or -1.
    static int WriteCommandFile(int station, const std::string& word);

private:
    TPanelButtonImages CommandKeyImages;
    void Mark(int station);
    void Confirmed(int key);
};
