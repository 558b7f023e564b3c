// The wheel control, other stations and master network settings pages drawn
// with the generated skins and fonts: every key and label fits its text,
// nothing overlaps, and each picture is written for a look
// (RT_PAGES_SHOT_DIR names the folder).
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <guichan/sdl.hpp>
#include <memory>

#include "StationPagesFixture.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/GPRSConfig.h"
#include "gui/setup/OtherStationsPanel.h"

namespace {

// The skin folder with a trailing slash, so file names such as "AppFont.ttf" append directly; the
// same path serves as TPanelBase::ImageDir and as the "ImageDir" application parameter.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// Strict comparisons on both axes, so rectangles that only share an edge do not count: a at x 0
// width 10 and b at x 10 give 10 < 10, which is false, so there is no overlap.
bool Overlap(const gcn::Rectangle& a, const gcn::Rectangle& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Each test gets a fresh fake clock, hooks guard, application and temporary folder tree; SetUp
// fills the hooks the pages read, and TearDown puts the page hooks and module statics back.
struct Screenshot : ::testing::Test {
    velmo::FakeClock clock;
    guitest::THooksGuard guard;
    std::unique_ptr<linktest::LinkTestApp> app;
    linktest::TempDir tree;

    void SetUp() override {
        ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
        // TTF is started only when it is not running yet, so several tests in one process share
        // one start.
        if (!TTF_WasInit()) {
            ASSERT_EQ(TTF_Init(), 0);
        }
        clock.Install();
        app.reset(new linktest::LinkTestApp());
        // Statics are reset before ImageDir is set, so nothing left by an earlier test reaches
        // these pages.
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir = kSkin;
        // The folder of station 5, which matches the "PLAYSTATION_NUMBER" and
        // "NETWORK_ADDR_WITHOUT_NUMBER" answers below: prefix "10.1.2." plus "5".
        const std::string games = tree.Path() + "/10.1.2.5";
        for (int n : {2, 3, 5, 7, 8}) {
            const std::string f = tree.Path() + "/10.1.2." + std::to_string(n);
            ::mkdir(f.c_str(), 0700);
            ::mkdir((f + "/CMD").c_str(), 0700);
        }
        // Any name not listed gets an empty string; games is captured by value so the hook
        // outlives SetUp.
        guicomp::Hooks().AppParam = [games](const std::string& n) {
            if (n == "PLAYSTATION_NUMBER")
                return std::string("5");
            if (n == "OldGamesDir")
                return games;
            if (n == "NETWORK_ADDR_WITHOUT_NUMBER")
                return std::string("10.1.2.");
            if (n == "ImageDir")
                return kSkin;
            return std::string();
        };
        // Captions come back untranslated, so the fit checks measure the very strings the pages
        // set.
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().DBParam = [](const std::string& n) { return n == "BILL_CURRENCY" ? "EUR" : ""; };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
        pages::Hooks().HasRight = [](short) { return true; };
        // Sets credit 12550 and 4000 through the comma operator and returns 0; with CreditToMoney
        // dividing by 100, the 12550 shows as 125.5.
        pages::Hooks().ClientCredit = [](const std::string&, long* p, long* c) { return *p = 12550, *c = 4000, 0; };
        pages::Hooks().CreditToMoney = [](long credits) { return credits / 100.0; };
    }
    void TearDown() override {
        // Default page hooks, so the lambdas set here do not reach a later test.
        pages::Hooks() = pages::THooks();
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir.clear();
    }

    // Builds the page on a screen, checks its widgets and writes the picture.
    void Shoot(const std::string& name, const std::function<TPanelBase*(gcn::Container*)>& make,
               const std::function<void(TPanelBase*)>& fill) {
        // A 32-bit software surface of the same 1024 by 768 as the top container below.
        SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 1024, 768, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_NE(screen, nullptr);
        std::unique_ptr<gcn::SDLImageLoader> loader(new gcn::SDLImageLoader());
        // The loader is global; it is unset only after every widget that may hold images is
        // destroyed and the surface is freed.
        gcn::Image::setImageLoader(loader.get());
        {
            gcn::SDLGraphics graphics;
            graphics.setTarget(screen);
            gcn::SDLInput input;
            gcn::Gui gui;
            gui.setGraphics(&graphics);
            gui.setInput(&input);
            gcn::SDLTrueTypeFont font(kSkin + "AppFont.ttf", 16);
            // Set before the page is built so its widgets pick up this font; it is cleared again
            // before the font goes out of scope.
            gcn::Widget::setGlobalFont(&font);
            gcn::Container top;
            top.setDimension(gcn::Rectangle(0, 0, 1024, 768));
            gui.setTop(&top);
            // The box is a child of top, not of the page, so the walk below never sees it; it is
            // hidden after the first logic pass.
            TMessageBox box(&top, 83, 500, 858, 189, 1, 5, nullptr, &font, 10);
            {
                // The page lives in its own block and is removed from top before its unique_ptr
                // deletes it, so top keeps no pointer to a freed widget.
                std::unique_ptr<TPanelBase> page(make(&top));
                page->setVisible(true);
                fill(page.get());
                // One logic pass after fill, so the page has laid itself out before it is
                // measured.
                gui.logic();
                box.setVisible(false);

                std::vector<std::pair<std::string, gcn::Rectangle>> boxes;
                // Offsets add up through the nesting: a cell at (5, 3) in a list at (100, 200) is
                // checked at (105, 203).
                std::function<void(gcn::Container*, int, int)> walk = [&](gcn::Container* c, int ox, int oy) {
                    for (gcn::Widget* w : static_cast<TStyleContainer*>(c)->Children()) {
                        if (!w->isVisible())
                            continue;
                        gcn::Rectangle r = w->getDimension();
                        r.x += ox, r.y += oy;
                        if (auto* list = dynamic_cast<TStyleListBox*>(w)) {
                            // The list itself is not recorded, only its cells, or every cell would
                            // overlap its own list.
                            walk(list, r.x, r.y);  // its cells
                            continue;
                        }
                        if (dynamic_cast<TLBCell*>(w))
                            r.height -= 1;  // the table's rows share their one pixel of extra height
                        std::string text;
                        if (auto* b = dynamic_cast<gcn::Button*>(w))
                            text = b->getCaption();
                        else if (auto* l = dynamic_cast<gcn::Label*>(w))
                            text = l->getCaption();
                        else if (auto* rb = dynamic_cast<gcn::RadioButton*>(w))
                            text = rb->getCaption();
                        else if (auto* t = dynamic_cast<gcn::TextField*>(w))
                            text = t->getText();
                        // The fit check runs for every visible widget, including those the next
                        // lines keep out of the overlap list; a widget of none of the four types
                        // is measured with empty text.
                        EXPECT_LE(w->getFont()->getWidth(text), w->getWidth())
                            << name << ": '" << text << "' does not fit";
                        if (dynamic_cast<TStyleLabel*>(w) && w->getWidth() >= 700)
                            continue;  // the title spans the page
                        if (text.empty() && dynamic_cast<gcn::Label*>(w))
                            continue;  // an empty cell of the table
                        boxes.emplace_back(text, r);
                    }
                };
                walk(page.get(), 0, 0);
                // Each pair is compared once, with j always after i.
                for (size_t i = 0; i < boxes.size(); ++i)
                    for (size_t j = i + 1; j < boxes.size(); ++j)
                        EXPECT_FALSE(Overlap(boxes[i].second, boxes[j].second))
                            << name << ": '" << boxes[i].first << "' overlaps '" << boxes[j].first << "'";

                gui.draw();
                const char* dir = std::getenv("RT_PAGES_SHOT_DIR");
                // Without RT_PAGES_SHOT_DIR the picture goes to the test framework's temporary
                // folder.
                const std::string out = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + name + ".bmp";
                EXPECT_EQ(0, SDL_SaveBMP(screen, out.c_str()));
                std::printf("%s written to %s\n", name.c_str(), out.c_str());
                top.remove(page.get());
            }
            top.remove(&box);
            // Reset before the font on the stack is destroyed, so the global pointer does not
            // outlive it.
            gcn::Widget::setGlobalFont(nullptr);
        }
        SDL_FreeSurface(screen);
        // Unset after the surface is freed; the loader itself is deleted when the function
        // returns.
        gcn::Image::setImageLoader(nullptr);
    }
};

}  // namespace

TEST_F(Screenshot, WheelControlPage) {
    Shoot(
        "wheel_control", [](gcn::Container* top) { return new TCylinderControl(top, 0, 0, 820, 710); },
        [](TPanelBase* p) { static_cast<TCylinderControl*>(p)->logic(); });
}

TEST_F(Screenshot, OtherStationsPage) {
    Shoot(
        "other_stations", [](gcn::Container* top) { return new TOtherStationsPanel(top, 0, 0, 820, 710); },
        [](TPanelBase* p) {
            auto* page = static_cast<TOtherStationsPanel*>(p);
            // OnShow is run as when the page is shown, ahead of its logic pass.
            page->OnShow();
            page->logic();
        });
}

TEST_F(Screenshot, NetworkSettingsPage) {
    Shoot(
        "network_settings", [](gcn::Container* top) { return new TGPRSConfig(top, 0, 0, 820, 710); },
        [](TPanelBase* p) {
            auto* page = static_cast<TGPRSConfig*>(p);
            // Indexed by member; entry 0 stays empty and the loop starts at 1, so member 0 is left
            // as the page built it.
            const char* values[TGPRSConfig::kMembers] = {
                "",         "gprsuser", "gprspw",          "ttyS1",         "115200",
                "noauth",   "*99#",     "internet",        "ttyUSB0",       "9600",
                "1234",     "AT+CPMS",  "10.0.0.5",        "255.255.255.0", "none",
                "10.0.0.1", "4433",     "smtp.mail.local", "ops",           "secret"};
            for (int m = 1; m < TGPRSConfig::kMembers; ++m) {
                page->pEdits[m]->setText(values[m]);
                // The loaded text equals the text, so the fields count as unchanged except the one
                // set next.
                page->pEdits[m]->LoadedText = values[m];
            }
            page->pEdits[TGPRSConfig::kIPAddr]->setText("10.0.0.6");  // one changed value: red
            page->pRouletteNameEdit->setText("Table 1");
            page->logic();
        });
}
