// TrueType font: UTF-8 measuring, row spacing, the SDL graphics requirement and
// the kept renderings.
#include <gtest/gtest.h>
#include <guichan/sdl.hpp>
#include "GuiTestSupport.h"
#include "gui/comp/SDLTrueTypeFont.h"

#include <string>
#include <vector>

using namespace guitest;

namespace {
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Each test starts SDL through the shared test helper and starts SDL_ttf only when it is not
// already running, so many tests in one process never call TTF_Init twice.
struct TFontFixture : public ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
        if (!TTF_WasInit()) {
            ASSERT_EQ(TTF_Init(), 0);
        }
    }
};

// First row of the surface that holds a pixel other than black.
int FirstInkRow(SDL_Surface* s) {
    // The surface stays locked while its pixels are read, and both exits unlock it. The index
    // divides the byte pitch by 4, so it assumes 32-bit pixels, as on the surfaces
    // InkRowWithSpacing makes. A surface with no ink returns -1.
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] != 0) {
                SDL_UnlockSurface(s);
                return y;
            }
    SDL_UnlockSurface(s);
    return -1;
}

// Draws "HEH" in white at (10, 30) on a fresh black 200x100 surface and returns the first ink row.
// The spacing is set on the caller's font and stays set after the return, so later calls see it.
int InkRowWithSpacing(gcn::SDLTrueTypeFont& font, int spacing) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 100, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    // The black fill matters because FirstInkRow counts any nonzero pixel as ink.
    SDL_FillRect(s, nullptr, 0);
    gcn::SDLGraphics g;
    g.setTarget(s);
    g._beginDraw();
    g.setColor(gcn::Color(255, 255, 255));
    font.setRowSpacing(spacing);
    font.drawString(&g, "HEH", 10, 30);
    g._endDraw();
    int row = FirstInkRow(s);
    SDL_FreeSurface(s);
    return row;
}
}  // namespace

using SDLTrueTypeFont = TFontFixture;

// The two bytes C3 A9 form one UTF-8 character and must measure as one glyph, as wide as e. Three
// of them are three widths. A four-byte string made of two two-byte characters must measure wider
// than the single é. The empty string measures 0.
TEST_F(SDLTrueTypeFont, MeasuresUtf8OneGlyphPerCharacter) {
    gcn::SDLTrueTypeFont font(kFontFile, 20);
    const int e = font.getWidth("e");
    ASSERT_GT(e, 0);
    EXPECT_EQ(font.getWidth("\xC3\xA9"), e);  // é: one glyph, as wide as e
    EXPECT_EQ(font.getWidth("\xC3\xA9\xC3\xA9\xC3\xA9"), 3 * e);
    EXPECT_LT(font.getWidth("\xC3\xA9"), font.getWidth("\xC3\x83\xC2\xA9"));  // not read as two
    EXPECT_EQ(font.getWidth(""), 0);
}

// getHeight grows by exactly the row spacing. The drawn text moves by less than that: spacing 5
// puts the first ink row 2 lower, and spacing -3 puts it 2 higher.
TEST_F(SDLTrueTypeFont, RowSpacingMovesTheTextAndAddsToTheHeight) {
    gcn::SDLTrueTypeFont font(kFontFile, 20);
    const int base = font.getHeight();
    font.setRowSpacing(5);
    EXPECT_EQ(font.getHeight(), base + 5);
    font.setRowSpacing(0);
    const int row0 = InkRowWithSpacing(font, 0);
    // The text is drawn at y 30, so with no spacing its ink cannot start above row 30.
    ASSERT_GE(row0, 30);
    EXPECT_EQ(InkRowWithSpacing(font, 5), row0 + 2);
    EXPECT_EQ(InkRowWithSpacing(font, -3), row0 - 2);
    // The glyph spacing is stored and read back. Drawing and width stay the same as with a freshly
    // built font of the same size.
    font.setGlyphSpacing(7);  // kept, changes nothing
    EXPECT_EQ(font.getGlyphSpacing(), 7);
    EXPECT_EQ(InkRowWithSpacing(font, 0), row0);
    EXPECT_EQ(font.getWidth("HEH"), gcn::SDLTrueTypeFont(kFontFile, 20).getWidth("HEH"));
}

// Empty text returns before the graphics object is looked at, so nullptr passes. Non-empty text
// needs a gcn::SDLGraphics: a recording graphics throws with this exact message, and nullptr
// throws as well.
TEST_F(SDLTrueTypeFont, DrawingNeedsAnSDLGraphicsObject) {
    gcn::SDLTrueTypeFont font(kFontFile, 20);
    EXPECT_NO_THROW(font.drawString(nullptr, "", 0, 0));  // empty text returns first
    TRecordingGraphics other;
    try {
        font.drawString(&other, "x", 0, 0);
        FAIL() << "no exception";
    } catch (const gcn::Exception& e) {
        EXPECT_EQ(e.getMessage(), "SDLTrueTypeFont::drawString. Graphics object not an SDL graphics object!");
    }
    EXPECT_THROW(font.drawString(nullptr, "x", 0, 0), gcn::Exception);
}

