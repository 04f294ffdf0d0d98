// The entry loop: in process, where what is left unread can be seen, and
// through the built exprshell program.
#include "entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

#include "expr.h"
#include "run_program.h"
#include "sanitizers.h"
#include "temp_dir.h"

namespace {

const std::string kPrompt =
    "Entrez vos expressions\n"
    "Terminez par ';' si vous ne souhaitez pas voir le resultat\n"
    "Entrez 'end' pour terminer la saisie\n"
    "\n";

struct EntryCase {
  const char* name;
  std::string input;
  std::string out;  // after the prompt and its empty line
  std::string err;
  std::string unread;  // what the entry must leave in the input
};

const EntryCase kEntryCases[] = {
    {"end at once", "end\n", "", "", "\n"},
    {"no input at all", "", "", "", ""},
    {"the hidden first of three", "a=2; a*3\na+1\nend\n", "a*3 = 6\na+1 = 3\n", "", "\n"},
    {"';' alone is an empty hidden expression", ";\n1\nend\n", "1 = 1\n", "", "\n"},
    {"only the last ';' is removed", "a=1 a;;\nend\n", "a = 1\n",
     "error in \"a;\" at column 2: unexpected character ';'\n  a;\n   ^\n", "\n"},
    {"\"end;\" is queued hidden, then ends the entry", "end;\n2\nend\n", "",
     "error in \"end\": unknown variable \"end\"\n", "\n2\nend\n"},
    {"\"End\" and \"END\" are expressions", "End=1 END=End*2 end", "End = 1\nEND = 2\n", "", ""},
    {"words after \"end\" are left unread", "1 end 2 3\n", "1 = 1\n", "", " 2 3\n"},
    {"blanks, tabs and line breaks separate alike", "  1\t2\n\n3 \r\n 4 end",
     "1 = 1\n2 = 2\n3 = 3\n4 = 4\n", "", ""},
    {"input ending before \"end\" runs what was read", "x=5 x*x", "x = 5\nx*x = 25\n", "", ""},
    {"errors do not end the run", "1/ q 3 end", "3 = 3\n",
     "error in \"1/\" at column 3: expected a number, a name or '(', found end of expression\n"
     "  1/\n    ^\nerror in \"q\": unknown variable \"q\"\n",
     ""},
};

std::string repeatWord(const std::string& word, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += word + " ";
  return text;
}

TEST(RunEntry, FollowsTheEntryRules) {
  for (const auto& c : kEntryCases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runEntry(in, out, err), 0) << c.name;
    EXPECT_EQ(out.str(), kPrompt + c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    in.clear();
    std::string unread{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(unread, c.unread) << c.name;
  }
}

TEST(RunEntry, StopsAtTheFlagCapacity) {
  const std::string tooMany = "exprshell: more than " + std::to_string(kMaxExpressions) +
                              " expressions; the entry ends here and the first " +
                              std::to_string(kMaxExpressions) + " run\n";
  const struct {
    const char* name;
    std::string input;
    int shown;
    std::string err;
    std::string unread;
  } kCases[] = {
      {"exactly the capacity, then end", repeatWord("7", kMaxExpressions) + "end 9",
       kMaxExpressions, "", " 9"},
      {"exactly the capacity, then the input ends", repeatWord("7", kMaxExpressions),
       kMaxExpressions, "", ""},
      {"one more than the capacity", repeatWord("7", kMaxExpressions) + "8 9 end", kMaxExpressions,
       tooMany, " 9 end"},
      {"hidden ones count too", repeatWord("7;", kMaxExpressions) + "8 end", 0, tooMany, " end"},
  };
  for (const auto& c : kCases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runEntry(in, out, err), 0) << c.name;
    std::string expected = kPrompt;
    for (int i = 0; i < c.shown; ++i) expected += "7 = 7\n";
    EXPECT_EQ(out.str(), expected) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    in.clear();
    std::string unread{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(unread, c.unread) << c.name;
  }
}

// A stream buffer whose reads fail after `text`, as a read(2) error would.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override {
    throw std::system_error(EIO, std::generic_category(), "standard input: read error");
  }

 private:
  std::string text_;
};

const std::string kWordTooLong = "exprshell: a word of more than " +
                                 std::to_string(kMaxWordLength) +
                                 " bytes; the entry ends here and the expressions before it run\n";

