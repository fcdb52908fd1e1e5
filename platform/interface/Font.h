#pragma once

#include "platform/support/SupportDefs.h"

#include <string>

class BString;

struct font_height {
    float ascent;
    float descent;
    float leading;
};

// Where TruncateString cuts a text that is too wide.
enum : uint32 {
    B_TRUNCATE_END = 0,
    B_TRUNCATE_BEGINNING = 1,
    B_TRUNCATE_MIDDLE = 2,
};

enum : uint16 {
    B_REGULAR_FACE = 0x0040,
    B_BOLD_FACE = 0x0020,
};

// A font: a fontconfig family, a size and a face. Sizes count in pixels (Pango at 72 dpi), as the
// original platform's points did on its 72-dpi screens, so a 9-point label fits a 15-pixel strip.
class BFont {
public:
    BFont() = default;
    BFont(const BFont* font);

    void SetFamily(const char* family) { this->family = family != nullptr ? family : "sans-serif"; }
    const char* Family() const { return family.c_str(); }
    void SetSize(float size) { this->size = size > 0 ? size : this->size; }
    float Size() const { return size; }
    void SetFace(uint16 face) { this->face = face; }
    uint16 Face() const { return face; }

    // Pango's logical width of the bytes (which need not be UTF-8).
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;
    void GetHeight(font_height* height) const;
    // Shortens a text wider than width to the most whole characters that fit with an ellipsis ("…") put
    // where they were taken out, at the end, the beginning or the middle (mode). A text that fits stays.
    void TruncateString(BString* text, uint32 mode, float width) const;

    bool operator==(const BFont& other) const
    {
        return family == other.family && size == other.size && face == other.face;
    }

private:
    std::string family = "sans-serif";
    float size = 10;
    uint16 face = B_REGULAR_FACE;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
