// bench_views: what the interface kit's costs do as the grid grows. Adds N labelled cells to a
// grid view (two views each, as a folder of N images makes), finds views by name, redraws the whole
// window, scrolls, and removes everything again, with N = 20,000 and 200,000 children.
//
//   build/bench_views [--benchmark_filter=...]
//
// Runs on the headless display, so it measures the kit and the painter, not a desktop. The redraws run in
// the window's own thread, where a window draws.

#include "platform/app/Handler.h"
#include "platform/app/Message.h"
#include "platform/display/DisplayServer.h"
#include "platform/interface/StringView.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

constexpr float kCellWidth = 100;
constexpr float kCellHeight = 115;
constexpr int kPerRow = 5;

// A thumbnail stand-in: a box that draws itself.
class Box : public BView {
public:
    explicit Box(BRect frame, const char* name)
        : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    {
    }
    void Draw(BRect) override
    {
        SetHighColor(120, 140, 160);
        FillRect(Bounds().InsetByCopy(10, 10));
    }
};

struct Grid {
    BWindow* window;
    BView* grid;
};

Grid MakeWindow()
{
    BWindow* window = new BWindow(BRect(50, 50, 564, 548), "bench", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    BView* grid = new BView(BRect(0, 40, 500, 500), "thumbview", B_FOLLOW_ALL_SIDES, 0);
    grid->SetViewColor(210, 210, 210);
    window->AddChild(grid);
    window->Show();
    BWindow::WaitForIdle();
    return {window, grid};
}

void AddCells(Grid grid, int64 count)
{
    BAutolock lock(grid.window);
    for (int64 i = 0; i < count / 2; i++) {
        float x = float(i % kPerRow) * kCellWidth;
        float y = float(i / kPerRow) * kCellHeight;
        std::string number = std::to_string(i);
        BStringView* label =
            new BStringView(BRect(x, y, x + kCellWidth - 1, y + 14), ("name_view" + number).c_str(),
                            ("IMG_" + number + ".jpg").c_str());
        label->SetFontSize(9);
        grid.grid->AddChild(label);
        grid.grid->AddChild(new Box(BRect(x, y + 15, x + kCellWidth - 1, y + kCellHeight - 1),
                                    ("thumb_view" + number).c_str()));
    }
}

// Runs body in the window's own thread, as a message handled there (with the window locked), and waits
// for it: the window draws what is invalid within UpdateIfNeeded only in its own thread; from any other it
// leaves the drawing to that thread's next pass.
class InWindow : public BHandler {
public:
    explicit InWindow(std::function<void()> body)
        : BHandler("bench body")
        , body(std::move(body))
    {
    }
    void MessageReceived(BMessage*) override
    {
        body();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [this] { return done; });
    }

private:
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

void OnWindowThread(BWindow* window, std::function<void()> body)
{
    InWindow handler(std::move(body));
    if (!window->Lock())
        return;
    window->AddHandler(&handler);
    window->Unlock();
    BMessage run('run ');
    window->PostMessage(&run, &handler);
    handler.Wait();
    if (window->Lock()) {
        window->RemoveHandler(&handler);
        window->Unlock();
    }
}

void Close(Grid grid)
{
    if (grid.window->Lock())
        grid.window->Quit();
}

void BM_AddChild(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Grid grid = MakeWindow();
        state.ResumeTiming();
        AddCells(grid, state.range(0));
        state.PauseTiming();
        Close(grid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindView(benchmark::State& state)
{
    Grid grid = MakeWindow();
    AddCells(grid, state.range(0));
    std::mt19937 random(42);
    std::uniform_int_distribution<int64> pick(0, state.range(0) / 2 - 1);
    BAutolock lock(grid.window);
    for (auto _ : state) {
        std::string name = "thumb_view" + std::to_string(pick(random));
        benchmark::DoNotOptimize(grid.window->FindView(name.c_str()));
    }
    lock.Unlock();
    Close(grid);
}

void BM_FullRedraw(benchmark::State& state)
{
    Grid grid = MakeWindow();
    AddCells(grid, state.range(0));
    OnWindowThread(grid.window, [&] {
        for (auto _ : state) {
            grid.window->ChildAt(0)->Invalidate();
            grid.grid->Invalidate();
            grid.window->UpdateIfNeeded();
        }
    });
    Close(grid);
}

void BM_ScrollAndRedraw(benchmark::State& state)
{
    Grid grid = MakeWindow();
    AddCells(grid, state.range(0));
    float rows = float(state.range(0) / 2 / kPerRow);
    float y = 0;
    OnWindowThread(grid.window, [&] {
        for (auto _ : state) {
            y = y + 3 * kCellHeight > rows * kCellHeight ? 0 : y + 3 * kCellHeight;
            grid.grid->ScrollTo(0, y);
            grid.window->UpdateIfNeeded();
        }
    });
    Close(grid);
}

// Clearing the grid the way the loader does: each pair found by name and removed.
void BM_RemoveByName(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Grid grid = MakeWindow();
        AddCells(grid, state.range(0));
        state.ResumeTiming();
        for (int64 i = 0; i < state.range(0) / 2; i++) {
            std::string number = std::to_string(i);
            BAutolock lock(grid.window);
            BView* thumb = grid.window->FindView(("thumb_view" + number).c_str());
            BView* label = grid.window->FindView(("name_view" + number).c_str());
            thumb->RemoveSelf();
            label->RemoveSelf();
            lock.Unlock();
            delete thumb;
            delete label;
        }
        state.PauseTiming();
        Close(grid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AddChild)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindView)->Arg(20000)->Arg(200000);
BENCHMARK(BM_FullRedraw)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollAndRedraw)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveByName)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (DisplayServer::StartHeadless(1280, 1024) != B_OK) {
        fprintf(stderr, "bench_views: no headless display\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DisplayServer::Stop();
    return 0;
}
