// A demo setup page with the keypad drawn with the generated skins and fonts
// on a software surface: every key and label fits its text, nothing overlaps,
// and the picture is written for a look (RT_SETUP_SHOT names the file).
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <guichan/sdl.hpp>
#include <memory>

#include "DemoSetupPage.h"
#include "ShotScreen.h"
#include "framework/Application.h"
#include "gui/comp/SDLTrueTypeFont.h"

namespace {
// The skin directory must hold AppFont.ttf and SetupPanel.png.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// Makes a parameter look loaded: old and new values are equal, so it is not modified, and
// RollActions(0) is run on it as after the changed value below.
void Stored(TDBParam* p, const std::string& num, const std::string& text) {
    p->NumValue = p->NewNumValue = num;
    p->StrValue = p->NewStrValue = text;
    p->RollActions(0);
}

// Strict test: rectangles that only touch at an edge, e.g. a.x + a.width == b.x, do not overlap.
bool Overlap(const gcn::Rectangle& a, const gcn::Rectangle& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
}  // namespace

TEST(SetupScreenshot, TheDemoPageWithKeypadFitsItsTexts) {
    guitest::THooksGuard guard;
    ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
    if (!TTF_WasInit()) {
        ASSERT_EQ(TTF_Init(), 0);
    }
    std::unique_ptr<gcn::SDLImageLoader> loader(new gcn::SDLImageLoader());
    gcn::Image::setImageLoader(loader.get());
    setuptest::InstallEnvironment(nullptr, "192.168.0.9", kSkin);
    {
        // Scopes make the page go before the shot screen, and the screen before the image loader
        // is cleared.
        setuptest::TShotScreen shot(kSkin + "AppFont.ttf", 16);
        ASSERT_NE(shot.screen, nullptr);
        gcn::Font& font = shot.font;
        gcn::Container& top = shot.top;
        {
            setuptest::TDemoSetupPage page(&top, true);
            ASSERT_NE(nullptr, page.LoadBackGround()) << "SetupPanel.png missing in " << kSkin;
            page.setVisible(true);
            Stored(page.Param("APP_FONT_SIZE"), "15", "15");
            Stored(page.Param("PAY_IN_ALARM"), "2500", "2500");
            Stored(page.Param("MAIL_FROM"), "", "terminal@casino.local");
            page.Param("PAY_IN_ALARM")->setNumValue("3000");  // one modified value: red
            page.Param("PAY_IN_ALARM")->RollActions(0);

            std::vector<std::pair<std::string, gcn::Rectangle>> boxes;
            // Only visible children count; a widget that is neither button nor label is checked
            // with empty text.
            for (gcn::Widget* w : page.Children()) {
                if (!w->isVisible())
                    continue;
                std::string text;
                if (auto* b = dynamic_cast<gcn::Button*>(w))
                    text = b->getCaption();
                else if (auto* l = dynamic_cast<gcn::Label*>(w))
                    text = l->getCaption();
                const int width = font.getWidth(text);
                EXPECT_LE(width, w->getWidth()) << "'" << text << "' does not fit";
                // The title's width is still checked; it is left out only of the overlap pairs.
                if (w == page.pTitle)
                    continue;  // the title spans the page above everything else
                boxes.emplace_back(text, w->getDimension());
            }
            EXPECT_EQ(24u, boxes.size());  // 18 keys, 3 captions, 3 editors
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(Overlap(boxes[i].second, boxes[j].second))
                        << "'" << boxes[i].first << "' overlaps '" << boxes[j].first << "'";

            const char* named = std::getenv("RT_SETUP_SHOT");
            const std::string out =
                named ? std::string(named) : ::testing::TempDir() + "setup_page_" + std::to_string(getpid()) + ".bmp";
            EXPECT_EQ(0, shot.Save(out));
            std::printf("setup page written to %s\n", out.c_str());
            // The page is taken off top before it is destroyed at the end of its scope.
            top.remove(&page);
        }
    }
    gcn::Image::setImageLoader(nullptr);
    setuptest::RemoveEnvironment();
}
