// TALVORIN_UNDER_ASAN is defined in the AddressSanitizer build, whose own
// memory no data limit bounds: tests of memory limits skip themselves there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TALVORIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVORIN_UNDER_ASAN 1
#endif
#endif
