// A guichan font drawn through SDL_ttf, UTF-8 aware.
#include "gui/comp/SDLTrueTypeFont.h"
#include <SDL/SDL_rotozoom.h>
#include <guichan/sdl/sdlgraphics.hpp>

namespace gcn {

SDLTrueTypeFont::SDLTrueTypeFont(const std::string& filename, int size) : mFilename(filename) {
    mFont = TTF_OpenFont(filename.c_str(), size);
    if (!mFont)
        throw Exception(std::string("SDLTrueTypeFont::SDLTrueTypeFont. ") + SDL_GetError());
}

SDLTrueTypeFont::~SDLTrueTypeFont() {
    if (mFont)
        TTF_CloseFont(mFont);
}

int SDLTrueTypeFont::getWidth(const std::string& text) const {
    int w = 0, h = 0;
    if (!mFont || TTF_SizeUTF8(mFont, text.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

int SDLTrueTypeFont::getHeight() const {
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
    colour.unused = 0;

    SDL_Surface* surface = mAntiAlias ? TTF_RenderUTF8_Blended(mFont, text.c_str(), colour)
                                      : TTF_RenderUTF8_Solid(mFont, text.c_str(), colour);
    if (!surface)
        return;
    if (mRotation != 0.0) {
        SDL_Surface* turned = rotozoomSurface(surface, mRotation, 1.0, SMOOTHING_ON);
        if (turned) {
            SDL_FreeSurface(surface);
            surface = turned;
        }
    }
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
    SDL_FreeSurface(surface);
}

}  // namespace gcn

namespace guicomp {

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
