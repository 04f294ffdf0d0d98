// Reading and printing of the integer data file.
#include "data_file.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The values block starts this small and doubles as values arrive, up to the
// n + 1 values asked for.
constexpr size_t kFirstRoom = 1 << 14;

// Bytes of an offending token kept for the message.
constexpr int kShownBytes = 24;

// The white space that "%d" skips in the C locale.
inline bool is_space(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10u; }

// The reading position in the stream. One character of look-ahead is held
// here instead of being pushed back at every integer; read_data pushes it
// back once at the end, which leaves the stream where "%d" would.
struct Scanner {
  FILE* in;
  int ahead;          // character read but not consumed, or kNone
  long long line;     // line of the next character, from 1
  bool ended_line;    // the last character consumed was '\n'
  long long integer;  // number of the integer being read, from 1
};

constexpr int kNone = -2;

inline int next_char(Scanner* s) {
  if (s->ahead != kNone) {
    int c = s->ahead;
    s->ahead = kNone;
    return c;
  }
  return getc_unlocked(s->in);
}

// Appends byte c to error->text in printable form, stopping at the limit.
void show_byte(DataError* error, int* shown, int c) {
  size_t used = std::strlen(error->text);
  if (*shown == kShownBytes) {
    if (used + 4 < sizeof error->text) std::memcpy(error->text + used, "...", 4);
    ++*shown;
    return;
  }
  if (*shown > kShownBytes) return;
  ++*shown;
  char piece[8];
  if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
    piece[0] = static_cast<char>(c);
    piece[1] = '\0';
  } else {
    std::snprintf(piece, sizeof piece, "\\x%02x", static_cast<unsigned>(c) & 0xffu);
  }
  size_t len = std::strlen(piece);
  if (used + len < sizeof error->text) std::memcpy(error->text + used, piece, len + 1);
}

// Fills error for a fault at the integer now being read, at `line`.
void fault_at(const Scanner* s, DataError* error, DataFault fault, long long line) {
  error->fault = fault;
  error->integer = s->integer;
  error->line = line;
  error->error_number = 0;
  error->text[0] = '\0';
}

// Reads the rest of a token that is no integer (up to white space or the end
// of the input) into the message. Only on the failure path: the input is
// abandoned anyway.
void show_rest_of_token(Scanner* s, DataError* error, int* shown, int c) {
  while (c != EOF && !is_space(c) && *shown <= kShownBytes) {
    show_byte(error, shown, c);
    c = next_char(s);
  }
}

// The end of the input or a read error before the integer's first character.
int input_ended(Scanner* s, DataError* error) {
  long long line = s->ended_line ? s->line - 1 : s->line;
  if (line < 1) line = 1;
  if (std::ferror(s->in)) {
    fault_at(s, error, DATA_READ_ERROR, line);
    error->error_number = errno != 0 ? errno : EIO;
  } else {
    fault_at(s, error, DATA_ENDS, line);
  }
  return -1;
}

// Reads one integer as "%d" does. Returns 0 with *value set, or -1 with
// *error filled. Inlined in the values loop: this is the reader's hot path.
inline int scan_int(Scanner* s, int* value, DataError* error) {
  int c = next_char(s);
  while (is_space(c)) {
    if (c == '\n') {
      ++s->line;
      s->ended_line = true;
    } else {
      s->ended_line = false;
    }
    c = getc_unlocked(s->in);
  }
  if (c == EOF) return input_ended(s, error);
  s->ended_line = false;
  const long long line = s->line;
  const int sign = c;
  if (c == '-' || c == '+') c = getc_unlocked(s->in);
  if (!is_digit(c)) {
    fault_at(s, error, DATA_NOT_INTEGER, line);
    int shown = 0;
    if (sign == '-' || sign == '+') show_byte(error, &shown, sign);
    show_rest_of_token(s, error, &shown, c);
    if (c == EOF && std::ferror(s->in)) {
      fault_at(s, error, DATA_READ_ERROR, line);
      error->error_number = errno != 0 ? errno : EIO;
    }
    return -1;
  }
  // Up to 2^31 + 1 the sum cannot overflow; beyond it the value is out of
  // range whatever digits follow.
  uint64_t v = 0;
  do {
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 2147483648u) break;
    c = getc_unlocked(s->in);
  } while (is_digit(c));
  if (v > (sign == '-' ? 2147483648u : 2147483647u)) {
    fault_at(s, error, DATA_OUT_OF_RANGE, line);
    int shown = 0;
    if (sign == '-' || sign == '+') show_byte(error, &shown, sign);
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;  // 24 bytes hold any 64-bit value
    for (const char* p = digits; p != end; ++p) show_byte(error, &shown, *p);
    if (v > 2147483648u) {  // the loop stopped early: show the other digits
      c = getc_unlocked(s->in);
      while (is_digit(c) && shown <= kShownBytes) {
        show_byte(error, &shown, c);
        c = getc_unlocked(s->in);
      }
    }
    return -1;
  }
  s->ahead = c;
  *value = sign == '-' ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
  return 0;
}

