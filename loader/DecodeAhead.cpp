#include "loader/DecodeAhead.h"

#include "platform/interface/Bitmap.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Path.h"
#include "platform/translation/TranslationUtils.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <tuple>

// Decode times vary by format and file (a small JPEG in a millisecond, a PNG in several): with two
// entries per worker the workers ran dry behind a slow entry; four keep them busy. Finished entries
// waiting for the walk are reduced pictures of the box's size.
static constexpr size_t kEntriesAheadPerWorker = 4;

// How long a walk that waits for its deferred entries waits before it looks at the window's scrolling
// again: the workers' next choices follow the user's scrolling this soon.
static constexpr std::chrono::milliseconds kFollowPeriod{10};

namespace {

// Tests' hold on the workers, and their hooks.
std::mutex test_gate_mutex;
std::condition_variable test_gate_open;
bool test_gate_held = false;
std::function<void(const std::string&)> decode_started_hook;
std::function<void(int64, int64)> rows_followed_hook;
std::atomic<bool> rows_followed_hooked{false}; // whether rows_followed_hook is set, looked at without a lock
} // namespace

int32 DecodeAhead::AvailableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int32(std::max(1u, std::thread::hardware_concurrency()));
}

DecodeAhead::DecodeAhead(BDirectory* dir, int32 box_width, int32 box_height, int32 workers,
                         bool display_copies)
    : dir(dir)
    , box_width(box_width)
    , box_height(box_height)
    , display_copies(display_copies)
    , worker_count(workers > 0 ? workers : AvailableProcessors())
{
}

DecodeAhead::~DecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
        waiting.clear();
    }
    work_ready.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

size_t DecodeAhead::MostAhead() const
{
    return (kEntriesAheadPerWorker + 1) * size_t(worker_count);
}

bool DecodeAhead::ReadWanted() const
{
    return !ended && !reading && ahead.size() + size_t(worker_count) <= MostAhead();
}

// Reads entries until kEntriesAheadPerWorker per worker, and one more each, are ahead or the folder has
// ended, and queues each for a worker; with the lock held, which it lets go while it reads. One thread
// reads at a time: a worker, as a rule, once a worker's share of room is free (Work), so that the walk
// only takes what was read; the walk itself when it has caught up with the reading. Whether the walk
// waits for the read: the caller wakes it once it has let go of the lock.
bool DecodeAhead::ReadAhead(std::unique_lock<std::mutex>& lock)
{
    reading = true;
    read_asked = false;
    const size_t wanted = MostAhead() - std::min(MostAhead(), ahead.size());
    uint64 order = next_order;
    lock.unlock();
    std::vector<std::shared_ptr<Job>> read;
    status_t status = B_OK;
    while (read.size() < wanted) {
        auto job = std::make_shared<Job>();
        status = dir->GetNextEntry(&job->entry, false);
        if (status != B_OK)
            break;
        BPath path(&job->entry);
        if (path.InitCheck() == B_OK)
            job->path = path.Path();
        job->order = order++;
        read.push_back(std::move(job));
    }
    lock.lock();
    next_order = order;
    if (status != B_OK) {
        end_status = status;
        ended = true;
    }
    for (std::shared_ptr<Job>& job : read) {
        if (job->path.empty())
            job->done = true; // nothing to decode; the walk still sees the entry
        else
            waiting.push_back(job);
        ahead.push_back(std::move(job));
    }
    reading = false;
    return awaiting_read;
}

// Starts the workers with the first entries: an empty or unreadable folder starts none. Each worker that
// takes an entry wakes the next idle one while entries are left (Work), so this wakes one at most: a
// wake-up for every entry, or for every worker, cost the walk more than the rest of its work for an entry
// whose thumbnail is cached.
void DecodeAhead::StartWorkers()
{
    size_t queued;
    size_t idle;
    size_t entries; // read, with the one the walk has just taken
    {
        std::lock_guard<std::mutex> lock(mutex);
        queued = waiting.size();
        idle = idle_workers;
        entries = ahead.size() + 1;
    }
    while (threads.size() < size_t(worker_count) && threads.size() < entries) {
        try {
            threads.emplace_back([this] { Work(); });
        } catch (const std::exception&) {
            // No room for another thread's stack (an address-space limit): the workers running carry on.
            // With none, the entries queued count as not read ahead, and the walk decodes them itself.
            if (threads.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                for (const std::shared_ptr<Job>& job : waiting) {
                    job->path.clear();
                    job->done = true;
                }
                waiting.clear();
                queued = 0;
            }
            break;
        }
        queued = queued > 0 ? queued - 1 : 0;
    }
    if (queued > 0 && idle > 0)
        work_ready.notify_one();
}

