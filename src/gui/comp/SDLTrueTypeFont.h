// A guichan font drawn through SDL_ttf, UTF-8 aware.
#pragma once
// TrueType font for guichan drawn with SDL_ttf in UTF-8.
#include <SDL/SDL_ttf.h>
#include <functional>
#include <guichan.hpp>
#include <list>
#include <string>
#include <unordered_map>

namespace gcn {

class SDLTrueTypeFont : public Font {
public:
    // Throws gcn::Exception "SDLTrueTypeFont::SDLTrueTypeFont. <SDL error>" when the
    // file cannot be opened. SDL_ttf must already be initialised.
    SDLTrueTypeFont(const std::string& filename, int size);
    ~SDLTrueTypeFont() override;
    SDLTrueTypeFont(const SDLTrueTypeFont&) = delete;
    SDLTrueTypeFont& operator=(const SDLTrueTypeFont&) = delete;

    // Rendered strings are kept (the most recently drawn of each font, at
    // most RenderedKept of them and RenderedBytesKept of pixels) and blitted
    // again while text, colour, style and rotation stay the same; false
    // renders every string each time (the reference).
    static bool KeepRendered;
    static constexpr size_t RenderedKept = 96;
    static constexpr size_t RenderedBytesKept = 512 * 1024;
    size_t KeptCount() const { return mKept.size(); }
    // Forgets every kept rendering of this font.
    void ForgetRendered();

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
    // The rendering of `text` as drawn now (kept or new); `owned` tells the
    // caller to free it after use (not kept).
    SDL_Surface* Rendered(const std::string& text, const SDL_Color& colour, bool& owned);

    TTF_Font* mFont = nullptr;
    int mGlyphSpacing = 0;
    int mRowSpacing = 0;
    std::string mFilename;
    bool mAntiAlias = true;
    double mRotation = 0.0;

    struct Kept {
        std::string Key;
        SDL_Surface* Surface;
    };
    std::list<Kept> mKept;  // most recently drawn first
    size_t mKeptBytes = 0;
    std::unordered_map<std::string, std::list<Kept>::iterator> mKeptIndex;
    // Widths of strings measured (with KeepRendered), by the style they were measured in.
    struct Width {
        int Style, Pixels;
    };
    mutable std::unordered_map<std::string, Width> mWidths;
};

}  // namespace gcn

namespace guicomp {

// The largest size, not above `size` points and not below 8, at which `text`
// fits `width` pixels (the advance plus two pixels for the overhang of bold
// glyphs); `fontOfSize` gives the font of a size (null when it has none).
gcn::Font* FittingFont(const std::function<gcn::Font*(int size)>& fontOfSize, int size, const std::string& text,
                       int width);

}  // namespace guicomp
