// The data file reader on good and bad input, where it leaves the stream,
// and the printing of integer lists.
#include "data_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "temp_dir.h"

// The sanitizers keep their shadow memory in the address space, which an
// address-space limit would leave them without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

namespace {

// What read_data made of one input, and what it left unread in the stream.
struct Outcome {
  int status = 0;
  int n = -1;
  int k = -1;
  std::vector<int> values;
  DataError error{};
  std::string message;  // describe_data_error's line, for input "data.txt"
  std::string rest;     // what the stream still holds after the call
};

Outcome read_from(FILE* in) {
  Outcome o;
  int* block = nullptr;
  o.status = read_data(in, &block, &o.n, &o.k, &o.error);
  if (o.status == 0) {
    o.values.assign(block, block + o.n);
    std::free(block);
  } else {
    EXPECT_EQ(block, nullptr);
    char line[512];
    describe_data_error(&o.error, "data.txt", line, sizeof line);
    o.message = line;
  }
  int c;
  while ((c = std::fgetc(in)) != EOF) o.rest.push_back(static_cast<char>(c));
  return o;
}

Outcome read_text(const std::string& text) {
  std::string copy = text;  // fmemopen wants a writable buffer
  FILE* in = fmemopen(copy.data(), copy.size(), "r");
  EXPECT_NE(in, nullptr);
  Outcome o = read_from(in);
  std::fclose(in);
  return o;
}

TEST(ReadData, ReadsWellFormedInputAsPercentDWould) {
  const struct {
    const char* name;
    std::string text;
    int n, k;
    std::vector<int> values;
    std::string rest;  // left in the stream: everything after the n-th value's digits
  } kCases[] = {
      {"one line", "3 2 10 -4 7", 3, 2, {10, -4, 7}, ""},
      {"five lines", "3\n2\n10\n-4\n7\n", 3, 2, {10, -4, 7}, "\n"},
      {"any white space", "\t 3 \r\n 2\v\f10  \n\n -4\t7", 3, 2, {10, -4, 7}, ""},
      {"plus and minus signs", "3 +2 +10 -4 +7", 3, 2, {10, -4, 7}, ""},
      {"text after the last value",
       "3 2 10 -4 7 not numbers\n",
       3,
       2,
       {10, -4, 7},
       " not numbers\n"},
      {"text stuck to the last value", "3 2 10 -4 7xyz", 3, 2, {10, -4, 7}, "xyz"},
      {"no values", "0 5", 0, 5, {}, ""},
      {"no values, then text", "0 -5\nabc", 0, -5, {}, "\nabc"},
      {"32-bit limits", "2 1 -2147483648 2147483647", 2, 1, {INT_MIN, INT_MAX}, ""},
      {"k is stored as read", "1 -2147483648 4", 1, INT_MIN, {4}, ""},
      {"signs end integers", "3 0 1-2+3", 3, 0, {1, -2, 3}, ""},
      {"leading zeros", "2 0 007 -0000000000002147483648", 2, 0, {7, INT_MIN}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o = read_text(c.text);
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.n, c.n);
    EXPECT_EQ(o.k, c.k);
    EXPECT_EQ(o.values, c.values);
    EXPECT_EQ(o.rest, c.rest);
  }
}

TEST(ReadData, BlockHasRoomForOneMoreValue) {
  // Position n belongs to the caller: writing it must stay inside the block
  // (AddressSanitizer reports it otherwise).
  for (const char* text : {"0 0", "1 0 5", "3 1 1 2 3"}) {
    SCOPED_TRACE(text);
    std::string copy = text;
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(in, nullptr);
    int* block = nullptr;
    int n = 0, k = 0;
    DataError error;
    ASSERT_EQ(read_data(in, &block, &n, &k, &error), 0);
    block[n] = 42;
    EXPECT_EQ(block[n], 42);
    std::free(block);
    std::fclose(in);
  }
}

TEST(ReadData, SameValuesWhateverTheStreamBuffer) {
  // More values than the first allocation holds, so that the block grows,
  // in every layout the reader meets: signs, lengths from 1 to 11 characters,
  // runs of blanks and leading zeros; read through stream buffers that cut
  // integers anywhere.
  std::mt19937 rng(3);
  const char* const kGaps[] = {" ", "\n", "  \t ", "\r\n"};
  std::string text = "20000 3\n";
  std::string gap;
  std::vector<int> expected;
  for (int i = 0; i < 20000; ++i) {
    const int v = static_cast<int>(rng()) >> (rng() % 32);
    expected.push_back(v);
    std::string number = std::to_string(v);
    if (i % 89 == 0) number = (v < 0 ? "-000" + number.substr(1) : "+000" + number);
    gap = i % 97 == 0 ? std::string(40, ' ') : kGaps[rng() % 4];
    text += number + gap;
  }
  text += "tail";
  for (size_t buffer : {1, 3, 16, 31, 32, 33, 4096, 0}) {  // 0: the stream's own
    SCOPED_TRACE("buffer of " + std::to_string(buffer));
    std::string copy = text;
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(in, nullptr);
    if (buffer != 0) {
      ASSERT_EQ(setvbuf(in, nullptr, _IOFBF, buffer), 0);
    }
    Outcome o = read_from(in);
    std::fclose(in);
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.values, expected);
    EXPECT_EQ(o.rest, gap + "tail");
  }
}

