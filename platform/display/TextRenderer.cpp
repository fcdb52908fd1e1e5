#include "platform/display/TextRenderer.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>

static constexpr char kReplacement[] = "\xef\xbf\xbd"; // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of s (Unicode's table of well-formed byte sequences),
// or 0 when there is none: no overlong forms, no surrogates, nothing past U+10FFFF.
static size_t SequenceLength(const uint8* s, size_t available)
{
    uint8 lead = s[0];
    if (lead >= 0x01 && lead <= 0x7f)
        return 1;
    size_t length;
    uint8 low = 0x80;
    uint8 high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0; // NUL, a continuation byte, C0, C1 or F5..FF
    }
    if (available < length || s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++) {
        if (s[i] < 0x80 || s[i] > 0xbf)
            return 0;
    }
    return length;
}

std::string TextRenderer::ValidUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    const uint8* s = reinterpret_cast<const uint8*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = SequenceLength(s + i, bytes.size() - i);
        if (length == 0) {
            text += kReplacement;
            i++;
            continue;
        }
        text.append(bytes.data() + i, length);
        i += length;
    }
    return text;
}

static std::atomic<int32> text_scale{1};

void TextRenderer::SetScale(int32 scale)
{
    text_scale.store(std::max<int32>(1, scale), std::memory_order_relaxed);
}

namespace {

// The process's Pango objects, made on the first use of text by any thread and used under text_lock. One
// font map for every thread: each font is found, opened and shaped once, where a map per thread (Pango's
// default map is one) did all of that again on the first text of every window's thread.
class SharedText {
public:
    SharedText()
    {
        font_map = pango_cairo_font_map_new();
        context = pango_font_map_create_context(font_map);
        pango_cairo_context_set_resolution(context, 72);
        // Fixed options rather than a surface's, so that measuring without a surface and drawing on any
        // surface agree: unhinted metrics keep widths independent of the target, slight hinting keeps small
        // text crisp.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        layout = pango_layout_new(context);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    // The thread's layout, set to the font and the text.
    PangoLayout* Layout(const FontSpec& font, int32 scale, std::string_view bytes)
    {
        Entry& entry = Find(font, scale);
        if (&entry != current) {
            pango_layout_set_font_description(layout, entry.description);
            current = &entry;
        }
        std::string text = TextRenderer::ValidUtf8(bytes);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        return layout;
    }

    FontMetrics Metrics(const FontSpec& font, int32 scale)
    {
        Entry& entry = Find(font, scale);
        if (!entry.has_metrics) {
            PangoFontMetrics* metrics = pango_context_get_metrics(context, entry.description, nullptr);
            const float units = float(PANGO_SCALE) * float(scale);
            float ascent = float(pango_font_metrics_get_ascent(metrics)) / units;
            float descent = float(pango_font_metrics_get_descent(metrics)) / units;
            float height = float(pango_font_metrics_get_height(metrics)) / units;
            pango_font_metrics_unref(metrics);
            entry.metrics = FontMetrics{ascent, descent, std::max(0.0f, height - ascent - descent)};
            entry.has_metrics = true;
        }
        return entry.metrics;
    }

private:
    struct Entry {
        FontSpec spec;
        int32 scale = 1;                             // the description's size is spec.size * scale
        PangoFontDescription* description = nullptr; // owned
        FontMetrics metrics;
        bool has_metrics = false;
    };

    // Most recently used first. A list, so that entries stay where they are while others come and go.
    Entry& Find(const FontSpec& font, int32 scale)
    {
        if (current != nullptr && current->spec == font && current->scale == scale)
            return *current;
        for (auto it = fonts.begin(); it != fonts.end(); ++it) {
            if (it->spec == font && it->scale == scale) {
                fonts.splice(fonts.begin(), fonts, it);
                return fonts.front();
            }
        }
        // A program uses a handful of fonts; past this many the least recently used goes. The layout keeps a
        // copy of its description, so losing the current entry only means setting it again next time.
        constexpr size_t kMaxFonts = 32;
        if (fonts.size() >= kMaxFonts) {
            if (&fonts.back() == current)
                current = nullptr;
            pango_font_description_free(fonts.back().description);
            fonts.pop_back();
        }
        Entry& entry = fonts.emplace_front();
        entry.spec = font;
        entry.scale = scale;
        entry.description = pango_font_description_new();
        pango_font_description_set_family(entry.description, font.family.c_str());
        pango_font_description_set_weight(entry.description,
                                          font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // Pango sizes in points; at 72 dpi a point is a pixel, which is what a kit font size means.
        double size = std::isfinite(font.size) && font.size > 0 ? std::min<double>(font.size, 10000) : 1.0;
        pango_font_description_set_size(entry.description, int(std::lround(size * scale * PANGO_SCALE)));
        return entry;
    }

    PangoFontMap* font_map = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    std::list<Entry> fonts;
    Entry* current = nullptr; // the entry whose description the layout has
};

} // namespace

// Held for every use of the shared objects, from the lookup of a font to the end of a draw. Never destroyed:
// windows' threads may draw text while the program's static objects go.
static std::mutex& TextLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The shared objects; the caller holds TextLock(). Made on first use and kept for the life of the process.
static SharedText& Text()
{
    static SharedText* text = new SharedText;
    return *text;
}

void TextRenderer::ReadFontConfiguration()
{
    (void)FcInit();
}

void TextRenderer::OpenLibraries()
{
    pango_font_description_free(pango_font_description_new());
}

float TextRenderer::StringWidth(const FontSpec& font, std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const int32 scale = text_scale.load(std::memory_order_relaxed);
    std::lock_guard guard(TextLock());
    PangoLayout* layout = Text().Layout(font, scale, bytes);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
    return float(logical.width) / (float(PANGO_SCALE) * float(scale));
}

FontMetrics TextRenderer::Metrics(const FontSpec& font)
{
    const int32 scale = text_scale.load(std::memory_order_relaxed);
    std::lock_guard guard(TextLock());
    return Text().Metrics(font, scale);
}

void TextRenderer::Draw(cairo_t* cr, const FontSpec& font, std::string_view bytes, double x, double y)
{
    if (bytes.empty())
        return;
    const int32 scale = text_scale.load(std::memory_order_relaxed);
    std::lock_guard guard(TextLock());
    PangoLayout* layout = Text().Layout(font, scale, bytes);
    if (scale != 1) {
        // The layout is in device pixels: drawn at 1/scale, where the surface's own scale makes it 1:1.
        cairo_save(cr);
        cairo_scale(cr, 1.0 / scale, 1.0 / scale);
        x *= scale;
        y *= scale;
    }
    cairo_move_to(cr, x, y);
    // show_layout_line puts the line's baseline at the current point.
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
    if (scale != 1)
        cairo_restore(cr);
}
