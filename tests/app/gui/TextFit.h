// Whether the texts of the screen's widgets fit them: each text line is placed
// as the widget draws it, and the ink of its glyphs must lie inside the widget.
#pragma once

#include <SDL/SDL_ttf.h>
#include <guichan.hpp>

#include <list>
#include <string>
#include <vector>

#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleLabel.h"
#include "gui/comp/StyleRadioButton.h"

namespace textfit {

// Every widget alive (guichan keeps the list for its own checks).
struct AllWidgets : gcn::Widget {
    static std::vector<gcn::Widget*> List() { return {mWidgets.begin(), mWidgets.end()}; }
};

struct Box {
    int x0, y0, x1, y1;  // x1, y1 exclusive; empty when x0 >= x1
};

// The ink of a text in a font, relative to where the font draws it.
inline Box Ink(gcn::Font* font, const std::string& text) {
    auto* ttf = dynamic_cast<gcn::SDLTrueTypeFont*>(font);
    if (!ttf || !ttf->getTTFFont()) {
        // A font of another kind: its advance box.
        return font ? Box{0, 0, font->getWidth(text), font->getHeight()} : Box{0, 0, 0, 0};
    }
    SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* s = TTF_RenderUTF8_Solid(ttf->getTTFFont(), text.c_str(), white);
    if (!s)
        return Box{0, 0, 0, 0};
    Box b{s->w, s->h, 0, 0};
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            if (row[x]) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return b;
}

// The ink of a picture text: the box of its pixels that are not transparent.
inline Box PictureInk(gcn::Image* picture) {
    Box b{picture->getWidth(), picture->getHeight(), 0, 0};
    for (int y = 0; y < picture->getHeight(); ++y)
        for (int x = 0; x < picture->getWidth(); ++x)
            if (picture->getPixel(x, y).a > 0) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

inline int AlignedLeft(gcn::Font* font, const std::string& text, int x, int align) {
    const int w = font ? font->getWidth(text) : 0;
    if (align == gcn::Graphics::CENTER)
        return x - w / 2;
    if (align == gcn::Graphics::RIGHT)
        return x - w;
    return x;
}

struct Line {
    std::string text;
    gcn::Font* font;
    int x, y;  // where the font draws the text's top left
};

inline std::string Name(gcn::Widget* w) {
    std::string id = w->getId();
    std::string text;
    if (auto* l = dynamic_cast<gcn::Label*>(w))
        text = l->getCaption();
    else if (auto* b = dynamic_cast<gcn::Button*>(w))
        text = b->getCaption();
    else if (auto* r = dynamic_cast<gcn::RadioButton*>(w))
        text = r->getCaption();
    return (id.empty() ? "widget" : id) + " \"" + text + "\" at (" + std::to_string(w->getX()) + ", " +
           std::to_string(w->getY()) + ") " + std::to_string(w->getWidth()) + "x" + std::to_string(w->getHeight());
}

// The text lines a widget draws, placed as its draw() places them.
inline std::vector<Line> Lines(gcn::Widget* w) {
    std::vector<Line> lines;
    gcn::Font* font = w->getFont();
    if (auto* b = dynamic_cast<TStyleButton2*>(w)) {
        if (b->Picture)
            return lines;
        const int width = b->CaptionWidth ? b->CaptionWidth : b->getWidth();
        const int align = b->getAlignment();
        const int x = align == gcn::Graphics::LEFT ? 4 : align == gcn::Graphics::RIGHT ? width - 4 : width >> 1;
        const int fh = font ? font->getHeight() : 0;
        if (b->SecondLine.empty()) {
            lines.push_back(
                {b->getCaption(), font, AlignedLeft(font, b->getCaption(), x, align), b->getHeight() / 2 - fh / 2});
        } else {
            lines.push_back({b->getCaption(), font, AlignedLeft(font, b->getCaption(), x, align), 4});
            lines.push_back({b->SecondLine, font, AlignedLeft(font, b->SecondLine, x, align), fh + 6});
        }
    } else if (auto* r = dynamic_cast<TStyleRadioButton*>(w)) {
        const int fh = font ? font->getHeight() : 0;
        const int tx = r->TextX == -1 ? r->getWidth() >> 1 : r->TextX;
        const int ty = r->TextY == -1 ? (r->getHeight() >> 1) - (fh >> 1) : r->TextY;
        const int align = (int)r->Alignment;
        if (r->SecondLine.empty()) {
            lines.push_back({r->getCaption(), font, AlignedLeft(font, r->getCaption(), tx, align), ty});
        } else {
            lines.push_back({r->getCaption(), font, AlignedLeft(font, r->getCaption(), tx, align), ty - (fh >> 1)});
            lines.push_back({r->SecondLine, font, AlignedLeft(font, r->SecondLine, tx, align), ty + (fh >> 1)});
        }
    } else if (auto* l = dynamic_cast<gcn::Label*>(w)) {
        if (auto* sl = dynamic_cast<TStyleLabel*>(w); sl && sl->Picture)
            return lines;
        const int align = l->getAlignment();
        const int x = align == gcn::Graphics::LEFT    ? 0
                      : align == gcn::Graphics::RIGHT ? l->getWidth()
                                                      : l->getWidth() / 2;
        const int fh = font ? font->getHeight() : 0;
        lines.push_back(
            {l->getCaption(), font, AlignedLeft(font, l->getCaption(), x, align), l->getHeight() / 2 - fh / 2});
    }
    return lines;
}

inline bool Below(gcn::Widget* w, gcn::Widget* root) {
    for (gcn::Widget* p = w; p; p = p->getParent())
        if (p == root)
            return true;
    return false;
}

// What does not fit: one line per text whose ink leaves its widget, and per
// picture text larger than its widget. `only` limits the walk to the widgets
// below that container (all widgets when null); the widgets below any of
// `except` are left out.
inline std::vector<std::string> Problems(gcn::Widget* only = nullptr, const std::vector<gcn::Widget*>& except = {}) {
    std::vector<std::string> out;
    for (gcn::Widget* w : AllWidgets::List()) {
        if (only && !Below(w, only))
            continue;
        bool skip = false;
        for (gcn::Widget* e : except)
            skip = skip || (e && Below(w, e));
        if (skip)
            continue;
        gcn::Image* picture = nullptr;
        int px = 0, py = 0;
        if (auto* sl = dynamic_cast<TStyleLabel*>(w)) {
            picture = sl->Picture;
            px = sl->PictureX;
            py = sl->PictureY;
        } else if (auto* b = dynamic_cast<TStyleButton2*>(w)) {
            picture = b->Picture;
            px = b->PictureX;
            py = b->PictureY;
        }
        if (picture) {
            // What shows of the picture is its ink; its clear margin may lie outside.
            const Box ink = PictureInk(picture);
            if (ink.x0 < ink.x1 && (px + ink.x0 < 0 || py + ink.y0 < 0 || px + ink.x1 > w->getWidth() ||
                                    py + ink.y1 > w->getHeight()))
                out.push_back(Name(w) + ": picture text " + std::to_string(picture->getWidth()) + "x" +
                              std::to_string(picture->getHeight()) + " at (" + std::to_string(px) + ", " +
                              std::to_string(py) + ") inks (" + std::to_string(px + ink.x0) + ", " +
                              std::to_string(py + ink.y0) + ")-(" + std::to_string(px + ink.x1) + ", " +
                              std::to_string(py + ink.y1) + ")");
        }
        for (const Line& line : Lines(w)) {
            if (line.text.empty())
                continue;
            const Box ink = Ink(line.font, line.text);
            if (ink.x0 >= ink.x1)
                continue;
            const int x0 = line.x + ink.x0, x1 = line.x + ink.x1, y0 = line.y + ink.y0, y1 = line.y + ink.y1;
            if (x0 < 0 || y0 < 0 || x1 > w->getWidth() || y1 > w->getHeight())
                out.push_back(Name(w) + ": \"" + line.text + "\" inks (" + std::to_string(x0) + ", " +
                              std::to_string(y0) + ")-(" + std::to_string(x1) + ", " + std::to_string(y1) + ")");
        }
    }
    return out;
}

}  // namespace textfit
