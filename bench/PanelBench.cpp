// bench_panel: what the folder chooser costs for a folder of N subfolders, N = 10,000 and 100,000:
// reading and sorting the folder, showing it in the panel (read, first draw and present), and a
// key that moves the selection to the end and scrolls there.
//
//   build/bench_panel [--benchmark_filter=...]
//
// The folders are made once per size under the system's temporary folder and removed at the end.
// Runs on the headless display, so it measures the kits and the painter, not a desktop.

#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/interface/Window.h"
#include "platform/storage/FilePanel.h"
#include "platform/storage/FolderListing.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

// The folders made so far, by size.
std::map<int64, std::string>& Folders()
{
    static std::map<int64, std::string> folders;
    return folders;
}

// One folder of `count` subfolders per size, named as a camera card's would be.
const std::string& FolderOf(int64 count)
{
    std::string& path = Folders()[count];
    if (!path.empty())
        return path;
    std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    char name[32];
    for (int64 i = 0; i < count; i++) {
        snprintf(name, sizeof(name), "%s %06lld", i % 3 ? "DCIM" : "dcim", static_cast<long long>(i));
        (void)mkdir((path + "/" + name).c_str(), 0755);
    }
    return path;
}

void RemoveFolders()
{
    for (const auto& [count, path] : Folders()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

void BM_ReadAndSort(benchmark::State& state)
{
    const std::string& folder = FolderOf(state.range(0));
    for (auto _ : state) {
        FolderListing listing;
        (void)listing.Read(folder, B_DIRECTORY_NODE);
        benchmark::DoNotOptimize(listing.Entries().data());
    }
}

void BM_ShowPanel(benchmark::State& state)
{
    entry_ref start(FolderOf(state.range(0)).c_str());
    for (auto _ : state) {
        BFilePanel panel(B_OPEN_PANEL, nullptr, &start, B_DIRECTORY_NODE, false, nullptr, nullptr, false,
                         true);
        panel.Show();
        (void)BWindow::WaitForIdle();
        state.PauseTiming();
        panel.Hide();
        (void)BWindow::WaitForIdle();
        state.ResumeTiming();
    }
}

void BM_EndKey(benchmark::State& state)
{
    entry_ref start(FolderOf(state.range(0)).c_str());
    BFilePanel panel(B_OPEN_PANEL, nullptr, &start, B_DIRECTORY_NODE, false, nullptr, nullptr, false, true);
    panel.Show();
    (void)BWindow::WaitForIdle();
    HeadlessBackend* screen = DisplayServer::Get()->Headless();
    bool at_end = false;
    for (auto _ : state) {
        screen->InjectKeyDown(at_end ? "\x01" : "\x04"); // Home and End by turns
        (void)BWindow::WaitForIdle();
        at_end = !at_end;
    }
}

BENCHMARK(BM_ReadAndSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowPanel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (DisplayServer::StartHeadless(1280, 1024) != B_OK) {
        fprintf(stderr, "bench_panel: no headless display\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFolders();
    DisplayServer::Stop();
    return 0;
}