status_t DecodeAhead::GetNextEntry(BEntry* entry)
{
    current.reset();
    std::shared_ptr<Job> next;
    bool read = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (ahead.empty() && !ended) {
            if (reading) {
                awaiting_read = true;
                job_done.wait(lock, [this] { return !reading; });
                awaiting_read = false;
            } else {
                (void)ReadAhead(lock); // the walk reads: it does not wait for itself
                read = true;
            }
        }
        if (ahead.empty())
            return end_status;
        next = ahead.front();
        ahead.pop_front();
        // The room for a share is free: an idle worker reads it, while the caller attaches this one. Busy
        // workers look for it as they finish.
        if (!read && !read_asked && ReadWanted() && idle_workers > 0) {
            read_asked = true;
            lock.unlock();
            work_ready.notify_one();
        }
    }
    if (read || threads.empty())
        StartWorkers();
    current = next;
    *entry = next->entry;
    return B_OK;
}

std::shared_ptr<DecodeAhead::Job> DecodeAhead::TakeCurrent(const char* path)
{
    std::shared_ptr<Job> job = std::move(current);
    if (!job || path == nullptr || job->path != path)
        return nullptr;
    if (job->done)
        return job; // as a rule on a second visit: no need to queue for the workers' lock
    std::unique_lock<std::mutex> lock(mutex);
    job->urgent = true; // the next worker free takes it, if none has yet
    if (!job->done) {
        awaited = job.get();
        job_done.wait(lock, [&] { return job->done.load(); });
        awaited = nullptr;
    }
    return job;
}

BBitmap* DecodeAhead::TakeBitmap(const char* path)
{
    if (std::shared_ptr<Job> job = TakeCurrent(path))
        return job->picture.release();
    return path != nullptr ? BTranslationUtils::GetThumbnailBitmap(path, box_width, box_height) : nullptr;
}

bool DecodeAhead::TakeThumbnail(const char* path, ThumbnailCopy* thumbnail)
{
    if (std::shared_ptr<Job> job = TakeCurrent(path)) {
        if (!job->is_image)
            return false;
        *thumbnail = std::move(job->thumbnail);
        return true;
    }
    return path != nullptr && MakeThumbnailCopy(path, box_width, box_height, thumbnail);
}

bool DecodeAhead::CurrentDone(const char* path)
{
    if (!current || path == nullptr || current->path != path)
        return true;
    return current->done;
}

void DecodeAhead::DeferCurrent(int64 tag, int64 row)
{
    if (!current)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current->row = row;
        last_row = row;
    }
    deferred.emplace_back(tag, std::move(current));
}

void DecodeAhead::SetVisibleRows(int64 first, int64 last)
{
    // The walk tells this before every entry, and the rows change only when the window scrolls or grows:
    // the workers' lock, which every worker takes between two decodes, is taken only then.
    if (first != followed_first || last != followed_last) {
        followed_first = first;
        followed_last = last;
        std::lock_guard<std::mutex> lock(mutex);
        visible_first = first;
        visible_last = std::max(first, last);
    }
    if (!rows_followed_hooked)
        return;
    std::function<void(int64, int64)> hook;
    {
        std::lock_guard<std::mutex> gate(test_gate_mutex);
        hook = rows_followed_hook;
    }
    if (hook)
        hook(first, last);
}

std::deque<std::shared_ptr<DecodeAhead::Job>>::iterator DecodeAhead::NextJob()
{
    // What a job's place costs: the walk's wait first, then the distance in rows from the visible ones,
    // below before above, then the folder's order.
    auto rank = [this](const Job& job) {
        const int64 row = job.row >= 0 ? job.row : last_row;
        const int64 above = row < visible_first ? visible_first - row : 0;
        const int64 below = row > visible_last ? row - visible_last : 0;
        return std::make_tuple(!job.urgent, above + below, above > 0, job.order);
    };
    auto best = waiting.begin();
    auto best_rank = rank(**best);
    for (auto it = std::next(best); it != waiting.end(); ++it) {
        if (auto r = rank(**it); r < best_rank) {
            best = it;
            best_rank = r;
        }
    }
    return best;
}

size_t DecodeAhead::DeferredCount()
{
    return deferred.size();
}

