// bench_help: the bubble help's texts as a large folder registers them. The loader gives every
// thumbnail and its label the same two-line text, so a folder of N images costs 2N SetHelp calls,
// and clearing the grid withdraws them again. Runs for 200,000 views (a folder of 100,000 images)
// and for 20,000, so a cost that grows with the number of entries shows as a difference per call.
//
//   build/bench_help [--benchmark_filter=...]
//
// No display and no application: the helper's polling thread waits for the application and
// never polls, so this measures the texts and their index alone.

#include "bubble/BubbleHelper.h"

#include "platform/interface/View.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One helper per process, as the program has.
BubbleHelper& Helper()
{
    static BubbleHelper* helper = new BubbleHelper;
    return *helper;
}

// Views that are never attached: the helper only keeps their addresses.
const std::vector<std::unique_ptr<BView>>& Views(size_t count)
{
    static std::vector<std::unique_ptr<BView>> views;
    while (views.size() < count)
        views.push_back(std::make_unique<BView>(BRect(0, 0, 99, 99), "thumb_view", 0, 0));
    return views;
}

void Text(char* buffer, size_t size, size_t index)
{
    snprintf(buffer, size, "IMG_%06zu.jpg\n4032 x 3024", index);
}

void WithdrawAll(size_t count)
{
    for (size_t i = 0; i < count; i++)
        Helper().SetHelp(Views(count)[i].get(), nullptr);
}

// Registering a text for views that have none.
void BM_SetHelp(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const auto& views = Views(count);
    char text[64];
    for (auto _ : state) {
        for (size_t i = 0; i < count; i++) {
            Text(text, sizeof(text), i);
            Helper().SetHelp(views[i].get(), text);
        }
        state.PauseTiming();
        WithdrawAll(count);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_SetHelp)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Setting a new text for views that have one: the entry moves to the end of the order.
void BM_ReplaceHelp(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const auto& views = Views(count);
    char text[64];
    for (size_t i = 0; i < count; i++) {
        Text(text, sizeof(text), i);
        Helper().SetHelp(views[i].get(), text);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < count; i++) {
            Text(text, sizeof(text), count - i);
            Helper().SetHelp(views[i].get(), text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    WithdrawAll(count);
}
BENCHMARK(BM_ReplaceHelp)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Withdrawing every text, as clearing the grid does, and the lookups the polling thread makes.
void BM_WithdrawHelp(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const auto& views = Views(count);
    char text[64];
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < count; i++) {
            Text(text, sizeof(text), i);
            Helper().SetHelp(views[i].get(), text);
        }
        state.ResumeTiming();
        WithdrawAll(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_WithdrawHelp)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_GetHelp(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const auto& views = Views(count);
    char text[64];
    for (size_t i = 0; i < count; i++) {
        Text(text, sizeof(text), i);
        Helper().SetHelp(views[i].get(), text);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Helper().GetHelp(views[i].get()));
        i = (i + 7919) % count; // strides across the table, as a pointer does across the grid
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    WithdrawAll(count);
}
BENCHMARK(BM_GetHelp)->Arg(20000)->Arg(200000);

} // namespace

BENCHMARK_MAIN();
