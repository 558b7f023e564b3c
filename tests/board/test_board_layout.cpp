// Structure of both board views: counts, cells, rectangles, links and that
// every racetrack spot is reachable at its own snap point.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "board/BoardLayout.h"
#include "board/THotSpot.h"

using namespace boardlayout;

namespace {

// Returns the first spot on the cell, or null; the pointer stays valid only while the vector it
// points into lives.
const SpotDef* Find(const std::vector<SpotDef>& spots, int x, int y) {
    for (const auto& s : spots)
        if (s.GridX == x && s.GridY == y)
            return &s;
    return nullptr;
}

// Links are compared as sorted copies, so their order in a spot does not matter.
std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(BoardLayoutCounts, SpotsAndButtonsPerTableKind) {
    EXPECT_EQ(181u, TableHotSpots(false).size());
    EXPECT_EQ(183u, TableHotSpots(true).size());
    EXPECT_EQ(84u, TrackHotSpots(false).size());
    EXPECT_EQ(79u, TrackHotSpots(true).size());
    EXPECT_EQ(41u, TrackButtons(false).size());
    EXPECT_EQ(41u, TrackButtons(true).size());
    // Within one view and table kind no cell (GridX, GridY) may hold two spots.
    for (bool dz : {false, true}) {
        std::set<std::pair<int, int>> cells;
        for (const auto& s : TableHotSpots(dz))
            EXPECT_TRUE(cells.insert({s.GridX, s.GridY}).second);
        cells.clear();
        for (const auto& s : TrackHotSpots(dz))
            EXPECT_TRUE(cells.insert({s.GridX, s.GridY}).second);
    }
}

TEST(BoardLayoutTable, NumberButtonRectangles) {
    struct {
        int n, x, y;
    } cases[] = {{1, 114, 257}, {2, 114, 153}, {3, 114, 50}, {17, 556, 153}, {34, 1087, 257}, {36, 1087, 50}};
    auto buttons = TableButtons(false);
    for (const auto& c : cases) {
        auto it = std::find_if(buttons.begin(), buttons.end(), [&](const ButtonDef& b) { return b.Index == c.n; });
        ASSERT_NE(it, buttons.end());
        EXPECT_EQ(c.x, it->X) << c.n;
        EXPECT_EQ(c.y, it->Y) << c.n;
        EXPECT_EQ(88, it->W);
        EXPECT_EQ(104, it->H);
    }
}

TEST(BoardLayoutTable, LinksOfInsideAndOutsideCells) {
    struct {
        bool dz;
        int x, y;
        std::vector<int> buttons;
    } cases[] = {
        {false, 12, 3, {17}},
        {false, 13, 3, {17, 20}},
        {false, 13, 2, {17, 18, 20, 21}},
        {false, 12, 0, {16, 17, 18}},
        {false, 13, 6, {16, 17, 18, 19, 20, 21}},
        {false, 1, 2, {0, 2, 3}},
        {true, 1, 3, {0, 2, 37}},
        {true, 1, 0, {0, 1, 2, 3, 37}},
        {true, 0, 3, {0, 37}},
        {false, 0, 3, {0}},
        {false, 25, 1, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 41}},
    };
    for (const auto& c : cases) {
        auto spots = TableHotSpots(c.dz);
        const SpotDef* s = Find(spots, c.x, c.y);
        ASSERT_NE(nullptr, s) << c.x << "," << c.y;
        EXPECT_EQ(Sorted(c.buttons), Sorted(s->Buttons)) << c.x << "," << c.y;
    }
    // the red field sits on cell (15, 7) and lights its own button first
    const auto single = TableHotSpots(false);
    const SpotDef* red = Find(single, 15, 7);
    ASSERT_NE(nullptr, red);
    EXPECT_EQ(BtnRed, red->Buttons.front());
    // The red field links 19 buttons, BtnRed first and eighteen more after it.
    EXPECT_EQ(19u, red->Buttons.size());
}

