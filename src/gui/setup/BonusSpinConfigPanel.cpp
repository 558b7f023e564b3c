// Bonus-spin setup page: its rows of on/off keys and the lists they are
// stored as under the table's address.
#include "gui/setup/BonusSpinConfigPanel.h"

#include <SDL/SDL_ttf.h>

#include "framework/Application.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/PageLayout.h"

namespace {

// One key of a row: its widget id, its caption, and the token that stands for it in the row's
// stored list.
struct TKeyCell {
    const char* id;
    const char* caption;
    const char* token;  // in the row's list
};

// The x of each key column. The rows of six keys use the first six columns, and the week days and
// hour rows use all seven.
const int kColumnX[7] = {149, 244, 338, 432, 529, 626, 725};

// Left to right.
const TKeyCell kChanceKeys[6] = {{"btn18", "50", ":50:"},   {"btn21", "100", ":100:"}, {"btn24", "150", ":150:"},
                                 {"btn27", "200", ":200:"}, {"btn30", "250", ":250:"}, {"btn33", "300", ":300:"}};
// Multiplier keys, left to right, in the same columns as the chance keys one row lower.
const TKeyCell kMultiplierKeys[6] = {{"btn17", "10", ":10:"}, {"btn20", "20", ":20:"},   {"btn23", "30", ":30:"},
                                     {"btn26", "50", ":50:"}, {"btn29", "100", ":100:"}, {"btn32", "200", ":200:"}};
// Left to right: Monday first; the list starts with Sunday (0).
const TKeyCell kWeekDayKeys[7] = {
    {"btn16", "MONDAY", ":1:"}, {"btn19", "TUESDAY", ":2:"},  {"btn22", "WEDNES.", ":3:"}, {"btn25", "THURSDAY", ":4:"},
    {"btn28", "FRIDAY", ":5:"}, {"btn31", "SATURDAY", ":6:"}, {"btn34", "SUNDAY", ":0:"}};
// Hold tokens are the bare words, without colons. HoldText and MarkHold write and search them as
// they stand.
const TKeyCell kHoldKeys[3] = {
    {"btnHold1", "DAY", "DAY"}, {"btnHold2", "WEEK", "WEEK"}, {"btnHold3", "MONTH", "MONTH"}};

// There are five row captions but only four entries in kRowY. The hold row's label and keys sit at
// y 511, set in the constructor.
const char* const kRowCaptions[5] = {"CHANCE", "MULTIPLIER", "WEEK DAY", "DAY HOUR", "HOLD AMOUNT"};
const int kRowY[4] = {96, 156, 219, 284};

// The address of the table whose rows hold the lists. Without an application it is an empty
// string.
std::string TableAddress() {
    return velmo::pApp ? velmo::pApp->GetParam(std::string(), "RouletteIP", false)->AsString() : std::string();
}

}  // namespace

// Indexed by TList, so ListKeys[kHour] is the hours list's parameter. Both OnShow and
// BeforeSaveData walk this array in the same order.
const char* const TBonusSpinConfigPanel::ListKeys[kListCount] = {"BONUSSPIN_CHANCE", "BONUSSPIN_MULTIPLIER",
                                                                 "BONUSSPIN_DAYS", "BONUSSPIN_HOURS"};
const char* const TBonusSpinConfigPanel::HoldKey = "BONUSSPIN_HOLD_AMOUNT";

