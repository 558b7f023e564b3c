// Base of every log page: one SELECT on the central database shown as a
// scrolling grid with a title, a filter chooser, row and page keys, refresh
// and exit. A page declares its columns and filters as tables and writes its
// SELECT text in OnRefresh.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/dbwidgets/DBDataSet.h"
#include "gui/dbwidgets/DBGrid.h"
#include "gui/dbwidgets/ParamSlideValue.h"

// One column of a grid: header caption, result column, width (-1 the rest), alignment (0 left, 1 centred, 2 right).
struct TLogColumn {
    const char* caption;
    const char* field;
    int width;
    unsigned align;
};

// One filter choice: its caption (its id is its place in the table).
struct TLogFilter {
    const char* caption;
};

class TLogBase : public TMenuPanelBase {
public:
    TStyleLabel* pTitleLabel = nullptr;
    // "LOG NOT READ: ..." in the title's place while the grid's rows could
    // not be read: an empty grid alone would read as "no rows".
    TStyleLabel* pNotReadLabel = nullptr;
    TDBDataSet* pDataSet = nullptr;
    TDBGrid* pGrid = nullptr;
    TParamSlideValue* pFilterSelect = nullptr;
    int FilterIndex = 0;
    TStyleButton2* pBtnPageDown = nullptr;
    TStyleButton2* pBtnPageUp = nullptr;
    TStyleButton2* pBtnNextRow = nullptr;
    TStyleButton2* pBtnPrevRow = nullptr;

    // Throws std::runtime_error("Can not load font") when neither font file
    // can be opened; whoever builds a log page catches it.
    TLogBase(gcn::Container* parent, int x, int y, int w, int h);
    ~TLogBase() override;

    virtual void OnRefresh() {}
    void RefreshData();
    // Reads the grid's rows again; a read that failed is said in the shared
    // message box and, until a read serves, on the page (the grid then shows
    // no rows). 0 or -1.
    int Reload();
    int OnShow() override;
    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;

    int SetTitle(const std::string& title);
    static int AddColumns(TDBGrid* grid, const TLogColumn* columns, size_t n);
    template <size_t N>
    static int AddColumns(TDBGrid* grid, const TLogColumn (&columns)[N]) {
        return AddColumns(grid, columns, N);
    }
    int AddFilters(const TLogFilter* filters, size_t n);
    template <size_t N>
    int AddFilters(const TLogFilter (&filters)[N]) {
        return AddFilters(filters, N);
    }

    // The page font: the image folder's "AppFontSlim.ttf" at slimSize, else
    // "AppFont.ttf" at 12; null when neither opens.
    static gcn::SDLTrueTypeFont* OpenPageFont(int slimSize);

    gcn::Font* PageFont() const { return pFont.get(); }

protected:
    std::unique_ptr<TDBDataSet> pOwnedDataSet;
    std::unique_ptr<gcn::SDLTrueTypeFont> pFont;
};
