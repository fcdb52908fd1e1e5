#pragma once

#include "platform/support/SupportDefs.h"

#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

// A font as the kits describe it. The size counts in pixels: Pango works at 72 dpi, where a point is a pixel.
struct FontSpec {
    std::string family = "sans-serif"; // a fontconfig family or alias
    float size = 10;
    bool bold = false;

    bool operator==(const FontSpec& other) const = default;
};

struct FontMetrics {
    float ascent = 0;  // baseline to the top of the tallest glyphs
    float descent = 0; // baseline to the bottom of the lowest
    float leading = 0; // the space Pango puts between lines beyond ascent + descent
};

// Text through Pango and Cairo. One Pango font map, context and layout serve every thread, one thread at
// a time (Pango objects are not safe to use from two threads at once), so any thread may measure or draw.
// All text is taken as bytes that may not be UTF-8: each byte that does not belong to a valid UTF-8
// sequence shows as U+FFFD, the replacement character.
class TextRenderer {
public:
    // Pango's logical width of the text on one line.
    static float StringWidth(const FontSpec& font, std::string_view bytes);
    static FontMetrics Metrics(const FontSpec& font);
    // Draws one line with its baseline's left end at (x, y) in cr's user space, in cr's current source.
    // Line breaks in the text are drawn as glyphs, not followed.
    static void Draw(cairo_t* cr, const FontSpec& font, std::string_view bytes, double x, double y);

    // The two halves of the first text's wait, for a start that sets the text up ahead of its first use and
    // runs them on two threads at once: fontconfig's configuration and font caches, read once for the
    // process (the first font looked for would read them otherwise), and Pango's libraries, which the
    // program opens on the first call into them (LazyLibraries.cpp). Each is done once; a later call, or
    // the first text after them, finds it done.
    static void ReadFontConfiguration();
    static void OpenLibraries();

    // Device pixels per unit of the surfaces drawn on (the display's scale; 1 unless a display server at a
    // desktop's scale runs). The text is laid out at the device size, with Pango's glyph positions rounded
    // to device pixels, and measured and drawn in units: at a scale of 2, a 9-unit font is drawn exactly as
    // an 18-pixel one, not as a 9-pixel layout with larger glyphs. Any thread.
    static void SetScale(int32 scale);

    // The bytes as valid UTF-8: every byte that is not part of a well-formed sequence (and every NUL) becomes
    // U+FFFD.
    static std::string ValidUtf8(std::string_view bytes);
};
