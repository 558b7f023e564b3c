// Push button bound to a configuration value handle: shows the handle's
// caption, writes one value, or toggles between an on and an off value.
#pragma once

#include <guichan.hpp>
#include <string>

class TDBParam;
class TDBButton;

// The button's caption as the bound buttons draw it, in the graphics' colour: 4 pixels in from the side it is aligned
// to (centred: the middle), centred in height, one pixel down and right while pressed.  Throws for an unknown
// alignment.
void DrawButtonCaption(gcn::Graphics* g, const gcn::Button& b, int w, int h, bool pressed);

class TDBButtonActionListener : public gcn::ActionListener {
public:
    explicit TDBButtonActionListener(TDBButton* b) : pButton(b) {}
    void action(const gcn::ActionEvent& e) override;
    TDBButton* pButton;
};

class TDBButton : public gcn::Button {
public:
    TDBParam* pParam;  // not owned
    void (*OnClick)(TDBButton*, int, std::string) = nullptr;
    std::string Value;
    std::string OnValue, OnCaption, OffValue, OffCaption;
    int Type = -1;  // -1/0 caption, 1 value, 2 check value
    int State = 0;
    int RowsPerStep[3] = {1, 1, 1};
    int StepsPerRow[3] = {1, 1, 1};
    int Distance[3] = {255, 255, 255};
    gcn::Color FarColour{0xFFFFFF};
    gcn::Color TopColour{0x000000};
    std::string CallbackText;
    int CallbackInt = 0;
    std::string DefaultCaption;
    TDBButtonActionListener* pListener;

    TDBButton(TDBParam* param, std::string caption);
    ~TDBButton() override;

    void SetTypeCaption() { Type = 0; }
    void SetTypeValue(std::string caption, std::string value);
    void SetTypeCheckValue(std::string onCaption, std::string onValue, std::string offCaption, std::string offValue);
    void Refresh();
    static int __TButtonRefresh(void* button, void* handle);
    void setHeight(int h);
    virtual void gotFocus();
    virtual void lostFocus() {}
    void focusGained(const gcn::Event&) override { gotFocus(); }
    void focusLost(const gcn::Event& e) override {
        gcn::Button::focusLost(e);
        lostFocus();
    }
    void Click();

    void draw(gcn::Graphics* g) override;
    void drawFrame(gcn::Graphics* g) override;
};
