// Data grid over a result set: paging, the kept selection, touch rows,
// columns, row colours and drawing.
#include "DBWidgetsFixture.h"
#include "gui/dbwidgets/DBDataSet.h"
#include "gui/dbwidgets/DBGrid.h"

using dbwtest::Rgb;
using dbwtest::TRecGraphics;

namespace {
// A result set of n rows with one integer column "N" (0 .. n-1), filled in memory.
void Fill(TDBDataSet& set, int n) {
    // Close drops the earlier rows; the caption is added only when none is left, so refilling
    // never adds a second N column.
    set.Close();
    if (set.Captions.empty()) {
        auto* c = new TDBFieldCaption();
        c->Name = c->Alias = "N";
        set.Captions.push_back(c);
    }
    for (int i = 0; i < n; ++i) {
        auto* row = new TDBRow();
        auto* f = new TDBField();
        f->FieldType = 2;
        f->IntValue = i;
        f->FieldIx = 0;
        row->Fields.push_back(f);
        set.Rows.push_back(row);
    }
    // Marks the set open without running any statement.
    set.Active = 1;
}

struct Grid : public ::testing::Test {
    guitest::TFakeFont font{12};
    gcn::Container page;
    TDBDataSet set;
    std::unique_ptr<TDBGrid> grid;
    void SetUp() override {
        page.setSize(1024, 768);
        gcn::Widget::setGlobalFont(&font);
        // The log pages' grid: title bar 30, rows 20, 578 high: 27 lines.
        grid.reset(new TDBGrid(&set, 30, 20, &page, 21, 55, 984, 578, &font));
        grid->AddTitleColumn("Number", "N", 120, 0);
    }
    void TearDown() override {
        // Taken off the page before being destroyed, so the container keeps no pointer to a freed
        // widget.
        page.remove(grid.get());
        grid.reset();
        set.Close();
        gcn::Widget::setGlobalFont(nullptr);
    }
    // Values of the rows drawn, top to bottom, and the one drawn highlighted.
    std::vector<std::string> Drawn(std::string* highlighted = nullptr) {
        TRecGraphics g;
        grid->pListBox->draw(&g);
        std::vector<std::string> texts;
        for (const auto& t : g.Texts) {
            texts.push_back(t.text);
            // A text drawn in 0x101010 is taken as the highlighted row; at most the last such text
            // is kept.
            if (highlighted && Rgb(t.colour) == 0x101010)
                *highlighted = t.text;
        }
        return texts;
    }
};
}  // namespace

TEST_F(Grid, PageDownFromTheFirstOfHundredRowsSelectsRow27OnTheBottomLine) {
    Fill(set, 100);
    EXPECT_EQ(27, grid->pListBox->Lines);
    // On a fresh grid the first Next selects row 0, so Next then Previous leaves row 0 selected.
    grid->Next();
    grid->Previous();
    ASSERT_EQ(0, grid->pListBox->getSelected());
    grid->PageDown();
    // One page is 27 lines: 0 + 27 = 27, and the window scrolls by one so row 27 is on the bottom
    // line with rows 1..27 shown.
    EXPECT_EQ(27, grid->pListBox->getSelected());
    std::string hl;
    auto rows = Drawn(&hl);
    ASSERT_EQ(27u, rows.size());
    EXPECT_EQ("1", rows.front());
    EXPECT_EQ("27", rows.back());
    EXPECT_EQ("27", hl);
    grid->PageUp();
    EXPECT_EQ(0, grid->pListBox->getSelected());
    rows = Drawn(&hl);
    EXPECT_EQ("0", rows.front());
    EXPECT_EQ("26", rows.back());
    EXPECT_EQ("0", hl);
}

TEST_F(Grid, TheSelectedRowIsHighlightedAndMovesStopAtTheEnds) {
    Fill(set, 3);
    grid->Next();
    TRecGraphics g;
    grid->pListBox->draw(&g);
    ASSERT_FALSE(g.Fills.empty());
    // The band of the selected row 0 is the first fill, at y 5; the next fill is the other rows'
    // colour.
    EXPECT_EQ(0xFFFF90, Rgb(g.Fills[0].colour));
    EXPECT_EQ(5, g.Fills[0].r.y);
    EXPECT_EQ(0xFCFCFC, Rgb(g.Fills[1].colour));
    grid->Previous();
    EXPECT_EQ(0, grid->pListBox->getSelected());
    grid->PageDown();
    // With only 3 rows, PageDown stops at the last row, 2, and Next stays there.
    EXPECT_EQ(2, grid->pListBox->getSelected());
    grid->Next();
    EXPECT_EQ(2, grid->pListBox->getSelected());
}