TEST(ReadData, ReportsBadInputWithItsPlace) {
  const struct {
    const char* name;
    std::string text;
    DataFault fault;
    const char* message;
  } kCases[] = {
      {"empty input", "", DATA_ENDS, "data.txt: integer 1 (n), line 1: the input ends before it"},
      {"white space only", " \n\n\t", DATA_ENDS,
       "data.txt: integer 1 (n), line 3: the input ends before it"},
      {"no k", "3\n", DATA_ENDS, "data.txt: integer 2 (k), line 1: the input ends before it"},
      {"a value short", "3 2 10 -4", DATA_ENDS,
       "data.txt: integer 5 (value 3 of 3), line 1: the input ends before it"},
      {"a value short, one a line", "3 2\n10\n-4\n", DATA_ENDS,
       "data.txt: integer 5 (value 3 of 3), line 3: the input ends before it"},
      {"huge n, few values", "2000000000 0 1 2 3", DATA_ENDS,
       "data.txt: integer 6 (value 4 of 2000000000), line 1: the input ends before it"},
      {"word for n", "three 2 1 2 3", DATA_NOT_INTEGER,
       "data.txt: integer 1 (n), line 1: \"three\" is not a decimal integer"},
      {"word among values", "3 2\n10\nabc 7", DATA_NOT_INTEGER,
       "data.txt: integer 4 (value 2 of 3), line 3: \"abc\" is not a decimal integer"},
      {"letters after digits", "3 2 10 4x 7", DATA_NOT_INTEGER,
       "data.txt: integer 5 (value 3 of 3), line 1: \"x\" is not a decimal integer"},
      {"lone minus", "3 2 10 - 4", DATA_NOT_INTEGER,
       "data.txt: integer 4 (value 2 of 3), line 1: \"-\" is not a decimal integer"},
      {"sign at the end", "3 2 10 +", DATA_NOT_INTEGER,
       "data.txt: integer 4 (value 2 of 3), line 1: \"+\" is not a decimal integer"},
      {"two signs", "1 0 --5", DATA_NOT_INTEGER,
       "data.txt: integer 3 (value 1 of 1), line 1: \"--5\" is not a decimal integer"},
      {"hexadecimal", "2 0 0x10 5", DATA_NOT_INTEGER,
       "data.txt: integer 4 (value 2 of 2), line 1: \"x10\" is not a decimal integer"},
      {"decimal point", "2 0 1.5 2", DATA_NOT_INTEGER,
       "data.txt: integer 4 (value 2 of 2), line 1: \".5\" is not a decimal integer"},
      {"unprintable bytes", std::string("1 0 \x01\x80\"\\", 8), DATA_NOT_INTEGER,
       "data.txt: integer 3 (value 1 of 1), line 1: \"\\x01\\x80\\x22\\x5c\" is not a decimal "
       "integer"},
      {"NUL byte", std::string("1 0 \0", 5), DATA_NOT_INTEGER,
       "data.txt: integer 3 (value 1 of 1), line 1: \"\\x00\" is not a decimal integer"},
      {"long token", "1 0 " + std::string(100, 'a'), DATA_NOT_INTEGER,
       "data.txt: integer 3 (value 1 of 1), line 1: \"aaaaaaaaaaaaaaaaaaaaaaaa...\" is not a "
       "decimal integer"},
      {"one above the range", "3 2 10 2147483648 7", DATA_OUT_OF_RANGE,
       "data.txt: integer 4 (value 2 of 3), line 1: 2147483648 is outside the signed 32-bit "
       "range"},
      {"one below the range", "3 2 10 -2147483649 7", DATA_OUT_OF_RANGE,
       "data.txt: integer 4 (value 2 of 3), line 1: -2147483649 is outside the signed 32-bit "
       "range"},
      {"far outside the range", "1 0\n\n+99999999999999999999999", DATA_OUT_OF_RANGE,
       "data.txt: integer 3 (value 1 of 1), line 3: +99999999999999999999999 is outside the "
       "signed 32-bit range"},
      {"n outside the range", "4294967296 1", DATA_OUT_OF_RANGE,
       "data.txt: integer 1 (n), line 1: 4294967296 is outside the signed 32-bit range"},
      {"k outside the range", "1 -2147483649 5", DATA_OUT_OF_RANGE,
       "data.txt: integer 2 (k), line 1: -2147483649 is outside the signed 32-bit range"},
      {"negative n", "\n-3 2 1 2 3", DATA_NEGATIVE_COUNT,
       "data.txt: integer 1 (n), line 2: -3 is a negative number of values"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o = read_text(c.text);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.error.fault, c.fault);
    EXPECT_EQ(o.message, c.message);
  }
}

