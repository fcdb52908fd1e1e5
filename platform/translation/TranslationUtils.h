#pragma once

class BBitmap;
// The set of installed translators. Ours are built in, so there is only the default roster and callers pass
// nullptr for it.
class BTranslatorRoster;

class BTranslationUtils {
public:
    // Decodes the file at path into a new bitmap owned by the caller, or returns nullptr when it is not a
    // regular file, cannot be read, is no image a translator knows, is damaged beyond reading or exceeds the
    // limits of ImageLimits.h. The format comes from the file's first bytes, not its name. Only regular files
    // are read: a FIFO, socket or device is refused before it is opened, and one that takes the file's place
    // in between is opened without blocking and refused after.
    //
    // Threads: safe to call from any number of threads at once.
    static BBitmap* GetBitmapFile(const char* path, BTranslatorRoster* roster = nullptr);

    BTranslationUtils() = delete;
};
