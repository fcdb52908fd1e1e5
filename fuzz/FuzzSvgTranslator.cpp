#include "platform/translation/SvgTranslator.h"

#include "fuzz/FuzzCommon.h"

// Text in a drawing brings in Pango, fontconfig and GLib: the sanitizers' suppressions for them (and for
// librsvg's own thread pool) are the display tests', linked in by fuzz/CMakeLists.txt.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SvgTranslator translator;
    return FuzzTranslator(translator, data, size);
}
