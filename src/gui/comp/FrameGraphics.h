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
// drawing call (clip areas, colours, pictures and their places, rendered
// texts) instead of drawing; and that can draw within one rectangle only.
class TFrameGraphics : public gcn::SDLGraphics {
public:
    using gcn::SDLGraphics::drawImage;

    void StartNotes();
    void StopNotes();
    bool Noting() const { return mNoting; }
    const std::vector<uint8_t>& Notes() const { return mNotes; }
    // A widget that draws past this object (straight onto the target) says
    // so while noting: such a frame is always drawn whole.
    void NoteUnnotable() { mUnnotable = true; }
    bool Unnotable() const { return mUnnotable; }
    // Adds what a drawing depends on to the notes (a font's rendered text).
    void Note(const void* data, size_t size);
    // The next draws reach only `area` of the target (null: all of it).
    void DrawWithin(const SDL_Rect* area);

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
    void Put(uint8_t tag, const T&... values);
    bool mNoting = false;
    bool mUnnotable = false;
    bool mWithin = false;
    SDL_Rect mArea{0, 0, 0, 0};
    std::vector<uint8_t> mNotes;
};

// What lies under the widget tree in its surface (the betting area): the
// part of the surface it changed since it was last put there (empty: none),
// putting it there (whole, or within a rectangle), and a count of its
// drawings into the surface made past the keeper.
struct TFrameUnder {
    std::function<SDL_Rect()> Changed;
    std::function<void(SDL_Surface*, const SDL_Rect*)> Put;
    std::function<unsigned long()> DrawsElsewhere;
};

// Draws a GUI each turn as a full draw would leave its surface: the tree's
// notes are taken first (no pixel work); when they equal the last frame's
// and nothing under the tree changed, nothing is drawn; when only the part
// under the tree changed, that part is put back and the tree drawn within
// it; else the frame is drawn whole (and at least every FullFrameMs).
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
    // The part of the surface the last Draw changed (Part: the rectangle,
    // Nothing: empty, Whole: all of it).
    const SDL_Rect& LastChanged() const { return mChanged; }
    // How many frames were drawn so, by TDrawn.
    unsigned long Count(TDrawn drawn) const { return mCounts[drawn]; }

private:
    bool mValid = false;
    std::vector<uint8_t> mLast;
    SDL_Surface* mTarget = nullptr;
    unsigned long mElsewhere = 0;
    uint32_t mLastWhole = 0;
    unsigned long mCounts[3] = {};
    SDL_Rect mChanged{0, 0, 0, 0};
    TDrawn Counted(TDrawn drawn) {
        ++mCounts[drawn];
        return drawn;
    }
};

}  // namespace guicomp