TEST(RunEntry, EndsOnAWordTooLongOrAFailedRead) {
  // A hidden assignment of exactly kMaxWordLength bytes, ';' included.
  const std::string atLimit = std::string(kMaxWordLength - 3, 'v') + "=5;";
  const struct {
    const char* name;
    std::string input;
    bool readFails;  // reads beyond `input` fail
    int status;
    std::string out;  // after the prompt and its empty line
    std::string err;
    std::string unread;
  } kCases[] = {
      {"a word at the limit is taken", "1 " + atLimit + " 2; 3 end", false, 0, "1 = 1\n3 = 3\n", "",
       ""},
      {"one byte more ends the entry", "1 2; " + atLimit + "yz 3 end", false, 1, "1 = 1\n",
       kWordTooLong, "yz 3 end"},
      {"an endless word", "7 " + std::string(10 * kMaxWordLength, '\0'), false, 1, "7 = 7\n",
       kWordTooLong, std::string(9 * kMaxWordLength, '\0')},
      {"a failed read", "a=1 a+1", true, 1, "a = 1\n",
       "exprshell: standard input: read error: Input/output error\n", ""},
      {"a failed read at once", "", true, 1, "",
       "exprshell: standard input: read error: "
       "Input/output error\n",
       ""},
  };
  for (const auto& c : kCases) {
    std::istringstream text(c.input);
    FailingInput failing(c.input);
    std::istream in(c.readFails ? static_cast<std::streambuf*>(&failing) : text.rdbuf());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runEntry(in, out, err), c.status) << c.name;
    EXPECT_EQ(out.str(), kPrompt + c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    if (!c.readFails) {
      std::string unread{std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>()};
      EXPECT_EQ(unread, c.unread) << c.name;
    }
  }
}

TEST(ExprshellProgram, RunsTheEntryOnItsStandardStreams) {
  for (const auto& c : kEntryCases) {
    auto opts = testsupport::command(EXPRSHELL_BIN);
    opts.input = c.input;
    testsupport::RunResult r = testsupport::run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << testsupport::describe(r);
    EXPECT_EQ(r.out, kPrompt + c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(ExprshellProgram, SurvivesHostileInput) {
  const struct {
    const char* name;
    std::string input;
    std::string errContains;
  } kCases[] = {
      {"a word of open parentheses", std::string(kMaxWordLength, '(') + " end",
       "\" at column " + std::to_string(kMaxNesting + 1) + ": nested too deeply"},
      {"a NUL byte inside a word", std::string("1\0002 end", 7),
       "error in \"1\\x002\" at column 2: unexpected character '\\x00'\n"},
      {"a word at the length limit", std::string(kMaxWordLength, 'x') + " end",
       "unknown variable \"xxxxxxxx"},
  };
  for (const auto& c : kCases) {
    auto opts = testsupport::command(EXPRSHELL_BIN);
    opts.input = c.input;
    testsupport::RunResult r = testsupport::run_program(opts);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << testsupport::describe(r);
    EXPECT_EQ(r.out, kPrompt) << c.name;
    EXPECT_THAT(r.err, testing::HasSubstr(c.errContains)) << c.name;
  }
}

// Streams that end never, fail to read or fail to take the output: one line
// on standard error each, and status 1.
TEST(ExprshellProgram, ReportsStreamsThatFail) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string shell;  // run by sh -c with the program as $0 and the folder as $1
    std::string input;
    std::string out;
    std::string err;
    bool needsAddressSpace;  // skipped under a sanitizer
  } kCases[] = {
      {"standard input from /dev/zero", "exec \"$0\" </dev/zero", "", kPrompt, kWordTooLong, false},
      {"standard input a directory", "exec \"$0\" <\"$1\"", "", kPrompt,
       "exprshell: standard input: read error: Is a directory\n", false},
      {"standard output /dev/full", "exec \"$0\" >/dev/full", "1+2 end\n", "",
       "exprshell: standard output: write error: No space left on device\n", false},
      {"standard output closed", "exec \"$0\" >&-", "1+2 end\n", "",
       "exprshell: standard output: write error: Bad file descriptor\n", false},
      // A thousand words at the length limit, copied into expressions and
      // into the Program, need far more than 50 MB.
      {"memory that runs out",
       "tr '\\0' x </dev/zero | fold -w " + std::to_string(kMaxWordLength) +
           " | head -n 1000 | (ulimit -v 50000 && exec \"$0\")",
       "", kPrompt.substr(0, kPrompt.size() - 1), "exprshell: out of memory\n", true},
  };
  for (const auto& c : kCases) {
    if (c.needsAddressSpace && testsupport::kSanitized) {
      std::cout << "skipped under a sanitizer: " << c.name << "\n";
      continue;
    }
    auto opts = testsupport::command("/bin/sh", {"-c", c.shell, EXPRSHELL_BIN, dir.str()});
    opts.input = c.input;
    testsupport::RunResult r = testsupport::run_program(opts);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << testsupport::describe(r);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

}  // namespace
