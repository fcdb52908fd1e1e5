#pragma once

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose own memory (shadow, quarantine)
// hides a process's in its peak, and whose reservation of address space leaves none to cap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
