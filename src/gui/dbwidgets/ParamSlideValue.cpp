// Value chooser: choices, stepping, refresh from the handle, drawing.
#include "gui/dbwidgets/ParamSlideValue.h"

#include <cmath>
#include <cstdlib>

#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBParam.h"

// Registers the static __TSVRefresh with this object on the handle, so a refresh of the handle
// reloads the selection through getValueDB. When vertical, the next key sits on top and the
// previous key at the bottom, each 28 px high and inset by 1 px. When horizontal, 50 px keys sit
// at the left (previous) and right (next) ends.
TParamSlideValue::TParamSlideValue(gcn::Container* parent, int x, int y, int w, int h, TDBParam* param, bool vertical,
                                   bool byValueText)
    : TStyleContainer(parent, x, y, w, h, nullptr),
      ByValueText(byValueText ? 1 : 0),
      pParam(param),
      Vertical(vertical) {
    SetBackGroundImage(nullptr, 0, 0);
    if (pParam)
        pParam->AddRefeshAction(&TParamSlideValue::__TSVRefresh, this);
    pNextButton = new TStyleButton2(vertical ? "^" : ">", gcn::Color(0xFFFFFF), "");
    pPrevButton = new TStyleButton2(vertical ? "v" : "<", gcn::Color(0xFFFFFF), "");
    if (vertical) {
        pNextButton->setSize(w - 2, 28);
        pPrevButton->setSize(w - 2, 28);
        add(pNextButton, 1, 1);
        add(pPrevButton, 1, h - 29);
    } else {
        pNextButton->setSize(50, h);
        pPrevButton->setSize(50, h);
        add(pPrevButton, 0, 0);
        add(pNextButton, w - 50, 0);
    }
    // action steps forward on "btnBlack" and back on "btnRed", so these ids decide which key moves
    // which way.
    pNextButton->setActionEventId("btnBlack");
    pPrevButton->setActionEventId("btnRed");
    pNextButton->addActionListener(this);
    pPrevButton->addActionListener(this);
    setFocusable(true);
    setTabInEnabled(true);
}

// The keys are taken out of the container before they are deleted, and the descriptors in Values
// are owned and freed here.
TParamSlideValue::~TParamSlideValue() {
    remove(pNextButton);
    remove(pPrevButton);
    delete pNextButton;
    delete pPrevButton;
    for (TValueDescriptor* v : Values)
        delete v;
}

// Every add moves the selection back to the first entry. For example, after three AddValue calls
// Current is 0, so SetValue must come after the list is filled. Always returns 0.
int TParamSlideValue::AddValue(std::string caption, std::string value, int id) {
    auto* v = new TValueDescriptor();
    v->Caption = std::move(caption);
    v->Value = std::move(value);
    v->Id = id;
    Values.push_back(v);
    Current = 0;
    return 0;
}

// Matches on Value when ByValueText is set, otherwise on Id, and the other argument is ignored.
// With duplicates, the first entry wins.
int TParamSlideValue::SetValue(std::string value, int id) {
    for (size_t i = 0; i < Values.size(); ++i) {
        if (ByValueText ? Values[i]->Value == value : Values[i]->Id == id) {
            Current = i;
            return 0;
        }
    }
    return -1;
}

// An empty list yields an empty string rather than indexing Values.
std::string TParamSlideValue::GetstrValue() {
    return Values.empty() ? std::string() : Values[Current]->Value;
}

// An empty list yields 0.
int TParamSlideValue::GetintValue() {
    return Values.empty() ? 0 : Values[Current]->Id;
}

// Writes the same text to both the number and the string of the handle: the Value text in text
// mode, otherwise the Id in decimal (Id 7 gives "7"). Does nothing without a handle or choices.
void TParamSlideValue::WriteCurrent() {
    if (!pParam || Values.empty())
        return;
    const std::string text = ByValueText ? Values[Current]->Value : std::to_string(Values[Current]->Id);
    pParam->setNumValue(text);
    pParam->setStringValue(text);
}

int TParamSlideValue::PrevValue() {
    if (Values.empty())
        return -1;
    // Wraps around: with three values, stepping back from 0 lands on 2.
    Current = Current > 0 ? Current - 1 : Values.size() - 1;
    WriteCurrent();
    return 0;
}

int TParamSlideValue::NextValue() {
    if (Values.empty())
        return -1;
    // Wraps around: with three values, stepping on from 2 lands on 0.
    Current = Current + 1 < Values.size() ? Current + 1 : 0;
    WriteCurrent();
    return 0;
}

// A disabled chooser ignores its keys. An unknown id returns before the sound, so only the two
// step ids make a click.
void TParamSlideValue::action(const std::string& eventId, gcn::Widget*) {
    if (!isEnabled())
        return;
    if (eventId == "btnBlack")
        NextValue();
    else if (eventId == "btnRed")
        PrevValue();
    else
        return;
    guicomp::PlaySound("menu_select.wav");
}

int TParamSlideValue::getValueDB(void*) {
    if (!pParam)
        return 0;
    if (pParam->NumValue.empty()) {
        // A row that holds only a text: its text stands for the number too.
        // The edited copy follows when it was equal, so the handle does not
        // count as modified by this fallback alone (a save would store 0).
        const bool followed = pParam->NewNumValue == pParam->NumValue;
        pParam->NumValue = pParam->StrValue;
        if (followed)
            pParam->NewNumValue = pParam->StrValue;
    }
    // strtol stops at the first non-digit: "12abc" gives 12, and an empty or non-numeric text
    // gives 0. In Id mode such a text can therefore select an entry whose Id is 0.
    const int id = static_cast<int>(std::strtol(pParam->NumValue.c_str(), nullptr, 10));
    // Both strings go in, and SetValue uses only the one that ByValueText selects. An unmatched
    // value keeps the previous selection.
    SetValue(pParam->StrValue, id);
    return 0;
}

