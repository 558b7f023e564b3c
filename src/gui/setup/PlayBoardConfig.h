// The playboard setup page: one station's chips, fonts, alarms and bet
// limits, with "Defaults" and "Save4all".
#pragma once

#include "gui/setup/SetupBase.h"

class TPlayBoardConfig : public TSetupBase {
public:
    TPlayBoardConfig(gcn::Container* parent, int x, int y, int w, int h);
    ~TPlayBoardConfig() override;

    using TSetupBase::action;
    // "btnPay" saves the changes for the whole table and then drops this
    // station's own rows; "btnChip" drops them; the rest is the base's.
    void action(const std::string& eventName, gcn::Widget* widget) override;

    // The rows for the whole table, then this station's rows dropped only
    // when every write went through; 0, or -1 when a write failed.
    int SaveForAllAndReset();
};