// Gives the look-ahead character back to the stream.
void give_back(Scanner* s) {
  if (s->ahead != kNone && s->ahead != EOF) ungetc(s->ahead, s->in);
  s->ahead = kNone;
}

}  // namespace

int read_data(FILE* stream, int** data, int* n, int* k, DataError* error) {
  *data = nullptr;
  error->fault = DATA_OK;
  error->n = 0;
  error->text[0] = '\0';
  Scanner s{stream, kNone, 1, false, 1};
  int count = 0;
  if (scan_int(&s, &count, error) != 0) return -1;
  const long long count_line = s.line;
  if (count < 0) {
    fault_at(&s, error, DATA_NEGATIVE_COUNT, count_line);
    std::snprintf(error->text, sizeof error->text, "%d", count);
    give_back(&s);
    return -1;
  }
  error->n = count;
  s.integer = 2;
  int wanted = 0;
  if (scan_int(&s, &wanted, error) != 0) return -1;

  const size_t full = static_cast<size_t>(count) + 1;
  size_t room = full < kFirstRoom ? full : kFirstRoom;
  int* block = static_cast<int*>(std::malloc(room * sizeof(int)));
  for (int i = 0;; ++i) {
    if (block == nullptr || static_cast<size_t>(i) == room) {
      int* grown = nullptr;
      if (block != nullptr) {
        room = room * 2 < full ? room * 2 : full;
        grown = static_cast<int*>(std::realloc(block, room * sizeof(int)));
      }
      if (grown == nullptr) {
        std::free(block);
        s.integer = 1;
        fault_at(&s, error, DATA_NO_MEMORY, count_line);
        error->error_number = ENOMEM;
        std::snprintf(error->text, sizeof error->text, "%zu", full);
        return -1;
      }
      block = grown;
    }
    if (i == count) break;
    s.integer = static_cast<long long>(i) + 3;
    if (scan_int(&s, &block[i], error) != 0) {
      std::free(block);
      return -1;
    }
  }
  give_back(&s);
  *data = block;
  *n = count;
  *k = wanted;
  return 0;
}

void describe_data_error(const DataError* error, const char* input, char* buffer, size_t size) {
  char role[48];
  if (error->integer == 1) {
    std::snprintf(role, sizeof role, "n");
  } else if (error->integer == 2) {
    std::snprintf(role, sizeof role, "k");
  } else {
    std::snprintf(role, sizeof role, "value %lld of %d", error->integer - 2, error->n);
  }
  char where[160];
  std::snprintf(where, sizeof where, "%s: integer %lld (%s), line %lld", input, error->integer,
                role, error->line);
  switch (error->fault) {
    case DATA_OK:
      std::snprintf(buffer, size, "%s: no error", input);
      break;
    case DATA_ENDS:
      std::snprintf(buffer, size, "%s: the input ends before it", where);
      break;
    case DATA_NOT_INTEGER:
      std::snprintf(buffer, size, "%s: \"%s\" is not a decimal integer", where, error->text);
      break;
    case DATA_OUT_OF_RANGE:
      std::snprintf(buffer, size, "%s: %s is outside the signed 32-bit range", where, error->text);
      break;
    case DATA_NEGATIVE_COUNT:
      std::snprintf(buffer, size, "%s: %s is a negative number of values", where, error->text);
      break;
    case DATA_NO_MEMORY:
      std::snprintf(buffer, size, "%s: cannot allocate room for %s values", where, error->text);
      break;
    case DATA_READ_ERROR:
      std::snprintf(buffer, size, "%s: read error: %s", where, std::strerror(error->error_number));
      break;
  }
}

void writer_flush(ValueWriter* writer) {
  std::fwrite(writer->text, 1, writer->used, stdout);
  writer->used = 0;
}

void writer_put(ValueWriter* writer, int value) {
  // 11 characters for the longest value, one for the blank.
  if (writer->used > sizeof writer->text - 12) writer_flush(writer);
  char* at = writer->text + writer->used;
  at = std::to_chars(at, writer->text + sizeof writer->text, value).ptr;
  *at++ = ' ';
  writer->used = static_cast<size_t>(at - writer->text);
}

void print_data(const int* values, int count) {
  static ValueWriter writer;  // 64 KiB: kept off the stack
  writer_start(&writer);
  for (int i = 0; i < count; ++i) writer_put(&writer, values[i]);
  writer_flush(&writer);
  std::fputs("\n", stdout);
}
