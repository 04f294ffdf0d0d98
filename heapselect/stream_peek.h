// A look into a stdio stream's read buffer: the bytes it holds and has not
// handed out yet. glibc keeps them between the private fields _IO_read_ptr
// and _IO_read_end, so a reader can walk them itself, with no call per
// character, and give back what it used by moving _IO_read_ptr. Elsewhere,
// or when the build asks for the portable path (PORTABLE_PLATFORM), nothing
// is seen: every window is empty, and every character comes through getc.
#pragma once

#include <cstdio>

namespace streampeek {

#if defined(__GLIBC__) && !defined(PORTABLE_PLATFORM)
constexpr bool kSeesBuffer = true;
#else
constexpr bool kSeesBuffer = false;
#endif

// Bytes of the buffer not read yet, [at, end); both null when none can be seen.
struct Window {
  const unsigned char* at;
  const unsigned char* end;
};

inline Window window(FILE* in) {
#if defined(__GLIBC__) && !defined(PORTABLE_PLATFORM)
  return {reinterpret_cast<const unsigned char*>(in->_IO_read_ptr),
          reinterpret_cast<const unsigned char*>(in->_IO_read_end)};
#else
  (void)in;
  return {nullptr, nullptr};
#endif
}

// Marks the bytes of the last window before `at` as read: the stream's next
// character is then the one at `at`. Does nothing where no window is seen.
inline void consumeTo(FILE* in, const unsigned char* at) {
#if defined(__GLIBC__) && !defined(PORTABLE_PLATFORM)
  in->_IO_read_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(at));
#else
  (void)in;
  (void)at;
#endif
}

}  // namespace streampeek
