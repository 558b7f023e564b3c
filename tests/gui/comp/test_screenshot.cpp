// A demo player-screen panel drawn with the generated skins on a 1280 x 1024
// software surface, checked by structure (which colours stand where), not by
// exact pixels. The picture is written to the test's temporary folder.
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <guichan/sdl.hpp>
#include <memory>
#include "GuiTestSupport.h"
#include "gui/comp/Widgets.h"

using namespace guitest;

namespace {

// Skins, fonts and digit images all load from this folder, and the AppParam hook below returns it
// as ImageDir.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

struct TRGB {
    int r, g, b;
};

TRGB PixelAt(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    // The pitch is in bytes, so y * pitch / 4 is the row start counted in 32-bit pixels; this
    // indexing only fits 4-byte pixels, which the screen surface made below has.
    Uint32 p = static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x];
    SDL_GetRGB(p, s->format, &r, &g, &b);
    return {r, g, b};
}

// Share of pixels in the rectangle that are nearly white.
double WhiteShare(SDL_Surface* s, int x0, int y0, int w, int h) {
    int white = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            TRGB c = PixelAt(s, x, y);
            if (c.r > 200 && c.g > 200 && c.b > 200)
                ++white;
        }
    // The share lies between 0 and 1: in the 458 x 47 message rectangle (21526 pixels), 216
    // near-white pixels give just over 0.01.
    return static_cast<double>(white) / (w * h);
}

gcn::SDLImage* LoadSkin(const std::string& name) {
    SDL_Surface* s = IMG_Load((kSkin + name).c_str());
    // Returns null when the file cannot be read, so the ASSERT_NE checks below can report the
    // missing skins; the true flag makes the image free the surface when it is deleted.
    return s ? new gcn::SDLImage(s, true) : nullptr;
}

struct TDemoScreen : public TPanelBase {
    using TPanelBase::TPanelBase;
};

}  // namespace

