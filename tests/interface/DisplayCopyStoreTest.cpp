// The store of display copies on its own: the budget, copies dropped and made again, files found gone,
// keys removed while their copy is being made, many threads at once.

#include "platform/interface/DisplayCopyStore.h"

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Bitmap.h"
#include "platform/kernel/OS.h"

#include "tests/ProcessStatus.h"
#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int32 kSide = 16; // a copy of 16 x 16 pixels is 1 KiB
constexpr size_t kCopyBytes = kSide * kSide * 4;

std::unique_ptr<BBitmap> Copy(uint8 shade)
{
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, kSide - 1, kSide - 1), B_RGB32);
    memset(bitmap->Bits(), shade, size_t(bitmap->BitsLength()));
    return bitmap;
}

uint8 ShadeOf(const BBitmap& bitmap)
{
    return static_cast<const uint8*>(bitmap.Bits())[0];
}

// A maker that makes a copy whose bytes are the source's size field, counts what it made, and finds the
// files whose path is "gone" gone. It may be held closed, to keep makes in progress.
struct Maker {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    std::map<std::string, int> made;
    std::atomic<int> entered{0};

    DisplayCopyStore::Maker Function()
    {
        return [this](const DisplaySource& source) -> std::unique_ptr<BBitmap> {
            entered++;
            std::unique_lock<std::mutex> guard(lock);
            opened.wait(guard, [this] { return open; });
            made[source.path]++;
            if (source.path == "gone")
                return nullptr;
            return Copy(uint8(source.size));
        };
    }
    int Made(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(lock);
        return made[path];
    }
    void SetOpen(bool value)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            open = value;
        }
        opened.notify_all();
    }
};

DisplaySource Source(const std::string& path, int64 shade)
{
    DisplaySource source;
    source.path = path;
    source.size = shade;
    return source;
}

// Receives the store's notices in a looper of its own and counts them by key.
class Notices : public BLooper {
public:
    Notices()
        : BLooper("notices")
    {
    }
    void MessageReceived(BMessage* message) override
    {
        if (message->what != DisplayCopyStore::kCopyReady) {
            BLooper::MessageReceived(message);
            return;
        }
        int64 key = 0;
        message->FindInt64("key", &key);
        std::lock_guard<std::mutex> guard(lock);
        count[key]++;
        arrived.notify_all();
    }
    bool WaitFor(int64 key, int times = 1)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(30), [&] { return count[key] >= times; });
    }
    int Count(int64 key)
    {
        std::lock_guard<std::mutex> guard(lock);
        return count[key];
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::map<int64, int> count;
};

struct Fixture : testing::Test {
    void SetUp() override
    {
        notices = new Notices;
        notices->Run();
        messenger = BMessenger(notices, notices);
    }
    void TearDown() override
    {
        if (notices->Lock())
            notices->Quit();
    }
    Notices* notices = nullptr;
    BMessenger messenger;
};

using DisplayCopies = Fixture;

TEST_F(DisplayCopies, TheBudgetKeepsTheCopiesUsedLatelyAndTheRestAreMadeAgain)
{
    Maker maker;
    DisplayCopyStore store(10 * kCopyBytes, maker.Function(), 4);
    std::vector<DisplayCopyStore::Key> keys;
    for (int i = 0; i < 40; i++) {
        keys.push_back(store.Add(Copy(uint8(i)), Source("p" + std::to_string(i), i)));
        EXPECT_LE(store.HeldBytes(), store.Budget());
    }
    EXPECT_EQ(store.HeldCount(), 10u);
    // The last ten added are held; the first ones went, without anything made.
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(store.Holds(keys[size_t(i)]), i >= 30) << i;
    EXPECT_EQ(maker.Made("p0"), 0);

    // Using a held copy keeps it: copy 30, used now, outlives copies 31 to 39 as more come back.
    ASSERT_NE(store.Use(keys[30], messenger), nullptr);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(store.Use(keys[size_t(i)], messenger), nullptr); // asked for
        ASSERT_TRUE(notices->WaitFor(keys[size_t(i)])) << i;
        std::shared_ptr<const BBitmap> copy = store.Use(keys[size_t(i)], messenger);
        ASSERT_NE(copy, nullptr) << i;
        EXPECT_EQ(ShadeOf(*copy), uint8(i)); // made from its own source
        EXPECT_EQ(maker.Made("p" + std::to_string(i)), 1);
        EXPECT_LE(store.HeldBytes(), store.Budget());
    }
    EXPECT_TRUE(store.Holds(keys[30]));
    EXPECT_FALSE(store.Holds(keys[31]));

    // A smaller budget drops at once, down to the copies used last.
    store.SetBudget(3 * kCopyBytes);
    EXPECT_EQ(store.HeldCount(), 3u);
    EXPECT_TRUE(store.Holds(keys[8]));
}

