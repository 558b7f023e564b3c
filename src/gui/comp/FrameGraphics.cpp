// Drawing the widget tree only where the frame changed.
#include "gui/comp/FrameGraphics.h"

#include <guichan/sdl/sdlimage.hpp>

#include <algorithm>
#include <cstring>

#include "framework/Rects.h"
#include "framework/Seams.h"

namespace guicomp {

namespace {

// Tags start each op's record in the notes. Since Draw compares records byte by byte, the tag
// alone keeps two kinds of drawing with equal values apart.
enum : uint8_t { kImage = 1, kPoint, kLine, kRect, kFill, kSurface, kHLine, kVLine, kText };

bool Empty(const SDL_Rect& r) {
    return velmo::EmptyRect(r);
}
long Area(const SDL_Rect& r) {
    return velmo::RectArea(r);
}
SDL_Rect Meet(const SDL_Rect& a, const SDL_Rect& b) {
    return velmo::MeetRects(a, b);
}

// `r` less `hole`, as at most four rectangles.
void AddLess(const SDL_Rect& r, const SDL_Rect& hole, std::vector<SDL_Rect>& out) {
    // The bands above and below the hole span r's full width, while the left and right pieces span
    // only the hole's rows, so no two pieces overlap. For example, r {0,0,10,10} less {3,3,4,4}
    // gives {0,0,10,3}, {0,7,10,3}, {0,3,3,4} and {7,3,3,4}.
    const SDL_Rect i = Meet(r, hole);
    if (Empty(i)) {
        out.push_back(r);
        return;
    }
    const int rx1 = r.x + r.w, ry1 = r.y + r.h, ix1 = i.x + i.w, iy1 = i.y + i.h;
    if (i.y > r.y)
        out.push_back(SDL_Rect{r.x, r.y, r.w, (Uint16)(i.y - r.y)});
    if (iy1 < ry1)
        out.push_back(SDL_Rect{r.x, (Sint16)iy1, r.w, (Uint16)(ry1 - iy1)});
    if (i.x > r.x)
        out.push_back(SDL_Rect{r.x, i.y, (Uint16)(i.x - r.x), i.h});
    if (ix1 < rx1)
        out.push_back(SDL_Rect{(Sint16)ix1, i.y, (Uint16)(rx1 - ix1), i.h});
}

// Where exactly one of the two rectangles lies.
void AddDifference(const SDL_Rect& a, const SDL_Rect& b, std::vector<SDL_Rect>& out) {
    AddLess(a, b, out);
    AddLess(b, a, out);
}

SDL_Rect FromClip(const gcn::ClipRectangle& c) {
    // A clip with no width or height becomes {0,0,0,0}.
    if (c.width <= 0 || c.height <= 0)
        return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{(Sint16)c.x, (Sint16)c.y, (Uint16)c.width, (Uint16)c.height};
}

// FNV-1a over the visible pixels of a surface.
uint64_t PixelHash(SDL_Surface* s) {
    // Only w*BytesPerPixel bytes of each row are hashed, so padding up to the pitch never affects
    // the result. A surface without pixels yields the starting value.
    uint64_t h = 1469598103934665603ull;
    if (!s || !s->pixels)
        return h;
    // Locks only when SDL_MUSTLOCK asks for it, and unlocks only what it locked.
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

// One hash for every row of a surface (four words at a time, so the
// multiplications overlap).
void RowHashes(SDL_Surface* s, std::vector<uint64_t>& out) {
    out.clear();
    if (!s || !s->pixels)
        return;
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    const size_t bytes = (size_t)s->w * s->format->BytesPerPixel;
    out.resize((size_t)s->h);
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < s->h; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + (size_t)y * s->pitch;
        uint64_t h[4] = {1, 2, 3, 4};
        size_t i = 0;
        // Whole 32-byte blocks feed four separate lanes. The remaining bytes (fewer than 32) are
        // folded one at a time into tail, then the lanes and tail are combined into the row's
        // hash.
        for (; i + 32 <= bytes; i += 32)
            for (int l = 0; l < 4; ++l) {
                uint64_t w;
                memcpy(&w, p + i + 8 * l, 8);
                h[l] = (h[l] ^ w) * k;
                h[l] ^= h[l] >> 29;
            }
        uint64_t tail = 0;
        for (; i < bytes; ++i)
            tail = (tail ^ p[i]) * 1099511628211ull;
        out[(size_t)y] = ((h[0] * 31 + h[1]) * 31 + h[2]) * 31 + h[3] + tail * k;
    }
    if (locked)
        SDL_UnlockSurface(s);
}

}  // namespace

// ---------------------------------------------------------------------------

template <typename... T>
void TFrameGraphics::Put(uint8_t tag, const SDL_Rect& box, const T&... values) {
    // Record layout: the tag, then the top clip with its offsets if one is pushed, then each
    // value's raw bytes. Close makes one op from everything noted since mOpStart, with box as its
    // extent on the target.
    mNotes.push_back(tag);
    if (!mClipStack.empty()) {
        const gcn::ClipRectangle& c = mClipStack.top();
        const int clip[6] = {c.x, c.y, c.width, c.height, c.xOffset, c.yOffset};
        Note(clip, sizeof clip);
    }
    (Note(&values, sizeof values), ...);
    Close(box);
}

// shape is the number of trailing bytes that tell which part of a picture is drawn. Draw compares
// everything before them to spot one picture showing another part; 0 means the whole record must
// match.
void TFrameGraphics::Close(const SDL_Rect& box, uint32_t shape) {
    TOp op;
    op.At = (uint32_t)mOpStart;
    op.Size = (uint32_t)(mNotes.size() - mOpStart);
    op.Shape = shape;
    op.Box = box;
    mOps.push_back(op);
    mOpStart = mNotes.size();
}

void TFrameGraphics::Note(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mNotes.insert(mNotes.end(), p, p + size);
}

// With no clip pushed the box is empty.
SDL_Rect TFrameGraphics::ClipBox() const {
    return mClipStack.empty() ? SDL_Rect{0, 0, 0, 0} : FromClip(mClipStack.top());
}

// Cuts a rectangle already in target coordinates to the top clip. For example, x 5, w 10 against a
// clip at x 0, width 8 gives x 5, w 3.
SDL_Rect TFrameGraphics::Clipped(int x, int y, int w, int h) const {
    if (w <= 0 || h <= 0 || mClipStack.empty())
        return SDL_Rect{0, 0, 0, 0};
    const gcn::ClipRectangle& c = mClipStack.top();
    const int x0 = std::max(x, c.x), y0 = std::max(y, c.y);
    const int x1 = std::min(x + w, c.x + c.width), y1 = std::min(y + h, c.y + c.height);
    if (x1 <= x0 || y1 <= y0)
        return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
}

// Records only while noting. With a height, the box starts 4 pixels left of and above the text,
// runs to the clip's right edge and is 8 rows taller; otherwise it is the whole clip.
void TFrameGraphics::NoteText(int x, int y, int height) {
    if (!mNoting)
        return;
    SDL_Rect box = ClipBox();
    if (height > 0 && !mClipStack.empty()) {
        // The rendered line starts at its place and is the font's height
        // (a few rows and columns more for glyphs that reach out).
        const gcn::ClipRectangle& c = mClipStack.top();
        const int x0 = x + c.xOffset - 4, y0 = y + c.yOffset - 4;
        box = Clipped(x0, y0, c.x + c.width - x0, height + 8);
    }
    Put(kText, box);
}

// Swaps the frame's records out to the caller, whose previous buffers come back here and are
// cleared for the next frame.
void TFrameGraphics::TakeNotes(std::vector<uint8_t>& notes, std::vector<TOp>& ops) {
    if (mOpStart < mNotes.size())  // described but never ended: it may reach the whole target
        Close(mTarget ? SDL_Rect{0, 0, (Uint16)mTarget->w, (Uint16)mTarget->h} : SDL_Rect{0, 0, 0, 0});
    notes.swap(mNotes);
    ops.swap(mOps);
    mNotes.clear();
    mOps.clear();
    mOpStart = 0;
}

void TFrameGraphics::StartNotes() {
    mNotes.clear();
    mOps.clear();
    mOpStart = 0;
    mUnnotable = false;
    mNoting = true;
}

void TFrameGraphics::StopNotes() {
    mNoting = false;
}

// With a single area, only _beginDraw cuts the base clip; Within then draws each drawing once,
// because mRegion stays empty.
void TFrameGraphics::DrawWithin(const SDL_Rect* area) {
    mWithin = area != nullptr;
    mRegion.clear();
    if (area)
        mArea = *area;
}

// With several rectangles, mArea holds their bounds for _beginDraw and mRegion holds the list, so
// Within repeats each drawing per rectangle; a single rectangle needs only the bounds.
void TFrameGraphics::DrawWithin(const std::vector<SDL_Rect>* region) {
    mRegion.clear();
    mWithin = region && !region->empty();
    if (!mWithin)
        return;
    mArea = velmo::Bounds(*region);
    if (region->size() > 1)
        mRegion = *region;
}

// Outside noting, draw runs once per region rectangle that the box meets. Before each run, the top
// clip and the target's clip are narrowed to that rectangle; afterwards both are restored.
template <typename F>
void TFrameGraphics::Within(const SDL_Rect& box, F draw) {
    if (mRegion.empty() || mClipStack.empty()) {
        draw();
        return;
    }
    // Drawings inside drawings (a rectangle's lines) are already cut.
    if (mInside) {
        draw();
        return;
    }
    if (Empty(box))
        return;
    // Sets mInside for the nested draws and clears it on any exit, including an exception.
    struct Inside {
        bool& flag;
        explicit Inside(bool& f) : flag(f) { flag = true; }
        ~Inside() { flag = false; }
    } inside(mInside);
    const gcn::ClipRectangle kept = mClipStack.top();
    const SDL_Rect clip = FromClip(kept);
    for (const SDL_Rect& r : mRegion) {
        if (Empty(Meet(box, r)))
            continue;
        const SDL_Rect cut = Meet(clip, r);
        if (Empty(cut))
            continue;
        gcn::ClipRectangle& top = mClipStack.top();
        top.x = cut.x;
        top.y = cut.y;
        top.width = cut.w;
        top.height = cut.h;
        SDL_Rect sdl = cut;
        SDL_SetClipRect(mTarget, &sdl);
        draw();
        mClipStack.top() = kept;
    }
    SDL_Rect sdl = clip;
    SDL_SetClipRect(mTarget, &sdl);
}

// When drawing within an area and not noting, the base clip is cut to mArea, so the whole widget
// tree draws only there. An area outside the clip leaves a zero width or height.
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
    return gcn::SDLGraphics::pushClipArea(area);
}

