// A label with a translated text or a picture text.
#pragma once
// Label whose caption is a text, a translated message (by number) or a picture.
#include <guichan.hpp>
#include <string>

class TLangMessages;

class TStyleLabel : public gcn::Label {
public:
    bool UpperCase = false;
    gcn::Image* Picture = nullptr;  // not owned
    int PictureX = 0;
    int PictureY = 0;
    int Language = -1;

    static TLangMessages* pLangMessages;  // "LangMessages1", looked up by the first label

    TStyleLabel(const std::string& caption, gcn::Color colour);
    ~TStyleLabel() override;

    void draw(gcn::Graphics* graphics) override;

    // id < 0: empty; id 0: the text; id > 0: the message's picture, else its text
    // with `text` as default.
    virtual void setCaption(const std::string& text, int id);
    // Null changes nothing and returns null.
    virtual gcn::Image* setCaption(gcn::Image* picture);
    using gcn::Label::setCaption;
};
