#pragma once

#include "platform/support/SupportDefs.h"

class BMessage;
struct entry_ref;

typedef int32 team_id;

// Starts applications for files: the desktop's preferred one (xdg-open).
class BRoster {
public:
    // Opens the file in the application the desktop prefers for it. The path goes to xdg-open as
    // one argument, no shell in between; the program runs detached, in a session of its own, and
    // its output does not mix with ours. Returns once it has started.
    status_t Launch(const entry_ref* ref, const BMessage* message = nullptr, team_id* team = nullptr) const;

    // The program Launch runs; "xdg-open" unless a test names another.
    static void SetOpenCommand(const char* command);
};

extern const BRoster* be_roster;
