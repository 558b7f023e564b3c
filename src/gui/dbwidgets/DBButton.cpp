// Bound button: caption, value and check types, state bar, rings.
#include "gui/dbwidgets/DBButton.h"

#include <cstdlib>

#include "gui/dbwidgets/DBParam.h"

void DrawButtonCaption(gcn::Graphics* g, const gcn::Button& b, int w, int h, bool pressed) {
    int x;
    switch (b.getAlignment()) {
        case gcn::Graphics::LEFT:
            x = 4;
            break;
        case gcn::Graphics::CENTER:
            x = w / 2;
            break;
        case gcn::Graphics::RIGHT:
            x = w - 4;
            break;
        default:
            throw GCN_EXCEPTION("Unknown alignment.");
    }
    // Example: h 40 with a 16-pixel font puts the top of the text at y 12.
    const int y = h / 2 - (b.getFont() ? b.getFont()->getHeight() : 0) / 2;
    const int d = pressed ? 1 : 0;
    g->drawText(b.getCaption(), x + d, y + d, b.getAlignment());
}

void TDBButtonActionListener::action(const gcn::ActionEvent&) {
    if (pButton)
        pButton->Click();
}

// The listener routes guichan's action events to Click, and the handle's refresh action reaches
// Refresh through the static trampoline, so the caption and state follow the bound value. The
// black base colour is what drawFrame darkens and lightens.
TDBButton::TDBButton(TDBParam* param, std::string caption) : gcn::Button(""), pParam(param) {
    pListener = new TDBButtonActionListener(this);
    addActionListener(pListener);
    if (pParam)
        pParam->AddRefeshAction(&TDBButton::__TButtonRefresh, this);
    setBaseColor(gcn::Color(0x000000));
    setFrameSize(4);
    for (int c = 0; c < 3; ++c)
        Distance[c] = 255;
    DefaultCaption = std::move(caption);
    setFocusable(false);
    setTabInEnabled(false);
}

TDBButton::~TDBButton() {
    removeActionListener(pListener);
    delete pListener;
}

// A value button sets its caption here because Refresh only updates State for type 1.
void TDBButton::SetTypeValue(std::string caption, std::string value) {
    Type = 1;
    Value = std::move(value);
    setCaption(caption);
}

// No caption is set here; Refresh picks OnCaption or OffCaption once the handle holds one of the
// two values.
void TDBButton::SetTypeCheckValue(std::string onCaption, std::string onValue, std::string offCaption,
                                  std::string offValue) {
    Type = 2;
    OnCaption = std::move(onCaption);
    OnValue = std::move(onValue);
    OffCaption = std::move(offCaption);
    OffValue = std::move(offValue);
}

// Receives the button as an untyped context from the handle; a null context returns -1.
int TDBButton::__TButtonRefresh(void* button, void*) {
    if (!button)
        return -1;
    static_cast<TDBButton*>(button)->Refresh();
    return 0;
}

void TDBButton::Refresh() {
    if (!pParam)
        return;
    // A value counts as held when it equals either the pending numeric value or the pending string
    // value.
    auto held = [this](const std::string& v) { return v == pParam->NewNumValue || v == pParam->NewStrValue; };
    if (Type == -1 || Type == 0) {
        setCaption(pParam->Caption.empty() ? DefaultCaption : pParam->Caption);
    } else if (Type == 1) {
        State = held(Value) ? 1 : 0;
    } else if (Type == 2) {
        // Both tests run, so when OnValue equals OffValue the off caption and State 0 win. When
        // neither value is held, caption and State stay as they were.
        if (held(OnValue)) {
            setCaption(OnCaption);
            State = 1;
        }
        if (held(OffValue)) {
            setCaption(OffCaption);
            State = 0;
        }
    }
}

void TDBButton::gotFocus() {
    Refresh();
    if (pParam)
        pParam->RollActions(0);
}