TBonusSpinConfigPanel::TBonusSpinConfigPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, true) {
    const gcn::Color white(255, 255, 255);
    SetCaption(Text(935, "Bonus Spin Configuration utility"));
    SetChildrenTabInEnabled(false);

    // The selector stores "0" or "1", and logic compares against "1" to show or hide every row
    // below it.
    pEnableSelect =
        AddValueSelect("Bonus Spin Enable", "BONUSSPIN_ENABLE", OwnerKey(kTable), 155, 60, 300, 30, false, true);
    AddValue2ValueSelect(pEnableSelect, "OFF", "0", 0);
    AddValue2ValueSelect(pEnableSelect, "ON", "1", 1);
    pFocusWidget = pEnableSelect;
    pagelayout::ChooserCaption(pEnableSelect, 185);
    // The small font is only built once SDL_ttf is initialised. A load failure throws
    // gcn::Exception, and resetting leaves pSmallFont empty, so labels and week-day keys keep
    // their default font.
    if (TTF_WasInit()) {
        try {
            pSmallFont.reset(new gcn::SDLTrueTypeFont(ImageDir + "AppFont.ttf", 12));
        } catch (const gcn::Exception&) {
            pSmallFont.reset();
        }
    }

    // Each chance, multiplier, week-day and hour key gets a group name of its own, so several keys
    // of one row can be marked together. The three hold keys share "grpHOLD". Keys start unmarked
    // until OnShow reads the stored lists.
    auto key = [this, &white](const std::string& id, const std::string& caption, const std::string& group, int kx,
                              int ky) {
        // The keys' places are the page's own, wherever the page stands.
        TStyleRadioButton* b = AddRadioButtonCustom(id, caption, group, kx + getX(), ky + getY(), 80, 54, pPanelButtons,
                                                    nullptr, 40, 20, white);
        b->MarkOnPress = false;
        b->UnmarkOnClick = true;
        b->setMarked(false);
        return b;
    };
    // Row labels are placed at the page's left margin, left-aligned, and in the small font when it
    // loaded.
    auto label = [this, &white](int row, int ly, int lw) {
        pRowLabels[row] = AddLabel(kRowCaptions[row], 34, ly, lw, 17, white);
        pRowLabels[row]->setAlignment(gcn::Graphics::LEFT);
        if (pSmallFont)
            pRowLabels[row]->setFont(pSmallFont.get());
    };

    label(0, kRowY[0], 98);
    for (int i = 0; i < 6; ++i)
        pChanceButtons[i] =
            key(kChanceKeys[i].id, kChanceKeys[i].caption, "grpCHANCE" + std::to_string(i + 1), kColumnX[i], kRowY[0]);
    label(1, kRowY[1], 98);
    for (int i = 0; i < 6; ++i)
        pMultiplierButtons[i] = key(kMultiplierKeys[i].id, kMultiplierKeys[i].caption,
                                    "grpMULTIPLIER" + std::to_string(i + 1), kColumnX[i], kRowY[1]);
    label(2, kRowY[2], 98);
    for (int i = 0; i < 7; ++i)
        pWeekDayButtons[i] = key(kWeekDayKeys[i].id, kWeekDayKeys[i].caption, "grpWEEK_DAY" + std::to_string(i + 1),
                                 kColumnX[i], kRowY[2]);
    if (pSmallFont)
        for (TStyleRadioButton* b : pWeekDayButtons)
            b->setFont(pSmallFont.get());
    label(3, kRowY[3], 98);
    // Rows one key's height apart, so that no two keys overlap.
    static const int kHourRowY[4] = {284, 338, 392, 446};
    // Key n shows hour n-1 in column (n-1)%7 and row (n-1)/7. For example, n=9 is hour 8 at column
    // 1, y 338, and n=24 is hour 23 at column 2, y 446.
    for (int n = 1; n <= 24; ++n)
        pHourButtons[n - 1] = key("btnDays" + std::to_string(n), std::to_string(n - 1), "grpDAYS" + std::to_string(n),
                                  kColumnX[(n - 1) % 7], kHourRowY[(n - 1) / 7]);
    // The hold row sits at y 511, just below the last hour row, which ends at 446+54=500.
    label(4, 511, 120);
    pHoldAmountEdit = AddTextEdit(" ", HoldKey, OwnerKey(kTable), 151, 511, 172, 25, 0);
    // The hold keys take columns 3 to 5, to the right of the hold amount edit.
    for (int i = 0; i < 3; ++i)
        pHoldButtons[i] = key(kHoldKeys[i].id, kHoldKeys[i].caption, "grpHOLD", kColumnX[3 + i], 511);
}

TBonusSpinConfigPanel::~TBonusSpinConfigPanel() = default;

// Sunday's token goes first for week days, giving ":0:" to ":6:" in list order. Hours are
// generated as ":0:" to ":23:", in the same order as pHourButtons.
std::vector<std::string> TBonusSpinConfigPanel::Tokens(int list) {
    std::vector<std::string> out;
    switch (list) {
        case kChance:
            for (const TKeyCell& c : kChanceKeys)
                out.push_back(c.token);
            break;
        case kMultiplier:
            for (const TKeyCell& c : kMultiplierKeys)
                out.push_back(c.token);
            break;
        case kWeekDay:
            out.push_back(kWeekDayKeys[6].token);
            for (int i = 0; i < 6; ++i)
                out.push_back(kWeekDayKeys[i].token);
            break;
        case kHour:
            for (int h = 0; h < 24; ++h)
                out.push_back(":" + std::to_string(h) + ":");
            break;
    }
    return out;
}

// Must return keys in exactly the same order as Tokens returns tokens, because EncodeList and
// DecodeList pair them by index. An unknown list gives an empty vector, so nothing is read or
// marked.
std::vector<TStyleRadioButton*> TBonusSpinConfigPanel::ListButtons(int list) const {
    switch (list) {
        case kChance:
            return std::vector<TStyleRadioButton*>(pChanceButtons, pChanceButtons + 6);
        case kMultiplier:
            return std::vector<TStyleRadioButton*>(pMultiplierButtons, pMultiplierButtons + 6);
        case kWeekDay: {
            std::vector<TStyleRadioButton*> out{pWeekDayButtons[6]};
            out.insert(out.end(), pWeekDayButtons, pWeekDayButtons + 6);
            return out;
        }
        case kHour:
            return std::vector<TStyleRadioButton*>(pHourButtons, pHourButtons + 24);
    }
    return {};
}