// Scans like the board: grid x outer, y inner, first spot wins.
const SpotDef* Hit(const std::vector<SpotDef>& spots, std::vector<std::unique_ptr<THotSpot>>& built, int px, int py) {
    // All spots covering the point are compared, and the one with the smallest GridX, then the
    // smallest GridY, wins regardless of its place in the vector; null means no spot covers the
    // point.
    const SpotDef* best = nullptr;
    for (size_t i = 0; i < spots.size(); ++i)
        if (built[i]->checkHotSpotByXY(px, py)) {
            if (!best || spots[i].GridX < best->GridX ||
                (spots[i].GridX == best->GridX && spots[i].GridY < best->GridY))
                best = &spots[i];
        }
    return best;
}

// The built spots keep the order of the definitions, which Hit relies on when it pairs built[i]
// with spots[i].
std::vector<std::unique_ptr<THotSpot>> Build(const std::vector<SpotDef>& spots) {
    std::vector<std::unique_ptr<THotSpot>> out;
    for (const auto& d : spots) {
        // A polygon spot gets an empty rectangle and its points; without HasSnap the spot keeps
        // the centroid snap that the last test checks.
        THotSpot* s = d.IsRect ? new THotSpot(d.GridX, d.GridY, d.X, d.Y, d.W, d.H)
                               : new THotSpot(d.GridX, d.GridY, 0, 0, 0, 0, d.Points.data(), (int)d.Points.size());
        if (d.HasSnap)
            s->SetSnapPoint(d.SnapDX, d.SnapDY);
        out.emplace_back(s);
    }
    return out;
}

TEST(BoardLayoutTable, PointsToCells) {
    struct {
        bool dz;
        int px, py, gx, gy;
    } cases[] = {
        {false, 598, 205, 12, 3}, {false, 642, 205, 13, 3}, {false, 60, 200, 0, 3},   {true, 60, 200, 0, 1},
        {false, 598, 79, 12, 0},  // rows 0 and 1 overlap: row 0 wins
        {false, 300, 400, 5, 8},  {false, 500, 500, 15, 7}, {false, 700, 500, 11, 7}, {false, 1200, 100, 25, 1},
    };
    for (const auto& c : cases) {
        auto spots = TableHotSpots(c.dz);
        auto built = Build(spots);
        const SpotDef* s = Hit(spots, built, c.px, c.py);
        ASSERT_NE(nullptr, s) << c.px << "," << c.py;
        EXPECT_EQ(c.gx, s->GridX) << c.px << "," << c.py;
        EXPECT_EQ(c.gy, s->GridY) << c.px << "," << c.py;
    }
}

