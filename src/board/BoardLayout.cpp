#include "board/BoardLayout.h"

#include <cmath>

namespace boardlayout {

using MyUtils::TPoint;

namespace {

const std::vector<int> kWheelSingle = {0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10,
                                       5, 24, 16, 33, 1, 20, 14, 31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26};
const std::vector<int> kWheelDouble = {0, 28, 9, 26, 30, 11, 7, 20, 32, 17, 5, 22, 34, 15, 3, 24, 36, 13, 1,
                                       37, 27, 10, 25, 29, 12, 8, 19, 31, 18, 6, 21, 33, 16, 4, 23, 35, 14, 2};

ButtonDef Rect(int index, int x, int y, int w, int h) {
    ButtonDef b;
    b.Index = index;
    b.IsRect = true;
    b.X = x; b.Y = y; b.W = w; b.H = h;
    return b;
}

ButtonDef Poly(int index, std::vector<TPoint> pts) {
    ButtonDef b;
    b.Index = index;
    b.IsRect = false;
    b.X = pts.empty() ? 0 : pts[0].x;
    b.Y = pts.empty() ? 0 : pts[0].y;
    b.W = b.H = 0;
    b.Points = std::move(pts);
    return b;
}

SpotDef RectSpot(int gx, int gy, int x, int y, int w, int h, std::vector<int> buttons) {
    SpotDef s;
    s.GridX = gx; s.GridY = gy;
    s.IsRect = true;
    s.X = x; s.Y = y; s.W = w; s.H = h;
    s.Buttons = std::move(buttons);
    return s;
}

SpotDef PolySpot(int gx, int gy, std::vector<TPoint> pts, std::vector<int> buttons) {
    SpotDef s;
    s.GridX = gx; s.GridY = gy;
    s.IsRect = false;
    s.X = pts.empty() ? 0 : pts[0].x;
    s.Y = pts.empty() ? 0 : pts[0].y;
    s.W = s.H = 0;
    s.Points = std::move(pts);
    s.Buttons = std::move(buttons);
    return s;
}

// Number on grid cell (x, y) of the table, -1 for none.
int NumberAt(int x, int y, bool doubleZero) {
    if (x == 0) {
        if (doubleZero) return y == 5 ? 0 : (y == 1 ? 37 : -1);
        return y == 3 ? 0 : -1;
    }
    if (x < 2 || x > 24 || (x % 2) != 0) return -1;
    int k = (x - 2) / 2;
    if (y == 5) return 3 * k + 1;
    if (y == 3) return 3 * k + 2;
    if (y == 1) return 3 * k + 3;
    return -1;
}

// ---------------------------------------------------------------- racetrack
// The racetrack is a stadium: two straight runs joined by half circles at the
// left and right ends. The ring holds the numbers in wheel order, clockwise
// on the screen: along the top from left to right, down the right end, along
// the bottom from right to left and up the left end. The inner part of each
// number's segment is its number cell; the outer part is split between the
// neighbour cells, each reaching from the middle of one segment to the
// middle of the next. The series areas lie inside the ring.
const double kPi = 3.14159265358979323846;
const int kL = 300, kR = 980, kCY = 290;   // centres of the two end circles
const int kRo = 190, kRm = 135, kRi = 95;  // outer edge, number/neighbour split, inner edge
const int kStrip = 24;                     // depth of the series strips next to the ring

struct Station {
    int Kind;      // 0 top straight, 1 right end, 2 bottom straight, 3 left end
    double Value;  // x on a straight, angle (radians) on an end
};

TPoint StationPoint(const Station& s, int r) {
    switch (s.Kind) {
    case 0: return TPoint{(int)std::lround(s.Value), kCY - r};
    case 2: return TPoint{(int)std::lround(s.Value), kCY + r};
    case 1: return TPoint{(int)std::lround(kR + r * std::cos(s.Value)), (int)std::lround(kCY + r * std::sin(s.Value))};
    default: return TPoint{(int)std::lround(kL + r * std::cos(s.Value)), (int)std::lround(kCY + r * std::sin(s.Value))};
    }
}

struct Segment {
    Station Start, Mid, End;
    bool Curved;
};

struct TrackRing {
    int Top, Right, Bottom, Left;  // segments per run
    int Offset;                    // slot of wheel position 0
};

TrackRing RingOf(bool doubleZero) {
    if (doubleZero) return TrackRing{16, 3, 16, 3, 6};
    return TrackRing{16, 3, 15, 3, 35};
}

// Segments in slot order (clockwise from the top-left corner).
std::vector<Segment> Segments(const TrackRing& ring) {
    std::vector<Segment> out;
    const double topW = double(kR - kL) / ring.Top;
    for (int i = 0; i < ring.Top; ++i)
        out.push_back({{0, kL + topW * i}, {0, kL + topW * (i + 0.5)}, {0, kL + topW * (i + 1)}, false});
    const double rStep = kPi / ring.Right;
    for (int i = 0; i < ring.Right; ++i)
        out.push_back({{1, -kPi / 2 + rStep * i}, {1, -kPi / 2 + rStep * (i + 0.5)}, {1, -kPi / 2 + rStep * (i + 1)}, true});
    const double botW = double(kR - kL) / ring.Bottom;
    for (int i = 0; i < ring.Bottom; ++i)
        out.push_back({{2, kR - botW * i}, {2, kR - botW * (i + 0.5)}, {2, kR - botW * (i + 1)}, false});
    const double lStep = kPi / ring.Left;
    for (int i = 0; i < ring.Left; ++i)
        out.push_back({{3, kPi / 2 + lStep * i}, {3, kPi / 2 + lStep * (i + 0.5)}, {3, kPi / 2 + lStep * (i + 1)}, true});
    return out;
}

// Part of a segment between radii r1 (inner) and r2 (outer).
std::vector<TPoint> SegmentPolygon(const Segment& s, int r1, int r2) {
    std::vector<TPoint> p;
    p.push_back(StationPoint(s.Start, r2));
    if (s.Curved) p.push_back(StationPoint(s.Mid, r2));
    p.push_back(StationPoint(s.End, r2));
    p.push_back(StationPoint(s.End, r1));
    if (s.Curved) p.push_back(StationPoint(s.Mid, r1));
    p.push_back(StationPoint(s.Start, r1));
    return p;
}

// Outer part of the ring from the middle of segment a to the middle of segment b.
std::vector<TPoint> NeighbourPolygon(const Segment& a, const Segment& b) {
    return {StationPoint(a.Mid, kRm), StationPoint(a.Mid, kRo), StationPoint(a.End, kRo),
            StationPoint(b.Mid, kRo), StationPoint(b.Mid, kRm), StationPoint(a.End, kRm)};
}

// The inner stadium of radius r as a convex polygon (clockwise on screen),
// sampled on the same angles as the ring's segment points.
std::vector<TPoint> Stadium(const TrackRing& ring, int r) {
    std::vector<TPoint> p;
    p.push_back(TPoint{kL, kCY - r});
    p.push_back(TPoint{kR, kCY - r});
    for (int i = 1; i < 2 * ring.Right; ++i) {
        double a = -kPi / 2 + kPi * i / (2 * ring.Right);
        p.push_back(TPoint{(int)std::lround(kR + r * std::cos(a)), (int)std::lround(kCY + r * std::sin(a))});
    }
    p.push_back(TPoint{kR, kCY + r});
    p.push_back(TPoint{kL, kCY + r});
    for (int i = 1; i < 2 * ring.Left; ++i) {
        double a = kPi / 2 + kPi * i / (2 * ring.Left);
        p.push_back(TPoint{(int)std::lround(kL + r * std::cos(a)), (int)std::lround(kCY + r * std::sin(a))});
    }
    return p;
}

// Clips a convex polygon to lo <= coord <= hi (axis 0: x, 1: y).
std::vector<TPoint> Clip(const std::vector<TPoint>& in, int axis, int lo, int hi) {
    auto coord = [axis](const TPoint& p) { return axis == 0 ? p.x : p.y; };
    auto cut = [&](const std::vector<TPoint>& poly, int bound, bool keepAbove) {
        std::vector<TPoint> out;
        const size_t n = poly.size();
        for (size_t i = 0; i < n; ++i) {
            const TPoint& a = poly[i];
            const TPoint& b = poly[(i + 1) % n];
            const bool ina = keepAbove ? coord(a) >= bound : coord(a) <= bound;
            const bool inb = keepAbove ? coord(b) >= bound : coord(b) <= bound;
            if (ina) out.push_back(a);
            if (ina != inb) {
                const double t = double(bound - coord(a)) / double(coord(b) - coord(a));
                TPoint q;
                if (axis == 0) { q.x = bound; q.y = (int)std::lround(a.y + t * (b.y - a.y)); }
                else { q.y = bound; q.x = (int)std::lround(a.x + t * (b.x - a.x)); }
                out.push_back(q);
            }
        }
        return out;
    };
    return cut(cut(in, lo, true), hi, false);
}

// Series areas of the single-zero racetrack: x ranges of the four areas.
const int kSplit1 = 470, kSplit2 = 640, kSplit3 = 810;

// The strip next to the ring of an end area: between the stadium of radius
// kRi and that of radius kRi - kStrip, on the left (x < xCut) or the right.
std::vector<TPoint> EndStrip(const TrackRing& ring, bool left, int xCut) {
    std::vector<TPoint> p;
    const int n = left ? ring.Left : ring.Right;
    const int cx = left ? kL : kR;
    const int r1 = kRi, r2 = kRi - kStrip;
    auto arc = [&](int r, bool forward) {
        for (int i = 0; i <= 2 * n; ++i) {
            int j = forward ? i : 2 * n - i;
            double a = (left ? -kPi / 2 - kPi * j / (2 * n) : -kPi / 2 + kPi * j / (2 * n));
            p.push_back(TPoint{(int)std::lround(cx + r * std::cos(a)), (int)std::lround(kCY + r * std::sin(a))});
        }
    };
    p.push_back(TPoint{xCut, kCY - r1});
    arc(r1, true);                 // top of the end round to its bottom
    p.push_back(TPoint{xCut, kCY + r1});
    p.push_back(TPoint{xCut, kCY + r2});
    arc(r2, false);                // back up on the inner radius
    p.push_back(TPoint{xCut, kCY - r2});
    return p;
}

}  // namespace

const std::vector<int>& WheelOrder(bool doubleZero) { return doubleZero ? kWheelDouble : kWheelSingle; }

int NumberCellX(int n) {
    if (n <= 0 || n == 37) return 0;
    return 2 + 2 * ((n - 1) / 3);
}

int NumberCellY(int n, bool doubleZero) {
    if (n == 37) return 1;
    if (n == 0) return doubleZero ? 5 : 3;
    switch (n % 3) {
    case 1: return 5;
    case 2: return 3;
    default: return 1;
    }
}

bool IsRed(int n) {
    static const int red[] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    for (int r : red)
        if (r == n) return true;
    return false;
}

std::vector<ButtonDef> TableButtons(bool doubleZero) {
    std::vector<ButtonDef> out;
    if (doubleZero) {
        out.push_back(Rect(BtnZero, 14, 239, 70, 117));
        out.push_back(Rect(BtnDoubleZero, 14, 121, 70, 117));
    } else {
        out.push_back(Rect(BtnZero, 10, 50, 103, 310));
    }
    for (int k = 0; k < 12; ++k)
        for (int j = 0; j < 3; ++j) {
            int n = 3 * k + j + 1;
            int x = (int)(114 + 88.5 * k);
            int y = (int)(50 + 103.5 * (2 - j));
            out.push_back(Rect(n, x, y, 88, 104));
        }
    out.push_back(Rect(BtnDozen1, 114, 360, 354, 101));
    out.push_back(Rect(BtnDozen2, 468, 360, 353, 101));
    out.push_back(Rect(BtnDozen3, 821, 360, 353, 101));
    out.push_back(Rect(BtnLow, 114, 463, 177, 101));
    out.push_back(Rect(BtnEven, 291, 463, 177, 101));
    out.push_back(Rect(BtnRed, 468, 463, 177, 101));
    out.push_back(Rect(BtnBlack, 644, 463, 177, 101));
    out.push_back(Rect(BtnOdd, 821, 463, 177, 101));
    out.push_back(Rect(BtnHigh, 998, 463, 177, 101));
    out.push_back(Rect(BtnColumnTop, 1176, 51, 88, 103));
    out.push_back(Rect(BtnColumnMiddle, 1176, 153, 88, 103));
    out.push_back(Rect(BtnColumnBottom, 1176, 256, 88, 103));
    return out;
}

std::vector<SpotDef> TableHotSpots(bool doubleZero) {
    static const int rowY[7] = {30, 77, 128, 180, 231, 283, 334};
    std::vector<SpotDef> out;

    // zero fields
    if (doubleZero) {
        out.push_back(RectSpot(0, 1, 12, 121, 56, 88, {BtnDoubleZero}));
        out.push_back(RectSpot(0, 3, 12, 209, 56, 60, {BtnDoubleZero, BtnZero}));
        out.push_back(RectSpot(0, 5, 12, 269, 56, 88, {BtnZero}));
    } else {
        out.push_back(RectSpot(0, 3, 23, 52, 89, 305, {BtnZero}));
    }

    // column x 1, between zero and the first numbers
    static const std::vector<int> x1Single[7] = {{0, 1, 2, 3}, {0, 3}, {0, 3, 2}, {0, 2}, {0, 2, 1}, {0, 1}, {0, 1, 2, 3}};
    static const std::vector<int> x1Double[7] = {{0, 1, 2, 3, 37}, {37, 3}, {37, 3, 2}, {37, 0, 2}, {0, 2, 1}, {0, 1}, {0, 1, 2, 3, 37}};
    for (int y = 0; y <= 6; ++y)
        out.push_back(RectSpot(1, y, 92, rowY[y], 44, 51, doubleZero ? x1Double[y] : x1Single[y]));

    // inside cells x 2..24
    for (int x = 2; x <= 24; ++x)
        for (int y = 0; y <= 6; ++y) {
            std::vector<int> links;
            int ylo = y - 1, yhi = y + 1;
            if (y == 0 || y == 6) { ylo = 1; yhi = 5; }
            for (int cx = x - 1; cx <= x + 1; ++cx)
                for (int cy = ylo; cy <= yhi; ++cy) {
                    int n = NumberAt(cx, cy, doubleZero);
                    if (n > 0 && n <= 36) links.push_back(n);
                }
            out.push_back(RectSpot(x, y, 92 + 44 * (x - 1), rowY[y], 44, 51, links));
        }

    // outside fields
    auto numbers = [](auto pred) {
        std::vector<int> v;
        for (int n = 1; n <= 36; ++n)
            if (pred(n)) v.push_back(n);
        return v;
    };
    auto withOwn = [](int own, std::vector<int> v) {
        v.insert(v.begin(), own);
        return v;
    };
    out.push_back(RectSpot(5, 8, 116, 361, 350, 99, withOwn(BtnDozen1, numbers([](int n) { return n <= 12; }))));
    out.push_back(RectSpot(13, 8, 470, 361, 350, 99, withOwn(BtnDozen2, numbers([](int n) { return n >= 13 && n <= 24; }))));
    out.push_back(RectSpot(21, 8, 823, 361, 350, 99, withOwn(BtnDozen3, numbers([](int n) { return n >= 25; }))));
    out.push_back(RectSpot(3, 7, 116, 464, 173, 99, withOwn(BtnLow, numbers([](int n) { return n <= 18; }))));
    out.push_back(RectSpot(7, 7, 293, 464, 173, 99, withOwn(BtnEven, numbers([](int n) { return n % 2 == 0; }))));
    out.push_back(RectSpot(15, 7, 470, 464, 173, 99, withOwn(BtnRed, numbers([](int n) { return IsRed(n); }))));
    out.push_back(RectSpot(11, 7, 646, 464, 173, 99, withOwn(BtnBlack, numbers([](int n) { return !IsRed(n); }))));
    out.push_back(RectSpot(19, 7, 823, 464, 173, 99, withOwn(BtnOdd, numbers([](int n) { return n % 2 == 1; }))));
    out.push_back(RectSpot(23, 7, 1000, 464, 173, 99, withOwn(BtnHigh, numbers([](int n) { return n >= 19; }))));
    out.push_back(RectSpot(25, 1, 1177, 52, 85, 100, withOwn(BtnColumnTop, numbers([](int n) { return n % 3 == 0; }))));
    out.push_back(RectSpot(25, 3, 1177, 155, 85, 100, withOwn(BtnColumnMiddle, numbers([](int n) { return n % 3 == 2; }))));
    out.push_back(RectSpot(25, 5, 1177, 258, 85, 100, withOwn(BtnColumnBottom, numbers([](int n) { return n % 3 == 1; }))));
    return out;
}

std::vector<ButtonDef> TrackButtons(bool doubleZero) {
    const TrackRing ring = RingOf(doubleZero);
    const std::vector<Segment> segs = Segments(ring);
    const std::vector<int>& wheel = WheelOrder(doubleZero);
    const int n = (int)wheel.size();
    std::vector<ButtonDef> out;
    for (int w = 0; w < n; ++w) {
        const Segment& s = segs[(w + ring.Offset) % n];
        out.push_back(Poly(wheel[w], SegmentPolygon(s, kRi, kRo)));
    }
    const std::vector<TPoint> inner = Stadium(ring, kRi);
    if (doubleZero) {
        const int third = (2 * kRi) / 3;
        out.push_back(Poly(BtnSeries54, Clip(inner, 1, kCY - kRi, kCY - kRi + third)));
        out.push_back(Poly(BtnSeries55, Clip(inner, 1, kCY - kRi + third, kCY + kRi - third)));
        out.push_back(Poly(BtnSeries56, Clip(inner, 1, kCY + kRi - third, kCY + kRi)));
    } else {
        out.push_back(Poly(BtnSeries53, Clip(inner, 0, kL - kRi, kSplit1)));
        out.push_back(Poly(BtnSeries54, Clip(inner, 0, kSplit1, kSplit2)));
        out.push_back(Poly(BtnSeries55, Clip(inner, 0, kSplit2, kSplit3)));
        out.push_back(Poly(BtnSeries56, Clip(inner, 0, kSplit3, kR + kRi)));
    }
    return out;
}

std::vector<SpotDef> TrackHotSpots(bool doubleZero) {
    const TrackRing ring = RingOf(doubleZero);
    const std::vector<Segment> segs = Segments(ring);
    const std::vector<int>& wheel = WheelOrder(doubleZero);
    const int n = (int)wheel.size();
    std::vector<SpotDef> out;

    auto setSnap = [](SpotDef& s, TPoint at) {
        s.HasSnap = true;
        s.SnapDX = at.x - s.Points[0].x;
        s.SnapDY = at.y - s.Points[0].y;
    };

    // number cells in wheel order (double zero) or number order (single zero)
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    if (!doubleZero)
        for (int i = 0; i < n; ++i) {
            // position of number i on the wheel
            for (int w = 0; w < n; ++w)
                if (wheel[w] == i) order[i] = w;
        }
    for (int i = 0; i < n; ++i) {
        const int w = order[i];
        const int num = wheel[w];
        const Segment& s = segs[(w + ring.Offset) % n];
        SpotDef spot = PolySpot(NumberCellX(num), NumberCellY(num, doubleZero), SegmentPolygon(s, kRi, kRm), {num});
        setSnap(spot, StationPoint(s.Mid, (kRi + kRm) / 2));
        out.push_back(spot);
    }

    // neighbour cells in wheel order: (k, 9) then (k - 26, 10)
    for (int k = 0; k < n; ++k) {
        const Segment& a = segs[(k + ring.Offset) % n];
        const Segment& b = segs[(k + 1 + ring.Offset) % n];
        const int gx = k < 26 ? k : k - 26;
        const int gy = k < 26 ? 9 : 10;
        SpotDef spot = PolySpot(gx, gy, NeighbourPolygon(a, b), {wheel[k], wheel[(k + 1) % n]});
        setSnap(spot, StationPoint(a.End, (kRm + kRo) / 2));
        out.push_back(spot);
    }

    // series cells inside the ring
    const std::vector<TPoint> inner = Stadium(ring, kRi);
    if (doubleZero) {
        const int third = (2 * kRi) / 3;
        out.push_back(PolySpot(21, 10, Clip(inner, 1, kCY - kRi, kCY - kRi + third), {BtnSeries54}));
        out.push_back(PolySpot(22, 10, Clip(inner, 1, kCY - kRi + third, kCY + kRi - third), {BtnSeries55}));
        out.push_back(PolySpot(23, 10, Clip(inner, 1, kCY + kRi - third, kCY + kRi), {BtnSeries56}));
    } else {
        const std::vector<TPoint> middle = Stadium(ring, kRi - kStrip);
        auto strip = [](int x1, int x2, bool upper) {
            const int y = upper ? kCY - kRi : kCY + kRi - kStrip;
            return std::vector<TPoint>{{x1, y}, {x2, y}, {x2, y + kStrip}, {x1, y + kStrip}};
        };
        out.push_back(PolySpot(11, 10, EndStrip(ring, true, kSplit1), {BtnSeries53}));
        out.push_back(PolySpot(12, 10, strip(kSplit1, kSplit2, true), {BtnSeries54}));
        out.push_back(PolySpot(13, 10, strip(kSplit2, kSplit3, true), {BtnSeries55}));
        out.push_back(PolySpot(14, 10, EndStrip(ring, false, kSplit3), {BtnSeries56}));
        out.push_back(PolySpot(16, 10, strip(kSplit1, kSplit2, false), {BtnSeries54}));
        out.push_back(PolySpot(17, 10, strip(kSplit2, kSplit3, false), {BtnSeries55}));
        out.push_back(PolySpot(19, 10, Clip(middle, 0, kL - kRi, kSplit1), {BtnSeries53}));
        out.push_back(PolySpot(20, 10, Clip(middle, 0, kSplit1, kSplit2), {BtnSeries54}));
        out.push_back(PolySpot(21, 10, Clip(middle, 0, kSplit2, kSplit3), {BtnSeries55}));
        out.push_back(PolySpot(22, 10, Clip(middle, 0, kSplit3, kR + kRi), {BtnSeries56}));
    }
    return out;
}

}  // namespace boardlayout
