#pragma once

#include "platform/app/Handler.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/Rect.h"

class BEntry;
class BList;
class BubbleHelper;
class DecodeAhead;
class DisplayCopyStore;
class ThumbWindow;

// The size of the file name in the label strip above each thumbnail.
constexpr float kLabelFontSize = 9;

// The thumbnail loader: a handler in the application's looper that turns each folder request
// ('SDIR') into the grid of thumbnails. It clears the grid, walks the folder in the order the
// file system gives, decodes every entry and adds a label and a thumbnail for each image, testing
// the browser window's stop flag before every entry. It runs in the application's thread, with the
// decoding spread over a pool of workers that keep a few entries ahead of it (DecodeAhead.h); it
// touches the window's views only with the window locked, and never holds the lock while it
// waits for a picture. The workers also make each thumbnail's display copy, which goes to a store that
// keeps only the copies near what the window shows (DisplayCopyStore.h) and has the others made again
// when the grid is scrolled back to them.
class thumbloadHandler : public BHandler {
public:
    explicit thumbloadHandler(const char* name);
    ~thumbloadHandler() override;

    void MessageReceived(BMessage* message) override;

    void Setup();
    void process_dir(BEntry* entry, entry_ref* ref);
    void AddFile(BEntry* entry);
    void Empty();

private:
    // Puts the decoded thumbnails of cells that show a first picture in its place: those decoded so far,
    // or with wait all of them, unless the window asks to stop.
    void ReplaceFirstPictures(bool wait);
    // Tells the decode-ahead which rows of the grid the window shows, with the window locked.
    void FollowVisibleRows();
    float CellHeight() const; // a row of the grid: a label and a thumbnail

    BEntry* dir_entry = nullptr; // the application's, lent with each request
    entry_ref dir_ref;
    int32 img_width = 100;
    int32 img_height = 100;
    int32 imgs_per_row = 5;
    int32 num_of_rows = 4;
    int32 win_width = 0;
    int32 win_height = 0;
    int32 thumb_count = 0;
    BList* path_list = nullptr; // of BString*, owned
    BRect start_rect;
    BRect thumb_rect;
    BRect name_rect;
    DecodeAhead* decode_ahead = nullptr; // the scan's, while it walks
    DisplayCopyStore* display_copies;    // the thumbnails' pixels; lives as long as the handler
};

// The loader thread's entry: makes the handler and hands it to the application. data is the
// browser window.
status_t thumbload_func(void* data);

// The browser window, as the loader sees it; set once by the loader thread.
extern ThumbWindow* window;
// The process's one bubble-help object, made by the handler.
extern BubbleHelper* help_obj;