// The static trampoline for the handle's refresh list: it casts the first argument back to the
// chooser and returns -1 when that argument is null.
int TParamSlideValue::__TSVRefresh(void* chooser, void*) {
    if (!chooser)
        return -1;
    static_cast<TParamSlideValue*>(chooser)->getValueDB(nullptr);
    return 0;
}

void TParamSlideValue::setVisible(bool visible) {
    // Calls gcn::Widget's setVisible directly, then mirrors the state onto the caption label when
    // one is attached.
    gcn::Widget::setVisible(visible);
    if (pCaptionLabel)
        pCaptionLabel->setVisible(visible);
}

void TParamSlideValue::draw(gcn::Graphics* g) {
    // With no choices nothing is drawn, not even the arrow keys, because drawChildren is skipped
    // too.
    if (!isVisible() || Values.empty())
        return;
    const int w = getWidth();
    const int h = getHeight();
    // An opaque chooser paints its image when one is set, otherwise a fill whose colour shows the
    // enabled state.
    if (isOpaque()) {
        if (pBackGroundImage) {
            g->drawImage(pBackGroundImage, 0, 0);
        } else {
            g->setColor(gcn::Color(isEnabled() ? 0x362A08 : 0x887070));
            g->fillRectangle(gcn::Rectangle(0, 0, w - 1, h - 1));
        }
    }
    // The value area is yellow while focused and green otherwise.
    const gcn::Color display(isFocused() ? 0xE6E210 : 0x86B200);
    const gcn::Color black(0x000000);
    gcn::Font* font = getFont();
    const int fontH = font ? font->getHeight() : 0;
    g->setFont(font);
    const TValueDescriptor* cur = Values[Current];
    if (Vertical) {
        g->setColor(black);
        g->fillRectangle(gcn::Rectangle(0, 0, w, h));
        g->setColor(display);
        // The strip leaves room for the two 30 px key zones. For example, with h 200 it runs from
        // y 31 with height 138, ending above the lower key at 171.
        g->fillRectangle(gcn::Rectangle(1, 31, w - 2, h - 62));
        g->setColor(black);
        g->drawText(cur->Caption, w >> 1, (h >> 1) - (fontH >> 1), gcn::Graphics::CENTER);
    } else {
        // The number of slots across the track: WindowSize when set, otherwise one per choice.
        const int n = WindowSize >= 1 ? WindowSize : static_cast<int>(Values.size());
        g->setColor(black);
        g->drawLine(0, 0, w - 1, 0);
        g->drawLine(0, h - 1, w - 1, h - 1);
        g->drawLine(0, 0, 0, h);
        g->drawLine(w - 1, 0, w - 1, h - 1);
        // These lines separate the two 50 px key zones from the track between them.
        g->drawLine(50, 0, 50, h);
        g->drawLine(w - 51, 0, w - 51, h - 1);
        auto N = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
        if (WindowSize <= 0) {
            // The track of w-100 px is split evenly and the current cell is shaded grey. For
            // example, w 300 with 4 choices gives 50 px cells starting at x 50, 100, 150 and 200.
            const double step = static_cast<double>(w - 100) / n;
            double x = 50.0;
            for (size_t i = 0; i < Values.size(); ++i) {
                if (i != 0) {
                    g->setColor(black);
                    g->drawLine(N(x), 0, N(x), h);
                }
                if (i == Current) {
                    g->setColor(gcn::Color(0x808080));
                    g->fillRectangle(gcn::Rectangle(N(x), 0, N(step), h));
                }
                x += step;
            }
            const int L = static_cast<int>(cur->Caption.size());
            g->setColor(black);
            // The caption box is 11 px per character, centred, with a 1 px black border. For
            // example, 5 characters on w 300 give a 55 px box at x 123 inside a 57 px border at x
            // 122.
            g->fillRectangle(gcn::Rectangle((w >> 1) - ((11 * L) >> 1) - 1, 4, 11 * L + 2, h - 8));
            g->setColor(display);
            g->fillRectangle(gcn::Rectangle((w >> 1) - ((11 * L) >> 1), 5, 11 * L, h - 10));
            g->setColor(black);
            g->drawText(cur->Caption, w >> 1, (h >> 1) - (fontH >> 1) - 1, gcn::Graphics::CENTER);
        } else {
            const int step = (w - 100) / n;
            int x = 50;
            // The window is centred on the selection. For example, with n 5 and Current 1, first
            // is -1, so slot 0 stays empty and the selection lands in the middle slot 2.
            const long first = static_cast<long>(Current) - n / 2;
            for (int slot = 0; slot < n; ++slot, x += step) {
                const long i = first + slot;
                // continue still runs the loop increment, so x advances past empty slots and the
                // slot positions stay fixed.
                if (i < 0 || i >= static_cast<long>(Values.size()))
                    continue;
                // The selected caption is framed by two black lines and keeps the black text
                // colour; the others are grey.
                if (static_cast<size_t>(i) == Current) {
                    g->setColor(black);
                    g->drawLine(x, 0, x, h);
                    g->drawLine(x + step - 1, 0, x + step - 1, h);
                } else {
                    g->setColor(gcn::Color(0x808080));
                }
                g->drawText(Values[i]->Caption, x + step / 2, 4, gcn::Graphics::CENTER);
            }
        }
    }
    // The arrow keys are drawn last, over the track.
    drawChildren(g);
}
