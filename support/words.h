// Words of an input, read as `stream >> word` reads them but bounded, so
// that an input whose word never ends (the bytes of /dev/zero) ends the
// reading instead of taking all memory; and words as a message shows them.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

enum class WordRead { kRead, kInputEnded, kTooLong };

// Reads the next word of `in` into `word` as `stream >> word` would in the C
// locale: white space skipped, then every byte up to the next white space or
// the end of the input, NUL bytes included. kInputEnded when nothing but
// white space was left (also for a null `in`), `word` then unchanged;
// kTooLong at a word of more than `max_length` bytes, `word` then holding its
// first `max_length`. Leaves the byte after the word unread. Blocks as the
// buffer's reads do; throws what the buffer throws, and std::bad_alloc.
WordRead read_word(std::streambuf* in, std::string& word, std::size_t max_length);

// The text as a one-line message shows it: every control byte (below 0x20,
// and 0x7f) written as \xNN, every other byte as it is.
std::string printable(std::string_view text);
