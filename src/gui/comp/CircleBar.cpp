// The round progress bar drawn with polygons.
#include "gui/comp/CircleBar.h"
#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_rotozoom.h>
#include <algorithm>
#include <cmath>
#include <guichan/sdl/sdlgraphics.hpp>

// Indexed by GetWinNumber with the forward distance from a start to a position modulo 37, and used
// when DoubleZero is 0.
const int TStyleCircleBar::ConvTable[37] = {0,  26, 3, 35, 12, 28, 7,  29, 18, 22, 9,  31, 14, 20, 1, 33, 16, 24, 5,
                                            10, 23, 8, 30, 11, 36, 13, 27, 6,  34, 17, 25, 2,  21, 4, 19, 15, 32};
// The same lookup over 38 positions, used when DoubleZero is set.
const int TStyleCircleBar::ConvTable00[38] = {37, 1, 13, 36, 24, 3, 15, 34, 22, 5, 17, 32, 20, 7, 11, 30, 26, 9,  28,
                                              0,  2, 14, 35, 23, 4, 16, 33, 21, 6, 18, 31, 19, 8, 12, 29, 25, 10, 27};

TStyleCircleBar::TStyleCircleBar(gcn::Container* parent, int x, int y, int w, int h, int doubleZero, gcn::Font*)
    : TStyleContainer(parent, x, y, w, h, nullptr) {
    setFocusable(false);
    setTabInEnabled(false);
    MemorySize = 100;
    // NumbersCount follows doubleZero (38 with it, 37 without), and Memory keeps at most the last
    // 100 numbers added.
    NumbersCount = doubleZero ? 38 : 37;
    DoubleZero = doubleZero;
    DrawAtOrigin = false;
}

// Numbers outside 0..NumbersCount-1 are dropped. Once Memory holds MemorySize entries, the front
// (oldest) entry is erased before the push, so with 100 the 101st number evicts the first.
void TStyleCircleBar::addNumber(int n) {
    if (n < 0 || n >= NumbersCount)
        return;
    if (static_cast<int>(Memory.size()) >= MemorySize && !Memory.empty())
        Memory.erase(Memory.begin());
    Memory.push_back(n);
}

// Both start and pos are reduced modulo m, and e is the forward distance from start to pos. For
// example, on 38 slots start 19 and pos 38 give p = 0, then e = 0 - 19 + 38 = 19, so the result is
// table[19].
int TStyleCircleBar::GetWinNumber(unsigned short start, short pos) {
    const int m = DoubleZero ? 38 : 37;
    const int* table = DoubleZero ? ConvTable00 : ConvTable;
    int s = start % m;
    int p = pos % m;
    int e = p - s;
    // A negative position can leave e below -m: wrap until it is a table index.
    while (e < 0)
        e += m;
    return table[e];
}

// Returns the first position 0..37 at which GetWinNumber(0, position) equals n; if no position
// matches, it returns GetWinNumber(0, 37).
int TStyleCircleBar::GetWinNumberOffset(short n) {
    for (int i = 0; i <= 37; ++i)
        if (GetWinNumber(0, static_cast<short>(i)) == n)
            return i;
    return GetWinNumber(0, 37);
}

// 0 and 37 give 3. In 1..10 and 19..28 odd numbers give 1 and even ones 0; in 11..18 and 29..36 it
// is the other way round; anything else gives -1.
int TStyleCircleBar::numToColor(int n) {
    if (n == 0 || n == 37)
        return 3;
    if ((n >= 1 && n <= 10) || (n >= 19 && n <= 28))
        return (n % 2) ? 1 : 0;
    if ((n >= 11 && n <= 18) || (n >= 29 && n <= 36))
        return (n % 2) ? 0 : 1;
    return -1;
}

// Counts each number in Memory and scales n's count by the largest count. For example, Memory
// {5,5,7} gives 1.0 for 5 and 0.5 for 7. It gives 0.0 for an empty Memory or an out-of-range n.
double TStyleCircleBar::getNumberPercentange(int n) {
    if (n < 0 || n >= NumbersCount || Memory.empty())
        return 0.0;
    int counts[64] = {0};
    for (int v : Memory)
        if (v >= 0 && v < 64)
            ++counts[v];
    int most = *std::max_element(counts, counts + 64);
    if (most == 0 || n >= 64)
        return 0.0;
    return static_cast<double>(counts[n]) / most;
}