TEST(ReadData, ReportsAStreamThatCannotBeRead) {
  // A directory opens for reading but every read fails.
  testsupport::TempDir dir;
  FILE* in = std::fopen(dir.str().c_str(), "r");
  ASSERT_NE(in, nullptr);
  Outcome o = read_from(in);
  std::fclose(in);
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.error.fault, DATA_READ_ERROR);
  EXPECT_EQ(o.message, "data.txt: integer 1 (n), line 1: read error: Is a directory");
}

// An endless stream: a header, then "7 " for ever.
struct Endless {
  std::string header;
  size_t offset = 0;
};

ssize_t endless_read(void* cookie, char* buf, size_t size) {
  auto* e = static_cast<Endless*>(cookie);
  for (size_t i = 0; i < size; ++i, ++e->offset) {
    buf[i] = e->offset < e->header.size() ? e->header[e->offset]
                                          : ((e->offset - e->header.size()) % 2 == 0 ? '7' : ' ');
  }
  return static_cast<ssize_t>(size);
}

// Virtual memory in use now, in bytes.
rlim_t address_space_in_use() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// In a child with little address space left: reads an endless stream that
// claims `header`'s n, and exits with 0 when the outcome is a missing
// allocation reported against n, writing the message on standard error.
[[noreturn]] void read_with_little_memory(const char* header) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = address_space_in_use() + (48u << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  Endless endless{header};
  cookie_io_functions_t io{endless_read, nullptr, nullptr, nullptr};
  FILE* in = fopencookie(&endless, "r", io);
  if (in == nullptr) std::_Exit(3);
  int* block = nullptr;
  int n = 0, k = 0;
  DataError error;
  const int status = read_data(in, &block, &n, &k, &error);
  char line[512];
  describe_data_error(&error, "data.txt", line, sizeof line);
  std::fprintf(stderr, "%s\n", line);
  std::_Exit(status == -1 && error.fault == DATA_NO_MEMORY && block == nullptr ? 0 : 4);
}

