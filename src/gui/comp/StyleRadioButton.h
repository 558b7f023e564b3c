// A skinned radio button.
#pragma once
// Radio button drawn with pictures; reacts on the press (touch screen).
#include <guichan.hpp>
#include <string>

class TStyleRadioButton : public gcn::RadioButton {
public:
    std::string SecondLine;
    bool MarkOnPress = true;
    bool UnmarkOnClick = false;
    unsigned int Alignment = 1;
    gcn::Color CaptionColor;
    gcn::Image* pHighImage = nullptr;
    gcn::Image* pDownImage = nullptr;
    gcn::Image* pNormalImage = nullptr;
    gcn::Image* pDisabledImage = nullptr;
    int TextX = -1;
    int TextY = -1;
    bool Highlighted = false;

    TStyleRadioButton(const std::string& caption, gcn::Color colour, unsigned int alignment);
    ~TStyleRadioButton() override;

    void draw(gcn::Graphics* graphics) override;
    void drawFrame(gcn::Graphics*) override {}
    void mouseClicked(gcn::MouseEvent& event) override;
    void mousePressed(gcn::MouseEvent& event) override;

    void setHighImage(gcn::Image* i) { pHighImage = i; }
    void setDownImage(gcn::Image* i) { pDownImage = i; }
    void setNormalImage(gcn::Image* i) { pNormalImage = i; }
    void setDisabledImage(gcn::Image* i) { pDisabledImage = i; }

    // The radio "marked" state of this terminal is guichan's selected state.
    bool isMarked() const { return isSelected(); }
    void setMarked(bool on) { setSelected(on); }
};
