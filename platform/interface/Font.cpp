#include "platform/interface/Font.h"

#include "platform/display/TextRenderer.h"

#include <cstring>

namespace {

FontSpec SpecOf(const BFont& font)
{
    FontSpec spec;
    spec.family = font.Family();
    spec.size = font.Size();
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

const BFont* be_plain_font = Plain();
const BFont* be_bold_font = Bold();
const BFont* be_fixed_font = Fixed();

BFont::BFont(const BFont* font)
{
    if (font != nullptr)
        *this = *font;
}

float BFont::StringWidth(const char* text) const
{
    return text != nullptr ? StringWidth(text, int32(strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const
{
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
