/*
 * Checks how files added one at a time become a single drop: Begin and AddFile collect, then
 * Complete hands over the paths with their window and starts afresh.
 */
#include "platform/display/DropGrouper.h"

#include <gtest/gtest.h>

TEST(DropGrouperTest, GathersTheFilesBetweenBeginAndComplete)
{
    DropGrouper drops;
    drops.Begin(3);
    drops.AddFile(3, "/photos/a.jpg");
    drops.AddFile(3, "/photos/b.png");
    WindowId window = 0;
    std::vector<std::string> paths;
    ASSERT_TRUE(drops.Complete(&window, &paths));
    EXPECT_EQ(window, 3);
    EXPECT_EQ(paths, (std::vector<std::string>{"/photos/a.jpg", "/photos/b.png"}));

    // The next drop starts empty.
    drops.Begin(3);
    drops.AddFile(3, "/photos/c.gif");
    ASSERT_TRUE(drops.Complete(&window, &paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/photos/c.gif"}));
}

TEST(DropGrouperTest, DropsWithoutFilesGiveNothing)
{
    // A Complete that returns false leaves both outputs as they were, so they start from values
    // the test can recognise: 7 and "untouched".
    DropGrouper drops;
    WindowId window = 7;
    std::vector<std::string> paths{"untouched"};
    EXPECT_FALSE(drops.Complete(&window, &paths)) << "a complete without a begin";
    drops.Begin(1);
    EXPECT_FALSE(drops.Complete(&window, &paths)) << "only text was dropped";
    EXPECT_EQ(window, 7);
    EXPECT_EQ(paths, std::vector<std::string>{"untouched"});
}

TEST(DropGrouperTest, FilesWithoutBeginStillGroupAndFindTheirWindow)
{
    // The first file names window 0 and the second window 5; the group reports 5, yet keeps both
    // paths.
    DropGrouper drops;
    drops.AddFile(0, "/a"); // SDL could not say which window
    drops.AddFile(5, "/b");
    WindowId window = 0;
    std::vector<std::string> paths;
    ASSERT_TRUE(drops.Complete(&window, &paths));
    EXPECT_EQ(window, 5);
    EXPECT_EQ(paths.size(), 2u);
}
