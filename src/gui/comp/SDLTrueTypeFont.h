// A guichan font drawn through SDL_ttf, UTF-8 aware.
#pragma once
// TrueType font for guichan drawn with SDL_ttf in UTF-8.
#include <SDL/SDL_ttf.h>
#include <functional>
#include <guichan.hpp>
#include <string>

namespace gcn {

class SDLTrueTypeFont : public Font {
public:
    // Throws gcn::Exception "SDLTrueTypeFont::SDLTrueTypeFont. <SDL error>" when the
    // file cannot be opened. SDL_ttf must already be initialised.
    SDLTrueTypeFont(const std::string& filename, int size);
    ~SDLTrueTypeFont() override;

    int getWidth(const std::string& text) const override;
    int getHeight() const override;
    // Throws when graphics is not a gcn::SDLGraphics (an empty text returns first).
    void drawString(Graphics* graphics, const std::string& text, int x, int y) override;

    virtual void setRowSpacing(int spacing) { mRowSpacing = spacing; }
    virtual int getRowSpacing() { return mRowSpacing; }
    virtual void setGlyphSpacing(int spacing) { mGlyphSpacing = spacing; }
    virtual int getGlyphSpacing() { return mGlyphSpacing; }
    virtual void setAntiAlias(bool on) { mAntiAlias = on; }
    virtual bool isAntiAlias() { return mAntiAlias; }
    virtual void setRotation(double angle) { mRotation = angle; }
    double getRotation() const { return mRotation; }
    const std::string& getFilename() const { return mFilename; }
    TTF_Font* getTTFFont() const { return mFont; }

protected:
    TTF_Font* mFont = nullptr;
    int mGlyphSpacing = 0;
    int mRowSpacing = 0;
    std::string mFilename;
    bool mAntiAlias = true;
    double mRotation = 0.0;
};

}  // namespace gcn

namespace guicomp {

// The largest size, not above `size` points and not below 8, at which `text`
// fits `width` pixels (the advance plus two pixels for the overhang of bold
// glyphs); `fontOfSize` gives the font of a size (null when it has none).
gcn::Font* FittingFont(const std::function<gcn::Font*(int size)>& fontOfSize, int size, const std::string& text,
                       int width);

}  // namespace guicomp
