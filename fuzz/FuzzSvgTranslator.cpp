#include "platform/translation/SvgTranslator.h"

#include "fuzz/FuzzCommon.h"

// Drawings with text make Pango load fontconfig's configuration, which it keeps for the life of the process
// and never frees: not a leak of the translator's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SvgTranslator translator;
    return FuzzTranslator(translator, data, size);
}
