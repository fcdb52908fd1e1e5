#pragma once

#include "viewer/ThumbnailCopy.h"

#include "platform/storage/Entry.h"
#include "platform/support/SupportDefs.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BBitmap;
class BDirectory;

// Decodes the entries a folder walk is about to reach, on a pool of worker threads, while the walk
// itself stays in its thread and takes the entries one by one in the folder's order.
//
// GetNextEntry stands in for the folder's own GetNextEntry: it gives the same entries in the same
// order and, at the place the folder's read failed or ended, the same status. Behind it the folder
// is read a few entries ahead (by the workers, as a rule, so that the walk's own work for an entry
// stays small), and each entry read is queued for decoding at the thumbnail box's size; TakeBitmap
// then hands over the picture of the entry given last, waiting only if its decode has not finished.
// Pictures come out in the folder's order whatever order the workers finish in.
//
// Four to five entries per worker are read ahead: enough that a worker finding a quick file never
// waits for the walk to reach past a slow one, while the memory in flight stays a few reduced pictures
// per worker and at most one full-size decode each. Destroying the object cancels
// the work ahead: queued decodes are dropped, and the workers' current ones are waited for and
// discarded.
//
// Made for display copies, the workers also make each picture's display copy (ThumbnailCopy.h), which
// TakeThumbnail hands over with the picture's size and what it was made from: the walk then only attaches
// views.
//
// The order of the decodes: first the entry the walk waits for (TakeBitmap, TakeThumbnail), then the
// entries in and near the part of the grid the window shows, as the walk tells it (SetVisibleRows): the
// visible rows, then the rows outward from them, below before above at the same distance, in the folder's
// order within a row. A deferred entry's row is the one its cell lies in; an entry the walk has not reached
// yet counts as in the row of the cell deferred last. A walk that never defers nor scrolls is decoded in
// the folder's order.
//
// Threads: one thread (the walk's) calls every method; the workers only decode.
class DecodeAhead {
public:
    // dir is borrowed and must outlive the object. workers 0: one per processor this process may
    // run on.
    DecodeAhead(BDirectory* dir, int32 box_width, int32 box_height, int32 workers = 0,
                bool display_copies = false);
    ~DecodeAhead();

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The next entry, into entry, with B_OK; or the status the folder's read gave at this place
    // (B_ENTRY_NOT_FOUND at its end), after which it gives that status again.
    status_t GetNextEntry(BEntry* entry);

    // The picture of the entry GetNextEntry gave last (path is that entry's path), for a caller that
    // takes it over, or nullptr when the entry is no image. Decodes it here when it was not read
    // ahead for that path (a caller that walks by itself).
    BBitmap* TakeBitmap(const char* path);
    // For an object made for display copies, as TakeBitmap: the display copy of the entry GetNextEntry
    // gave last, into thumbnail, or false when it is no image.
    bool TakeThumbnail(const char* path, ThumbnailCopy* thumbnail);

    // For an object made for display copies, a walk that shows a first picture while the real one is
    // decoded: whether the entry GetNextEntry gave last (path) is decoded already, or was not read ahead
    // for path (TakeThumbnail would decode it in the caller).
    bool CurrentDone(const char* path);
    // Leaves the entry GetNextEntry gave last to finish behind the walk, tagged with tag: TakeDeferred
    // hands over its display copy later. Its cell lies in row of the grid, which places its decode.
    void DeferCurrent(int64 tag, int64 row);
    size_t DeferredCount();
    // A deferred entry whose decode has finished, the earliest in the folder's order first, into *_tag,
    // *thumbnail and *_is_image (false: it is no image after all); with wait, waits a few milliseconds
    // for one to finish, whichever it is, so that a walk waiting for them follows the scrolling meanwhile.
    // False when none is deferred, or none has finished (by then, with wait).
    bool TakeDeferred(bool wait, int64* _tag, ThumbnailCopy* thumbnail, bool* _is_image);

    // The rows of the grid the window shows, first to last, from which the workers choose their next
    // decode; rows 0 to 0 until told.
    void SetVisibleRows(int64 first, int64 last);

    // Forgets the deferred entries, for a walk that stops: the tags of those not handed over.
    std::vector<int64> DropDeferred();

    // Holds every worker back before it chooses its next decode until released, in every object: for
    // tests that look at what a walk shows before the pictures are decoded.
    static void HoldDecodesForTesting(bool hold);
    // For tests that look at the order of the decodes: decode_started is called in the worker with each
    // file's path as it chooses its decode, one worker at a time (it must not call the object), and
    // rows_followed in the walk's thread with every SetVisibleRows, in every object; empty functions call
    // nothing.
    static void SetHooksForTesting(std::function<void(const std::string& path)> decode_started,
                                   std::function<void(int64 first, int64 last)> rows_followed);

    // The number of processors this process may run on: the size of a default pool.
    static int32 AvailableProcessors();

private:
    struct Job {
        BEntry entry;     // as the folder gave it
        std::string path; // its path, empty when it has none
        std::unique_ptr<BBitmap> picture;
        ThumbnailCopy thumbnail;
        bool is_image = false; // with display copies: whether thumbnail was made
        std::atomic<bool> done{false}; // set with the lock held; the walk may look without it
        uint64 order = 0;    // its place in the folder
        int64 row = -1;      // the grid row of its cell once deferred; -1 before
        bool urgent = false; // the walk waits for it
    };

    size_t MostAhead() const;
    bool ReadWanted() const; // with the lock held: whether a share of room is free to read into
    bool ReadAhead(std::unique_lock<std::mutex>& lock); // whether the walk waits for it
    void StartWorkers();
    void Work();
    std::shared_ptr<Job> TakeCurrent(const char* path); // finished; nullptr when not read ahead for path
    std::deque<std::shared_ptr<Job>>::iterator NextJob(); // with the lock held and waiting not empty

    BDirectory* dir;
    const int32 box_width;
    const int32 box_height;
    const bool display_copies;

    // The folder is read by one thread at a time, without the lock; the rest with it.
    std::mutex mutex;
    status_t end_status = B_OK; // the read that ended the folder, once it came
    bool ended = false;
    bool reading = false;    // a thread reads the folder
    bool read_asked = false; // the walk woke a worker to read
    // What the walk waits for in job_done, which the worker that brings it notifies once it has let go
    // of the lock: a read, the entry it takes (TakeCurrent), any deferred entry (TakeDeferred).
    bool awaiting_read = false;
    const Job* awaited = nullptr;
    bool awaiting_deferred = false;
    std::condition_variable work_ready;
    std::condition_variable job_done;
    std::deque<std::shared_ptr<Job>> ahead;   // in the folder's order, the entry given last first
    std::deque<std::shared_ptr<Job>> waiting; // not yet taken by a worker
    std::shared_ptr<Job> current;             // the entry GetNextEntry gave last
    std::deque<std::pair<int64, std::shared_ptr<Job>>> deferred; // the walk's, in the folder's order
    uint64 next_order = 0;
    int64 visible_first = 0; // rows, as SetVisibleRows gave them
    int64 visible_last = 0;
    int64 last_row = 0; // the row of the entry deferred last
    int64 followed_first = -1; // the rows SetVisibleRows was given last, the walk's own copy
    int64 followed_last = -1;
    bool quitting = false;
    size_t idle_workers = 0; // waiting for work_ready
    std::vector<std::thread> threads;
    const int32 worker_count;
};
