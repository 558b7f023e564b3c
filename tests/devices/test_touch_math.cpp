// Touch conversions of the three serial controllers and of the mouse-type
// calibrator, with the worked examples of each device.
#include <gtest/gtest.h>

#include "devices/MouseCalibration.h"
#include "devices/wire/etsc.h"
#include "devices/wire/gtsc.h"
#include "devices/wire/mtsc.h"

namespace {

struct Case {
    int rawX, rawY;
    bool rotate;
    bool ok;
    int X, Y;
};

TEST(MicroTouchConvert, DefaultsAndCalibrationPoints) {
    const Case cases[] = {
        {0x800, 0x37FF, false, true, 160, 896},                                           // calibration point 1
        {0x800, 0x37FF, true, true, 1120, 128}, {0x37FF, 0x800, false, true, 1120, 128},  // point 2
        {0, 8000, false, false, 0, 0},                                                    // X of 0: dropped
        {16383, 8000, false, true, 1280, 500},                                            // X = ScreenW is accepted
    };
    for (const Case& c : cases) {
        mtsc::TConvert cv = {0x800, 0x37FF, 0x37FF, 0x800, 0x3FFF, 0x3FFF, 1280, 1024, c.rotate};
        int X = -1, Y = -1;
        EXPECT_EQ(mtsc::Convert(cv, c.rawX, c.rawY, X, Y), c.ok) << c.rawX << "," << c.rawY;
        if (c.ok) {
            EXPECT_EQ(X, c.X);
            EXPECT_EQ(Y, c.Y);
        }
    }
}

TEST(MicroTouchConvert, StoredPointsLandOnTheTargets) {
    // A calibration from two touches anywhere: they land on (160, 896) and (1120, 128).
    mtsc::TConvert cv = {3000, 12000, 13000, 4000, 0x3FFF, 0x3FFF, 1280, 1024, false};
    int X, Y;
    ASSERT_TRUE(mtsc::Convert(cv, 3000, 12000, X, Y));
    EXPECT_EQ(X, 160);
    EXPECT_EQ(Y, 896);
    ASSERT_TRUE(mtsc::Convert(cv, 13000, 4000, X, Y));
    EXPECT_EQ(X, 1120);
    EXPECT_EQ(Y, 128);
}

TEST(EloConvert, DefaultsAndRotation) {
    const Case cases[] = {
        {2048, 2048, false, true, 640, 512}, {2048, 2048, true, true, 640, 512},    {1024, 1024, false, true, 320, 768},
        {1024, 1024, true, true, 960, 256},  {0x200, 0x200, false, true, 160, 896},  // point 1 on (W/8, 7H/8)
    };
    for (const Case& c : cases) {
        etsc::TConvert cv = {0x200, 0x200, 0xE00, 0xE00, 0x1000, 0x1000, 1280, 1024, c.rotate};
        int X = -1, Y = -1;
        ASSERT_EQ(etsc::Convert(cv, c.rawX, c.rawY, X, Y), c.ok);
        EXPECT_EQ(X, c.X) << c.rawX << (c.rotate ? " turned" : "");
        EXPECT_EQ(Y, c.Y) << c.rawY << (c.rotate ? " turned" : "");
    }
}

TEST(EloConvert, AnyStoredPairMapsToTheTargets) {
    // Points whose sum is not the full scale: the stored touches still land
    // on (160, 896) and (1120, 128).
    etsc::TConvert cv = {700, 900, 3300, 3000, 0x1000, 0x1000, 1280, 1024, false};
    int X, Y;
    ASSERT_TRUE(etsc::Convert(cv, 700, 900, X, Y));
    EXPECT_EQ(X, 160);
    EXPECT_EQ(Y, 896);
    ASSERT_TRUE(etsc::Convert(cv, 3300, 3000, X, Y));
    EXPECT_EQ(X, 1120);
    EXPECT_EQ(Y, 128);
}

TEST(GalaxConvert, DefaultsRotationAndExclusiveBounds) {
    const Case cases[] = {
        {256, 256, false, true, 161, 895},
        {256, 256, true, true, 1119, 129},
        {2047, 1024, false, false, 0, 0},  // X = ScreenW: dropped
        {1024, 0, false, false, 0, 0},     // Y = ScreenH: dropped
    };
    for (const Case& c : cases) {
        gtsc::TConvert cv = {0x100, 0x100, 0x6FF, 0x6FF, 1280, 1024, c.rotate};
        int X = -1, Y = -1;
        ASSERT_EQ(gtsc::Convert(cv, c.rawX, c.rawY, X, Y), c.ok) << c.rawX << "," << c.rawY;
        if (c.ok) {
            EXPECT_EQ(X, c.X);
            EXPECT_EQ(Y, c.Y);
        }
    }
}

TEST(TouchConvert, OnePointTwiceIsNoCalibration) {
    int X = 7, Y = 7;
    mtsc::TConvert m = {500, 500, 500, 9000, 0x3FFF, 0x3FFF, 1280, 1024, false};
    EXPECT_FALSE(mtsc::Convert(m, 500, 700, X, Y));
    etsc::TConvert e = {500, 700, 3000, 700, 0x1000, 0x1000, 1280, 1024, false};
    EXPECT_FALSE(etsc::Convert(e, 500, 700, X, Y));
    gtsc::TConvert g = {300, 300, 300, 300, 1280, 1024, false};
    EXPECT_FALSE(gtsc::Convert(g, 300, 300, X, Y));
    EXPECT_EQ(X, 7);
}

TEST(MouseCorrection, TargetsAndWorkedExample) {
    // Raw points (10100, 10900) and (10900, 10100) on a 1280-wide screen.
    EXPECT_EQ(TMouseCalibration::Correct(10500, 10100, 10900, 160, 1120), 640);
    EXPECT_EQ(TMouseCalibration::Correct(10500, 10900, 10100, 896, 128), 512);
    // Equal raw values: every position is the first target.
    EXPECT_EQ(TMouseCalibration::Correct(12345, 0, 0, 160, 1120), 160);
}

}  // namespace
