#pragma once

// Private to the translation kit: the one budget of decode memory all decoders of the process share.
//
// Each picture limit (ImageLimits.h) holds for one decode; the budget holds for all of them together, so a
// folder of tiny files that each unpack to a gigabyte cannot take the machine's memory however many decodes
// run at once. A decode reserves what it will hold (its bitmap, its decoder's buffers) before allocating it
// and gives it back when it returns. A reservation that does not fit yet waits for the decodes running to
// return theirs; one larger than the whole budget fails at once with B_NO_MEMORY.
//
// Deadlock: only a decode that holds nothing waits. A decode asks once for what it needs; a second request
// while it holds memory is granted only when that much is free at once, and fails with B_NO_MEMORY
// otherwise, so no decode ever waits while holding what another waits for. Waiters are served in the order
// they came, so a large decode is not passed over for ever by small ones.

#include "platform/support/SupportDefs.h"

#include <cstddef>

// The budget's size: a quarter of the machine's physical memory, and of the address space when it is
// limited (RLIMIT_AS), at most kMaxDecodeBudget. Read once, on first use.
size_t DecodeBudgetBytes();

// The largest budget: the largest bitmap a decode may hold (kMaxBitmapBytes) and room for its decoder's
// own buffers (a TIFF's single strip of 256 MiB, libtiff's limit), so that the largest picture can still be
// opened at full size on a machine with memory enough; and with the rest of the program still under 1.5 GiB
// however many decodes run.
constexpr size_t kMaxDecodeBudget = (size_t(1) << 30) + (size_t(384) << 20);

// What the decodes running reserve now, and how many decodes wait for their share: for tests and
// benchmarks.
size_t DecodeBudgetInUse();
int32 DecodeBudgetWaiters();

// Sets the budget's size (0: back to the machine's), for tests and fuzz targets that show its limits
// without using a gigabyte. Only while no decode is running.
void SetDecodeBudgetBytes(size_t bytes);

// One decode's share of the budget, held until the scope ends. BTranslationUtils opens one around each
// decode; the translators reserve into the scope of their thread with ReserveDecodeMemory. A scope opened
// while one is open on the thread joins it.
//
// Threads: a scope belongs to the thread that opened it.
class DecodeScope {
public:
    DecodeScope();
    ~DecodeScope();
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

private:
    bool outermost;
};

// Reserves bytes more for the decode running on this thread: waits for them when the decode holds nothing
// yet, takes them only when free at once otherwise (see above). B_NO_MEMORY when they can never fit, or
// cannot be had at once by a decode already holding memory. With no scope open on the thread (a translator
// called directly, as the fuzz targets do), nothing is held and only the budget's size is checked.
status_t ReserveDecodeMemory(size_t bytes);
