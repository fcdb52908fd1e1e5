#pragma once

#include "platform/support/SupportDefs.h"

#include <cstddef>

class Translator;

// Picks the translator whose signature the data starts with, or nullptr when none does. The format comes from
// the bytes alone, never from a file name. The translators are process-wide constants, safe to share between
// threads.
const Translator* SniffTranslator(const uint8* data, size_t size);

// Every translator, in the order SniffTranslator tries them; ends with nullptr.
const Translator* const* AllTranslators();