// Concatenates the marked tokens in order. For example, chance marks on 50 and 150 give
// ":50::150:", and no marks give an empty text. Entries past the shorter vector are ignored.
std::string TBonusSpinConfigPanel::EncodeList(const std::vector<std::string>& tokens, const std::vector<bool>& marked) {
    std::string text;
    for (size_t i = 0; i < tokens.size() && i < marked.size(); ++i)
        if (marked[i])
            text += tokens[i];
    return text;
}

// A substring search for each token. For example, ":0::6:" marks Sunday and Saturday, and an empty
// text marks nothing.
std::vector<bool> TBonusSpinConfigPanel::DecodeList(const std::vector<std::string>& tokens, const std::string& text) {
    std::vector<bool> marked;
    for (const std::string& t : tokens)
        marked.push_back(text.find(t) != std::string::npos);
    return marked;
}

// The row's current key marks, encoded in stored form.
std::string TBonusSpinConfigPanel::ListText(int list) const {
    std::vector<bool> marked;
    for (const TStyleRadioButton* b : ListButtons(list))
        marked.push_back(b->isMarked());
    return EncodeList(Tokens(list), marked);
}

// Every key of the row is set, so keys whose token is absent from the text are unmarked again.
void TBonusSpinConfigPanel::MarkList(int list, const std::string& text) {
    const std::vector<bool> marked = DecodeList(Tokens(list), text);
    const std::vector<TStyleRadioButton*> buttons = ListButtons(list);
    for (size_t i = 0; i < buttons.size() && i < marked.size(); ++i)
        buttons[i]->setMarked(marked[i]);
}

// Appends the token of each marked hold key, with no separator.
std::string TBonusSpinConfigPanel::HoldText() const {
    std::string text;
    for (int i = 0; i < 3; ++i)
        if (pHoldButtons[i]->isMarked())
            text += kHoldKeys[i].token;
    return text;
}

void TBonusSpinConfigPanel::MarkHold(const std::string& text) {
    // One group: the last one found stays marked.
    for (TStyleRadioButton* b : pHoldButtons)
        b->setMarked(false);
    for (int i = 0; i < 3; ++i)
        if (text.find(kHoldKeys[i].token) != std::string::npos)
            pHoldButtons[i]->setMarked(true);
}

int TBonusSpinConfigPanel::OnShow() {
    // The lists are the table's: read its rows, not a cached copy.
    const std::string table = TableAddress();
    // A list not read marks no key and the page refuses to save: its save
    // writes every list as the keys show it.
    auto stored = [this, &table](const char* key) {
        std::string text;
        // Only a failed read is reported through NotRead. Any other outcome, and running with no
        // application, returns whatever text was read, which may be empty and then clears the row.
        if (velmo::pApp && velmo::pApp->ReadParam(table, key, &text) == velmo::TParamRead::Failed)
            NotRead(key, "The database does not answer");
        return text;
    };
    for (int list = 0; list < kListCount; ++list)
        MarkList(list, stored(ListKeys[list]));
    MarkHold(stored(HoldKey));
    return 0;
}

// Writes the four lists first, then the hold choice, all under the table's address. Without an
// application nothing is written.
std::string TBonusSpinConfigPanel::BeforeSaveData() {
    const std::string table = TableAddress();
    if (velmo::pApp) {
        for (int list = 0; list < kListCount; ++list)
            velmo::pApp->SetParam(table, ListKeys[list], ListText(list), true, "", "", false);
        velmo::pApp->SetParam(table, HoldKey, HoldText(), true, "", "", false);
    }
    return std::string();
}

// 5 labels, 6+6+7+24 row keys, the hold edit and 3 hold keys make 52 widgets, all tied to the
// enable selector.
std::vector<gcn::Widget*> TBonusSpinConfigPanel::RowWidgets() const {
    std::vector<gcn::Widget*> out(pRowLabels, pRowLabels + 5);
    out.insert(out.end(), pChanceButtons, pChanceButtons + 6);
    out.insert(out.end(), pMultiplierButtons, pMultiplierButtons + 6);
    out.insert(out.end(), pWeekDayButtons, pWeekDayButtons + 7);
    out.insert(out.end(), pHourButtons, pHourButtons + 24);
    out.push_back(pHoldAmountEdit);
    out.insert(out.end(), pHoldButtons, pHoldButtons + 3);
    return out;
}

// Runs on every frame while visible, so switching the selector to OFF hides the rows at once,
// before the base logic runs.
void TBonusSpinConfigPanel::logic() {
    if (!isVisible())
        return;
    const bool on = pEnableSelect->GetstrValue() == "1";
    for (gcn::Widget* w : RowWidgets())
        pagelayout::SetShown(w, on);
    TSetupBase::logic();
}

// Events reaching a hidden page are dropped before the base class handles them.
void TBonusSpinConfigPanel::action(const std::string& eventName, gcn::Widget* widget) {
    if (!isVisible())
        return;
    TSetupBase::action(eventName, widget);
}
