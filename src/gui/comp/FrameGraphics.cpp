// Drawing the widget tree only where the frame changed.
#include "gui/comp/FrameGraphics.h"

#include <guichan/sdl/sdlimage.hpp>

#include <algorithm>
#include <cstring>

#include "framework/Seams.h"

namespace guicomp {

namespace {

enum : uint8_t { kPush = 1, kPop, kImage, kPoint, kLine, kRect, kFill, kColour, kSurface, kHLine, kVLine };

// FNV-1a over the visible pixels of a surface.
uint64_t PixelHash(SDL_Surface* s) {
    uint64_t h = 1469598103934665603ull;
    if (!s || !s->pixels)
        return h;
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    const size_t row = (size_t)s->w * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + (size_t)y * s->pitch;
        for (size_t i = 0; i < row; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    if (locked)
        SDL_UnlockSurface(s);
    return h;
}

}  // namespace

template <typename... T>
void TFrameGraphics::Put(uint8_t tag, const T&... values) {
    mNotes.push_back(tag);
    (Note(&values, sizeof values), ...);
}

void TFrameGraphics::Note(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mNotes.insert(mNotes.end(), p, p + size);
}

void TFrameGraphics::StartNotes() {
    mNotes.clear();
    mUnnotable = false;
    mNoting = true;
}

void TFrameGraphics::StopNotes() {
    mNoting = false;
}

void TFrameGraphics::DrawWithin(const SDL_Rect* area) {
    mWithin = area != nullptr;
    if (area)
        mArea = *area;
}

void TFrameGraphics::_beginDraw() {
    gcn::SDLGraphics::_beginDraw();
    if (!mWithin || mNoting || mClipStack.empty())
        return;
    // The whole target as the base (offsets stay 0), its clip cut down.
    gcn::ClipRectangle& top = mClipStack.top();
    const int x0 = std::max(top.x, (int)mArea.x), y0 = std::max(top.y, (int)mArea.y);
    const int x1 = std::min(top.x + top.width, mArea.x + (int)mArea.w);
    const int y1 = std::min(top.y + top.height, mArea.y + (int)mArea.h);
    top.x = x0;
    top.y = y0;
    top.width = std::max(0, x1 - x0);
    top.height = std::max(0, y1 - y0);
    SDL_Rect r{(Sint16)top.x, (Sint16)top.y, (Uint16)top.width, (Uint16)top.height};
    SDL_SetClipRect(mTarget, &r);
}

void TFrameGraphics::_endDraw() {
    gcn::SDLGraphics::_endDraw();
    // The last pop leaves the base's clip on the target: the whole of it again.
    if (mTarget)
        SDL_SetClipRect(mTarget, nullptr);
}

bool TFrameGraphics::pushClipArea(gcn::Rectangle area) {
    const bool result = gcn::SDLGraphics::pushClipArea(area);
    if (mNoting) {
        const gcn::ClipRectangle& c = mClipStack.top();
        Put(kPush, c.x, c.y, c.width, c.height, c.xOffset, c.yOffset);
    }
    return result;
}

void TFrameGraphics::popClipArea() {
    gcn::SDLGraphics::popClipArea();
    if (mNoting)
        Put(kPop);
}

void TFrameGraphics::drawImage(const gcn::Image* image, int srcX, int srcY, int dstX, int dstY, int width, int height) {
    if (!mNoting) {
        gcn::SDLGraphics::drawImage(image, srcX, srcY, dstX, dstY, width, height);
        return;
    }
    const auto* sdl = dynamic_cast<const gcn::SDLImage*>(image);
    const SDL_Surface* surface = sdl ? sdl->getSurface() : nullptr;
    Put(kImage, image, surface, srcX, srcY, dstX, dstY, width, height);
}

void TFrameGraphics::drawPoint(int x, int y) {
    if (mNoting)
        Put(kPoint, x, y);
    else
        gcn::SDLGraphics::drawPoint(x, y);
}

void TFrameGraphics::drawLine(int x1, int y1, int x2, int y2) {
    if (mNoting)
        Put(kLine, x1, y1, x2, y2);
    else
        gcn::SDLGraphics::drawLine(x1, y1, x2, y2);
}

void TFrameGraphics::drawRectangle(const gcn::Rectangle& r) {
    if (mNoting)
        Put(kRect, r.x, r.y, r.width, r.height);
    else
        gcn::SDLGraphics::drawRectangle(r);
}

void TFrameGraphics::fillRectangle(const gcn::Rectangle& r) {
    if (mNoting)
        Put(kFill, r.x, r.y, r.width, r.height);
    else
        gcn::SDLGraphics::fillRectangle(r);
}

void TFrameGraphics::drawHLine(int x1, int y, int x2) {
    if (mNoting)
        Put(kHLine, x1, y, x2);
    else
        gcn::SDLGraphics::drawHLine(x1, y, x2);
}

void TFrameGraphics::drawVLine(int x, int y1, int y2) {
    if (mNoting)
        Put(kVLine, x, y1, y2);
    else
        gcn::SDLGraphics::drawVLine(x, y1, y2);
}

void TFrameGraphics::setColor(const gcn::Color& color) {
    gcn::SDLGraphics::setColor(color);
    if (mNoting)
        Put(kColour, color.r, color.g, color.b, color.a);
}

void TFrameGraphics::drawSDLSurface(SDL_Surface* surface, SDL_Rect source, SDL_Rect destination) {
    if (!mNoting) {
        gcn::SDLGraphics::drawSDLSurface(surface, source, destination);
        return;
    }
    if (!surface || !surface->format) {
        Put(kSurface);
        return;
    }
    // A picture made for this draw: known by its pixels and how it blits.
    const SDL_PixelFormat* f = surface->format;
    const Uint32 flags = surface->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA);
    Put(kSurface, source, destination, surface->w, surface->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask,
        flags, f->colorkey, f->alpha, PixelHash(surface));
    if (f->palette)
        Note(f->palette->colors, sizeof(SDL_Color) * (size_t)f->palette->ncolors);
}

// ---------------------------------------------------------------------------

bool TFrameKeeper::DrawOnlyChanges = true;
unsigned TFrameKeeper::FullFrameMs = 500;

TFrameKeeper::TDrawn TFrameKeeper::Draw(gcn::Gui& gui, TFrameGraphics& graphics, const TFrameUnder* under) {
    SDL_Surface* target = graphics.getTarget();
    mChanged = target ? SDL_Rect{0, 0, (Uint16)target->w, (Uint16)target->h} : SDL_Rect{0, 0, 0, 0};
    auto putUnder = [&](const SDL_Rect* area) {
        if (under && under->Put)
            under->Put(target, area);
    };
    if (!DrawOnlyChanges) {
        putUnder(nullptr);
        gui.draw();
        mValid = false;
        return Counted(Whole);
    }
    struct Noting {
        TFrameGraphics& g;
        explicit Noting(TFrameGraphics& graphics) : g(graphics) { g.StartNotes(); }
        ~Noting() { g.StopNotes(); }
    };
    {
        Noting noting(graphics);
        gui.draw();
    }
    const uint32_t now = velmo::GetTicks();
    const unsigned long elsewhere = under && under->DrawsElsewhere ? under->DrawsElsewhere() : 0;
    if (!mValid || graphics.Unnotable() || target != mTarget || elsewhere != mElsewhere || graphics.Notes() != mLast ||
        (uint32_t)(now - mLastWhole) >= FullFrameMs) {
        putUnder(nullptr);
        gui.draw();
        mLast = graphics.Notes();
        mValid = !graphics.Unnotable();
        mTarget = target;
        mElsewhere = elsewhere;
        mLastWhole = now;
        return Counted(Whole);
    }
    const SDL_Rect changed = under && under->Changed ? under->Changed() : SDL_Rect{0, 0, 0, 0};
    mChanged = changed;
    if (!changed.w || !changed.h)
        return Counted(Nothing);
    putUnder(&changed);
    graphics.DrawWithin(&changed);
    struct WithinUndone {
        TFrameGraphics& g;
        ~WithinUndone() { g.DrawWithin(nullptr); }
    } undo{graphics};
    gui.draw();
    return Counted(Part);
}

}  // namespace guicomp
