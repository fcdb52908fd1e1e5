#pragma once

#include "platform/app/Message.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

class BFile;
struct attr_info;

// A message that loads itself from, and saves itself to, one settings file. The file's data is
// the whole flattened message; every item of a plain type is also an attribute of the file,
// named after the field (with "outer:inner" for nested messages and "name::index" for fields of
// several items), and on loading an attribute replaces the value of the same item in the data.
// So a value changed in an attribute alone, from a shell, takes effect.
//
// Save writes a new file beside the old one and renames it over it: a reader sees the old file
// or the new one, whole, and attributes of items the message no longer holds do not survive.
// Concurrent savers, in this process or another, take turns. A settings file that is a symbolic
// link is saved at the link's target, and the link stays; Save replaces only a regular file the
// user owns (through links the user owns), and refuses anything else with B_NOT_ALLOWED and a
// line on standard error, writing nothing.
//
// The object takes no lock of its own: its owner serialises its use.
class SettingsFile : public BMessage {
public:
    // A base folder of -1 stands for the root folder; a null folder name for folders derived from
    // the application's signature; a null leaf for "Settings".
    SettingsFile(const char* leaf, const char* folder, directory_which base);
    ~SettingsFile() override;

    status_t InitCheck() const { return status; }
    status_t Load();
    status_t Save() const;

    const char* Path() const { return path.Path(); }

private:
    static status_t _ExtractAttribute(BMessage* message, BFile* file, const char* attribute_name, char* name,
                                      attr_info* info);
    static status_t _StoreAttributes(const BMessage* message, BFile* file, const char* prefix);

    status_t status = B_OK;
    BPath path;
};
