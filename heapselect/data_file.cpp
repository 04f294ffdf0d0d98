// Reading and printing of the integer data file.
#include "data_file.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "int_scanner.h"

namespace {

using namespace intscanner;

// The values block starts this small and doubles as values arrive, up to the
// n + 1 values asked for.
constexpr size_t kFirstRoom = 1 << 14;

// read_data but for the stream's bookkeeping. Inlined, so that the scanner
// is a local of read_data that no call sees by address.
[[gnu::always_inline]] inline int scan_data(Scanner* s, int** data, int* n, int* k,
                                            DataError* error) {
  error->integer = 1;
  int count = 0;
  if (scan_int(s, &count, error) != 0) return -1;
  const long long count_line = s->line;
  if (count < 0) {
    set_fault(error, DATA_NEGATIVE_COUNT, count_line);
    std::snprintf(error->text, sizeof error->text, "%d", count);
    return -1;
  }
  error->n = count;
  error->integer = 2;
  int wanted = 0;
  if (scan_int(s, &wanted, error) != 0) return -1;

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
        set_fault(error, DATA_NO_MEMORY, count_line);
        error->integer = 1;
        error->error_number = ENOMEM;
        std::snprintf(error->text, sizeof error->text, "%zu", full);
        return -1;
      }
      block = grown;
    }
    if (i == count) break;
    if (scan_int(s, &block[i], error) != 0) {
      std::free(block);
      error->integer = static_cast<long long>(i) + 3;
      return -1;
    }
  }
  *data = block;
  *n = count;
  *k = wanted;
  return 0;
}

}  // namespace

int read_data(FILE* stream, int** data, int* n, int* k, DataError* error) {
  *data = nullptr;
  error->fault = DATA_OK;
  error->n = 0;
  error->text[0] = '\0';
  Scanner s = start_scan(stream);
  const int status = scan_data(&s, data, n, k, error);
  end_scan(s);
  return status;
}

void read_data(FILE* stream, int** data, int* n, int* k) {
  DataError error;
  if (read_data(stream, data, n, k, &error) == 0) return;
  report_data_error(&error, stream == stdin ? "standard input" : "data file");
  std::exit(1);
}

void report_data_error(const DataError* error, const char* input) {
  char message[512];
  describe_data_error(error, input, message, sizeof message);
  std::fprintf(stderr, "heapselect: %s\n", message);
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
  // The sign without a branch (half the values of random data are
  // negative): a '-' that the digits overwrite when there is none.
  *at = '-';
  at += value < 0;
  const unsigned magnitude =
      value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  at = std::to_chars(at, writer->text + sizeof writer->text, magnitude).ptr;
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
