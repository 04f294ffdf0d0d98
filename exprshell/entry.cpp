// The entry loop of exprshell.
#include "entry.h"

#include <array>
#include <iostream>
#include <queue>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "expr.h"
#include "program.h"
#include "words.h"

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
    WordRead word = WordRead::kInputEnded;
    try {
      word = read_word(in.rdbuf(), token, kMaxWordLength);
    } catch (const std::system_error& e) {
      out.flush();
      err << "exprshell: " << e.what() << '\n';
      status = 1;
      break;
    }
    if (word == WordRead::kInputEnded) break;  // input ended without "end"
    if (word == WordRead::kTooLong) {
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

  Program program(std::move(exprs), show.data());
  program.exec(out, err);
  return status;
}