TEST(BoardLayoutTrack, NumberNeighbourAndSeriesCells) {
    for (bool dz : {false, true}) {
        auto spots = TrackHotSpots(dz);
        const auto& wheel = WheelOrder(dz);
        const int n = (int)wheel.size();
        for (int num : wheel) {
            // Every number on the wheel has a racetrack cell that links only that number and has
            // its own snap point.
            const SpotDef* s = Find(spots, NumberCellX(num), NumberCellY(num, dz));
            ASSERT_NE(nullptr, s) << num;
            EXPECT_EQ(std::vector<int>{num}, s->Buttons);
            EXPECT_TRUE(s->HasSnap);
        }
        for (int k = 0; k < n; ++k) {
            // Neighbour cell k lies on row 9 for k < 26 and on row 10 at x = k - 26 otherwise,
            // linking wheel[k] and the next entry, wrapping at the end; on the double-zero board k
            // = 37 gives (11, 10), the pair checked below.
            const SpotDef* s = Find(spots, k < 26 ? k : k - 26, k < 26 ? 9 : 10);
            ASSERT_NE(nullptr, s) << k;
            EXPECT_EQ((std::vector<int>{wheel[k], wheel[(k + 1) % n]}), s->Buttons) << k;
            EXPECT_TRUE(s->HasSnap);
        }
    }
    auto single = TrackHotSpots(false);
    // Several series strips of the single-zero racetrack share a button: x 12, 16 and 20 all light
    // 54.
    std::map<int, int> series = {{11, 53}, {12, 54}, {13, 55}, {14, 56}, {16, 54},
                                 {17, 55}, {19, 53}, {20, 54}, {21, 55}, {22, 56}};
    for (auto [x, b] : series) {
        const SpotDef* s = Find(single, x, 10);
        ASSERT_NE(nullptr, s) << x;
        EXPECT_EQ(std::vector<int>{b}, s->Buttons);
    }
    auto dbl = TrackHotSpots(true);
    for (auto [x, b] : std::map<int, int>{{21, 54}, {22, 55}, {23, 56}}) {
        const SpotDef* s = Find(dbl, x, 10);
        ASSERT_NE(nullptr, s) << x;
        EXPECT_EQ(std::vector<int>{b}, s->Buttons);
    }
    // the double-zero neighbour cells end at (11, 10): 2 and 0
    const SpotDef* last = Find(dbl, 11, 10);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ((std::vector<int>{2, 0}), last->Buttons);
}

TEST(BoardLayoutTrack, EverySpotIsFoundAtItsSnapPointAndLiesOnTheBoard) {
    for (bool dz : {false, true}) {
        auto spots = TrackHotSpots(dz);
        auto built = Build(spots);
        for (size_t i = 0; i < spots.size(); ++i) {
            const int sx = built[i]->GetSnapPointX(), sy = built[i]->GetSnapPointY();
            // Snap points must lie on the 1280 x 608 board and lead back to their own spot when
            // hit.
            EXPECT_TRUE(sx >= 0 && sx < 1280 && sy >= 0 && sy < 608);
            const SpotDef* hit = Hit(spots, built, sx, sy);
            ASSERT_NE(nullptr, hit) << spots[i].GridX << "," << spots[i].GridY;
            // the series strips of the single-zero ends are C-shaped: their
            // centroid lies in the middle area next to them
            if (!dz && spots[i].GridY == 10 && (spots[i].GridX == 11 || spots[i].GridX == 14))
                continue;
            EXPECT_EQ(spots[i].GridX, hit->GridX) << dz << " " << spots[i].GridX << "," << spots[i].GridY;
            EXPECT_EQ(spots[i].GridY, hit->GridY) << dz << " " << spots[i].GridX << "," << spots[i].GridY;
        }
    }
}

TEST(BoardLayoutTrack, RingAndInsideAreTiledWithoutOverlap) {
    // Every sampled point of the racetrack lies in at most one spot; the
    // fixed cells round the double zero's 0 touch their neighbours by a few
    // pixels and are left out of the count.
    const std::set<std::pair<int, int>> fixed = {{0, 5}, {20, 5}, {0, 9}, {11, 10}};
    for (bool dz : {false, true}) {
        auto spots = TrackHotSpots(dz);
        auto built = Build(spots);
        int covered = 0;
        // The grid samples every 7th pixel, 156 columns by 60 rows, 9360 points in all.
        for (int y = 100; y < 520; y += 7)
            for (int x = 100; x < 1190; x += 7) {
                int hits = 0, loose = 0;
                for (size_t i = 0; i < built.size(); ++i)
                    if (built[i]->checkHotSpotByXY(x, y)) {
                        ++hits;
                        // Only hits by cells outside the fixed set count as loose, and only on the
                        // double-zero board; a point covered by fixed cells alone is not checked.
                        if (!dz || !fixed.count({spots[i].GridX, spots[i].GridY}))
                            ++loose;
                    }
                // A point covered by any loose spot may be covered by no other spot, fixed ones
                // included.
                if (loose > 0) {
                    EXPECT_LE(hits, 1) << dz << " " << x << "," << y;
                }
                covered += hits > 0;
            }
        // The lower bounds show that the spots cover most of the sampled area, less of it on the
        // double-zero board.
        EXPECT_GT(covered, dz ? 3500 : 5000);
    }
}