TEST(ReadDataDeathTest, ReportsABlockThatCannotBeAllocated) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under a sanitizer";
  // The block grows with the values read, so the allocation fails only once
  // the input really holds that many values (some 8 million here).
  EXPECT_EXIT(read_with_little_memory("2000000000 0\n"), testing::ExitedWithCode(0),
              "data.txt: integer 1 \\(n\\), line 1: cannot allocate room for 2000000001 "
              "values");
}

// The four-argument form on good input: what the checked form gives.
TEST(ReadDataFourArguments, GivesWhatTheCheckedFormGives) {
  for (const char* text : {"3 2 10 -4 7", "0 -5\nabc", "2 -2147483648 -2147483648 2147483647"}) {
    SCOPED_TRACE(text);
    const Outcome checked = read_text(text);
    ASSERT_EQ(checked.status, 0) << checked.message;
    std::string copy = text;
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(in, nullptr);
    int* block = nullptr;
    int n = -1, k = -1;
    read_data(in, &block, &n, &k);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(n, checked.n);
    EXPECT_EQ(k, checked.k);
    EXPECT_EQ(std::vector<int>(block, block + n), checked.values);
    block[n] = 42;  // room for one more, as with the checked form
    std::free(block);
    std::fclose(in);
  }
}

// Reads `text` with the four-argument form: from standard input, opened on
// `stdin_file`, when that is given, else from a stream of its own. Returns
// only when the input is good.
void read_four(const std::string& text, const std::string& stdin_file) {
  std::string copy = text;
  FILE* in = stdin_file.empty() ? fmemopen(copy.data(), copy.size(), "r")
                                : std::freopen(stdin_file.c_str(), "r", stdin);
  if (in == nullptr) std::_Exit(3);
  int* block = nullptr;
  int n = 0, k = 0;
  read_data(in, &block, &n, &k);
  std::free(block);
}

// On bad input: the program's line on standard error, then status 1.
TEST(ReadDataFourArgumentsDeathTest, BadInputEndsTheProcessAsTheProgramDoes) {
  const struct {
    const char* name;
    std::string text;
    bool from_stdin;
    const char* line;  // a regular expression for the whole of standard error
  } kCases[] = {
      {"a value short, standard input", "3 2 10 -4", true,
       "^heapselect: standard input: integer 5 \\(value 3 of 3\\), line 1: the input ends "
       "before it\n$"},
      {"word for n, another stream", "three 2 1 2 3", false,
       "^heapselect: data file: integer 1 \\(n\\), line 1: \"three\" is not a decimal "
       "integer\n$"},
      {"negative n, another stream", "-3 2 1 2 3", false,
       "^heapselect: data file: integer 1 \\(n\\), line 1: -3 is a negative number of "
       "values\n$"},
  };
  testsupport::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string stdin_file = c.from_stdin ? dir.write("data.txt", c.text) : "";
    EXPECT_EXIT(read_four(c.text, stdin_file), testing::ExitedWithCode(1), c.line);
  }
}

TEST(PrintData, WritesEachValueAndABlankThenNewline) {
  std::vector<int> many;
  std::string many_text;
  std::mt19937 rng(5);
  for (int i = 0; i < 30000; ++i) {  // more than one output buffer's worth
    many.push_back(static_cast<int>(rng()));
    many_text += std::to_string(many.back()) + " ";
  }
  const struct {
    const char* name;
    std::vector<int> values;
    int count;
    std::string expected;
  } kCases[] = {
      {"three values", {10, -4, 7}, 3, "10 -4 7 \n"},
      {"first values only", {10, -4, 7}, 2, "10 -4 \n"},
      {"count 0", {10}, 0, "\n"},
      {"negative count", {10}, -1, "\n"},
      {"32-bit limits", {INT_MIN, INT_MAX, 0}, 3, "-2147483648 2147483647 0 \n"},
      {"many values", many, static_cast<int>(many.size()), many_text + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::capture_stdout([&] { print_data(c.values.data(), c.count); }),
              c.expected);
  }
}

}  // namespace