TEST_F(Grid, RefreshWithFewerRowsSelectsTheLastAndKeepsTheWindowInside) {
    Fill(set, 100);
    grid->Next();
    // The first Next selects row 0, so these 40 more calls reach row 40.
    for (int i = 0; i < 40; ++i)
        grid->Next();
    ASSERT_EQ(40, grid->pListBox->getSelected());
    Fill(set, 10);  // what a re-run now returns
    // PullBack clamps the selection to the last of the 10 rows, 9. Since all 10 rows fit in 27
    // lines, the window starts at row 0.
    grid->pListBox->PullBack(set.Count());
    EXPECT_EQ(9, grid->pListBox->getSelected());
    EXPECT_EQ(0, grid->pListBox->TopRow);  // never above the first row
    auto rows = Drawn();
    ASSERT_EQ(10u, rows.size());
    EXPECT_EQ("0", rows.front());
    // A touch on the top line selects the first row.
    gcn::MouseEvent press(grid->pListBox, false, false, false, false, gcn::MouseEvent::PRESSED, gcn::MouseEvent::LEFT,
                          5, 2, 1);
    grid->pListBox->mousePressed(press);
    EXPECT_EQ(0, grid->pListBox->getSelected());
}

TEST_F(Grid, TouchMapsRowsFromTheTopOfTheListAndRaisesAnAction) {
    Fill(set, 50);
    guitest::TEventLog log;
    grid->pListBox->addActionListener(&log);
    const struct {
        int y;
        int selected;
    } cases[] = {{21, 1}, {3, 0}, {45, 2}, {2000, 2}};
    for (const auto& c : cases) {
        gcn::MouseEvent press(grid->pListBox, false, false, false, false, gcn::MouseEvent::PRESSED,
                              gcn::MouseEvent::LEFT, 5, c.y, 1);
        grid->pListBox->mousePressed(press);
        EXPECT_EQ(c.selected, grid->pListBox->getSelected()) << c.y;
    }
    EXPECT_EQ(4u, log.Ids.size());  // also for the refused touch
}

TEST_F(Grid, ColumnsRulesAndCallbacks) {
    Fill(set, 5);
    set.KeyFieldName = "N";
    grid->AddTitleColumn("Rest", "N", -1, 2);
    // A width of -1 takes what is left: 984 - 2 - 120 = 862, placed after the first column at x
    // 120.
    EXPECT_EQ(984 - 2 - 120, grid->Columns[1]->Width);
    EXPECT_EQ(120, grid->Columns[1]->Header->getX());
    grid->AddRowColorRule("N", "", gcn::Color(0x0000FF));  // never matches
    grid->AddRowColorRule("N", "3", gcn::Color(0x00FF00));
    grid->AddRowColorRule("N", "3", gcn::Color(0xFF0000));  // the later rule wins
    // Static, so a lambda that captures nothing can still write to it and convert to the plain
    // function pointer.
    static std::string key;
    // The callback gets the selected row's KeyFieldName field; four Next calls reach row 3, so it
    // sees "3".
    grid->setOnSelectFunction([](void*, void* f) { return key = asString(static_cast<TDBField*>(f)), 0; }, nullptr);
    grid->Next();
    grid->Next();
    grid->Next();
    grid->Next();
    EXPECT_EQ("3", key);
    TRecGraphics g;
    grid->pListBox->draw(&g);
    int red = 0, blue = 0;
    for (const auto& t : g.Texts) {
        red += Rgb(t.colour) == 0xFF0000 && t.text == "3";
        blue += Rgb(t.colour) == 0x0000FF;
    }
    // Both columns show N, so row 3 has two red texts.
    EXPECT_EQ(2, red);  // both cells of row 3, selected or not
    EXPECT_EQ(0, blue);
}

TEST(GridWithoutResultSet, IsAnEmptyContainerThatRefusesColumns) {
    guitest::TFakeFont font{12};
    gcn::Container page;
    // A grid with no result set refuses columns, rules and Open with -1; it is removed from the
    // page before it leaves scope.
    TDBGrid grid(nullptr, 30, 20, &page, 0, 0, 300, 200, &font);
    EXPECT_EQ(-1, grid.AddTitleColumn("A", "A", 10, 0));
    EXPECT_EQ(-1, grid.AddRowColorRule("A", "1", gcn::Color(0)));
    EXPECT_EQ(-1, grid.Open());
    page.remove(&grid);
}

TEST_F(Grid, RefreshReRunsTheStatementThroughThePilot) {
    dbwtest::TPilotEnv db;
    db.Start();
    set.pDBPilot = &db.pilot;
    // The cross join gives at least the 100 rows that "first" takes.
    set.SQLText = "select first 100 a.RDB$TYPE N from RDB$TYPES a, RDB$TYPES b";
    grid->Refresh();
    ASSERT_EQ(100, set.Count());
    // 61 Next calls: the first selects row 0, then 60 more reach row 60.
    for (int i = 0; i <= 60; ++i)
        grid->Next();
    ASSERT_EQ(60, grid->pListBox->getSelected());
    set.SQLText = "select first 10 a.RDB$TYPE N from RDB$TYPES a";
    grid->Refresh();
    EXPECT_EQ(10, set.Count());
    // A Refresh that returns fewer rows pulls back like PullBack: the selection goes to the last
    // row and the window starts at 0.
    EXPECT_EQ(9, grid->pListBox->getSelected());
    EXPECT_EQ(0, grid->pListBox->TopRow);
    set.Close();
}