void TDBButton::Click() {
    if (!pParam)
        return;
    auto held = [this](const std::string& v) { return v == pParam->NewNumValue || v == pParam->NewStrValue; };
    auto write = [this](const std::string& v) {
        pParam->setNumValue(v);
        pParam->setStringValue(v);
    };
    // A check button toggles; when the handle holds neither value it starts at OnValue. Each write
    // goes to both the numeric side and the string side.
    if (Type == 2) {
        if (held(OffValue))
            write(OnValue);
        else if (held(OnValue))
            write(OffValue);
        else
            write(OnValue);
    } else if (Type == 1) {
        write(Value);
    }
    // OnClick runs after the write and before the handle's RollActions(0).
    if (OnClick)
        OnClick(this, CallbackInt, CallbackText);
    pParam->RollActions(0);
}

// Derives the gradient pace of each channel from the height: RowsPerStep = h / d and StepsPerRow =
// d / h, each at least 1. Example: h 40 with Distance 255 gives RowsPerStep 1 and StepsPerRow 6,
// while h 600 gives 2 and 1. Until this runs, draw uses steps of 1.
void TDBButton::setHeight(int h) {
    gcn::Widget::setHeight(h);
    if (h < 1)
        return;
    for (int c = 0; c < 3; ++c) {
        const int d = Distance[c];
        if (d == 0) {
            RowsPerStep[c] = 1;
            StepsPerRow[c] = 1;
            continue;
        }
        RowsPerStep[c] = h / d < 1 ? 1 : h / d;
        StepsPerRow[c] = d / h < 1 ? 1 : d / h;
    }
}

void TDBButton::draw(gcn::Graphics* g) {
    const int W = getWidth();
    const int H = getHeight();
    // The face runs from the top colour towards the far colour.
    int ch[3] = {TopColour.r, TopColour.g, TopColour.b};
    const int far[3] = {FarColour.r, FarColour.g, FarColour.b};
    // Focus darkens each channel by 0x10, floored at 0.
    const int focusShade = isFocused() ? 0x10 : 0;
    for (int i = 0; i < H; ++i) {
        int rgb[3];
        for (int c = 0; c < 3; ++c) {
            rgb[c] = ch[c] - focusShade;
            if (rgb[c] < 0)
                rgb[c] = 0;
        }
        g->setColor(gcn::Color(rgb[0], rgb[1], rgb[2]));
        g->drawLine(0, i, W, i);
        for (int c = 0; c < 3; ++c)
            if (i % RowsPerStep[c] == 0) {
                // Each channel moves towards the far colour and is clamped there, so it never
                // overshoots.
                const int step = far[c] >= ch[c] ? StepsPerRow[c] : -StepsPerRow[c];
                ch[c] += step;
                if ((step > 0 && ch[c] > far[c]) || (step < 0 && ch[c] < far[c]))
                    ch[c] = far[c];
            }
    }
    if (Type == 1 || Type == 2) {
        // A 22-row band is centred in height. It is green fading from 255 to 129 while State is 1,
        // and for an unchecked check button red rising from 123 to 249. A value button with State
        // 0 draws no band.
        const int top = (H >> 1) - 11;
        for (int k = 0; k < 22; ++k) {
            if (State == 1) {
                g->setColor(gcn::Color(0, 255 - 6 * k, 0));
            } else if (Type == 2) {
                g->setColor(gcn::Color(123 + 6 * k, 0, 0));
            } else {
                break;
            }
            g->drawLine(0, top + k, W, top + k);
        }
    }
    g->setFont(getFont());
    g->setColor(gcn::Color(0x000000));
    DrawButtonCaption(g, *this, W, H, isPressed());
}

void TDBButton::drawFrame(gcn::Graphics* g) {
    // W and H span the frame as well. The colour starts darkened by 0x20 per ring, and further
    // when pressed or focused, then lightens by 0x20 for each ring inward.
    const int B = static_cast<int>(getFrameSize());
    const int W = getWidth() + 2 * B;
    const int H = getHeight() + 2 * B;
    gcn::Color c = getBaseColor();
    for (int i = 0; i < B; ++i)
        c = c - gcn::Color(0x202020);
    if (isPressed())
        c = c - gcn::Color(0x303030);
    else if (isFocused())
        c = c - gcn::Color(0x101010);
    for (int i = 0; i < B; ++i) {
        g->setColor(c);
        g->drawLine(i, i, i, H - i);
        g->drawLine(W - i, i, W - i, H - i);
        g->drawLine(i, i, W - i, i);
        g->drawLine(i, H - i, W - i, H - i);
        c = c + gcn::Color(0x202020);
    }
}
