// A guichan font drawn through SDL_ttf, UTF-8 aware.
#include "gui/comp/SDLTrueTypeFont.h"
#include <SDL/SDL_rotozoom.h>
#include <guichan/sdl/sdlgraphics.hpp>

#include <cstring>

#include "gui/comp/FrameGraphics.h"

namespace gcn {

// When true, measured widths and rendered text surfaces are cached per font.
bool SDLTrueTypeFont::KeepRendered = true;

SDLTrueTypeFont::SDLTrueTypeFont(const std::string& filename, int size) : mFilename(filename) {
    // The constructor throws if the file cannot be opened, so a built font always has mFont.
    mFont = TTF_OpenFont(filename.c_str(), size);
    if (!mFont)
        throw Exception(std::string("SDLTrueTypeFont::SDLTrueTypeFont. ") + SDL_GetError());
}

SDLTrueTypeFont::~SDLTrueTypeFont() {
    ForgetRendered();
    if (mFont)
        TTF_CloseFont(mFont);
}

int SDLTrueTypeFont::getWidth(const std::string& text) const {
    if (!mFont)
        return 0;
    // A cached width counts only for the style it was measured with. The whole cache is emptied
    // when it reaches 512 entries. A failed measurement returns 0 and is not cached.
    const int style = KeepRendered ? TTF_GetFontStyle(mFont) : 0;
    if (KeepRendered) {
        auto found = mWidths.find(text);
        if (found != mWidths.end() && found->second.Style == style)
            return found->second.Pixels;
    }
    int w = 0, h = 0;
    if (TTF_SizeUTF8(mFont, text.c_str(), &w, &h) != 0)
        return 0;
    if (KeepRendered) {
        if (mWidths.size() >= 512)
            mWidths.clear();
        mWidths[text] = Width{style, w};
    }
    return w;
}

int SDLTrueTypeFont::getHeight() const {
    // The height includes mRowSpacing; drawString moves the text down by half of it, e.g. a
    // spacing of 6 moves it 3 pixels.
    return (mFont ? TTF_FontHeight(mFont) : 0) + mRowSpacing;
}

void SDLTrueTypeFont::drawString(Graphics* graphics, const std::string& text, int x, int y) {
    if (text.empty())
        return;
    SDLGraphics* sdlGraphics = dynamic_cast<SDLGraphics*>(graphics);
    if (!sdlGraphics)
        throw Exception("SDLTrueTypeFont::drawString. Graphics object not an SDL graphics object!");

    const Color& c = sdlGraphics->getColor();
    SDL_Color colour;
    colour.r = static_cast<Uint8>(c.r);
    colour.g = static_cast<Uint8>(c.g);
    colour.b = static_cast<Uint8>(c.b);
    // The alpha of the graphics colour is not used.
    colour.unused = 0;

    // Noting a frame: what the string depends on, without rendering it.
    if (auto* frame = dynamic_cast<guicomp::TFrameGraphics*>(sdlGraphics); frame && frame->Noting()) {
        const int at[2] = {x, y + (mRowSpacing >> 1)};
        const int style = TTF_GetFontStyle(mFont);
        const int height = TTF_FontHeight(mFont);
        const SDLTrueTypeFont* self = this;
        const size_t length = text.size();
        // Everything that changes the drawn string is recorded, including the font's address. The
        // length comes before the bytes, so "ab"+"c" and "a"+"bc" give different records. Rotated
        // text notes a height of 0.
        frame->Note(&self, sizeof self);
        frame->Note(at, sizeof at);
        frame->Note(&colour, sizeof colour);
        frame->Note(&style, sizeof style);
        frame->Note(&height, sizeof height);
        frame->Note(&mAntiAlias, sizeof mAntiAlias);
        frame->Note(&mRotation, sizeof mRotation);
        frame->Note(&length, sizeof length);
        frame->Note(text.data(), text.size());
        frame->NoteText(at[0], at[1], mRotation == 0.0 ? height : 0);
        return;
    }
    // Drawn where this widget has no part of the target: nothing to render.
    if (auto* frame = dynamic_cast<guicomp::TFrameGraphics*>(sdlGraphics); frame && frame->ClipEmpty())
        return;
    bool owned = false;
    // A cached surface belongs to the cache; only a surface marked owned is freed here.
    SDL_Surface* surface = Rendered(text, colour, owned);
    if (!surface)
        return;
    SDL_Rect src;
    src.x = 0;
    src.y = 0;
    src.w = static_cast<Uint16>(surface->w);
    src.h = static_cast<Uint16>(surface->h);
    SDL_Rect dst;
    dst.x = static_cast<Sint16>(x);
    dst.y = static_cast<Sint16>(y + (mRowSpacing >> 1));
    dst.w = src.w;
    dst.h = src.h;
    sdlGraphics->drawSDLSurface(surface, src, dst);
    if (owned)
        SDL_FreeSurface(surface);
}

SDL_Surface* SDLTrueTypeFont::Rendered(const std::string& text, const SDL_Color& colour, bool& owned) {
    // Everything the rendering depends on besides the font file and size.
    std::string key;
    // The key starts with the three colour bytes, then an anti-alias byte, then the raw bytes of
    // style and rotation, followed by the text. A hit moves the entry to the front of mKept, which
    // keeps that list in least-recently-used order.
    if (KeepRendered) {
        const int style = TTF_GetFontStyle(mFont);
        char tail[3 + 1 + sizeof style + sizeof mRotation];
        tail[0] = (char)colour.r;
        tail[1] = (char)colour.g;
        tail[2] = (char)colour.b;
        tail[3] = mAntiAlias ? 1 : 0;
        memcpy(tail + 4, &style, sizeof style);
        memcpy(tail + 4 + sizeof style, &mRotation, sizeof mRotation);
        key.reserve(text.size() + sizeof tail);
        key.append(tail, sizeof tail).append(text);
        auto found = mKeptIndex.find(key);
        if (found != mKeptIndex.end()) {
            mKept.splice(mKept.begin(), mKept, found->second);
            owned = false;
            return found->second->Surface;
        }
    }
    SDL_Surface* surface = mAntiAlias ? TTF_RenderUTF8_Blended(mFont, text.c_str(), colour)
                                      : TTF_RenderUTF8_Solid(mFont, text.c_str(), colour);
    if (!surface)
        return nullptr;
    // If the rotation fails, the unrotated surface is used.
    if (mRotation != 0.0) {
        SDL_Surface* turned = rotozoomSurface(surface, mRotation, 1.0, SMOOTHING_ON);
        if (turned) {
            SDL_FreeSurface(surface);
            surface = turned;
        }
    }
    if (!KeepRendered) {
        owned = true;
        return surface;
    }
    const size_t bytes = (size_t)surface->pitch * surface->h;
    // A surface bigger than the whole budget is never cached; the caller frees it.
    if (bytes > RenderedBytesKept) {
        owned = true;
        return surface;
    }
    // Drops entries from the back, the least recently used, until both the entry count and the
    // byte budget leave room for the new one.
    while (!mKept.empty() && (mKept.size() >= RenderedKept || mKeptBytes + bytes > RenderedBytesKept)) {
        const Kept& last = mKept.back();
        mKeptBytes -= (size_t)last.Surface->pitch * last.Surface->h;
        mKeptIndex.erase(last.Key);
        SDL_FreeSurface(last.Surface);
        mKept.pop_back();
    }
    mKeptBytes += bytes;
    mKept.push_front(Kept{key, surface});
    mKeptIndex[key] = mKept.begin();
    owned = false;
    return surface;
}

void SDLTrueTypeFont::ForgetRendered() {
    for (Kept& k : mKept)
        SDL_FreeSurface(k.Surface);
    mKept.clear();
    mKeptIndex.clear();
    mKeptBytes = 0;
}

}  // namespace gcn

namespace guicomp {

// Tries sizes from size down to 8 and returns the first font whose text width plus 2 fits width.
// If none fits, it returns the smallest font obtained. It returns null when size is below 8 or no
// size yields a font.
gcn::Font* FittingFont(const std::function<gcn::Font*(int size)>& fontOfSize, int size, const std::string& text,
                       int width) {
    gcn::Font* last = nullptr;
    for (int s = size; s >= 8; --s) {
        gcn::Font* f = fontOfSize(s);
        if (!f)
            continue;
        last = f;
        if (f->getWidth(text) + 2 <= width)
            break;
    }
    return last;
}

}  // namespace guicomp