// The copies that additions push out of the budget are freed (by the store's workers, a batch at a
// time), not kept: a walk adding thousands of copies holds the budget's worth and a batch more.
TEST_F(DisplayCopies, CopiesPushedOutByAdditionsAreFreed)
{
    Maker maker;
    DisplayCopyStore store(4 * kCopyBytes, maker.Function(), 2);
    std::vector<std::weak_ptr<const BBitmap>> added;
    for (int i = 0; i < 200; i++) {
        const DisplayCopyStore::Key key = store.Add(Copy(uint8(i)), Source("p" + std::to_string(i), i));
        added.push_back(store.Use(key, messenger)); // no share is kept here
    }
    EXPECT_EQ(store.HeldCount(), 4u);
    // Every copy but the last few batches' has gone; poll until the workers have freed them.
    auto freed = [&] {
        size_t count = 0;
        for (const std::weak_ptr<const BBitmap>& copy : added)
            count += copy.expired();
        return count;
    };
    for (int i = 0; i < 100000 && freed() < 150; i++)
        snooze(100);
    EXPECT_GE(freed(), 150u);
    for (size_t i = 196; i < added.size(); i++)
        EXPECT_FALSE(added[i].expired()) << i; // the held ones
}

TEST_F(DisplayCopies, ACopyAskedForOftenIsMadeOnceAndEveryAskerIsTold)
{
    Maker maker;
    maker.SetOpen(false);
    DisplayCopyStore store(kCopyBytes, maker.Function(), 4);
    const DisplayCopyStore::Key key = store.Add(nullptr, Source("late", 7));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(store.Use(key, messenger), nullptr);
    maker.SetOpen(true);
    ASSERT_TRUE(notices->WaitFor(key, 5));
    store.WaitIdle();
    EXPECT_EQ(maker.Made("late"), 1);
    std::shared_ptr<const BBitmap> copy = store.Use(key, messenger);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ShadeOf(*copy), 7);
    // Held alone over a budget of one copy, it is kept even when a second one comes.
    const DisplayCopyStore::Key other = store.Add(Copy(1), Source("other", 1));
    EXPECT_TRUE(store.Holds(other));
    EXPECT_FALSE(store.Holds(key));
    EXPECT_EQ(ShadeOf(*copy), 7); // the drawer's share outlives the store's
}

TEST_F(DisplayCopies, AReplacedCopyIsDrawnAgainAndADroppedOneIsMadeAgain)
{
    Maker maker;
    DisplayCopyStore store(64 * kCopyBytes, maker.Function(), 2);
    const DisplayCopyStore::Key first = store.Add(Copy(1), Source("first", 5));
    const DisplayCopyStore::Key second = store.Add(Copy(2), Source("second", 6));
    // Replaced before anyone drew it: nobody to tell.
    store.Replace(first, Copy(3));
    ASSERT_NE(store.Use(first, messenger), nullptr);
    EXPECT_EQ(ShadeOf(*store.Use(first, messenger)), 3);
    // Drawn, then replaced: the drawer is told, once, and draws the new copy; the bytes held are one copy's.
    store.Replace(first, Copy(4));
    ASSERT_TRUE(notices->WaitFor(first));
    EXPECT_EQ(ShadeOf(*store.Use(first, messenger)), 4);
    EXPECT_EQ(store.HeldBytes(), 2 * kCopyBytes);
    // nullptr drops the copy: the next use has the maker make the real one.
    ASSERT_NE(store.Use(second, messenger), nullptr);
    store.Replace(second, nullptr);
    ASSERT_TRUE(notices->WaitFor(second));
    EXPECT_FALSE(store.Holds(second));
    EXPECT_EQ(store.Use(second, messenger), nullptr);
    ASSERT_TRUE(notices->WaitFor(second, 2));
    EXPECT_EQ(ShadeOf(*store.Use(second, messenger)), 6);
    EXPECT_EQ(maker.Made("second"), 1);
    EXPECT_EQ(maker.Made("first"), 0);
    // A removed key is not replaced.
    store.Remove(first);
    store.Replace(first, Copy(9));
    EXPECT_FALSE(store.Holds(first));
    EXPECT_EQ(store.ReplaceCount(), 3u);
    EXPECT_EQ(notices->Count(first), 1);
}

