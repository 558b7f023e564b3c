// List box grid, timed show and sliding; the message box on top of it.
#include <gtest/gtest.h>

#include <memory>
#include "GuiTestSupport.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/StyleListBox.h"

using namespace guitest;

namespace {
struct TClockFixture : public ::testing::Test {
    THooksGuard guard;
    velmo::FakeClock clock{5000};
    gcn::Container parent;
    void SetUp() override {
        clock.Install();
        parent.setSize(1280, 1024);
    }
};
}  // namespace

using StyleListBox = TClockFixture;

TEST_F(StyleListBox, MessageBoxGridGeometry) {
    TStyleListBox box(&parent, 0, 0, 858, 189, 1, 5, 10);
    ASSERT_EQ(box.Cells.size(), 5u);
    const int ys[5] = {0, 37, 74, 111, 148};
    for (int r = 0; r < 5; ++r) {
        TLBCell* c = box.GetCell(0, r);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getX(), 5);
        EXPECT_EQ(c->getY(), ys[r]);
        EXPECT_EQ(c->getWidth(), 848);
        EXPECT_EQ(c->getHeight(), 47);
        EXPECT_EQ(c->getAlignment(), gcn::Graphics::CENTER);
        EXPECT_EQ(c->PictureY, 7);
    }
    EXPECT_FALSE(box.isVisible());
    parent.remove(&box);
}

TEST_F(StyleListBox, CellsInRowOrderWithMarginsAndNoCellsForEmptyGrid) {
    TStyleListBox box(&parent, 0, 0, 600, 100, 6, 5, 0);
    ASSERT_EQ(box.Cells.size(), 30u);
    EXPECT_EQ(box.Cells[7]->Column, 1);
    EXPECT_EQ(box.Cells[7]->Row, 1);
    EXPECT_EQ(box.GetCell(3, 2)->getX(), 305);
    EXPECT_EQ(box.GetCell(3, 2)->getWidth(), 90);
    TStyleListBox empty(&parent, 0, 0, 600, 100, 0, 5, 0);
    EXPECT_TRUE(empty.Cells.empty());
    parent.remove(&box);
    parent.remove(&empty);
}

TEST_F(StyleListBox, CellSettersIgnoreCellsOutsideTheGrid) {
    TStyleListBox box(&parent, 0, 0, 600, 100, 2, 2, 0);
    box.SetCellCaption(5, 0, "x", 0);
    box.SetCellCaption(0, -1, "x", 0);
    for (TLBCell* c : box.Cells)
        EXPECT_EQ(c->getCaption(), "");
    box.SetCellCaption(1, 1, "ok", 0);
    box.SetCellX(1, 1, 77);
    box.SetCellY(1, 1, 3);
    box.SetCellWidth(1, 1, 12);
    box.SetCellAligment(1, 1, 2);
    TLBCell* c = box.GetCell(1, 1);
    EXPECT_EQ(c->getCaption(), "ok");
    EXPECT_EQ(c->getX(), 77);
    EXPECT_EQ(c->getY(), 3);
    EXPECT_EQ(c->getWidth(), 12);
    EXPECT_EQ(c->getAlignment(), gcn::Graphics::RIGHT);
    EXPECT_EQ(box.GetCell(0, 1)->getCaption(), "");
    parent.remove(&box);
}

TEST_F(StyleListBox, TimedShowEndsOnTheFirstTurnAfterTheTime) {
    TStyleListBox box(&parent, 0, 0, 300, 100, 1, 1, 0);
    box.ShowForTime(2500);
    EXPECT_TRUE(box.isVisible());
    clock.Advance(2500);
    box.logic();
    EXPECT_TRUE(box.isVisible());
    clock.Advance(1);
    box.logic();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.ShowForMs, 0u);

    box.ShowForTime(0);  // no limit
    clock.Advance(1000000);
    box.logic();
    EXPECT_TRUE(box.isVisible());
    box.NHide();
    EXPECT_FALSE(box.isVisible());
    parent.remove(&box);
}

TEST_F(StyleListBox, SlidingInComesToRestAtX25) {
    struct TCase {
        int start;
        std::vector<int> path;
    };
    const TCase cases[] = {
        {20, {21, 22, 23, 24, 25, 25}},
        {-60, {-35, -10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 25}},
        {40, {40}},
    };
    for (const auto& c : cases) {
        TStyleListBox box(&parent, c.start, 0, 300, 100, 1, 1, 0);
        box.Show();
        EXPECT_TRUE(box.isVisible());
        for (int x : c.path) {
            box.logic();
            EXPECT_EQ(box.getX(), x) << "from " << c.start;
        }
        EXPECT_FALSE(box.SlideIn) << "from " << c.start;
        parent.remove(&box);
    }
}

