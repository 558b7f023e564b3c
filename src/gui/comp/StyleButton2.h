// The skinned button: four looks, two-line captions, click sound and dimming.
#pragma once
// Image button of every panel: four skins, one- or two-line caption or a picture
// caption, click sound, dimming, and "buttonDISABLED" clicks while disabled.
#include <guichan.hpp>
#include <string>

class TLangMessages;

class TStyleButton2 : public gcn::Button, public gcn::ActionListener {
public:
    std::string SecondLine;
    gcn::Image* HighImage = nullptr;
    gcn::Image* DownImage = nullptr;
    gcn::Image* NormalImage = nullptr;
    gcn::Image* DisabledImage = nullptr;
    bool Dimmed = false;
    int CaptionWidth = 0;
    gcn::Color TextColor;
    gcn::Image* Picture = nullptr;
    int PictureX = 0;
    int PictureY = 0;
    int Language = -1;
    std::string Sound;
    bool Enabled = true;
    std::string SavedEventId;

    static TLangMessages* pLangMessages;
    static const char* const DisabledEventId;  // "buttonDISABLED"

    TStyleButton2(const std::string& caption, gcn::Color colour, const std::string& sound);
    ~TStyleButton2() override;

    void draw(gcn::Graphics* graphics) override;
    void drawFrame(gcn::Graphics*) override {}

    // guichan's own enabled flag stays on so that clicks keep arriving.
    virtual void setEnabled(bool on);
    virtual bool isEnabled();

    // The button's own reaction to its click (the sound).
    virtual void action(const std::string& eventId, gcn::Widget* widget);
    void action(const gcn::ActionEvent& event) override;

    void setCaption(const std::string& text, int id);
    using gcn::Button::setCaption;

    void setNormalImage(gcn::Image* i) { NormalImage = i; }
    void setHighImage(gcn::Image* i) { HighImage = i; }
    void setDownImage(gcn::Image* i) { DownImage = i; }
    void setDisabledImage(gcn::Image* i) { DisabledImage = i; }

    // Whether the button is drawn pressed (guichan's notion).
    bool IsPressedNow() { return isPressed(); }
};
