// Which sanitizer a test build runs under, for the few tests that cannot run
// under one (GCC and clang announce them differently).
#pragma once

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESTSUPPORT_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TESTSUPPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTSUPPORT_ASAN 1
#endif
#endif

#ifdef TESTSUPPORT_TSAN
// ThreadSanitizer's runtime starts a background thread of its own with the
// first thread a program creates, and that thread never ends: once main has
// ended through pthread_exit, such a process never exits under it.
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#ifdef TESTSUPPORT_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Both keep shadow memory in the address space, which an address-space limit
// would leave them without.
inline constexpr bool kSanitized = kThreadSanitizer || kAddressSanitizer;

}  // namespace testsupport
