#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/Locker.h"
#include "platform/support/Point.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

class BTextView;
class BView;
class BWindow;

// Bubble help: a pale-yellow window with a short text that comes up below the pointer when it
// rests on a view that has help (or inside one), and goes when the pointer moves, a button is
// pressed, or after a time that grows with the text. One object per process; a second one calls
// debugger() and does nothing.
//
// Threads and locks. A polling thread ("helper") reads the pointer every 100 ms through the
// bubble window, whose lock it holds for each poll and releases for each sleep; other windows it
// only tries to lock, for at most one second each, so it cannot deadlock with them and a busy
// window only costs it that second. The texts are kept under a lock of their own that SetHelp
// and GetHelp take in the caller's thread and the polling thread takes while it looks for help;
// nothing else is locked while it is held, except a window the polling thread already holds.
// Views are keys only and never dereferenced through the list: a deleted view's entry is
// harmless, and SetHelp(view, nullptr) withdraws it in constant time.
class BubbleHelper {
public:
    BubbleHelper();
    virtual ~BubbleHelper();

    // Registers text (copied) for view, replacing its earlier text and moving its entry to the
    // end; a null text withdraws the view's help. Any thread; constant time.
    void SetHelp(BView* view, const char* text);
    // The view's text, still owned by this object (valid until the next SetHelp for the view),
    // or null.
    char* GetHelp(BView* view);
    // Switches the search for help on or off; a bubble already up runs its course.
    void EnableHelp(bool enable = true);

private:
    struct HelpEntry {
        BView* view; // a key, never dereferenced
        char* text;  // owned, from strdup
    };
    // The texts in the order they were set, and an index by view into them.
    struct HelpEntries {
        BLocker lock{"bubble help texts"};
        std::list<HelpEntry> entries;
        std::unordered_map<BView*, std::list<HelpEntry>::iterator> index;
    };

    static int32 _helper(void* data);
    void Helper();
    // Looks through the application's windows for the view under a screen point and, inside the
    // lock of its window, for the text of that view or its nearest ancestor with one. False when
    // no view is found or none of them has help.
    bool FindHelp(BPoint where, std::string* text);
    // With the entries' lock held.
    const char* TextOf(BView* view) const;
    // These run in the polling thread with the bubble window locked.
    void ReadPointer(BPoint* where, uint32* buttons);
    void DisplayHelp(const char* text, BPoint where);
    // The widest line of the bubble's text in whole pixels.
    float WidestLine() const;
    void ShowBubble(BPoint where);
    void HideBubble();

    static int32 runcount; // objects made and not yet destroyed, changed with atomic_add

    thread_id poll_thread = -1;
    std::unique_ptr<HelpEntries> help_entries; // none in a second object
    // Made by the polling thread when it starts; the window deletes itself when it quits, so the
    // pointer is only locked (which fails once it has gone), never used unlocked.
    std::atomic<BWindow*> bubble_window{nullptr};
    BTextView* bubble_view = nullptr; // owned by the bubble window; the polling thread's alone
    std::atomic<bool> help_on{false};
    uint64 last_presses = 0; // the display server's press count at the last poll; the polling thread's
};
