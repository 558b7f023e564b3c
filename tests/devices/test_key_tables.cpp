// The key tables of the player keyboards and the ELBET panel.
#include <gtest/gtest.h>

#include "devices/drivers/KeyTables.h"

namespace {

// Counts the 256 rows in which either column is non-zero; a row of (0, 0) counts as empty.
int NonZeroRows(const keyboard_drv::TKeyRow* t) {
    int n = 0;
    for (int i = 0; i < 256; i++)
        if (t[i][0] != 0 || t[i][1] != 0)
            n++;
    return n;
}

TEST(KeyTables, RowCounts) {
    // Of the 256 rows, 231, 177 and 196 are filled in the three player keyboard tables, while
    // every row of the ELBET table is filled.
    EXPECT_EQ(NonZeroRows(keyboard_drv::KeyboardKeyCodes), 231);
    EXPECT_EQ(NonZeroRows(keyboard_drv::AGTPlusKeyCodes), 177);
    EXPECT_EQ(NonZeroRows(keyboard_drv::AIKKeyCodes), 196);
    EXPECT_EQ(NonZeroRows(key_elbet_drv::KeyboardKeyCodes), 256);
}

// One expected table entry: the table, the key as the row index, and the row's two columns.
struct Row {
    const keyboard_drv::TKeyRow* table;
    int key, a, b;
};

TEST(KeyTables, RowsOfTheKeys) {
    const Row rows[] = {
        // TKP1
        {keyboard_drv::KeyboardKeyCodes, 9, 1, 0},
        {keyboard_drv::KeyboardKeyCodes, 212, 3, 7},
        {keyboard_drv::KeyboardKeyCodes, 221, 218, 218},
        {keyboard_drv::KeyboardKeyCodes, 4, 0, 3},
        {keyboard_drv::KeyboardKeyCodes, 207, 25, 6},
        {keyboard_drv::KeyboardKeyCodes, 40, 5, 8},
        {keyboard_drv::KeyboardKeyCodes, 56, 7, 8},
        {keyboard_drv::KeyboardKeyCodes, 249, 222, 222},
        {keyboard_drv::KeyboardKeyCodes, 248, 0, 0},
        // AGT
        {keyboard_drv::AGTPlusKeyCodes, 0, 1, 1},
        {keyboard_drv::AGTPlusKeyCodes, 197, 25, 6},
        {keyboard_drv::AGTPlusKeyCodes, 166, 110, 110},
        {keyboard_drv::AGTPlusKeyCodes, 190, 25, 1},
        {keyboard_drv::AGTPlusKeyCodes, 6, 0, 3},
        // AIK
        {keyboard_drv::AIKKeyCodes, 166, 20, 8},
        {keyboard_drv::AIKKeyCodes, 8, 1, 1},
        {keyboard_drv::AIKKeyCodes, 197, 24, 6},
        {keyboard_drv::AIKKeyCodes, 204, 25, 5},
        {keyboard_drv::AIKKeyCodes, 212, 218, 218},
        {keyboard_drv::AIKKeyCodes, 5, 0, 0},
        // ELBET
        {key_elbet_drv::KeyboardKeyCodes, 156, 218, 218},
        {key_elbet_drv::KeyboardKeyCodes, 155, 0, 3},
        {key_elbet_drv::KeyboardKeyCodes, 0, 1, 2},
        {key_elbet_drv::KeyboardKeyCodes, 34, 23, 6},
        {key_elbet_drv::KeyboardKeyCodes, 66, 15, 6},
        {key_elbet_drv::KeyboardKeyCodes, 65, 14, 6},
        {key_elbet_drv::KeyboardKeyCodes, 142, 24, 5},
        {key_elbet_drv::KeyboardKeyCodes, 167, 224, 224},
        {key_elbet_drv::KeyboardKeyCodes, 199, 24, 5},
        {key_elbet_drv::KeyboardKeyCodes, 209, 25, 6},
        {key_elbet_drv::KeyboardKeyCodes, 255, 1, 6},
    };
    // Both columns are checked against the expected values, and any failure names the key.
    for (const Row& r : rows) {
        EXPECT_EQ(r.table[r.key][0], r.a) << "key " << r.key;
        EXPECT_EQ(r.table[r.key][1], r.b) << "key " << r.key;
    }
}

// Every number of the board sits on its cell in each keyboard's grid rows.
TEST(KeyTables, NumbersLandOnTheirGridCells) {
    for (int n = 1; n <= 36; n++) {
        // Numbers 1 to 36 fall into twelve columns of three. x runs 2, 4, …, 24 and y is 5, 3 or
        // 1: number 1 gives (2, 5), 3 gives (2, 1), 4 gives (4, 5) and 36 gives (24, 1).
        const int x = 2 + 2 * ((n - 1) / 3);
        const int y = 5 - 2 * ((n - 1) % 3);
        bool tkp = false, agt = false, aik = false;
        // Each table passes for a number if any of its 256 keys carries that (x, y) row. The ELBET
        // table is not checked here.
        for (int k = 0; k < 256; k++) {
            tkp |= keyboard_drv::KeyboardKeyCodes[k][0] == x && keyboard_drv::KeyboardKeyCodes[k][1] == y;
            agt |= keyboard_drv::AGTPlusKeyCodes[k][0] == x && keyboard_drv::AGTPlusKeyCodes[k][1] == y;
            aik |= keyboard_drv::AIKKeyCodes[k][0] == x && keyboard_drv::AIKKeyCodes[k][1] == y;
        }
        EXPECT_TRUE(tkp && agt && aik) << "number " << n;
    }
}

}  // namespace
