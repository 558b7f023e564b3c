// Log page base: frame, grid over one result set, keys, deferred refresh.
#include "gui/setup/LogBase.h"

#include <cstdio>
#include <stdexcept>

#include "framework/Application.h"
#include "gui/comp/FitText.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/setup/PageLayout.h"

namespace {

// One bottom key: its event id, a message number for its caption (0 keeps the caption as written),
// the caption, a second caption line, its x position and the sound it plays.
struct TKeyDef {
    const char* id;
    int message;
    const char* caption;
    const char* second;
    int x;
    const char* sound;
};
// Order matters: the constructor pairs the first four entries with the previous-row, next-row,
// page-up and page-down members, and action maps each id to a grid step.
const TKeyDef kKeys[] = {
    {"btnRed", 0, "<-", "[ RED ]", 554, "menu_select.wav"},
    {"btnBlack", 0, "->", "[ BLK ]", 634, "menu_select.wav"},
    {"btnEven", 0, "Prev el.", "[ EVN ]", 474, "menu_select.wav"},
    {"btnOdd", 0, "Next el.", "[ ODD ]", 714, "menu_select.wav"},
    {"btnClear", 608, "Exit", "[ CLR ]", 12, "menu_back.wav"},
    {"btnRepeat", 611, "Refresh", "[ RPT ]", 92, "menu_validate.wav"},
};

// A message number of 0 or below skips the language lookup. An empty translation also falls back,
// so a caption is only empty when its fallback is.
std::string Text(int id, const std::string& fallback) {
    if (id <= 0)
        return fallback;
    const std::string t = guicomp::LangText(TPanelBase::pLangMessages, id, fallback, -1);
    return t.empty() ? fallback : t;
}

}  // namespace

// The caller owns the returned font. A gcn::Exception from either constructor is swallowed so that
// the next choice is tried.
gcn::SDLTrueTypeFont* TLogBase::OpenPageFont(int slimSize) {
    const std::string dir = guicomp::AppParam("ImageDir");
    try {
        return new gcn::SDLTrueTypeFont(dir + "AppFontSlim.ttf", slimSize);
    } catch (const gcn::Exception&) {
    }
    try {
        return new gcn::SDLTrueTypeFont(dir + "AppFont.ttf", 12);
    } catch (const gcn::Exception&) {
    }
    return nullptr;
}

TLogBase::TLogBase(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    SetBackGroundOnShow(ImageDir + "SetupPanel.png", 0, 0);
    pTitleLabel = AddLabel("LOG SHOW ", 25, 22, w - 50, 23, gcn::Color(0xFFFFFF));
    pTitleLabel->setAlignment(gcn::Graphics::CENTER);
    pNotReadLabel = AddLabel("", 25, 22, w - 50, 23, gcn::Color(0xFF3030));
    pNotReadLabel->setAlignment(gcn::Graphics::CENTER);
    pNotReadLabel->setVisible(false);
    // The page owns its data set, and pDataSet points at it; the grid and Reload go through
    // pDataSet.
    pOwnedDataSet.reset(new TDBDataSet());
    pDataSet = pOwnedDataSet.get();
    pDataSet->pDBPilot = DBPilot;
    pFont.reset(OpenPageFont(12));
    // Checked before the grid is built, because the grid is handed this font.
    if (!pFont)
        throw std::runtime_error("Can not load font");
    pGrid = new TDBGrid(pDataSet, 30, 20, this, 21, 55, w - 40, 578, pFont.get());
    Own(pGrid);
    // Keys and choices on the list box reach this page's handlers, and the list box becomes the
    // widget that takes focus.
    if (pGrid->pListBox) {
        pGrid->pListBox->addKeyListener(this);
        pGrid->pListBox->addActionListener(this);
        pFocusWidget = pGrid->pListBox;
    }
    // Matches kKeys index by index; the exit and refresh keys are created but not kept in a
    // member.
    TStyleButton2** members[] = {&pBtnPrevRow, &pBtnNextRow, &pBtnPageUp, &pBtnPageDown, nullptr, nullptr};
    // 6 is the length of both kKeys and members, so the two arrays must grow together.
    for (size_t i = 0; i < 6; ++i) {
        const TKeyDef& k = kKeys[i];
        TStyleButton2* b = AddButton(k.id, Text(k.message, k.caption), k.x, 648, 80, 54, pPanelButtons, k.second,
                                     gcn::Color(0xFFFFFF));
        b->Sound = k.sound;
        guicomp::FitCaption(b);
        if (members[i])
            *members[i] = b;
    }
    FilterIndex = 0;
    pFilterSelect = new TParamSlideValue(this, 172, 648, 178, 53, nullptr, false, false);
    Own(pFilterSelect);
    pFilterSelect->addActionListener(this);
    pFilterSelect->addKeyListener(this);
    pFilterSelect->SetValue("", FilterIndex);
    for (TStyleButton2* b : {pBtnPrevRow, pBtnNextRow, pBtnPageUp, pBtnPageDown})
        b->setVisible(true);
    setFocusable(true);
    setVisible(false);
}

