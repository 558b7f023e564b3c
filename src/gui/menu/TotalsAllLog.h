// The totals of every station from LOG_TOTALS_ALL, one SELECT shown in six
// pages of columns leafed with the black and red keys.
#pragma once

#include <string>

#include "gui/setup/LogBase.h"

class TTotalsAllLog : public TLogBase {
public:
    TDBGrid* pGrid2 = nullptr;
    TDBGrid* pGrid3 = nullptr;
    TDBGrid* pGrid4 = nullptr;
    TDBGrid* pGrid5 = nullptr;
    TDBGrid* pGrid6 = nullptr;
    TStyleLabel* pTimeLabel = nullptr;

    TTotalsAllLog(gcn::Container* parent, int x, int y, int w, int h);
    ~TTotalsAllLog() override;

    void logic() override {}
    using TLogBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    void OnRefresh() override;

    // The page of columns shown (1 to 6), 0 when none.
    int VisiblePage() const;
    TDBGrid* Grid(int page) const;
    // The statement, as the constructor sets it.
    static std::string SelectText();

private:
    void Turn(int to, bool forward);
    std::unique_ptr<gcn::SDLTrueTypeFont> pTotalsFont;
};
