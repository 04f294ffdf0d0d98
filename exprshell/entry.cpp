// The entry loop of exprshell.
#include "entry.h"

#include <array>
#include <iostream>
#include <queue>
#include <string>
#include <string_view>
#include <system_error>

#include "expr.h"
#include "program.h"

namespace {

enum class Word { kRead, kInputEnded, kTooLong };

// The white space that `>>` skips in the C locale.
bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next word into `token` as `in >> token` would, but never more
// than kMaxWordLength bytes of it, and leaves the byte after it unread.
// Throws what the stream buffer throws.
Word readWord(std::streambuf* in, std::string& token) {
  using Traits = std::char_traits<char>;
  if (in == nullptr) return Word::kInputEnded;
  Traits::int_type c = in->sgetc();
  while (c != Traits::eof() && isSpace(c)) c = in->snextc();
  if (c == Traits::eof()) return Word::kInputEnded;
  token.clear();
  do {
    if (token.size() == kMaxWordLength) return Word::kTooLong;
    token.push_back(Traits::to_char_type(c));
    c = in->snextc();
  } while (c != Traits::eof() && !isSpace(c));
  return Word::kRead;
}

}  // namespace

int runEntry(std::istream& in, std::ostream& out, std::ostream& err) {
  out << "Entrez vos expressions\n"
      << "Terminez par ';' si vous ne souhaitez pas voir le resultat\n"
      << "Entrez 'end' pour terminer la saisie\n";
  out.flush();

  std::array<bool, kMaxExpressions> show{};
  std::queue<Expr> exprs;
  std::string token;
  int count = 0;
  int status = 0;
  while (token != "end") {
    Word word = Word::kInputEnded;
    try {
      word = readWord(in.rdbuf(), token);
    } catch (const std::system_error& e) {
      out.flush();
      err << "exprshell: " << e.what() << '\n';
      status = 1;
      break;
    }
    if (word == Word::kInputEnded) break;  // input ended without "end"
    if (word == Word::kTooLong) {
      out.flush();
      err << "exprshell: a word of more than " << kMaxWordLength
          << " bytes; the entry ends here and the expressions before it run\n";
      status = 1;
      break;
    }
    if (token == "end") continue;
    if (count == kMaxExpressions) {
      out.flush();
      err << "exprshell: more than " << kMaxExpressions
          << " expressions; the entry ends here and the first " << kMaxExpressions << " run\n";
      break;
    }
    if (token.back() == ';') {
      show[count] = false;
      token.pop_back();
    } else {
      show[count] = true;
    }
    // The whole word, a NUL byte included, so that nothing of it is lost.
    exprs.emplace(std::string_view(token));
    ++count;
  }
  out << '\n';

  Program program(exprs, show.data());
  program.exec(out, err);
  return status;
}
