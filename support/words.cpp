// Bounded words of an input.
#include "words.h"

#include <cstdio>

namespace {

// The white space that `>>` skips in the C locale.
bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

WordRead read_word(std::streambuf* in, std::string& word, std::size_t max_length) {
  using Traits = std::char_traits<char>;
  if (in == nullptr) return WordRead::kInputEnded;
  Traits::int_type c = in->sgetc();
  while (c != Traits::eof() && isSpace(c)) c = in->snextc();
  if (c == Traits::eof()) return WordRead::kInputEnded;
  word.clear();
  do {
    if (word.size() == max_length) return WordRead::kTooLong;
    word.push_back(Traits::to_char_type(c));
    c = in->snextc();
  } while (c != Traits::eof() && !isSpace(c));
  return WordRead::kRead;
}

std::string printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(byte));
      shown += buffer;
    } else {
      shown += c;
    }
  }
  return shown;
}