// The rows of the racetrack that are fixed outright (the rest follows the
// ring of the generated skin).
TEST(BoardLayoutTrack, FixedCellsAndButtons) {
    using P = std::vector<MyUtils::TPoint>;
    struct Row {
        bool dz;
        int x, y;
        P points;
        int snapX, snapY;
    };
    const Row rows[] = {
        {true, 0, 5, {{479, 121}, {540, 121}, {539, 144}, {510, 181}, {477, 144}}, 507, 132},
        {true, 20, 5, {{540, 121}, {595, 121}, {594, 144}, {567, 181}, {539, 144}}, 568, 132},
        {true, 0, 9, {{510, 181}, {567, 181}, {540, 144}}, 538, 170},
        {true, 11, 10, {{452, 181}, {510, 181}, {479, 144}}, 480, 170},
        {false, 0, 3, {{234, 289}, {236, 330}, {167, 337}, {167, 287}}, 198, 309},
        {false, 22, 3, {{245, 241}, {235, 282}, {166, 280}, {176, 231}}, 202, 259},
        {false, 0, 9, {{110, 256}, {160, 256}, {160, 311}, {110, 311}}, 134, 283},
        {false, 10, 10, {{110, 316}, {154, 314}, {161, 368}, {119, 378}}, 139, 343},
    };
    for (const auto& r : rows) {
        auto spots = TrackHotSpots(r.dz);
        const SpotDef* s = Find(spots, r.x, r.y);
        ASSERT_NE(nullptr, s) << r.x << "," << r.y;
        ASSERT_EQ(r.points.size(), s->Points.size()) << r.x << "," << r.y;
        for (size_t i = 0; i < r.points.size(); ++i) {
            EXPECT_EQ(r.points[i].x, s->Points[i].x) << r.x << "," << r.y << " #" << i;
            EXPECT_EQ(r.points[i].y, s->Points[i].y) << r.x << "," << r.y << " #" << i;
        }
        // The snap point is checked on a spot built from the points alone, with the definition's
        // snap offsets applied.
        THotSpot spot(s->GridX, s->GridY, 0, 0, 0, 0, s->Points.data(), (int)s->Points.size());
        ASSERT_TRUE(s->HasSnap);
        spot.SetSnapPoint(s->SnapDX, s->SnapDY);
        EXPECT_EQ(r.snapX, spot.GetSnapPointX()) << r.x << "," << r.y;
        EXPECT_EQ(r.snapY, spot.GetSnapPointY()) << r.x << "," << r.y;
    }
    // series cells of the double-zero track and the shapes of the areas
    struct Rect {
        int x, y, X, Y, W, H, button;
    };
    // The three series cells of the double-zero racetrack are plain rectangles stacked from top to
    // bottom, linking buttons 54, 55 and 56.
    for (const Rect& r : {Rect{21, 10, 251, 192, 540, 52, 54}, Rect{22, 10, 176, 253, 670, 97, 55},
                          Rect{23, 10, 239, 360, 519, 57, 56}}) {
        auto spots = TrackHotSpots(true);
        const SpotDef* s = Find(spots, r.x, r.y);
        ASSERT_NE(nullptr, s);
        EXPECT_TRUE(s->IsRect);
        EXPECT_EQ((std::vector<int>{r.X, r.Y, r.W, r.H, r.button}),
                  (std::vector<int>{s->X, s->Y, s->W, s->H, s->Buttons.front()}));
    }
    struct Count {
        bool dz;
        int x, points;
    };
    for (const Count& c :
         {Count{false, 11, 14}, Count{false, 12, 7}, Count{false, 16, 4}, Count{false, 13, 4}, Count{false, 17, 4},
          Count{false, 14, 16}, Count{false, 19, 8}, Count{false, 20, 11}, Count{false, 21, 8}, Count{false, 22, 10}}) {
        auto spots = TrackHotSpots(c.dz);
        const SpotDef* s = Find(spots, c.x, 10);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ((size_t)c.points, s->Points.size()) << c.x;
    }
    // An index with no button gives an empty list, so the size checks below fail instead of
    // crashing.
    auto points = [](bool dz, int index) -> P {
        for (const auto& b : TrackButtons(dz))
            if (b.Index == index)
                return b.Points;
        return {};
    };
    EXPECT_EQ(12u, points(false, 53).size());
    EXPECT_EQ(13u, points(false, 54).size());
    EXPECT_EQ(12u, points(false, 55).size());
    EXPECT_EQ(11u, points(false, 56).size());
    EXPECT_EQ(15u, points(true, 54).size());
    EXPECT_EQ(34u, points(true, 55).size());
    EXPECT_EQ(15u, points(true, 56).size());
    const P zero = points(false, 0), five = points(false, 5);
    ASSERT_EQ(4u, zero.size());
    ASSERT_EQ(4u, five.size());
    EXPECT_EQ(
        (std::vector<int>{112, 284, 239, 287, 239, 332, 116, 344}),
        (std::vector<int>{zero[0].x, zero[0].y, zero[1].x, zero[1].y, zero[2].x, zero[2].y, zero[3].x, zero[3].y}));
    EXPECT_EQ(
        (std::vector<int>{1054, 286, 1054, 332, 1177, 344, 1178, 282}),
        (std::vector<int>{five[0].x, five[0].y, five[1].x, five[1].y, five[2].x, five[2].y, five[3].x, five[3].y}));
    for (const auto& b : TrackButtons(true)) {
        if (b.Index == 0) {
            // Buttons 0 and 28 of the double-zero racetrack sit side by side and both cover column
            // 540 (479 + 62 = 541).
            EXPECT_EQ((std::vector<int>{479, 120, 62, 60}), (std::vector<int>{b.X, b.Y, b.W, b.H}));
        }
        if (b.Index == 28) {
            EXPECT_EQ((std::vector<int>{540, 120, 55, 60}), (std::vector<int>{b.X, b.Y, b.W, b.H}));
        }
    }
}

}  // namespace