bool DecodeAhead::TakeDeferred(bool wait, int64* _tag, ThumbnailCopy* thumbnail, bool* _is_image)
{
    if (deferred.empty())
        return false;
    auto found = deferred.end();
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto first_done = [&] {
            found = std::find_if(deferred.begin(), deferred.end(),
                                 [](const auto& item) { return item.second->done.load(); });
            return found != deferred.end();
        };
        // Finished in any order: the workers choose by the rows the window shows.
        if (wait) {
            awaiting_deferred = true;
            job_done.wait_for(lock, kFollowPeriod, first_done);
            awaiting_deferred = false;
        } else {
            first_done();
        }
        if (found == deferred.end())
            return false;
    }
    // Done: the worker is finished with the job.
    *_tag = found->first;
    *_is_image = found->second->is_image;
    if (found->second->is_image)
        *thumbnail = std::move(found->second->thumbnail);
    deferred.erase(found);
    return true;
}

std::vector<int64> DecodeAhead::DropDeferred()
{
    std::vector<int64> tags;
    for (const auto& item : deferred)
        tags.push_back(item.first);
    deferred.clear();
    return tags;
}

void DecodeAhead::HoldDecodesForTesting(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(test_gate_mutex);
        test_gate_held = hold;
    }
    test_gate_open.notify_all();
}

void DecodeAhead::SetHooksForTesting(std::function<void(const std::string& path)> decode_started,
                                     std::function<void(int64 first, int64 last)> rows_followed)
{
    std::lock_guard<std::mutex> lock(test_gate_mutex);
    decode_started_hook = std::move(decode_started);
    rows_followed_hook = std::move(rows_followed);
    rows_followed_hooked = bool(rows_followed_hook);
}

void DecodeAhead::Work()
{
    pthread_setname_np(pthread_self(), "decoder"); // for ps, top and debuggers
    // The user is waiting for these pictures, so the decoders share the processors with other programs
    // as equals: the process's own priority and policy. Not as batch work, whose wake-up never preempts a
    // running thread: beside programs that keep every core busy, a decoder woken with a lock or a job
    // handed to it (the cache folder's lock in the kernel, the next entry) then waited out another
    // program's whole time slice, and the decoders behind it with it, and they got half the processor
    // time their share gives. The window, the display server and the walk sleep most of the time and so
    // still run before a decoder that has used its share when they wake.
    //
    // The lock is held only to choose and to hand over, and nobody is woken under it: a thread woken by
    // one that holds the lock finds it taken, and on a busy machine the waker was often preempted by the
    // thread it woke (the kernel switches on the way out of the call), every other worker then waiting
    // for the lock until the waker had a processor again. The walk is woken only for what it waits for.
    std::unique_lock<std::mutex> lock(mutex);
    bool wake_walk = false; // what this worker finished last is what the walk waits for
    for (;;) {
        if (wake_walk) {
            lock.unlock();
            job_done.notify_all();
            wake_walk = false;
            lock.lock();
        }
        idle_workers++;
        work_ready.wait(lock, [this] { return quitting || !waiting.empty() || ReadWanted(); });
        idle_workers--;
        if (quitting)
            return;
        if (ReadWanted()) {
            wake_walk = ReadAhead(lock);
            continue;
        }
        std::function<void(const std::string&)> hook;
        bool held;
        {
            std::lock_guard<std::mutex> gate(test_gate_mutex);
            held = test_gate_held;
            hook = decode_started_hook;
        }
        if (held) {
            // Held before the choice, so that what the window shows meanwhile counts.
            lock.unlock();
            {
                std::unique_lock<std::mutex> gate(test_gate_mutex);
                test_gate_open.wait(gate, [] { return !test_gate_held; });
            }
            lock.lock();
            continue;
        }
        const auto next = NextJob();
        std::shared_ptr<Job> job = std::move(*next);
        waiting.erase(next);
        if (hook)
            hook(job->path); // in the order of the choices
        const bool wake_next = !waiting.empty() && idle_workers > 0;
        lock.unlock();
        if (wake_next)
            work_ready.notify_one();
        // The job is the worker's alone until it is marked done.
        if (display_copies)
            job->is_image = MakeThumbnailCopy(job->path.c_str(), box_width, box_height, &job->thumbnail);
        else
            job->picture.reset(
                BTranslationUtils::GetThumbnailBitmap(job->path.c_str(), box_width, box_height));
        lock.lock();
        job->done = true;
        wake_walk = job.get() == awaited || (awaiting_deferred && job->row >= 0);
    }
}