TEST_F(DisplayCopies, AFileFoundGoneIsNeverAskedForAgain)
{
    Maker maker;
    DisplayCopyStore store(kCopyBytes, maker.Function(), 2);
    const DisplayCopyStore::Key key = store.Add(nullptr, Source("gone", 3));
    EXPECT_EQ(store.Use(key, messenger), nullptr);
    ASSERT_TRUE(notices->WaitFor(key));
    EXPECT_TRUE(store.IsGone(key));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(store.Use(key, messenger), nullptr);
    store.WaitIdle();
    EXPECT_EQ(maker.Made("gone"), 1);
    EXPECT_EQ(store.HeldBytes(), 0u);
}

TEST_F(DisplayCopies, AKeyRemovedWhileItsCopyIsMadeLeavesNothing)
{
    Maker maker;
    maker.SetOpen(false);
    DisplayCopyStore store(4 * kCopyBytes, maker.Function(), 2);
    const DisplayCopyStore::Key key = store.Add(nullptr, Source("removed", 5));
    EXPECT_EQ(store.Use(key, messenger), nullptr);
    while (maker.entered == 0)
        snooze(1000); // until a worker is in the maker
    store.Remove(key);
    maker.SetOpen(true);
    store.WaitIdle();
    EXPECT_FALSE(store.Holds(key));
    EXPECT_EQ(store.HeldBytes(), 0u);
    EXPECT_EQ(notices->Count(key), 0);
    EXPECT_EQ(store.Use(key, messenger), nullptr); // an unknown key asks for nothing
    store.WaitIdle();
    EXPECT_EQ(maker.Made("removed"), 1);
}

TEST_F(DisplayCopies, ManyThreadsAddUseAndRemoveAtOnce)
{
    Maker maker;
    DisplayCopyStore store(50 * kCopyBytes, maker.Function(), 4);
    std::vector<std::thread> threads;
    std::atomic<int> drawn{0};
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            std::vector<DisplayCopyStore::Key> mine;
            for (int i = 0; i < 300; i++) {
                mine.push_back(
                    store.Add(i % 3 == 0 ? nullptr : Copy(uint8(t)), Source("t" + std::to_string(t), t)));
                if (std::shared_ptr<const BBitmap> copy = store.Use(mine[size_t(i / 2)], messenger)) {
                    EXPECT_EQ(ShadeOf(*copy), uint8(t));
                    drawn++;
                }
                if (i % 5 == 0)
                    store.Remove(mine[size_t(i / 3)]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    store.WaitIdle();
    EXPECT_LE(store.HeldBytes(), store.Budget());
    EXPECT_GT(drawn.load(), 0);
}

// With no room for a worker's stack (an address-space cap the process has nearly reached), a copy asked for
// is not made for now, and asked again it is made once a worker can start; the store neither ends the program
// (the thread's failure was thrown out of Use) nor keeps a request that no worker will take, which WaitIdle
// would wait for for ever. In a fresh child of this test program, capped a few MiB above what it has mapped.
TEST_F(DisplayCopies, ACopyAskedForWhenNoWorkerCanStartIsMadeWhenAskedAgain)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    if (getenv("PICTAVO_CAPPED_COPIES") != nullptr) {
        Maker maker;
        DisplayCopyStore store(4 * kCopyBytes, maker.Function(), 2);
        const DisplayCopyStore::Key key = store.Add(nullptr, Source("picture", 7));
        rlim_t unlimited = 0;
        if (const int capped = CapAddressSpaceBelowAThread(&unlimited); capped != 0)
            _exit(capped);
        if (store.Use(key, messenger) != nullptr)
            _exit(1);
        store.WaitIdle();
        if (!RestoreAddressSpace(unlimited))
            _exit(3);
        (void)store.Use(key, messenger);
        if (!notices->WaitFor(key))
            _exit(1);
        std::shared_ptr<const BBitmap> copy = store.Use(key, messenger);
        _exit(copy != nullptr && ShadeOf(*copy) == 7 && maker.Made("picture") == 1 ? 0 : 1);
    }
    const int status = RunTestAlone("DisplayCopies.ACopyAskedForWhenNoWorkerCanStartIsMadeWhenAskedAgain",
                                    "PICTAVO_CAPPED_COPIES", "1");
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << "status " << status;
    ASSERT_FALSE(WIFSIGNALED(status)) << "the child ended on signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "a thread's stack here fits in 4 MiB";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no copy, or another one; 3: no cap";
}

} // namespace
