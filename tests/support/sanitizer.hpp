// UNDER_ASAN is defined when the tests are built with AddressSanitizer, whose
// allocator reports an impossible allocation itself instead of failing it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