void TFrameGraphics::popClipArea() {
    gcn::SDLGraphics::popClipArea();
}

// While noting, records the image and surface pointers, the picture's place relative to the draw
// position, and then the drawn part. Since the shape comes last, Draw can tell the same picture in
// the same place showing another part.
void TFrameGraphics::drawImage(const gcn::Image* image, int srcX, int srcY, int dstX, int dstY, int width, int height) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(dstX + xo, dstY + yo, width, height);
    if (!mNoting) {
        Within(box, [&] { gcn::SDLGraphics::drawImage(image, srcX, srcY, dstX, dstY, width, height); });
        return;
    }
    const auto* sdl = dynamic_cast<const gcn::SDLImage*>(image);
    const SDL_Surface* surface = sdl ? sdl->getSurface() : nullptr;
    // Where the picture lies, then the part of it drawn (the shape).
    const int place[2] = {srcX - dstX, srcY - dstY};
    const int shape[4] = {dstX, dstY, width, height};
    mNotes.push_back(kImage);
    if (!mClipStack.empty()) {
        const gcn::ClipRectangle& c = mClipStack.top();
        const int clip[6] = {c.x, c.y, c.width, c.height, c.xOffset, c.yOffset};
        Note(clip, sizeof clip);
    }
    Note(&image, sizeof image);
    Note(&surface, sizeof surface);
    Note(place, sizeof place);
    Note(shape, sizeof shape);
    Close(box, sizeof shape);
}