TEST(Screenshot, DemoPanelLooksLikeTheTerminalScreen) {
    THooksGuard guard;
    ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
    if (!TTF_WasInit()) {
        ASSERT_EQ(TTF_Init(), 0);
    }
    // No module is ever found, only ImageDir resolves to the skin folder, and every database
    // parameter reads as "EUR".
    guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
    guicomp::Hooks().AppParam = [](const std::string& n) { return n == "ImageDir" ? kSkin : std::string(); };
    guicomp::Hooks().DBParam = [](const std::string&) { return std::string("EUR"); };
    std::unique_ptr<gcn::SDLImageLoader> loader(new gcn::SDLImageLoader());
    // The loader must be set before any gcn::Image::load below; it is cleared again at the end,
    // before the unique_ptr deletes it.
    gcn::Image::setImageLoader(loader.get());

    TPanelBase::pimgNormal = LoadSkin("Screen1280_normal.png");
    TPanelBase::pimgHover = LoadSkin("Screen1280_hover.png");
    TPanelBase::pimgDisable = LoadSkin("Screen1280_disable_win.png");
    // The panel's static images must all be present before anything is drawn.
    ASSERT_NE(TPanelBase::pimgNormal, nullptr) << "generated skins missing in " << kSkin;
    ASSERT_NE(TPanelBase::pimgHover, nullptr);
    ASSERT_NE(TPanelBase::pimgDisable, nullptr);

    // With these masks each pixel is four bytes with red in the third byte, which matches what
    // PixelAt expects.
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(screen, nullptr);
    {
        gcn::SDLGraphics graphics;
        graphics.setTarget(screen);
        gcn::SDLInput input;
        gcn::Gui gui;
        gui.setGraphics(&graphics);
        gui.setInput(&input);
        gcn::SDLTrueTypeFont appFont(kSkin + "AppFont.ttf", 22);
        gcn::SDLTrueTypeFont numberFont(kSkin + "AppFont.ttf", 27);
        // Reset to null at the end of the block, before appFont is destroyed.
        gcn::Widget::setGlobalFont(&appFont);

        gcn::Container top;
        top.setDimension(gcn::Rectangle(0, 0, 1280, 1024));
        top.setOpaque(false);
        gui.setTop(&top);

        TDemoScreen panel(&top, 0, 0, 1280, 1024);
        // the screen picture itself as the panel background (a copy the panel owns)
        panel.SetBackGroundImage(panel.SubImage(TPanelBase::pimgNormal->getSurface(), 0, 0, 1280, 1024), 0, 0);
        panel.setVisible(true);
        gcn::Color white(255, 255, 255);
        panel.AddButton("btnPay", "", 23, 905, 169, 94, "", nullptr, 0, 0, white);
        TStyleButton2* start = panel.AddButton("btnStart", "", 1088, 905, 169, 94, "", nullptr, 0, 0, white);
        // The disabled key should draw from the disabled skin, which the grey check below relies
        // on.
        start->setEnabled(false);
        TStyleRadioButton* chip =
            panel.AddRadioButton("btnChip2", "5", "grpCHIPS", 111, 811, 82, 81, &appFont, 43, 29, gcn::Color(0, 0, 0));
        chip->setSelected(true);
        TStyleLabel* credit = panel.AddLabel("1250.00", 1116, 844, 142, 27, gcn::Color(255, 255, 214));
        credit->setAlignment(gcn::Graphics::CENTER);

        TStyleTimeBar timeBar;
        timeBar.setSize(595, 39);
        // Both images come from the same 595 x 39 rectangle: the hover skin gives the empty look,
        // the normal skin the full one, and these copies are deleted by hand at the end.
        timeBar.SetEmptyImage(panel.SubImage(TPanelBase::pimgHover->getSurface(), 351, 100, 595, 39));
        timeBar.SetFullImage(panel.SubImage(TPanelBase::pimgNormal->getSurface(), 351, 100, 595, 39));
        timeBar.SetRunToRight();
        // With SetRunToRight and a position of 50, the check below expects the right half to be
        // drawn full and the left half empty.
        timeBar.SetPosition(50);
        panel.add(&timeBar, 351, 100);

        // The bar only gets raw pointers to these images; because they are declared before the
        // bar, they outlive it.
        std::unique_ptr<gcn::Image> red(gcn::Image::load(kSkin + "RedNum.png")),
            blk(gcn::Image::load(kSkin + "BlkNum.png")), grn(gcn::Image::load(kSkin + "GrnNum.png")),
            redL(gcn::Image::load(kSkin + "RedNumL.png")), blkL(gcn::Image::load(kSkin + "BlkNumL.png")),
            grnL(gcn::Image::load(kSkin + "GrnNumL.png"));
        TStyleNumberBar bar(&panel, 347, 18, 665, 64, &numberFont);
        bar.SetBlkImage(blk.get());
        bar.SetRedImage(red.get());
        bar.SetGrnImage(grn.get());
        bar.SetBlkImageL(blkL.get());
        bar.SetRedImageL(redL.get());
        bar.SetGrnImageL(grnL.get());
        bar.PlacesCount = 17;
        bar.ItemSpacing = -6;
        bar.LastSpacing = 7;
        bar.ColorShift = 10;
        bar.TextOffsetY = 2;
        bar.TextColor = gcn::Color(255, 255, 173);
        // The check below expects the number added last to be drawn at the start of the strip.
        for (int n : {17, 32, 5, 0, 26, 12, 35, 3, 19, 37})
            bar.AddNumber(n);

        TMessageBox box(&panel, 211, 736, 858, 189, 1, 5, gcn::Image::load(kSkin + "MsgPanel.png"), &appFont, 10);
        box.ShowMessage("PLACE YOUR BETS", "", "Good luck!", 0, 0, 0, 0);

        // One logic pass and then one draw render every widget onto the screen surface.
        gui.logic();
        gui.draw();

        // The process id in the name keeps parallel runs from overwriting each other's picture.
        std::string out = ::testing::TempDir() + "widget_demo_panel_" + std::to_string(getpid()) + ".bmp";
        SDL_SaveBMP(screen, out.c_str());
        std::printf("demo panel written to %s\n", out.c_str());

        // Table fields: 17 black, 18 red, 0 green (left of the numbers), felt between.
        TRGB f17 = PixelAt(screen, 575, 176 + 200);
        EXPECT_LT(f17.r + f17.g + f17.b, 150);
        TRGB f18 = PixelAt(screen, 570, 176 + 90);
        EXPECT_GT(f18.r, 2 * f18.g);
        TRGB zero = PixelAt(screen, 30, 176 + 120);
        EXPECT_GT(zero.g, 2 * zero.r);
        TRGB felt = PixelAt(screen, 640, 176 + 15);
        EXPECT_GT(felt.g, felt.r + 30);

        // The disabled start key shows the grey disabled skin, the pay key the normal one.
        TRGB pay = PixelAt(screen, 23 + 20, 905 + 70);
        TRGB st = PixelAt(screen, 1088 + 20, 905 + 70);
        EXPECT_GT(pay.r, pay.b + 15);
        // Red and blue within 12 of each other mean a grey pixel: the disabled skin.
        EXPECT_LT(std::abs(st.r - st.b), 12);

        // Time bar at half time: the right half filled, the left half empty.
        TRGB filled = PixelAt(screen, 351 + 500, 119);
        TRGB emptyPart = PixelAt(screen, 351 + 100, 119);
        EXPECT_GT(filled.r + filled.g, 250);
        EXPECT_LT(emptyPart.r + emptyPart.g + emptyPart.b, 150);

        // Newest number "00" large and green at the strip's start, older ones after it.
        TRGB newest = PixelAt(screen, 347 + 8, 18 + 32);
        EXPECT_GT(newest.g, newest.r + 40);

        // The message box is drawn over the board with its text in the middle rows.
        EXPECT_GT(WhiteShare(screen, 211 + 200, 736 + 37, 458, 47), 0.01);
        EXPECT_LT(WhiteShare(screen, 211 + 200, 736 + 37, 458, 47), 0.6);
        TRGB boxBody = PixelAt(screen, 211 + 20, 736 + 160);
        TRGB sameSpotOnSkin;
        {
            SDL_Surface* skin = TPanelBase::pimgNormal->getSurface();
            Uint8 r, g, b;
            // The skin's pixel size can differ from the screen's, so only BytesPerPixel bytes are
            // copied into p before converting with the skin's own format.
            SDL_LockSurface(skin);
            Uint8* row = static_cast<Uint8*>(skin->pixels) + (736 + 160) * skin->pitch;
            Uint32 p = 0;
            memcpy(&p, row + (211 + 20) * skin->format->BytesPerPixel, skin->format->BytesPerPixel);
            SDL_GetRGB(p, skin->format, &r, &g, &b);
            SDL_UnlockSurface(skin);
            sameSpotOnSkin = {r, g, b};
        }
        // Each colour is packed as r*65536 + g*256 + b, so the box counts as drawn when any
        // channel differs from the bare skin.
        EXPECT_NE(boxBody.r * 65536 + boxBody.g * 256 + boxBody.b,
                  sameSpotOnSkin.r * 65536 + sameSpotOnSkin.g * 256 + sameSpotOnSkin.b);

        // The credit value label writes cream text into its display.
        EXPECT_GT(WhiteShare(screen, 1116, 844, 142, 27), 0.02);

        // The time bar lives on the stack, so it is taken out of the panel before it goes out of
        // scope.
        panel.remove(&timeBar);
        delete timeBar.EmptyImage;
        delete timeBar.FullImage;
        gcn::Widget::setGlobalFont(nullptr);
        top.remove(&panel);
    }
    SDL_FreeSurface(screen);
    // The statics are deleted and nulled so that later tests never see freed images.
    for (gcn::SDLImage** p : {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable}) {
        delete *p;
        *p = nullptr;
    }
    gcn::Image::setImageLoader(nullptr);
    // Resets the panel's module statics and ImageDir so the next test starts clean.
    TPanelBase::ResetModuleStatics();
    TPanelBase::ImageDir.clear();
}
