// A software screen for pictures of setup pages: surface, graphics, input,
// the terminal's font from the generated skins and a top container.
#pragma once

#include <SDL/SDL_ttf.h>

#include <guichan.hpp>
#include <guichan/sdl.hpp>
#include <string>

#include "gui/comp/SDLTrueTypeFont.h"

namespace setuptest {

struct TShotScreen {
    SDL_Surface* screen;
    gcn::SDLGraphics graphics;
    gcn::SDLInput input;
    gcn::Gui gui;
    gcn::SDLTrueTypeFont font;
    gcn::Container top;

    TShotScreen(const std::string& fontFile, int size)
        : screen(SDL_CreateRGBSurface(SDL_SWSURFACE, 1024, 768, 32, 0xFF0000, 0xFF00, 0xFF, 0)), font(fontFile, size) {
        graphics.setTarget(screen);
        gui.setGraphics(&graphics);
        gui.setInput(&input);
        gcn::Widget::setGlobalFont(&font);
        top.setDimension(gcn::Rectangle(0, 0, 1024, 768));
        gui.setTop(&top);
    }
    ~TShotScreen() {
        gcn::Widget::setGlobalFont(nullptr);
        if (screen)
            SDL_FreeSurface(screen);
    }
    TShotScreen(const TShotScreen&) = delete;
    TShotScreen& operator=(const TShotScreen&) = delete;

    // Draws the screen and writes it as a BMP; 0 on success.
    int Save(const std::string& path) {
        gui.logic();
        gui.draw();
        return SDL_SaveBMP(screen, path.c_str());
    }
};

}  // namespace setuptest
