// The folder chooser on a real X server (Xvfb, through run-under-xvfb.sh) and the SDL2 backend,
// driven by real key presses from xdotool, as a user at the keyboard would drive it.

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/FilePanel.h"
#include "platform/support/Autolock.h"

#include "tests/AppThread.h"
#include "tests/RecordingApp.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include "tests/X11Windows.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The panel and xdotool work at the X server's pace, and a loaded machine's can be slow.
constexpr std::chrono::seconds kXTimeout(10);

TEST(FilePanelOnX, RealKeyPressesOpenAFolderAndChooseIt)
{
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        GTEST_SKIP() << "no X display; run through tests/display/run-under-xvfb.sh";
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";

    TempDir root;
    for (const char* name : {"alpha", "Beta", "gamma", "gamma/inner", "gamma/other"})
        ASSERT_EQ(mkdir((root / name).c_str(), 0755), 0);

    BApplication::SetLaunchArguments({});
    AppThread<RecordingApp> runner;
    RecordingApp* app = runner.Get();

    {
        entry_ref folder(root.Path().c_str());
        BFilePanel panel(B_OPEN_PANEL, nullptr, &folder, B_DIRECTORY_NODE, false, new BMessage('SDIR'),
                         nullptr, false, true);
        BWindow* window = panel.Window();
        panel.Show();
        auto active = [&] {
            BAutolock lock(window);
            return window->IsActive();
        };
        ASSERT_TRUE(Eventually(active, kXTimeout)) << "the panel never got the keyboard";

        // "ga" selects gamma, Enter opens it, Down selects its first folder, Enter opens that,
        // and Enter with nothing selected chooses the folder shown.
        ASSERT_EQ(std::system("xdotool type --delay 80 ga"), 0);
        ASSERT_EQ(std::system("xdotool key --delay 80 Return Down Return"), 0);
        auto in_inner = [&] {
            entry_ref shown;
            panel.GetPanelDirectory(&shown);
            return std::string(shown.Path()) == root / "gamma/inner";
        };
        ASSERT_TRUE(Eventually(in_inner, kXTimeout));
        ASSERT_EQ(std::system("xdotool key Return"), 0);
        ASSERT_TRUE(Eventually([&] { return !app->Codes().empty(); }, kXTimeout)) << "nothing was chosen";
        EXPECT_EQ(app->Codes(), std::vector<uint32>{'SDIR'});
        EXPECT_EQ(app->Refs(), std::vector<std::vector<std::string>>{{root / "gamma/inner"}});
        EXPECT_TRUE(Eventually([&] { return !panel.IsShowing(); }, kXTimeout));
    }
}

} // namespace
