#include "platform/translation/Sniffer.h"

#include "fuzz/FuzzCommon.h"

// Whatever the first bytes say, decoded by the translator they pick: the path GetBitmapFile takes after
// reading a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Translator* translator = SniffTranslator(data, size);
    if (translator == nullptr)
        return 0;
    return FuzzTranslator(*translator, data, size);
}
