// Betting-keyboard key names, background picture and drawing of the styled container.
#include <gtest/gtest.h>
#include "GuiTestSupport.h"
#include "gui/comp/StyleContainer.h"

using namespace guitest;

namespace {

// Container whose action override records each id and widget instead of acting, so the tests can
// see what a key press would trigger.
struct TKeyRecorder : public TStyleContainer {
    TKeyRecorder() : TStyleContainer(nullptr, 0, 0, 100, 100, nullptr) {}
    std::vector<std::string> Names;
    std::vector<gcn::Widget*> Widgets;
    using TStyleContainer::action;
    // The using declaration above keeps the base class's other action overloads visible, since
    // this override alone would hide them.
    void action(const std::string& id, gcn::Widget* w) override {
        Names.push_back(id);
        Widgets.push_back(w);
    }
};

// Packs the row into the high 16 bits and the column into the low bits of the key value, so row 2,
// column 1 becomes 2 << 16 | 1 = 131073.
gcn::Key KeyOf(unsigned row, unsigned column) {
    return gcn::Key(static_cast<int>(row << 16 | column));
}

struct TKeyCase {
    unsigned row, column;
    std::vector<std::string> names;
};

}  // namespace

// Each case gives a row and column and the names the container must pass to action, in order; an
// empty list means the key must raise no action at all. Rows 110 and up use equal row and column,
// and a mismatched or skipped pair such as 110/112, 111 or 219 must stay silent.
TEST(StyleContainerKeys, KeyboardTableGivesBoardButtonNames) {
    const std::vector<TKeyCase> cases = {
        {2, 1, {"btn3"}},
        {2, 3, {"btn2"}},
        {2, 5, {"btn1"}},
        {24, 1, {"btn36"}},
        {24, 5, {"btn34"}},
        {12, 3, {"btn17"}},
        {0, 3, {"btn0"}},
        {0, 1, {}},
        {0, 5, {}},
        {1, 1, {}},
        {9, 3, {}},
        {17, 5, {}},
        {3, 1, {}},
        {2, 2, {}},
        {26, 1, {}},
        {25, 1, {"btn2to1_1"}},
        {25, 3, {"btn2to1_2"}},
        {25, 5, {"btn2to1_3"}},
        {3, 7, {"btn1-18"}},
        {7, 7, {"btnEven"}},
        {11, 7, {"btnBlack"}},
        {15, 7, {"btnRed"}},
        {19, 7, {"btnOdd"}},
        {23, 7, {"btn19-36"}},
        {5, 8, {"btn1st12"}},
        {13, 8, {"btn2nd12"}},
        {21, 8, {"btn3rd12"}},
        {5, 7, {}},
        {3, 8, {}},
        {110, 110, {"btnHelp"}},
        {112, 112, {"btnPay"}},
        {118, 118, {"btnLang"}},
        {210, 210, {"btnBigSeries"}},
        {212, 212, {"btnOrphans"}},
        {214, 214, {"btnSeries58"}},
        {216, 216, {"btnNeighb"}},
        {217, 217, {"btnNeighb", "btnNeighb1"}},
        {218, 218, {"btnClear"}},
        {220, 220, {"btnRepeat"}},
        {222, 222, {"btnChip"}},
        {224, 224, {"btnLock"}},
        {226, 226, {"btnZerroGame"}},
        {228, 228, {"btnMem"}},
        {230, 230, {"btnMax"}},
        {232, 232, {"btnStart"}},
        {233, 233, {"btnBet"}},
        {234, 234, {"btnChip1"}},
        {239, 239, {"btnChip6"}},
        {240, 240, {"btnNeighb1"}},
        {110, 112, {}},
        {111, 111, {}},
        {241, 241, {}},
        {219, 219, {}},
    };
    for (const auto& c : cases) {
        // A fresh container per case keeps the names from earlier cases out of the comparison.
        TKeyRecorder box;
        box.keyPress(KeyOf(c.row, c.column));
        EXPECT_EQ(box.Names, c.names) << "row " << c.row << " column " << c.column;
        // Every action a key raises must name the container itself as the source widget.
        for (gcn::Widget* w : box.Widgets)
            EXPECT_EQ(w, &box);
    }
}