TEST_F(StyleListBox, SlidingOutHidesWhenOutOfSight) {
    TStyleListBox box(&parent, 25, 0, 100, 50, 1, 1, 0);
    box.NShow();
    box.Hide();
    int turns = 0;
    while (box.isVisible() && turns < 100) {
        box.logic();
        ++turns;
    }
    EXPECT_FALSE(box.isVisible());
    EXPECT_LT(box.getX(), -100 - 25);
    EXPECT_EQ(turns, 8);  // 25 -> -150 in steps of 25, then the hiding turn
    parent.remove(&box);
}

using MessageBoxTest = TClockFixture;

TEST_F(MessageBoxTest, ShowsThreeLinesForTheTimeAndComesToTheTop) {
    gcn::Label other("page");
    TMessageBox box(&parent, 211, 736, 858, 189, 1, 5, new TFakeImage(858, 189), nullptr, 10);
    parent.add(&other);  // added after the box: drawn over it until a message comes
    other.setSize(1280, 1024);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.pBackGroundImage->getWidth(), 858);
    box.NShow();
    EXPECT_EQ(parent.getWidgetAt(300, 800), &other);
    box.NHide();
    EXPECT_EQ(box.ShowMessage("ERROR", "", "Database not reachable", 4000, 0, 0, 0), 0);
    EXPECT_EQ(box.GetCell(0, 1)->getCaption(), "ERROR");
    EXPECT_EQ(box.GetCell(0, 2)->getCaption(), "");
    EXPECT_EQ(box.GetCell(0, 3)->getCaption(), "Database not reachable");
    EXPECT_EQ(box.GetCell(0, 1)->getAlignment(), gcn::Graphics::CENTER);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.ShowForMs, 4000u);
    EXPECT_EQ(parent.getWidgetAt(300, 800), &box);  // on top of its siblings

    clock.Advance(3000);
    box.ShowMessage("A", "B", "C", 4000, 0, 0, 0);  // replaces and restarts the time
    EXPECT_EQ(box.GetCell(0, 2)->getCaption(), "B");
    clock.Advance(3500);
    box.logic();
    EXPECT_TRUE(box.isVisible());
    clock.Advance(600);
    box.logic();
    EXPECT_FALSE(box.isVisible());

    box.ShowMessage("x", "Playboard is locked", "z", 0, 0, -1, 0);
    EXPECT_EQ(box.GetCell(0, 2)->getCaption(), "");  // negative number empties the line
    EXPECT_EQ(box.HideMessage(), 0);
    EXPECT_FALSE(box.isVisible());
    parent.remove(&other);
    parent.remove(&box);
}

// Two boxes of one screen that overlap: the latest message wins, the other box
// is hidden; a box elsewhere keeps its message.
TEST_F(MessageBoxTest, OneMessageAtATimeWhereBoxesOverlap) {
    TMessageBox screenBox(&parent, 211, 612, 858, 189, 1, 5, nullptr, nullptr, 10);
    TMessageBox barBox(&parent, 211, 736, 858, 189, 1, 5, nullptr, nullptr, 10);
    TMessageBox apart(&parent, 0, 0, 200, 100, 1, 5, nullptr, nullptr, 0);
    screenBox.ShowMessage("", "PROGRAM", "", 10000, 0, 0, 0);
    apart.ShowMessage("", "elsewhere", "", 10000, 0, 0, 0);
    barBox.ShowMessage("CRITICAL ERROR:", "link", "", 500, 0, 0, 0);
    EXPECT_TRUE(barBox.isVisible());
    EXPECT_FALSE(screenBox.isVisible());
    EXPECT_TRUE(apart.isVisible());
    screenBox.ShowMessage("", "NOT ENOUGH CREDIT", "", 3500, 0, 0, 0);
    EXPECT_TRUE(screenBox.isVisible());
    EXPECT_FALSE(barBox.isVisible());
    parent.remove(&screenBox);
    parent.remove(&barBox);
    parent.remove(&apart);
}

// A covered message waits with the time it had left and comes back once the
// box over it has gone, the latest covered first.
TEST_F(MessageBoxTest, CoveredMessageWaitsWithItsTimeAndComesBack) {
    TMessageBox screenBox(&parent, 211, 612, 858, 189, 1, 5, nullptr, nullptr, 10);
    TMessageBox barBox(&parent, 211, 736, 858, 189, 1, 5, nullptr, nullptr, 10);
    screenBox.ShowMessage("", "BANNER", "", 10000, 0, 0, 0);
    clock.Advance(1000);
    barBox.ShowMessage("", "1 Credit = 0.01 EUR", "", 2000, 0, 0, 0);
    EXPECT_TRUE(screenBox.IsParked());
    EXPECT_FALSE(screenBox.isVisible());
    TMessageBox::ResumeWaiting();  // still covered: it waits on
    EXPECT_FALSE(screenBox.isVisible());
    clock.Advance(2001);
    parent.logic();
    EXPECT_FALSE(barBox.isVisible());
    TMessageBox::ResumeWaiting();
    ASSERT_TRUE(screenBox.isVisible());
    EXPECT_EQ("BANNER", screenBox.GetCell(0, 2)->getCaption());
    clock.Advance(8999);  // nine of its ten seconds were left
    parent.logic();
    EXPECT_TRUE(screenBox.isVisible());
    clock.Advance(2);
    parent.logic();
    EXPECT_FALSE(screenBox.isVisible());
    // A box hidden for itself while it waited stays hidden.
    screenBox.ShowMessage("", "A", "", 5000, 0, 0, 0);
    barBox.ShowMessage("", "B", "", 5000, 0, 0, 0);
    screenBox.HideMessage();
    barBox.HideMessage();
    TMessageBox::ResumeWaiting();
    EXPECT_FALSE(screenBox.isVisible());
    parent.remove(&screenBox);
    parent.remove(&barBox);
}

