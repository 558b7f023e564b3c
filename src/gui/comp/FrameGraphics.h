// Drawing the widget tree only where the frame changed: a graphics object
// that can note what a draw would do instead of doing it, and the keeper
// that compares those notes from frame to frame.
#pragma once

#include <SDL.h>
#include <guichan.hpp>
#include <guichan/sdl/sdlgraphics.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guicomp {

// An SDL graphics object that, while noting, keeps a description of every
// drawing call (its clip area, colour, picture and place, rendered text)
// with the part of the target it can reach, instead of drawing; and that can
// draw within a set of rectangles only.
class TFrameGraphics : public gcn::SDLGraphics {
public:
    using gcn::SDLGraphics::drawImage;

    // One noted drawing: its bytes in Notes() and the target's part it reaches.
    // Shape: how many of its last bytes give only the drawn rectangle of a
    // picture placed as the bytes before say (0: none): two such drawings
    // that differ only there draw the same pixels where both reach.
    struct TOp {
        uint32_t At = 0, Size = 0;
        uint32_t Shape = 0;
        SDL_Rect Box{0, 0, 0, 0};
    };

    void StartNotes();
    void StopNotes();
    bool Noting() const { return mNoting; }
    const std::vector<uint8_t>& Notes() const { return mNotes; }
    const std::vector<TOp>& Ops() const { return mOps; }
    void TakeNotes(std::vector<uint8_t>& notes, std::vector<TOp>& ops);
    // A widget that draws past this object (straight onto the target) says
    // so while noting: such a frame is always drawn whole.
    void NoteUnnotable() { mUnnotable = true; }
    bool Unnotable() const { return mUnnotable; }
    // Adds what the next drawing depends on to the notes (a font's text).
    void Note(const void* data, size_t size);
    // Ends a drawing described by Note(): a text drawn from (x, y) of the
    // current clip area, `height` rows high (0: it may reach the whole clip
    // area), at most to the clip area's right edge.
    void NoteText(int x, int y, int height);
    // The current clip area is empty (a drawing now reaches nothing).
    bool ClipEmpty() const {
        return mClipStack.empty() || mClipStack.top().width <= 0 || mClipStack.top().height <= 0;
    }
    // The next draws reach only `area` of the target (null: all of it).
    void DrawWithin(const SDL_Rect* area);
    // ... only the rectangles of `region` (kept apart; null or empty: all).
    void DrawWithin(const std::vector<SDL_Rect>* region);

    void _beginDraw() override;
    void _endDraw() override;
    bool pushClipArea(gcn::Rectangle area) override;
    void popClipArea() override;
    void drawImage(const gcn::Image* image, int srcX, int srcY, int dstX, int dstY, int width, int height) override;
    void drawPoint(int x, int y) override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void drawRectangle(const gcn::Rectangle& rectangle) override;
    void fillRectangle(const gcn::Rectangle& rectangle) override;
    void setColor(const gcn::Color& color) override;
    void drawSDLSurface(SDL_Surface* surface, SDL_Rect source, SDL_Rect destination) override;

protected:
    void drawHLine(int x1, int y, int x2) override;
    void drawVLine(int x, int y1, int y2) override;

private:
    template <typename... T>
    void Put(uint8_t tag, const SDL_Rect& box, const T&... values);
    void Close(const SDL_Rect& box, uint32_t shape = 0);
    // The clip area cut to `box` (x, y, w, h in the target, offsets not added).
    SDL_Rect Clipped(int x, int y, int w, int h) const;
    SDL_Rect ClipBox() const;
    // Runs `draw` once for every rectangle of the region `box` meets, the
    // clip area cut to that rectangle (directly when drawing everywhere).
    template <typename F>
    void Within(const SDL_Rect& box, F draw);
    bool mNoting = false;
    bool mUnnotable = false;
    bool mWithin = false;
    bool mInside = false;  // within a drawing already cut to one rectangle
    SDL_Rect mArea{0, 0, 0, 0};
    std::vector<SDL_Rect> mRegion;  // more than one rectangle: drawn within each
    std::vector<uint8_t> mNotes;
    std::vector<TOp> mOps;
    size_t mOpStart = 0;  // where the drawing being noted begins in mNotes
};

// What lies under the widget tree in its surface (the betting area): the
// parts of the surface it changed since it was last put there (appended; none:
// unchanged), putting it there (whole, or within a rectangle), and a count
// of its drawings into the surface made past the keeper.
struct TFrameUnder {
    std::function<void(std::vector<SDL_Rect>&)> Changed;
    std::function<void(SDL_Surface*, const SDL_Rect*)> Put;
    std::function<unsigned long()> DrawsElsewhere;
};

// Draws a GUI each turn as a full draw would leave its surface: the tree's
// notes are taken first (no pixel work) and compared drawing by drawing with
// the last frame's; where drawings differ, and where the part under the tree
// changed, that part is put back and the tree drawn within those rectangles
// only; nothing is drawn when nothing differs.  A frame is drawn whole when
// it cannot be compared (the first, another target, a drawing past the
// keeper).  At least every FullFrameMs the frame is drawn whole as a safety
// net (a picture changed in place), comparing the surface's rows before and
// after: only the rows that came out different count as changed.
class TFrameKeeper {
public:
    // Off: every turn draws the frame whole (the reference).
    static bool DrawOnlyChanges;
    static unsigned FullFrameMs;

    enum TDrawn { Nothing, Part, Whole };
    // `under` may be null (nothing under the tree).
    TDrawn Draw(gcn::Gui& gui, TFrameGraphics& graphics, const TFrameUnder* under);
    // The surface was drawn past the keeper: the next frame is drawn whole.
    void Forget() { mValid = false; }
    // The part of the surface the last Draw changed, as one rectangle (Part:
    // around every changed rectangle, Nothing: empty, Whole: all of it) and
    // as rectangles kept apart (Nothing: none; Whole: all of it).
    const SDL_Rect& LastChanged() const { return mChanged; }
    const std::vector<SDL_Rect>& LastChangedRects() const { return mChangedRects; }
    // How many frames were drawn so, by TDrawn; and how many safety-net
    // frames found the surface unchanged (counted as Nothing).
    unsigned long Count(TDrawn drawn) const { return mCounts[drawn]; }
    unsigned long SafetyFramesUnchanged() const { return mSafetyUnchanged; }

private:
    bool mValid = false;
    std::vector<uint8_t> mLast, mNotes;
    std::vector<TFrameGraphics::TOp> mLastOps, mOps;
    std::vector<SDL_Rect> mRegion;
    std::vector<uint64_t> mRowsBefore, mRowsAfter;
    SDL_Surface* mTarget = nullptr;
    unsigned long mElsewhere = 0;
    uint32_t mLastWhole = 0;
    unsigned long mCounts[3] = {};
    unsigned long mSafetyUnchanged = 0;
    SDL_Rect mChanged{0, 0, 0, 0};
    std::vector<SDL_Rect> mChangedRects;
    void SetWhole(SDL_Surface* target);
    TDrawn Counted(TDrawn drawn) {
        ++mCounts[drawn];
        return drawn;
    }
};

}  // namespace guicomp