// Checks that every number 0 to 36 is bound to exactly one row and column in the block of 27 rows
// by 10 columns.
TEST(StyleContainerKeys, EveryNumberHasExactlyOneKey) {
    // Walk every row and column of the number block: each of 0..36 appears once.
    std::vector<int> seen(37, 0);
    for (unsigned row = 0; row <= 26; ++row)
        for (unsigned column = 0; column <= 9; ++column) {
            std::string names[2];
            // KeyNames fills at most two names (row 217 gives two) and returns how many it wrote.
            int n = TStyleContainer::KeyNames(row, column, names);
            for (int i = 0; i < n; ++i) {
                const std::string& s = names[i];
                // Counts only names that are "btn" followed by digits alone. The length test keeps
                // a bare "btn" away from stoi. Names like "btn2to1_1", "btn1-18" or "btn1st12"
                // fail the digit check and are skipped.
                if (s.size() > 3 && s.compare(0, 3, "btn") == 0 &&
                    s.find_first_not_of("0123456789", 3) == std::string::npos)
                    ++seen[std::stoi(s.substr(3))];
            }
        }
    for (int n = 0; n <= 36; ++n)
        EXPECT_EQ(seen[n], 1) << n;
}

// The same table must be reached through the gcn keyPressed event handler, not only through
// keyPress.
TEST(StyleContainerKeys, KeyPressedEventReachesTheTable) {
    TKeyRecorder box;
    gcn::KeyEvent ev(&box, false, false, false, false, gcn::KeyEvent::PRESSED, false, KeyOf(218, 218));
    box.keyPressed(ev);
    EXPECT_EQ(box.Names, std::vector<std::string>{"btnClear"});
}

// Setting a new picture must call free() on the old one exactly once and leave the new one alone.
// Setting null frees the current one. The container is opaque by default, so the empty draw
// afterwards comes from there being no picture.
TEST(StyleContainerBackground, ReplacingAndClearingReleasesThePicture) {
    int freedA = 0, freedB = 0;
    TStyleContainer box(nullptr, 0, 0, 50, 50, nullptr);
    box.SetBackGroundImage(new TFakeImage(50, 50, &freedA), 3, 4);
    box.SetBackGroundImage(new TFakeImage(50, 50, &freedB), 0, 0);
    EXPECT_EQ(freedA, 1);
    EXPECT_EQ(freedB, 0);
    box.SetBackGroundImage(nullptr, 0, 0);
    EXPECT_EQ(freedB, 1);

    TRecordingGraphics g;
    box.draw(&g);
    EXPECT_TRUE(g.Images().empty());
}

// The recording graphics keep widget coordinates, so the picture must appear at exactly the offset
// 7, 9 passed with it.
TEST(StyleContainerBackground, DrawsBackgroundAtOffsetOnlyWhenOpaque) {
    TFakeImage* bg = new TFakeImage(40, 30);
    TStyleContainer box(nullptr, 0, 0, 100, 100, nullptr);
    box.SetBackGroundImage(bg, 7, 9);
    gcn::Label child("hello");
    child.setSize(50, 20);
    box.add(&child, 5, 5);

    // The label needs a font to draw its text; the global font is reset at the end so later tests
    // do not keep a pointer to this local one.
    TFakeFont font(20);
    gcn::Widget::setGlobalFont(&font);
    TRecordingGraphics g;
    // Drawing needs a clip area on the graphics stack, so one covering the whole box is pushed
    // first.
    g.pushClipArea(gcn::Rectangle(0, 0, 100, 100));
    box.draw(&g);
    ASSERT_EQ(g.Images().size(), 1u);
    EXPECT_EQ(g.Images()[0].image, bg);
    EXPECT_EQ(g.Images()[0].x, 7);
    EXPECT_EQ(g.Images()[0].y, 9);
    ASSERT_EQ(g.Texts().size(), 1u);  // the child is drawn too

    g.Calls.clear();
    // With the container not opaque, the background is skipped but the child is still drawn.
    box.setOpaque(false);
    box.draw(&g);
    EXPECT_TRUE(g.Images().empty());
    EXPECT_EQ(g.Texts().size(), 1u);
    box.draw(nullptr);  // nothing, no crash
    g.popClipArea();
    gcn::Widget::setGlobalFont(nullptr);
    // The label is declared after the box and is destroyed first, so it is removed here so the
    // container no longer lists it.
    box.remove(&child);
}

// Constructing with a parent adds the box to that parent. The child setters must reach each added
// child.
TEST(StyleContainer, ConstructionAndChildSetters) {
    gcn::Container parent;
    TStyleContainer box(&parent, 12, 34, 200, 100, nullptr);
    EXPECT_EQ(box.getParent(), &parent);
    EXPECT_EQ(box.getX(), 12);
    EXPECT_EQ(box.getY(), 34);
    EXPECT_EQ(box.getWidth(), 200);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isFocusable());
    EXPECT_TRUE(box.isOpaque());

    gcn::Label a("a"), b("b");
    box.add(&a);
    box.add(&b);
    box.SetChildrenVisible(false);
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    box.SetChildrenVisible(true);
    box.SetChildrenFocusable(true);
    EXPECT_TRUE(a.isFocusable());
    box.SetChildrenEnabled(false);
    EXPECT_FALSE(b.isEnabled());
    box.remove(&a);
    box.remove(&b);
    parent.remove(&box);
}