// A box asked to leave keys free takes the nearest height where it covers
// none of them, within the screen; a touch at each key's centre reaches the key.
TEST_F(MessageBoxTest, BoxStandsClearOfTheKeysItNames) {
    struct Key {
        int y, h;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;  // each 80 wide at x 500
        int wantY;              // the box's height on the screen
    } cases[] = {
        {"key under the box's upper half", {{578, 54}}, 578 + 54 + 4},
        {"key under its lower strip", {{770, 40}}, 770 - 189 - 4},
        {"key above the box, clear", {{300, 54}}, 612},
        {"no room above the key", {{100, 600}}, 100 + 600 + 4},
        // Every key counts, not the last one alone: the first lies under the box's place.
        {"two keys, the first under the box", {{578, 54}, {300, 54}}, 578 + 54 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestGui screen;
        TMessageBox box(&screen.Top, 211, 612, 858, 189, 1, 5, nullptr, nullptr, 10);
        std::vector<std::unique_ptr<gcn::Button>> keys;
        std::vector<gcn::Widget*> named;
        TEventLog touched;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            keys.emplace_back(new gcn::Button("Reset"));
            keys.back()->addActionListener(&touched);
            keys.back()->setActionEventId("btn" + std::to_string(k));
            keys.back()->setDimension(gcn::Rectangle(500, c.keys[k].y, 80, c.keys[k].h));
            screen.Top.add(keys.back().get());
            named.push_back(keys.back().get());
        }
        box.ShowMessageClearOf(named, "", "Press again", "", 4000);
        EXPECT_EQ(c.wantY, box.getY());
        ASSERT_TRUE(box.isVisible());
        std::vector<std::string> want;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            screen.Click(540, c.keys[k].y + c.keys[k].h / 2);
            want.push_back("btn" + std::to_string(k));
        }
        EXPECT_EQ(want, touched.Ids);
        // The next plain message stands where the box belongs.
        box.ShowMessage("", "plain", "", 1000, 0, 0, 0);
        EXPECT_EQ(612, box.getY());
        screen.Top.remove(&box);
        for (auto& k : keys)
            screen.Top.remove(k.get());
    }
}

// Shown for its time from the first frame that draws it: a box whose first
// frame comes late is seen for all of its time.
TEST_F(MessageBoxTest, TimeFromTheFirstFrameThatShowsTheBox) {
    TTestGui screen;
    TMessageBox box(&screen.Top, 211, 612, 858, 189, 1, 5, nullptr, nullptr, 10);
    box.ShowMessage("ROULETTE", "ver.", "", 10000, 0, 0, 0);
    box.CountFromFirstFrame();
    clock.Advance(7000);  // the first frame, late
    screen.Top.logic();
    EXPECT_TRUE(box.isVisible());
    screen.Gui.draw();
    clock.Advance(9900);
    screen.Top.logic();
    EXPECT_TRUE(box.isVisible());
    clock.Advance(200);
    screen.Top.logic();
    EXPECT_FALSE(box.isVisible());
    // A plain message counts from the call, as before.
    box.ShowMessage("", "plain", "", 1000, 0, 0, 0);
    clock.Advance(1100);
    screen.Top.logic();
    EXPECT_FALSE(box.isVisible());
    screen.Top.remove(&box);
}

TEST_F(MessageBoxTest, FontGoesToTheThreeLinesOnly) {
    TFakeFont big(25);
    TMessageBox withFont(&parent, 0, 0, 858, 189, 1, 5, nullptr, &big, 10);
    EXPECT_EQ(withFont.GetCell(0, 1)->getFont(), &big);
    EXPECT_EQ(withFont.GetCell(0, 3)->getFont(), &big);
    EXPECT_NE(withFont.GetCell(0, 0)->getFont(), &big);
    TMessageBox noFont(&parent, 0, 0, 858, 189, 1, 5, nullptr, nullptr, 10);
    EXPECT_NE(noFont.GetCell(0, 1)->getFont(), &big);
    // a grid too small for three lines drops the missing ones silently
    TMessageBox small(&parent, 0, 0, 300, 60, 1, 2, nullptr, nullptr, 0);
    EXPECT_EQ(small.ShowMessage("a", "b", "c", 100, 0, 0, 0), 0);
    EXPECT_EQ(small.GetCell(0, 1)->getCaption(), "a");
    parent.remove(&withFont);
    parent.remove(&noFont);
    parent.remove(&small);
}
