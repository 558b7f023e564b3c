// The key tables of the TKP1, AGT and AIK keyboards and of the ELBET panel.
// A row (x, y) with x <= 25 and y <= 8 is a bet-grid cell; (v, v) with
// v >= 110 is a function key; rows not set are (0, 0).
#include "devices/drivers/KeyTables.h"

#include <array>

namespace {

// Wrapping the array in a struct lets each builder return a table by value. TBuilder's t{} starts
// every row at (0, 0).
struct TTable {
    keyboard_drv::TKeyRow Rows[256];
};

struct TBuilder {
    TTable t{};
    // row must be in 0..255; nothing checks it.
    void Set(int row, int a, int b) {
        t.Rows[row][0] = static_cast<int16_t>(a);
        t.Rows[row][1] = static_cast<int16_t>(b);
    }
    void Fn(int row, int v) { Set(row, v, v); }
};

TTable MakeTkp1() {
    TBuilder b;
    for (int r = 3; r <= 5; r++)
        b.Set(r, 0, 3);
    // TKP1 grid: column x 1..25 and y 0..6 go to key number 8x+1+y. For example, (3, 2) is row 27,
    // and the highest is (25, 6) at row 207, so rows 8x stay free for y 8.
    for (int x = 1; x <= 25; x++)
        for (int y = 0; y <= 6; y++)
            b.Set(8 * x + 1 + y, x, y);
    // Rows 8x of these columns hold (x, 8). Rows 32/40/48, 96/104/112 and 160/168/176 each share
    // one cell, (5, 8), (13, 8) or (21, 8).
    for (int x : {7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 23, 24, 25})
        b.Set(8 * x, x, 8);
    for (int r : {32, 40, 48})
        b.Set(r, 5, 8);
    for (int r : {96, 104, 112})
        b.Set(r, 13, 8);
    for (int r : {160, 168, 176})
        b.Set(r, 21, 8);
    // Rows 208 and above lie past the grid. Some values repeat: rows 208 and 225 both give 210,
    // and several rows give (3, 7), (7, 7) or (19, 7).
    b.Fn(208, 210);
    b.Fn(209, 110);
    b.Fn(211, 118);
    b.Set(212, 3, 7);
    b.Fn(213, 112);
    b.Set(214, 3, 7);
    b.Fn(215, 224);
    b.Set(216, 3, 7);
    b.Fn(217, 216);
    b.Set(220, 7, 7);
    b.Fn(221, 218);
    b.Set(222, 7, 7);
    b.Set(224, 7, 7);
    b.Fn(225, 210);
    b.Set(228, 15, 7);
    b.Fn(229, 212);
    b.Set(230, 11, 7);
    b.Fn(231, 214);
    b.Set(234, 19, 7);
    b.Fn(235, 226);
    b.Set(236, 19, 7);
    b.Set(238, 19, 7);
    b.Fn(239, 220);
    b.Fn(241, 217);
    b.Set(242, 23, 7);
    b.Fn(243, 228);
    b.Set(244, 23, 7);
    b.Fn(245, 230);
    b.Set(246, 23, 7);
    b.Fn(247, 232);
    b.Fn(249, 222);
    return b.t;
}

TTable MakeAgt() {
    TBuilder b;
    // AGT grid: key number 8(x-1)+y-1 for y 1..6. For example, (1, 1) is row 0 and (25, 6) is row
    // 197, so positions 6 and 7 of each block of 8 hold the specials below.
    for (int x = 1; x <= 25; x++)
        for (int y = 1; y <= 6; y++)
            b.Set(8 * (x - 1) + y - 1, x, y);
    for (int r : {6, 14, 22})
        b.Set(r, 0, 3);
    b.Fn(7, 226);
    b.Fn(15, 210);
    b.Fn(23, 216);
    b.Fn(30, 220);
    b.Fn(31, 218);
    b.Set(38, 5, 8);
    b.Fn(39, 220);
    b.Set(63, 3, 7);
    b.Set(71, 7, 7);
    b.Set(102, 13, 8);
    b.Set(103, 15, 7);
    b.Set(127, 11, 7);
    b.Set(143, 19, 7);
    b.Set(151, 23, 7);
    b.Set(158, 21, 8);
    b.Fn(159, 228);
    b.Fn(166, 110);
    b.Fn(167, 232);
    b.Set(174, 25, 5);
    b.Fn(175, 222);
    b.Set(182, 25, 3);
    b.Fn(183, 212);
    b.Set(190, 25, 1);
    b.Fn(191, 214);
    return b.t;
}

TTable MakeAik() {
    TBuilder b;
    // AIK: rows 0..4 all give (0, 3).
    for (int r = 0; r <= 4; r++)
        b.Set(r, 0, 3);
    b.Fn(6, 110);
    b.Fn(7, 112);
    // The AIK grid is 8x+y-1 for x 1..24 and y 1..6, from (1, 1) at row 8 to (24, 6) at row 197.
    // Column 25 has only y 1, 3 and 5, at rows 200, 202 and 204.
    for (int x = 1; x <= 24; x++)
        for (int y = 1; y <= 6; y++)
            b.Set(8 * x + y - 1, x, y);
    b.Set(200, 25, 1);
    b.Set(202, 25, 3);
    b.Set(204, 25, 5);
    // These rows are positions 6 or 7 of grid blocks, or rows 205 and above, so they overwrite no
    // grid cell. Rows 205..214 are function keys.
    struct {
        int row, a, b;
    } const other[] = {
        {23, 3, 7},      {30, 5, 8},      {31, 3, 7},      {38, 5, 8},      {39, 3, 7},      {46, 5, 8},
        {54, 5, 8},      {55, 7, 7},      {62, 5, 8},      {63, 7, 7},      {71, 7, 7},      {87, 11, 7},
        {94, 13, 8},     {95, 11, 7},     {102, 13, 8},    {103, 11, 7},    {110, 13, 8},    {118, 13, 8},
        {119, 15, 7},    {126, 13, 8},    {127, 15, 7},    {135, 15, 7},    {151, 19, 7},    {158, 21, 8},
        {159, 19, 7},    {166, 20, 8},    {167, 19, 7},    {174, 21, 8},    {182, 21, 8},    {183, 23, 7},
        {190, 21, 8},    {191, 23, 7},    {199, 23, 7},    {205, 233, 233}, {207, 118, 118}, {208, 210, 210},
        {209, 212, 212}, {210, 214, 214}, {211, 216, 216}, {212, 218, 218}, {213, 220, 220}, {214, 222, 222},
    };
    for (const auto& o : other)
        b.Set(o.row, o.a, o.b);
    return b.t;
}

TTable MakeElbet() {
    TBuilder b;
    int row = 0;
    // Each call fills count consecutive rows from the shared counter with x = mul*i+add. For
    // example, run(12, 2, 1, 2) gives x 1, 3, ..., 23 on y 2 in rows 0..11.
    auto run = [&](int count, int mul, int add, int y) {
        for (int i = 0; i < count; i++)
            b.Set(row++, mul * i + add, y);
    };
    run(12, 2, 1, 2);  // 0..11
    run(12, 2, 1, 4);  // 12..23
    run(11, 2, 3, 6);  // 24..34
    run(12, 2, 2, 2);  // 35..46
    run(12, 2, 2, 4);  // 47..58
    run(12, 2, 2, 6);  // 59..70
    // Row 66 is entry 7 of the run above, (16, 6); this call replaces it with (15, 6) and leaves
    // the counter at 71.
    b.Set(66, 15, 6);
    run(12, 2, 1, 1);  // 71..82
    run(12, 2, 1, 3);  // 83..94
    run(12, 2, 1, 5);  // 95..106
    run(12, 2, 2, 1);  // 107..118
    run(12, 2, 2, 3);  // 119..130
    run(12, 2, 2, 5);  // 131..142
    // The 57 entries continue the counter through rows 143..199. Some cells appear on more than
    // one row, such as (1, 1), (0, 3) and (21, 8).
    const int tail[][2] = {
        // 143..155
        {25, 1},
        {25, 3},
        {25, 5},
        {5, 8},
        {13, 8},
        {21, 8},
        {3, 7},
        {7, 7},
        {15, 7},
        {11, 7},
        {19, 7},
        {23, 7},
        {0, 3},
        // 156..167: function keys
        {218, 218},
        {220, 220},
        {214, 214},
        {212, 212},
        {210, 210},
        {226, 226},
        {240, 240},
        {234, 234},
        {235, 235},
        {236, 236},
        {237, 237},
        {224, 224},
        // 168..199
        {20, 6},
        {21, 8},
        {1, 1},
        {21, 1},
        {21, 2},
        {21, 3},
        {21, 4},
        {21, 5},
        {21, 6},
        {21, 8},
        {22, 0},
        {22, 1},
        {1, 1},
        {22, 3},
        {22, 4},
        {22, 5},
        {22, 6},
        {23, 8},
        {23, 0},
        {23, 1},
        {23, 2},
        {23, 3},
        {1, 1},
        {23, 5},
        {23, 6},
        {24, 8},
        {24, 0},
        {24, 1},
        {24, 2},
        {0, 3},
        {0, 3},
        {24, 5},
    };
    for (const auto& t : tail)
        b.Set(row++, t[0], t[1]);
    // Five identical blocks of 10 fill rows 200..249. Together with the 6 entries below, the
    // counter ends at 256, so ELBET sets every row.
    for (int k = 0; k < 5; k++) {  // 200..249
        const int run10[][2] = {{1, 1},  {25, 8}, {25, 0}, {25, 1}, {25, 2},
                                {25, 3}, {25, 4}, {25, 5}, {25, 6}, {25, 6}};
        for (const auto& t : run10)
            b.Set(row++, t[0], t[1]);
    }
    const int last[][2] = {{1, 1}, {25, 8}, {25, 0}, {25, 1}, {25, 2}, {1, 6}};  // 250..255
    for (const auto& t : last)
        b.Set(row++, t[0], t[1]);
    return b.t;
}

// These are filled when this file's statics are initialized; before that their rows read as zero.
const TTable kTkp1 = MakeTkp1();
const TTable kAgt = MakeAgt();
const TTable kAik = MakeAik();
const TTable kElbet = MakeElbet();

}  // namespace

namespace keyboard_drv {
// The exported names are references to the built arrays, not copies.
const TKeyRow (&KeyboardKeyCodes)[256] = kTkp1.Rows;
const TKeyRow (&AGTPlusKeyCodes)[256] = kAgt.Rows;
const TKeyRow (&AIKKeyCodes)[256] = kAik.Rows;
}  // namespace keyboard_drv

namespace key_elbet_drv {
const keyboard_drv::TKeyRow (&KeyboardKeyCodes)[256] = kElbet.Rows;
}  // namespace key_elbet_drv