TEST_F(SDLTrueTypeFont, MissingFileThrows) {
    try {
        gcn::SDLTrueTypeFont font("/nonexistent/AppFont.ttf", 20);
        FAIL() << "no exception";
    } catch (const gcn::Exception& e) {
        // rfind with start position 0 only matches at the beginning, so this checks that the
        // message starts with the constructor's prefix.
        EXPECT_EQ(e.getMessage().rfind("SDLTrueTypeFont::SDLTrueTypeFont. ", 0), 0u);
    }
}

// Solid rendering must still put ink at or below row 30. Once the font is turned 90 degrees, the
// test only asks for some ink anywhere, since -1 means none was found.
TEST_F(SDLTrueTypeFont, SolidAndRotatedRenderingDrawInk) {
    gcn::SDLTrueTypeFont font(kFontFile, 20);
    font.setAntiAlias(false);
    EXPECT_FALSE(font.isAntiAlias());
    EXPECT_GE(InkRowWithSpacing(font, 0), 30);
    font.setRotation(90.0);
    EXPECT_GE(InkRowWithSpacing(font, 0), 0);
}

// Kept renderings: a sequence of strings drawn again in other colours,
// styles, modes and turns, and past the bound, gives the pixels of rendering
// each one afresh; the kept ones stay within the bound.
TEST_F(SDLTrueTypeFont, KeptRenderingsDrawWhatFreshRenderingDraws) {
    struct Draw {
        const char* text;
        gcn::Color colour;
        int style;
        bool antiAlias;
        double rotation;
    };
    // Each entry after the first differs from it in one property (colour, style, anti-aliasing,
    // turn, or text). A kept rendering reused for the wrong entry would therefore show up as
    // different pixels.
    const Draw draws[] = {
        {"CREDIT", gcn::Color(255, 255, 255), TTF_STYLE_NORMAL, true, 0.0},
        {"CREDIT", gcn::Color(255, 255, 0), TTF_STYLE_NORMAL, true, 0.0},     // colour only differs
        {"CREDIT", gcn::Color(255, 255, 255), TTF_STYLE_ITALIC, true, 0.0},   // style only
        {"CREDIT", gcn::Color(255, 255, 255), TTF_STYLE_NORMAL, false, 0.0},  // solid
        {"CREDIT", gcn::Color(255, 255, 255), TTF_STYLE_NORMAL, true, 90.0},  // turned
        {"CREDIT 12,50", gcn::Color(255, 255, 255), TTF_STYLE_NORMAL, true, 0.0},
        {"CREDIT", gcn::Color(255, 255, 255), TTF_STYLE_NORMAL, true, 0.0},  // the first again
    };
    // KeepRendered is static, so it is set before the font is built. It is put back to true at the
    // end so later tests find the default. Every entry is drawn twice, and each frame's pixels are
    // appended in order.
    auto paint = [&](bool keep, int extra) {
        gcn::SDLTrueTypeFont::KeepRendered = keep;
        gcn::SDLTrueTypeFont font(kFontFile, 20);
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 200, 16, 0xF800, 0x07E0, 0x001F, 0);
        std::vector<Uint8> rows;
        gcn::SDLGraphics g;
        g.setTarget(s);
        for (int round = 0; round < 2; ++round) {
            for (const Draw& d : draws) {
                // Refilling before each draw leaves one string per recorded frame, so frames can
                // be compared one to one.
                SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 20, 40, 60));
                g._beginDraw();
                g.setColor(d.colour);
                // The style is set on the raw TTF_Font handle, not through the wrapper, so a kept
                // rendering has to notice a style change made outside the class.
                TTF_SetFontStyle(font.getTTFFont(), d.style);
                font.setAntiAlias(d.antiAlias);
                font.setRotation(d.rotation);
                font.drawString(&g, d.text, 30, 20);
                g._endDraw();
                // Only w * 2 bytes per row are copied (two bytes per 16-bit pixel). This skips the
                // pitch padding, which is not part of the picture.
                for (int y = 0; y < s->h; ++y)
                    rows.insert(rows.end(), (Uint8*)s->pixels + y * s->pitch,
                                (Uint8*)s->pixels + y * s->pitch + s->w * 2);
            }
            // Between the rounds, more strings than are kept.
            g._beginDraw();
            // These strings are drawn only between the two rounds and are never recorded. With
            // RenderedKept + 20 of them, the earlier renderings are pushed out of what is kept
            // before the second round.
            for (int i = 0; round == 0 && i < extra; ++i)
                font.drawString(&g, "line " + std::to_string(i), 0, 0);
            g._endDraw();
        }
        // With keeping on, the number of kept renderings must stay within RenderedKept and must
        // not be zero.
        if (keep) {
            EXPECT_LE(font.KeptCount(), gcn::SDLTrueTypeFont::RenderedKept);
            EXPECT_GT(font.KeptCount(), 0u);
        }
        SDL_FreeSurface(s);
        gcn::SDLTrueTypeFont::KeepRendered = true;
        return rows;
    };
    // The baseline renders everything afresh. Both kept runs, one of them forced past the bound,
    // must match it byte for byte.
    const std::vector<Uint8> fresh = paint(false, 0);
    EXPECT_TRUE(fresh == paint(true, 0));
    EXPECT_TRUE(fresh == paint(true, (int)gcn::SDLTrueTypeFont::RenderedKept + 20));
}
