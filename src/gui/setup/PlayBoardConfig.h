// The playboard setup page: one station's chips, fonts, alarms and bet
// limits, with "Defaults" and "Save4all".
#pragma once

#include "gui/setup/SetupBase.h"

class TGameDBSrv;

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

    // The drop is recorded in the history folder before it is made (the
    // station's address on the first line, then one name a line) and the
    // record removed once it is done, or not done with none pending: a stop
    // before the database answers loses none of it. A page built while a
    // record of its station is there takes the drop as pending.
    static const char* const DefaultsRecord;
    // The start's step, before the station reads its settings: the drop
    // recorded by the last run, made through the database service in one
    // transaction. 0 none was recorded, or it is done (the record removed);
    // -1 it is kept (not done, not known yet, or a record not understood,
    // which is left for the operator).
    static int DropRecordedDefaults(TGameDBSrv* db);

private:
    uint32_t LastTry = 0;
    bool recorded_ = false;  // the pending drop is in the record
    bool RecordDrop();
    void RemoveRecord();
    // The drop and what follows it. doneBox: "DEFAULTS SET!" when done (a
    // save for all keeps its own box); quietWhenNotDone: a retry that still
    // finds the database silent shows nothing new.
    int DropOwnRows(bool doneBox, bool quietWhenNotDone);
};
