/*
 * Replays scripted series of button presses through a ClickCounter and checks the click count
 * after each press. Every table row runs as a test of its own with a fresh counter, so an expected
 * count depends only on the presses listed before it in that row.
 */
#include "platform/display/ClickCounter.h"

#include <gtest/gtest.h>

namespace {

struct Press {
    WindowId window;
    uint32 button;
    BPoint where;
    bigtime_t when; // milliseconds, for reading
    int32 clicks;   // expected
};

struct SeriesCase {
    const char* name;
    std::vector<Press> presses;
};

constexpr uint32 kPrimary = kDisplayPrimaryButton;
constexpr uint32 kSecondary = kDisplaySecondaryButton;

// Both limits are inclusive: 500 ms continues a series, 501 ms starts again at 1. Distance is
// judged per axis, so {14, 6} after {10, 10} still counts as 2, though it lies over 5 pixels away
// in a straight line.
const SeriesCase kSeries[] = {
    {"DoubleClick", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 200, 2}}},
    {"TripleClick",
     {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 300, 2}, {1, kPrimary, {10, 10}, 600, 3}}},
    {"AtTheInterval", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 500, 2}}},
    {"PastTheInterval", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 501, 1}}},
    {"IntervalFromThePreviousPress",
     {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 400, 2}, {1, kPrimary, {10, 10}, 800, 3}}},
    {"WithinFourPixels", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {14, 6}, 100, 2}}},
    {"FivePixelsAway", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {15, 10}, 100, 1}}},
    {"FivePixelsDown", {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 15}, 100, 1}}},
    {"OtherButton", {{1, kPrimary, {10, 10}, 0, 1}, {1, kSecondary, {10, 10}, 100, 1}}},
    {"OtherButtonBreaksTheSeries",
     {{1, kPrimary, {10, 10}, 0, 1}, {1, kSecondary, {10, 10}, 100, 1}, {1, kPrimary, {10, 10}, 200, 1}}},
    {"OtherWindow", {{1, kPrimary, {10, 10}, 0, 1}, {2, kPrimary, {10, 10}, 100, 1}}},
    {"ClockBackwards", {{1, kPrimary, {10, 10}, 1000, 1}, {1, kPrimary, {10, 10}, 900, 1}}},
    {"SlowThenFast",
     {{1, kPrimary, {10, 10}, 0, 1}, {1, kPrimary, {10, 10}, 900, 1}, {1, kPrimary, {10, 10}, 1000, 2}}},
};

class ClickCounterTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(ClickCounterTest, CountsPressesOfTheSameButtonCloseInTimeAndPlace)
{
    ClickCounter counter;
    int index = 0;
    for (const Press& press : GetParam().presses) {
        // The table's milliseconds become microseconds here: 500 is passed as 500000.
        EXPECT_EQ(counter.Press(press.window, press.button, press.where, press.when * 1000), press.clicks)
            << "press " << index;
        // Reading the count must not disturb the series, as the next press continues it.
        EXPECT_EQ(counter.Count(), press.clicks);
        index++;
    }
}

// GoogleTest needs these names unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Series, ClickCounterTest, testing::ValuesIn(kSeries),
                         [](const testing::TestParamInfo<SeriesCase>& info) { return info.param.name; });

} // namespace
