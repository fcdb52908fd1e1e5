#pragma once

#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/storage/EntryRef.h"

#include <mutex>
#include <string>
#include <vector>

// An application that records every message its loop hands it, in order: the code, and the paths of
// the message's "refs" (none for a message without). For tests that check what windows and panels
// send the application; run it with AppThread. Any thread may read what it recorded.
class RecordingApp : public BApplication {
public:
    RecordingApp()
        : BApplication("application/x-vnd.Corvane-Pictavo")
    {
    }

    void MessageReceived(BMessage* message) override { Record(message); }
    void RefsReceived(BMessage* message) override { Record(message); }

    std::vector<uint32> Codes()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return codes;
    }
    // One list of paths for each message, in the order of Codes().
    std::vector<std::vector<std::string>> Refs()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return refs;
    }

private:
    void Record(BMessage* message)
    {
        std::vector<std::string> paths;
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
            paths.push_back(ref.Path());
        std::lock_guard<std::mutex> guard(mutex);
        codes.push_back(message->what);
        refs.push_back(std::move(paths));
    }

    std::mutex mutex;
    std::vector<uint32> codes;
    std::vector<std::vector<std::string>> refs;
};