void TFrameGraphics::drawPoint(int x, int y) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    // Boxes are in target coordinates: the clip's offsets are added before clipping.
    const SDL_Rect box = Clipped(x + xo, y + yo, 1, 1);
    if (mNoting)
        Put(kPoint, box, mColor, x, y);
    else
        Within(box, [&] { gcn::SDLGraphics::drawPoint(x, y); });
}

void TFrameGraphics::drawLine(int x1, int y1, int x2, int y2) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    // A line's box is its bounding box including both ends. For example, (2,5)-(6,3) gives x 2, y
    // 3, 5 wide and 3 high.
    const SDL_Rect box =
        Clipped(std::min(x1, x2) + xo, std::min(y1, y2) + yo, std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
    if (mNoting)
        Put(kLine, box, mColor, x1, y1, x2, y2);
    else
        Within(box, [&] { gcn::SDLGraphics::drawLine(x1, y1, x2, y2); });
}

void TFrameGraphics::drawRectangle(const gcn::Rectangle& r) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(r.x + xo, r.y + yo, r.width, r.height);
    if (mNoting)
        Put(kRect, box, mColor, r.x, r.y, r.width, r.height);
    else
        Within(box, [&] { gcn::SDLGraphics::drawRectangle(r); });
}

void TFrameGraphics::fillRectangle(const gcn::Rectangle& r) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(r.x + xo, r.y + yo, r.width, r.height);
    if (mNoting)
        Put(kFill, box, mColor, r.x, r.y, r.width, r.height);
    else
        Within(box, [&] { gcn::SDLGraphics::fillRectangle(r); });
}