namespace {
// Counts the pictures read and freed; a file named "missing" cannot be read.
struct TCountingLoader : public gcn::ImageLoader {
    // Loaded counts successful reads; Freed is raised through the fake image's free().
    int Loaded = 0, Freed = 0;
    gcn::Image* load(const std::string& file, bool) override {
        // Stands for an unreadable file by throwing, as a failed load would.
        if (file == "missing")
            throw GCN_EXCEPTION("no such file");
        ++Loaded;
        return new TFakeImage(40, 30, &Freed);
    }
};
}  // namespace

// Pictures set to load on show are read only at first draw, are shared by containers naming the
// same file, and are freed once no visible container uses them.
TEST(StyleContainerBackground, OnShowPictureIsReadWhenDrawnSharedAndLetGoWhenHidden) {
    TCountingLoader loader;
    gcn::Image::setImageLoader(&loader);
    {
        gcn::Container top;
        top.setSize(200, 200);
        TStyleContainer page(&top, 0, 0, 100, 100, nullptr);
        TStyleContainer inner(&page, 0, 0, 50, 50, nullptr);
        TStyleContainer other(&top, 0, 0, 100, 100, nullptr);
        page.SetBackGroundOnShow("panel.png", 2, 3);
        inner.SetBackGroundOnShow("inner.png", 0, 0);
        other.SetBackGroundOnShow("panel.png", 0, 0);
        EXPECT_EQ(0, loader.Loaded) << "read before it is shown";
        EXPECT_EQ(nullptr, page.pBackGroundImage);

        TRecordingGraphics g;
        g.pushClipArea(gcn::Rectangle(0, 0, 200, 200));
        page.draw(&g);
        other.draw(&g);
        // Drawing the page also draws its inner child, which reads "inner.png"; the other
        // container reuses the page's already loaded "panel.png".
        EXPECT_EQ(2, loader.Loaded) << "one picture for the two containers of one file, one for the inner";
        ASSERT_NE(nullptr, page.pBackGroundImage);
        EXPECT_EQ(page.pBackGroundImage, other.pBackGroundImage);
        ASSERT_FALSE(g.Images().empty());
        EXPECT_EQ(2, g.Images()[0].x);
        EXPECT_EQ(3, g.Images()[0].y);

        TStyleContainer::ReleaseHiddenPictures();
        EXPECT_EQ(0, loader.Freed) << "all on screen";
        // Hiding the page frees the inner picture and clears the page's pointer, but the shared
        // picture stays loaded while the other container shows it.
        page.setVisible(false);  // the inner container is off screen with it
        TStyleContainer::ReleaseHiddenPictures();
        EXPECT_EQ(1, loader.Freed) << "the inner picture goes, the shared one is still shown by the other";
        EXPECT_EQ(nullptr, page.pBackGroundImage);
        EXPECT_EQ(nullptr, inner.pBackGroundImage);
        other.setVisible(false);
        TStyleContainer::ReleaseHiddenPictures();
        EXPECT_EQ(2, loader.Freed);

        // Showing and drawing the page again reads both its picture and the inner one, raising
        // Loaded from 2 to 4.
        page.setVisible(true);
        page.draw(&g);
        EXPECT_EQ(4, loader.Loaded) << "read again when shown again (the page's and the inner's)";
        // Only the page holds the reloaded panel picture, so replacing it frees it and Freed goes
        // from 2 to 3.
        page.SetBackGroundImage(nullptr, 0, 0);  // an own picture (none) replaces it
        EXPECT_EQ(3, loader.Freed);
        g.popClipArea();
    }
    {
        // A failed read must leave no picture and draw nothing rather than letting the exception
        // escape.
        TStyleContainer lost(nullptr, 0, 0, 10, 10, nullptr);
        lost.SetBackGroundOnShow("missing", 0, 0);
        EXPECT_EQ(nullptr, lost.LoadBackGround());
        TRecordingGraphics g;
        lost.draw(&g);
        EXPECT_TRUE(g.Images().empty());
    }
    // The loader is a local, so it is unset before it goes out of scope.
    gcn::Image::setImageLoader(nullptr);
}