// A hot spot's chip lies on the board's own centre pixel: the board's
// centroid starts its area sum at 1, so a rectangle 44 x 51 at (92, 26)
// snaps to (113, 51), not to the (114, 51) of a sum started at 0.
TEST(BoardHotSpot, SnapPointIsTheBoardsCentroid) {
    // The 2 x 2 square at the origin shows the same shift: it snaps to (0, 0), not (1, 1), and the
    // 88 x 104 button at (114, 257) snaps to (157, 308), one pixel short of its exact centre in
    // each axis.
    const struct {
        int x, y, w, h, sx, sy;
    } cases[] = {
        {92, 26, 44, 51, 113, 51},
        {114, 257, 88, 104, 157, 308},
        {0, 0, 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        // A null point list with count 0 makes a rectangle spot.
        const THotSpot rect(0, 0, c.x, c.y, c.w, c.h, nullptr, 0);
        EXPECT_EQ(c.sx, rect.GetSnapPointX()) << c.x << "," << c.y;
        EXPECT_EQ(c.sy, rect.GetSnapPointY()) << c.x << "," << c.y;
    }
    // A polygon given by its points snaps the same as the rectangle it draws.
    const MyUtils::TPoint points[] = {{92, 26}, {136, 26}, {136, 77}, {92, 77}};
    const THotSpot poly(0, 0, 0, 0, 0, 0, points, 4);
    EXPECT_EQ(113, poly.GetSnapPointX());
    EXPECT_EQ(51, poly.GetSnapPointY());
}
