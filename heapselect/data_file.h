// The integer data file of heapselect, and the printing of integer lists.
//
// A data file is plain text: white-space separated decimal integers n, k,
// then the n values. Each integer is read the way one "%d" conversion reads
// it (leading white space of any kind, an optional '+' or '-', then decimal
// digits), and nothing after the n-th value is looked at. read_data checks
// what "%d" would leave undefined or silently wrong -- missing integers, text
// that is no integer, values outside the signed 32-bit range, a negative n, a
// block that cannot be allocated -- and reports it to its caller instead of
// guessing. Integer lists are written as each value followed by one blank,
// then a newline, byte for byte as printf("%d ") would write them.
#pragma once

#include <cstddef>
#include <cstdio>

// What read_data found wrong with its input.
enum DataFault {
  DATA_OK,
  DATA_ENDS,            // the input ends before the integer
  DATA_NOT_INTEGER,     // the text there is no decimal integer
  DATA_OUT_OF_RANGE,    // the integer lies outside the signed 32-bit range
  DATA_NEGATIVE_COUNT,  // n is negative
  DATA_NO_MEMORY,       // the values block cannot be allocated
  DATA_READ_ERROR,      // the stream reported an error
};

// Where and what: enough for one line of diagnostic.
struct DataError {
  DataFault fault;
  long long integer;  // which integer, from 1: n is 1, k is 2, value i (from 0) is i + 3
  long long line;     // its line, from 1; for DATA_ENDS the line where the input ends
  int n;              // n, once read (for naming a value "value i of n")
  int error_number;   // errno, for DATA_READ_ERROR and DATA_NO_MEMORY
  char text[128];     // the offending text, made printable and cut short when long
};

// Reads n, k and the n values from `stream`, which the caller opened and
// keeps (it is neither closed nor rewound). On success returns 0 and stores
// the address of a new block with room for n + 1 values (the n values at
// positions 0 to n - 1, position n unset) that the caller frees with free().
// On failure returns -1, fills *error, frees what it allocated and stores a
// null block. Blocks until the stream gives the integers it needs or ends;
// consumes no more than those integers plus one character of look-ahead and
// what the stream's own buffer reads ahead. The block grows with the values
// actually read, so a huge n followed by little input costs little memory.
int read_data(FILE* stream, int** data, int* n, int* k, DataError* error);

// The four-argument form, for callers that rely on a complete, well-formed
// file and have no failure path of their own. On good input it stores the
// same block, n and k as the checked form. On bad input it writes the
// checked form's report, as report_data_error does, naming the stream
// "standard input" when it is stdin and "data file" otherwise, then ends the
// process with status 1 (through exit, so standard output is flushed first).
void read_data(FILE* stream, int** data, int* n, int* k);

// Writes heapselect's one line for `error` on standard error:
// "heapselect: <describe_data_error's line>\n", in one write.
void report_data_error(const DataError* error, const char* input);

// Writes one line for `error`, without a trailing newline, into `buffer`:
// "<input>: integer 4 (value 2 of 3), line 2: "abc" is not a decimal integer".
// `input` names the stream ("standard input" or the file's name).
void describe_data_error(const DataError* error, const char* input, char* buffer, size_t size);

// Writes the first `count` values of `values`, each followed by one blank,
// then "\n", on standard output; a count of 0 or less writes the newline alone.
void print_data(const int* values, int count);

// A run of "%d " values built in memory and handed to standard output in
// large blocks, for lists of millions of values. Whatever else the caller
// writes on standard output in between must come after a flush.
struct ValueWriter {
  size_t used;
  char text[1 << 16];
};

inline void writer_start(ValueWriter* writer) { writer->used = 0; }

// Hands the buffered text to stdout (buffered itself, so it may not reach the
// descriptor yet).
void writer_flush(ValueWriter* writer);

// Appends the value and one blank.
void writer_put(ValueWriter* writer, int value);