// Builds a kite for slot k around the centre (w,h) of the doubled surface: the centre, the slot's
// two edge angles at radius r, and its middle angle at 1.1 r. The radius r runs from 20% of R for
// a number never seen up to 90% for the most frequent one. Subtracting turn centres slot 0
// straight up, because screen y grows downward.
void TStyleCircleBar::PetalPolygon(int k, int w, int h, short px[4], short py[4]) {
    const double cx = w;
    const double cy = h;
    const int R = static_cast<int>(std::lround(std::min(cx, cy)));
    const int r0 = static_cast<int>(R * 0.2);
    const int r1 = static_cast<int>(R * 0.9);
    const int count = NumbersCount > 0 ? NumbersCount : 1;
    const double step = 2.0 * M_PI / count;
    const double half = step / 2.0;
    const double turn = half + M_PI / 2.0;
    // Slots run backwards through the table, from position 37 or 38 down. This must match the
    // expression in draw, which picks the colour of the same petal.
    int number =
        DoubleZero ? GetWinNumber(19, static_cast<short>(38 - k)) : GetWinNumber(0, static_cast<short>(37 - k));
    double r = getNumberPercentange(number) * (r1 - r0) + r0;
    double a1 = step * k - turn;
    double a2 = step * k + half - turn;
    double a3 = step * (k + 1) - turn;
    px[0] = static_cast<short>(cx);
    py[0] = static_cast<short>(cy);
    px[1] = static_cast<short>(static_cast<int>(cx + std::cos(a1) * r));
    py[1] = static_cast<short>(static_cast<int>(cy + std::sin(a1) * r));
    px[2] = static_cast<short>(static_cast<int>(cx + std::cos(a2) * r * 1.1));
    py[2] = static_cast<short>(static_cast<int>(cy + std::sin(a2) * r * 1.1));
    px[3] = static_cast<short>(static_cast<int>(cx + std::cos(a3) * r));
    py[3] = static_cast<short>(static_cast<int>(cy + std::sin(a3) * r));
}

// Draws on a surface twice the widget's size, centred at (w,h), then halves it with smoothing.
// Nothing is drawn unless the graphics object is SDL graphics and both sizes are positive.
void TStyleCircleBar::draw(gcn::Graphics* g) {
    auto* sdl = dynamic_cast<gcn::SDLGraphics*>(g);
    const int w = getWidth();
    const int h = getHeight();
    if (!sdl || w <= 0 || h <= 0)
        return;
    SDL_Surface* big =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 2 * w, 2 * h, 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (!big)
        return;
    Uint8 fr = 0, fg = 0, fb = 0;
    for (int k = 0; k < NumbersCount; ++k) {
        short px[4], py[4];
        PetalPolygon(k, w, h, px, py);
        int number =
            DoubleZero ? GetWinNumber(19, static_cast<short>(38 - k)) : GetWinNumber(0, static_cast<short>(37 - k));
        // A number with colour -1 keeps the previous petal's fill colour.
        switch (numToColor(number)) {
            case 1:
                fr = 200;
                fg = 0;
                fb = 0;
                break;
            case 3:
                fr = 0;
                fg = 200;
                fb = 0;
                break;
            case 0:
                fr = 200;
                fg = 200;
                fb = 200;
                break;
            default:
                break;
        }
        // Half-transparent fill under an opaque black antialiased outline.
        filledPolygonRGBA(big, px, py, 4, fr, fg, fb, 127);
        aapolygonRGBA(big, px, py, 4, 0, 0, 0, 255);
    }
    SDL_Surface* small =
        zoomSurface(big, static_cast<double>(w) / (2.0 * w), static_cast<double>(h) / (2.0 * h), SMOOTHING_ON);
    if (small) {
        SDL_Rect src;
        src.x = 0;
        src.y = 0;
        src.w = static_cast<Uint16>(w);
        src.h = static_cast<Uint16>(h);
        SDL_Rect dst;
        // DrawAtOrigin places the picture at the graphics origin instead of at the widget's
        // position.
        dst.x = static_cast<Sint16>(DrawAtOrigin ? 0 : getX());
        dst.y = static_cast<Sint16>(DrawAtOrigin ? 0 : getY());
        dst.w = src.w;
        dst.h = src.h;
        sdl->drawSDLSurface(small, src, dst);
        SDL_FreeSurface(small);
    }
    SDL_FreeSurface(big);
}
