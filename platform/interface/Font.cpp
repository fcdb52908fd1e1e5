/*
 * Describes a font by family, size and face, and leaves measuring to TextRenderer, to which each
 * request goes as a FontSpec built on the spot. Truncation rests on the same width measurement,
 * trying shortened texts until it finds the longest that fits. Three shared fonts are each built
 * once and handed out as const pointers.
 */
#include "platform/interface/Font.h"

#include "platform/display/TextRenderer.h"
#include "platform/support/String.h"

#include <cstring>
#include <vector>

namespace {

FontSpec SpecOf(const BFont& font)
{
    FontSpec spec;
    spec.family = font.Family();
    spec.size = font.Size();
    // Faces are bits, and bold is the only one passed on to the renderer.
    spec.bold = (font.Face() & B_BOLD_FACE) != 0;
    return spec;
}

BFont MakeFont(const char* family, uint16 face)
{
    BFont font;
    font.SetFamily(family);
    font.SetSize(10);
    font.SetFace(face);
    return font;
}

// Made on first use and never destroyed, so no static constructor runs before main.
const BFont* Plain()
{
    static const BFont* font = new BFont(MakeFont("sans-serif", B_REGULAR_FACE));
    return font;
}

const BFont* Bold()
{
    static const BFont* font = new BFont(MakeFont("sans-serif", B_BOLD_FACE));
    return font;
}

const BFont* Fixed()
{
    static const BFont* font = new BFont(MakeFont("monospace", B_REGULAR_FACE));
    return font;
}

} // namespace

// Set while this file's statics are initialised; an initialiser in another file may run earlier
// and read null.
const BFont* be_plain_font = Plain();
const BFont* be_bold_font = Bold();
const BFont* be_fixed_font = Fixed();

BFont::BFont(const BFont* font)
{
    // A null font leaves the defaults from the class: sans-serif, size 10, regular.
    if (font != nullptr)
        *this = *font;
}

float BFont::StringWidth(const char* text) const
{
    return text != nullptr ? StringWidth(text, int32(strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const
{
    // The length counts bytes, not characters, and the text needs no terminator.
    if (text == nullptr || length <= 0)
        return 0;
    return TextRenderer::StringWidth(SpecOf(*this), std::string_view(text, size_t(length)));
}

void BFont::GetHeight(font_height* height) const
{
    if (height == nullptr)
        return;
    FontMetrics metrics = TextRenderer::Metrics(SpecOf(*this));
    height->ascent = metrics.ascent;
    height->descent = metrics.descent;
    height->leading = metrics.leading;
}

void BFont::TruncateString(BString* text, uint32 mode, float width) const
{
    if (text == nullptr || StringWidth(text->String()) <= width)
        return;
    static const char kEllipsis[] = "\xe2\x80\xa6";
    const std::string whole = text->String();
    // The characters' starts, so no cut falls inside a UTF-8 sequence.
    std::vector<size_t> starts;
    for (size_t i = 0; i < whole.size(); i++) {
        // UTF-8 continuation bytes have 10 as their top bits. In "é" (c3 a9), c3 is recorded as a
        // start and a9 is skipped.
        if ((uint8(whole[i]) & 0xc0) != 0x80)
            starts.push_back(i);
    }
    const size_t count = starts.size();
    auto start_of = [&](size_t character) { return character < count ? starts[character] : whole.size(); };
    // The text with `kept` of its characters and the ellipsis for the others.
    auto shortened = [&](size_t kept) {
        // Any mode other than end or beginning cuts in the middle, with the odd character going to
        // the head: keeping 3 of "abcde" gives head 2 and tail 1, "ab…e".
        size_t head = mode == B_TRUNCATE_END ? kept : mode == B_TRUNCATE_BEGINNING ? 0 : (kept + 1) / 2;
        size_t tail = kept - head;
        return whole.substr(0, start_of(head)) + kEllipsis + whole.substr(start_of(count - tail));
    };
    // Widths grow with the characters kept: the most that fit, by halving.
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        // Rounding up makes the loop end: with low 2 and high 3 it tries 3, while rounding down
        // would try 2 and could leave low unchanged forever.
        size_t middle = (low + high + 1) / 2;
        if (StringWidth(shortened(middle).c_str()) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // If not even one character fits, low is 0 and the ellipsis stands alone, even where it is
    // wider than the width asked for.
    text->SetTo(shortened(low).c_str());
}