void TFrameGraphics::drawHLine(int x1, int y, int x2) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(std::min(x1, x2) + xo, y + yo, std::abs(x2 - x1) + 1, 1);
    if (mNoting)
        Put(kHLine, box, mColor, x1, y, x2);
    else
        Within(box, [&] { gcn::SDLGraphics::drawHLine(x1, y, x2); });
}

void TFrameGraphics::drawVLine(int x, int y1, int y2) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(x + xo, std::min(y1, y2) + yo, 1, std::abs(y2 - y1) + 1);
    if (mNoting)
        Put(kVLine, box, mColor, x, y1, y2);
    else
        Within(box, [&] { gcn::SDLGraphics::drawVLine(x, y1, y2); });
}

void TFrameGraphics::setColor(const gcn::Color& color) {
    gcn::SDLGraphics::setColor(color);
}

// A surface drawn here may be made anew for each frame, as CircleBar::draw does. It is therefore
// recorded by its format, blit flags, palette and pixel hash rather than by its pointer.
void TFrameGraphics::drawSDLSurface(SDL_Surface* surface, SDL_Rect source, SDL_Rect destination) {
    const int xo = mClipStack.empty() ? 0 : mClipStack.top().xOffset;
    const int yo = mClipStack.empty() ? 0 : mClipStack.top().yOffset;
    const SDL_Rect box = Clipped(destination.x + xo, destination.y + yo, source.w, source.h);
    if (!mNoting) {
        Within(box, [&] { gcn::SDLGraphics::drawSDLSurface(surface, source, destination); });
        return;
    }
    if (!surface || !surface->format) {
        // Without a format only the tag and clip are recorded.
        Put(kSurface, box);
        return;
    }
    // A picture made for this draw: known by its pixels and how it blits.
    const SDL_PixelFormat* f = surface->format;
    const Uint32 flags = surface->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA);
    // The palette bytes are noted before Put's tag, but they still belong to this op, because
    // Close takes everything since mOpStart.
    if (f->palette)
        Note(f->palette->colors, sizeof(SDL_Color) * (size_t)f->palette->ncolors);
    Put(kSurface, box, source, destination, surface->w, surface->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
        f->Amask, flags, f->colorkey, f->alpha, PixelHash(surface));
}