// Removes every timed task still registered for this page, such as a pending Reload queued by
// RefreshData, so none runs on a destroyed page.
TLogBase::~TLogBase() {
    if (velmo::pApp)
        while (velmo::TTimedTaskHandler* t = velmo::pApp->GetTimedTask(this))
            velmo::pApp->RemoveTimedTask(t, true);
}

int TLogBase::SetTitle(const std::string& title) {
    pTitleLabel->setCaption(title, 0);
    return 0;
}

int TLogBase::AddColumns(TDBGrid* grid, const TLogColumn* columns, size_t n) {
    for (size_t i = 0; i < n; ++i)
        grid->AddTitleColumn(columns[i].caption, columns[i].field, columns[i].width, columns[i].align);
    return 0;
}

int TLogBase::AddFilters(const TLogFilter* filters, size_t n) {
    for (size_t i = 0; i < n; ++i)
        pFilterSelect->AddValue(filters[i].caption, "", static_cast<int>(i));
    pFilterSelect->SetValue("", FilterIndex);
    return 0;
}

// A grid Refresh that returns 0 counts as a served read and clears any earlier not-read line.
int TLogBase::Reload() {
    if (pGrid->Refresh() == 0) {
        pagelayout::NotReadLine(pTitleLabel, pNotReadLabel, "");
        return 0;
    }
    // An empty grid alone would read as "no rows".
    const std::string why =
        pDataSet->pDBPilot ? pDataSet->pDBPilot->FailureText() : std::string("The database does not answer");
    pagelayout::NotReadLine(pTitleLabel, pNotReadLabel, "LOG NOT READ: " + why);
    std::printf("Log page \"%s\": rows not read: %s\n", pTitleLabel->getCaption().c_str(), why.c_str());
    if (pMessageBox)
        pMessageBox->ShowMessage("ERROR", "LOG NOT READ:", why, 4000, 0, 0, 0);
    return -1;
}

// OnRefresh runs first so the read uses the SQL text and parameters of the current filter.
// Reload's result is not checked here because Reload reports its own failures.
int TLogBase::OnShow() {
    OnRefresh();
    Reload();
    pGrid->Next();
    pGrid->Previous();
    return 0;
}

// The read is queued as a one-shot timed task instead of running here, while a short "Please wait"
// box is shown. OnRefresh still runs now, before the task fires, so the deferred Reload sees the
// new SQL text.
void TLogBase::RefreshData() {
    if (velmo::pApp)
        velmo::pApp->AddTimedTask(
            new velmo::TtthMember<TLogBase, int>(this, &TLogBase::Reload, 30, velmo::EXECUTE_ONCE));
    if (pMessageBox)
        pMessageBox->ShowMessage("", Text(787, "Please wait..."), "", 100, 0, 0, 0);
    OnRefresh();
}

// Events that arrive while the page is hidden are ignored.
void TLogBase::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    if (eventId == "btnRed")
        pGrid->Previous();
    else if (eventId == "btnBlack")
        pGrid->Next();
    else if (eventId == "btnRepeat")
        RefreshData();
    else if (eventId == "btnClear")
        Hide();
    else if (eventId == "btnEven")
        pGrid->PageUp();
    else if (eventId == "btnOdd")
        pGrid->PageDown();
    else if (eventId == "btnPay") {
        ++FilterIndex;
        pFilterSelect->SetValue("", FilterIndex);
        RefreshData();
    }
}

// Polls the filter chooser each frame and adopts a value that differs from FilterIndex, then
// starts a refresh. For example, sliding from entry 0 to entry 1 sets FilterIndex to 1 and
// rebuilds the query for it. Nothing happens while the page or the chooser is hidden.
void TLogBase::logic() {
    if (!isVisible() || !pFilterSelect || !pFilterSelect->isVisible())
        return;
    const int id = pFilterSelect->GetintValue();
    if (id != FilterIndex) {
        FilterIndex = id;
        RefreshData();
    }
}
