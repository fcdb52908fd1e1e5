#include "platform/display/DeviceScale.h"

#include <gtest/gtest.h>

TEST(DeviceScale, GdkScaleWinsWhenItIsAWholeNumber)
{
    struct Case {
        const char* gdk_scale;
        const char* resources;
        int32 scale;
    } cases[] = {
        {"2", nullptr, 2},
        {"1", "Xft.dpi:\t192\n", 1},
        {"3", "Xft.dpi:\t96\n", 3},
        {"100", nullptr, kMaxDeviceScale},
        // Not a whole number from 1 up: the resources decide.
        {"", "Xft.dpi:\t192\n", 2},
        {"0", "Xft.dpi:\t192\n", 2},
        {"1.5", nullptr, 1},
        {"-2", nullptr, 1},
        {"2x", nullptr, 1},
        {" 2", nullptr, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceScaleFrom(c.gdk_scale, c.resources), c.scale) << '"' << c.gdk_scale << '"';
}

TEST(DeviceScale, XftDpiRoundsToTheNearestWholeScale)
{
    struct Case {
        const char* resources;
        int32 scale;
    } cases[] = {
        {nullptr, 1},
        {"", 1},
        {"Xft.dpi:\t96\n", 1},
        {"Xft.dpi:\t120\n", 1}, // 1.25
        {"Xft.dpi:\t143\n", 1}, // just under 1.5
        {"Xft.dpi:\t144\n", 2}, // 1.5
        {"Xft.dpi:\t192\n", 2},
        {"Xft.dpi:\t191.5\n", 2},
        {"Xft.dpi:\t288", 3},  // no line end
        {"Xft.dpi:\t48\n", 1}, // never under 1
        {"Xft.dpi:\t10000\n", kMaxDeviceScale},
        {"Xft.dpi:\tlarge\n", 1},
        {"Xft.dpi:\t-192\n", 1},
        {"Xft.dpi:\n", 1},
        // Among the other resources, spaced as xrdb writes them or as a person might.
        {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
        {"  Xft.dpi :  192  \r\n", 2},
        // Other names that end or begin alike do not count.
        {"Xft.dpix:\t192\n*dpi:\t192\nMy.Xft.dpi:\t192\n", 1},
        // The last of two lines counts.
        {"Xft.dpi:\t192\nXft.dpi:\t96\n", 1},
        {"Xft.dpi:\t96\nXft.dpi:\t288\n", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceScaleFrom(nullptr, c.resources), c.scale) << (c.resources ? c.resources : "(null)");
}

TEST(DeviceScale, XftDpiReadsTheValue)
{
    EXPECT_DOUBLE_EQ(XftDpi("Xft.dpi:\t144\n"), 144);
    EXPECT_DOUBLE_EQ(XftDpi("Xft.dpi: 120.5"), 120.5);
    EXPECT_DOUBLE_EQ(XftDpi("Xft.hinting:\t1\n"), 0);
    EXPECT_DOUBLE_EQ(XftDpi("Xft.dpi:\t0\n"), 0);
}
