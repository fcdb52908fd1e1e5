#pragma once

#include "platform/app/Messenger.h"
#include "platform/support/SupportDefs.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class BBitmap;

// What a display copy was made from: the file, the box it was made for, and the file as it was then,
// so that a copy made again later can tell the file has changed or gone since.
struct DisplaySource {
    std::string path;
    int32 box_width = 0;
    int32 box_height = 0;
    uint64 device = 0;
    uint64 inode = 0;
    int64 size = 0;
    int64 mtime_ns = 0;
};

// Device pixels a display copy holds for each unit of its view, on each axis: the display server's scale
// (1 without a display). A copy made at its view's size times this is drawn one pixel to one device pixel;
// its bytes, and so the budget a screenful of copies needs, grow with the square of it.
int32 DisplayCopyScale();

// The pixels of many pictures' display copies, of which only those a window has drawn lately are kept
// in memory: a folder of 100,000 thumbnails holds the copies of a few screenfuls, not of the whole grid.
//
// A view that shows a picture keeps only its key. Add() hands the store a copy with what it was made
// from; Use() gives the copy to draw, or, when the store has dropped it, nothing at once and asks the
// store's workers to make it again with the maker (from the thumbnail cache, as a rule, which is fast);
// when the copy is there the store posts kCopyReady to the messenger given, whose view then draws again.
// A maker that returns nothing (the file has gone or changed) leaves the key without a copy for good:
// Use() then gives nothing and asks for nothing, and the view shows its background.
//
// The budget: held copies count their bytes, and once over the budget the store drops the copies used
// least lately (drawn or added) until it is within it again. Each Use() of a held copy counts as a use, so
// the copies of what the window shows and was showing stay; the copy just added or made stays even when
// it alone is over the budget. The budget should hold a few screenfuls, or views would drop each other's
// copies while they draw.
//
// Threads: every method may be called from any thread; the maker runs in the store's workers, several at
// once, never with the store's lock held. The copies Add() pushes out are freed by the workers too, a batch
// at a time, so that a walk adding many copies does not free one for each.
class DisplayCopyStore {
public:
    using Key = int64;
    using Maker = std::function<std::unique_ptr<BBitmap>(const DisplaySource&)>;

    // What Use()'s messenger is sent when the copy it asked for is there, with the int64 "key".
    static constexpr uint32 kCopyReady = '_DCR';

    // At most workers threads make copies at once; they start when first needed.
    DisplayCopyStore(size_t budget_bytes, Maker maker, int32 workers);
    ~DisplayCopyStore(); // waits for the makes in progress; drops the queued ones

    DisplayCopyStore(const DisplayCopyStore&) = delete;
    DisplayCopyStore& operator=(const DisplayCopyStore&) = delete;

    // A new key for the copy (which may be nullptr: none yet, made when first used) and its source.
    Key Add(std::unique_ptr<BBitmap> copy, DisplaySource source);
    // Puts copy in place of key's, for a first picture shown until the view's own is made (the copy of
    // the same size), and has the view that drew key last draw again. nullptr drops the copy held: the
    // next Use() has it made.
    void Replace(Key key, std::unique_ptr<BBitmap> copy);
    // How many Replace() calls found their key; for tests and benchmarks.
    size_t ReplaceCount() const;
    // Forgets the key and drops its copy; a make in progress for it is thrown away.
    void Remove(Key key);

    // The copy of key, shared with the store for as long as the caller draws it; nullptr when it is not
    // held, after asking for it to be made (once, however often it is asked) and posted to notify.
    std::shared_ptr<const BBitmap> Use(Key key, const BMessenger& notify);

    // Whether key has a copy in memory now; whether its file was found gone or changed.
    bool Holds(Key key) const;
    bool IsGone(Key key) const;
    size_t HeldBytes() const;
    size_t HeldCount() const;
    size_t Budget() const;
    // Drops copies at once when the new budget is smaller than what is held.
    void SetBudget(size_t budget_bytes);
    // Waits until no copy is being made or waiting to be; for tests and benchmarks.
    void WaitIdle() const;

private:
    struct Entry {
        DisplaySource source;
        std::shared_ptr<const BBitmap> copy;
        size_t bytes = 0; // the copy's
        uint64 used = 0; // the use counter when it was last used
        bool pending = false;
        bool gone = false;
        std::vector<BMessenger> waiting; // to notify when it is made
        BMessenger drawn_by;             // the last to use the copy
    };

    void Hold(Key key, Entry& entry, std::shared_ptr<const BBitmap> copy); // with the lock held
    void Release(Key key, Entry& entry);                                   // with the lock held
    void Trim(Key keep, bool later = false);                               // with the lock held
    bool FreeDue() const; // with the lock held: whether enough is dropped for a worker to free it
    std::vector<std::shared_ptr<const BBitmap>> TakeDropped(); // with the lock held
    void Work();
    void Finish(Key key, Entry& entry, std::unique_ptr<BBitmap> made); // with the lock held

    size_t budget;
    const Maker maker;
    const int32 worker_count;

    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::condition_variable work_ready;
    std::unordered_map<Key, Entry> entries;
    std::set<std::pair<uint64, Key>> held; // by last use, least lately used first
    std::deque<Key> requests;              // the latest first: what the window shows now
    std::vector<std::shared_ptr<const BBitmap>> dropped; // pushed out by Add, for a worker to free in a batch
    size_t dropped_bytes = 0;
    Key next_key = 1;
    uint64 uses = 0;
    size_t held_bytes = 0;
    size_t replaced = 0;
    int32 busy = 0; // workers making a copy
    bool quitting = false;
    std::vector<std::thread> threads;
};