// ---------------------------------------------------------------------------

bool TFrameKeeper::DrawOnlyChanges = true;
// With DrawOnlyChanges off, every frame is drawn whole. FullFrameMs is the longest time allowed
// between whole draws in change mode.
unsigned TFrameKeeper::FullFrameMs = 500;

void TFrameKeeper::SetWhole(SDL_Surface* target) {
    mChanged = target ? SDL_Rect{0, 0, (Uint16)target->w, (Uint16)target->h} : SDL_Rect{0, 0, 0, 0};
    mChangedRects.assign(1, mChanged);
}

// First draws the GUI in noting mode to record its ops. It draws everything when there is no valid
// previous record, when something could not be noted, or when the target or DrawsElsewhere
// changed. Otherwise it compares the ops with the last frame's and redraws only the differing
// boxes, or everything when they cover at least three quarters of the target. mChanged and
// mChangedRects tell the caller where pixels changed.
TFrameKeeper::TDrawn TFrameKeeper::Draw(gcn::Gui& gui, TFrameGraphics& graphics, const TFrameUnder* under) {
    SDL_Surface* target = graphics.getTarget();
    auto putUnder = [&](const SDL_Rect* area) {
        if (under && under->Put)
            under->Put(target, area);
    };
    if (!DrawOnlyChanges) {
        putUnder(nullptr);
        gui.draw();
        mValid = false;
        SetWhole(target);
        return Counted(Whole);
    }
    // Noting stops even if gui.draw throws.
    struct Noting {
        TFrameGraphics& g;
        explicit Noting(TFrameGraphics& graphics) : g(graphics) { g.StartNotes(); }
        ~Noting() { g.StopNotes(); }
    };
    {
        Noting noting(graphics);
        gui.draw();
    }
    graphics.TakeNotes(mNotes, mOps);
    const uint32_t now = velmo::GetTicks();
    const unsigned long elsewhere = under && under->DrawsElsewhere ? under->DrawsElsewhere() : 0;
    if (!mValid || graphics.Unnotable() || target != mTarget || elsewhere != mElsewhere || !target) {
        putUnder(nullptr);
        gui.draw();
        mLast.swap(mNotes);
        mLastOps.swap(mOps);
        mValid = !graphics.Unnotable();
        mTarget = target;
        mElsewhere = elsewhere;
        mLastWhole = now;
        SetWhole(target);
        return Counted(Whole);
    }
    // Drawing by drawing: where the two frames differ, both frames' parts
    // (a drawing that came or went, one that moved or changed).
    mRegion.clear();
    auto same = [&](const TFrameGraphics::TOp& a, const TFrameGraphics::TOp& b) {
        return a.Size == b.Size && memcmp(mLast.data() + a.At, mNotes.data() + b.At, a.Size) == 0;
    };
    const size_t na = mLastOps.size(), nb = mOps.size();
    // Equal op counts are compared pair by pair. With different counts, the matching head and tail
    // are kept, and every op between them, from both frames, is taken.
    if (na == nb) {
        for (size_t i = 0; i < na; ++i) {
            const TFrameGraphics::TOp &a = mLastOps[i], &b = mOps[i];
            if (same(a, b))
                continue;
            // One picture in one place, drawn over another part of it: the
            // pixels where both parts lie are the same.
            if (a.Shape && a.Shape == b.Shape && a.Size == b.Size &&
                memcmp(mLast.data() + a.At, mNotes.data() + b.At, a.Size - a.Shape) == 0) {
                AddDifference(a.Box, b.Box, mRegion);
                continue;
            }
            mRegion.push_back(a.Box);
            mRegion.push_back(b.Box);
        }
    } else {
        size_t head = 0, tail = 0;
        while (head < na && head < nb && same(mLastOps[head], mOps[head]))
            ++head;
        // tail never reaches into head, so no op is counted twice. For example, 5 old and 6 new
        // ops with 2 matching at the start and 3 at the end add no old op and only new op 2.
        while (tail < na - head && tail < nb - head && same(mLastOps[na - 1 - tail], mOps[nb - 1 - tail]))
            ++tail;
        for (size_t i = head; i < na - tail; ++i)
            mRegion.push_back(mLastOps[i].Box);
        for (size_t i = head; i < nb - tail; ++i)
            mRegion.push_back(mOps[i].Box);
    }
    mLast.swap(mNotes);
    mLastOps.swap(mOps);
    if (under && under->Changed)
        under->Changed(mRegion);

    // Unsigned subtraction keeps the interval correct when the tick counter wraps.
    if ((uint32_t)(now - mLastWhole) >= FullFrameMs) {
        // The safety net: drawn whole, but only rows that came out
        // different count as changed.
        RowHashes(target, mRowsBefore);
        putUnder(nullptr);
        gui.draw();
        RowHashes(target, mRowsAfter);
        mLastWhole = now;
        mChangedRects.clear();
        // Runs of rows whose hash changed, or that did not exist before, become full-width
        // rectangles. Setting y = end skips the run, and the loop's increment skips row end, which
        // is unchanged or past the last row.
        for (size_t y = 0; y < mRowsAfter.size(); ++y) {
            if (y < mRowsBefore.size() && mRowsBefore[y] == mRowsAfter[y])
                continue;
            size_t end = y + 1;
            while (end < mRowsAfter.size() && !(end < mRowsBefore.size() && mRowsBefore[end] == mRowsAfter[end]))
                ++end;
            mChangedRects.push_back(SDL_Rect{0, (Sint16)y, (Uint16)target->w, (Uint16)(end - y)});
            y = end;
        }
        mChanged = velmo::Bounds(mChangedRects);
        if (mChangedRects.empty()) {
            // mSafetyUnchanged counts safety draws whose pixels all came out the same.
            ++mSafetyUnchanged;
            return Counted(Nothing);
        }
        return Counted(Part);
    }

    // Overlaps are removed and the rectangles cut to the target, so areas are not counted twice
    // below.
    velmo::MakeDisjoint(mRegion);
    const SDL_Rect all{0, 0, (Uint16)target->w, (Uint16)target->h};
    for (SDL_Rect& r : mRegion)
        r = Meet(r, all);
    velmo::MakeDisjoint(mRegion);
    if (mRegion.empty()) {
        mChanged = SDL_Rect{0, 0, 0, 0};
        mChangedRects.clear();
        return Counted(Nothing);
    }
    long area = 0;
    for (const SDL_Rect& r : mRegion)
        area += Area(r);
    // For example, on an 800x600 target (480000 pixels), 360000 or more changed pixels draw
    // everything.
    if (area * 4 >= Area(all) * 3) {
        putUnder(nullptr);
        gui.draw();
        mLastWhole = now;
        SetWhole(target);
        return Counted(Whole);
    }
    // The layer beneath is put back in each rectangle before the widgets draw over it.
    for (const SDL_Rect& r : mRegion)
        putUnder(&r);
    graphics.DrawWithin(&mRegion);
    // Drawing within the region is undone on any exit from Draw.
    struct WithinUndone {
        TFrameGraphics& g;
        ~WithinUndone() { g.DrawWithin(static_cast<const SDL_Rect*>(nullptr)); }
    } undo{graphics};
    gui.draw();
    mChangedRects = mRegion;
    mChanged = velmo::Bounds(mRegion);
    return Counted(Part);
}

}  // namespace guicomp
