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
    // when every write went through; 0, or -1 when a write or the drop failed.
    int SaveForAllAndReset();
    // Drops this station's rows (all or none) and reads the page again; the
    // box says what became of it. 0 done, -1 not done or not known yet.
    int SetDefaults();

    // A drop whose commit got no answer is made again (it is the same drop)
    // every RetryMs until the database answers it.
    bool DefaultsPending = false;
    uint32_t RetryMs = 3000;
    void logic() override;

private:
    uint32_t LastTry = 0;
    // The drop and what follows it. doneBox: "DEFAULTS SET!" when done (a
    // save for all keeps its own box); quietWhenNotDone: a retry that still
    // finds the database silent shows nothing new.
    int DropOwnRows(bool doneBox, bool quietWhenNotDone);
};
