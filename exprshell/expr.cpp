// Parsing of one expression into postfix code, and its evaluation.
#include "expr.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace {

struct Function {
  const char* name;
  std::uint32_t minArgs;
  std::uint32_t maxArgs;
};

constexpr std::uint32_t kAny = std::numeric_limits<std::uint32_t>::max();

// The index of an entry is the argument of its kCall step.
constexpr Function kFunctions[] = {
    {"sqrt", 1, 1}, {"abs", 1, 1}, {"exp", 1, 1},    {"log", 1, 1},
    {"sin", 1, 1},  {"cos", 1, 1}, {"min", 2, kAny}, {"max", 2, kAny},
};

// min and max by one rule in every build (fmin and fmax leave both of these
// open, and the compiler may swap their operands): a nan argument is passed
// over, so the result is nan only when every argument is; and -0 counts as
// less than 0, so min(-0,0) is -0 and max(-0,0) is 0 in either order.
float lesser(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

float greater(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

float applyFunction(std::uint32_t index, const float* args, std::uint32_t count) {
  switch (index) {
    case 0:
      return std::sqrt(args[0]);
    case 1:
      return std::fabs(args[0]);
    case 2:
      return std::exp(args[0]);
    case 3:
      return std::log(args[0]);
    case 4:
      return std::sin(args[0]);
    case 5:
      return std::cos(args[0]);
    default: {
      // min and max.
      float result = args[0];
      for (std::uint32_t i = 1; i < count; ++i) {
        result = index == 6 ? lesser(result, args[i]) : greater(result, args[i]);
      }
      return result;
    }
  }
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte as the user may read it in a message.
std::string showChar(unsigned char c) {
  if (c < 0x20 || c >= 0x7f) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    return buffer;
  }
  return std::string(1, static_cast<char>(c));
}

}  // namespace

std::string formatNumber(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Plain decimals where they stay short, powers of ten beyond; both give
  // the fewest digits that read back to the same float.
  float magnitude = std::fabs(value);
  auto format = (magnitude == 0.0f || (magnitude >= 1e-5f && magnitude < 1e9f))
                    ? std::chars_format::fixed
                    : std::chars_format::scientific;
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, format).ptr;
  return std::string(buffer, end);
}

// Recursive descent over the grammar
//   expr    := name '=' expr | sum
//   sum     := product (('+' | '-') product)*
//   product := unary (('*' | '/' | '%') unary)*
//   unary   := ('+' | '-') unary | power
//   power   := primary ('^' unary)?
//   primary := number | name | name '(' [expr (',' expr)*] ')' | '(' expr ')'
// emitting postfix steps as it goes. Every cycle of the grammar passes
// through an assignment, a sign, a power, parentheses or a call: each of
// them counts one level of nesting for what it encloses.
class ExprParser {
 public:
  explicit ExprParser(Expr& expr) : expr_(expr), text_(expr.text_) {}

  void run() {
    if (text_.empty()) return;
    try {
      advance();
      parseExpr(true);
      if (token_.kind != Kind::kEnd) fail(token_.start, "unexpected " + quoted(token_));
    } catch (const Failure&) {
      expr_.code_.clear();
      expr_.constants_.clear();
      expr_.names_.clear();
      expr_.target_.clear();
    }
  }

 private:
  enum class Kind { kEnd, kNumber, kName, kSymbol };
  struct Token {
    Kind kind = Kind::kEnd;
    std::size_t start = 0;
    std::size_t end = 0;
    float number = 0.0f;
  };
  struct Failure {};

  class Nesting {
   public:
    explicit Nesting(ExprParser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting) {
        parser_.fail(parser_.token_.start,
                     "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
      }
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    ExprParser& parser_;
  };

  [[noreturn]] void fail(std::size_t offset, std::string message) {
    expr_.error_ = Expr::ParseError{offset + 1, std::move(message)};
    throw Failure{};
  }

  bool isSymbol(char c) const { return token_.kind == Kind::kSymbol && text_[token_.start] == c; }

  std::string quoted(const Token& token) const {
    if (token.kind == Kind::kEnd) return "end of expression";
    std::string shown;
    for (std::size_t i = token.start; i < token.end; ++i) {
      shown += showChar(static_cast<unsigned char>(text_[i]));
    }
    return "'" + shown + "'";
  }

  // Reads the next token into token_.
  void advance() {
    std::size_t pos = token_.end;
    token_ = Token{Kind::kEnd, pos, pos, 0.0f};
    if (pos >= text_.size()) return;
    char c = text_[pos];
    if (isLetter(c)) {
      std::size_t end = pos + 1;
      while (end < text_.size() && (isLetter(text_[end]) || isDigit(text_[end]))) ++end;
      token_ = Token{Kind::kName, pos, end, 0.0f};
    } else if (isDigit(c) || (c == '.' && pos + 1 < text_.size() && isDigit(text_[pos + 1]))) {
      lexNumber(pos);
    } else if (std::string_view("+-*/%^(),=").find(c) != std::string_view::npos) {
      token_ = Token{Kind::kSymbol, pos, pos + 1, 0.0f};
    } else {
      fail(pos, "unexpected character '" + showChar(static_cast<unsigned char>(c)) + "'");
    }
  }

  void lexNumber(std::size_t start) {
    std::size_t end = start;
    auto digits = [&] {
      while (end < text_.size() && isDigit(text_[end])) ++end;
    };
    digits();
    if (end < text_.size() && text_[end] == '.') {
      ++end;
      digits();
    }
    std::size_t mantissaEnd = end;
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      std::size_t exponent = end + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) {
        ++exponent;
      }
      if (exponent >= text_.size() || !isDigit(text_[exponent])) {
        fail(end, "malformed number: the exponent has no digits");
      }
      end = exponent;
      digits();
    }
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + end, value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      if (overflows(start, mantissaEnd, end)) {
        fail(start, "number out of range for a 32-bit float");
      }
      value = 0.0f;  // below the smallest float
    } else if (ec != std::errc() || ptr != text_.data() + end) {
      fail(start, "malformed number");  // not expected: the scan above matches the format
    }
    token_ = Token{Kind::kNumber, start, end, value};
  }

  // For a literal that converts out of range: whether it is too large
  // rather than too small, from the decimal power of its first significant
  // digit (at least 0 means its value is at least 1).
  bool overflows(std::size_t start, std::size_t mantissaEnd, std::size_t end) const {
    long long power = 0;
    long long zerosAfterPoint = 0;
    bool seenPoint = false;
    bool seenSignificant = false;
    for (std::size_t i = start; i < mantissaEnd; ++i) {
      char c = text_[i];
      if (c == '.') {
        seenPoint = true;
      } else if (seenSignificant) {
        if (!seenPoint) ++power;
      } else if (c == '0') {
        if (seenPoint) ++zerosAfterPoint;
      } else {
        seenSignificant = true;
        power = seenPoint ? -(zerosAfterPoint + 1) : 0;
      }
    }
    if (!seenSignificant) return false;
    long long exponent = 0;
    bool negative = false;
    std::size_t i = mantissaEnd + 1;
    if (i < end && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    for (; i < end; ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (text_[i] - '0');
    }
    return power + (negative ? -exponent : exponent) >= 0;
  }

  void emit(Expr::Op op, std::uint32_t arg = 0, std::uint32_t count = 0) {
    expr_.code_.push_back(Expr::Step{op, arg, count});
  }

  std::uint32_t nameIndex(std::string name) {
    auto [it, added] =
        nameIndices_.try_emplace(name, static_cast<std::uint32_t>(expr_.names_.size()));
    if (added) expr_.names_.push_back(std::move(name));
    return it->second;
  }

  bool nextCharIs(char c) const { return token_.end < text_.size() && text_[token_.end] == c; }

  std::string tokenText() const { return text_.substr(token_.start, token_.end - token_.start); }

  void parseExpr(bool outermost) {
    if (token_.kind == Kind::kName && nextCharIs('=')) {
      std::string name = tokenText();
      {
        Nesting nesting(*this);
        advance();  // the name
        advance();  // '='
        parseExpr(false);
      }
      if (outermost) expr_.target_ = name;
      emit(Expr::Op::kStore, nameIndex(std::move(name)));
      return;
    }
    parseSum();
    if (isSymbol('=')) fail(token_.start, "only a variable can be assigned");
  }

  void parseSum() {
    parseProduct();
    while (isSymbol('+') || isSymbol('-')) {
      auto op = isSymbol('+') ? Expr::Op::kAdd : Expr::Op::kSubtract;
      advance();
      parseProduct();
      emit(op);
    }
  }

  void parseProduct() {
    parseUnary();
    while (isSymbol('*') || isSymbol('/') || isSymbol('%')) {
      auto op = isSymbol('*')   ? Expr::Op::kMultiply
                : isSymbol('/') ? Expr::Op::kDivide
                                : Expr::Op::kRemainder;
      advance();
      parseUnary();
      emit(op);
    }
  }

  void parseUnary() {
    if (isSymbol('+') || isSymbol('-')) {
      bool negate = isSymbol('-');
      Nesting nesting(*this);
      advance();
      parseUnary();
      if (negate) emit(Expr::Op::kNegate);
      return;
    }
    parsePower();
  }

  void parsePower() {
    parsePrimary();
    if (isSymbol('^')) {
      Nesting nesting(*this);
      advance();
      parseUnary();
      emit(Expr::Op::kPower);
    }
  }

  void parsePrimary() {
    switch (token_.kind) {
      case Kind::kNumber:
        emit(Expr::Op::kPush, static_cast<std::uint32_t>(expr_.constants_.size()));
        expr_.constants_.push_back(token_.number);
        advance();
        return;
      case Kind::kName:
        if (nextCharIs('(')) {
          parseCall();
        } else {
          emit(Expr::Op::kLoad, nameIndex(tokenText()));
          advance();
        }
        return;
      case Kind::kSymbol:
        if (isSymbol('(')) {
          Nesting nesting(*this);
          advance();
          parseExpr(false);
          expectClosing("')' or an operator");
          return;
        }
        break;
      case Kind::kEnd:
        break;
    }
    fail(token_.start, "expected a number, a name or '(', found " + quoted(token_));
  }

  void parseCall() {
    Token name = token_;
    std::string nameText = tokenText();
    std::uint32_t function = 0;
    while (function < std::size(kFunctions) && nameText != kFunctions[function].name) ++function;
    if (function == std::size(kFunctions)) {
      fail(name.start, "unknown function \"" + nameText + "\"");
    }
    Nesting nesting(*this);
    advance();  // the name
    advance();  // '('
    std::uint32_t count = 0;
    if (!isSymbol(')')) {
      parseExpr(false);
      ++count;
      while (isSymbol(',')) {
        advance();
        parseExpr(false);
        ++count;
      }
    }
    expectClosing("',' or ')'");
    const Function& f = kFunctions[function];
    if (count < f.minArgs || count > f.maxArgs) {
      std::string expected = f.minArgs == f.maxArgs ? std::to_string(f.minArgs)
                                                    : "at least " + std::to_string(f.minArgs);
      fail(name.start, nameText + " takes " + expected +
                           (f.minArgs == 1 && f.maxArgs == 1 ? " argument" : " arguments") +
                           ", not " + std::to_string(count));
    }
    emit(Expr::Op::kCall, function, count);
  }

  void expectClosing(const char* expected) {
    if (isSymbol(')')) {
      advance();
      return;
    }
    if (token_.kind == Kind::kEnd) fail(token_.start, "missing ')'");
    fail(token_.start, std::string("expected ") + expected + ", found " + quoted(token_));
  }

  Expr& expr_;
  const std::string& text_;
  Token token_;
  int depth_ = 0;
  std::unordered_map<std::string, std::uint32_t> nameIndices_;
};

// A null text is taken as the empty one rather than read.
Expr::Expr(const char* text) : Expr(std::string_view(text != nullptr ? text : "")) {}

Expr::Expr(std::string_view text) : text_(text) { ExprParser(*this).run(); }

Expr::Result Expr::evaluate(VariableTable& variables) const {
  if (error_) return Result{false, 0.0f, error_->message};
  if (empty()) return Result{false, 0.0f, "empty expression"};

  // Assignments wait here until the whole expression has succeeded.
  std::vector<std::optional<float>> assigned(names_.size());
  std::vector<float> stack;
  for (const Step& step : code_) {
    switch (step.op) {
      case Op::kPush:
        stack.push_back(constants_[step.arg]);
        break;
      case Op::kLoad: {
        if (assigned[step.arg]) {
          stack.push_back(*assigned[step.arg]);
          break;
        }
        auto it = variables.find(names_[step.arg]);
        if (it == variables.end()) {
          return Result{false, 0.0f, "unknown variable \"" + names_[step.arg] + "\""};
        }
        stack.push_back(it->second);
        break;
      }
      case Op::kStore:
        assigned[step.arg] = stack.back();
        break;
      case Op::kNegate:
        stack.back() = -stack.back();
        break;
      case Op::kCall: {
        const float* args = stack.data() + (stack.size() - step.count);
        float value = applyFunction(step.arg, args, step.count);
        stack.resize(stack.size() - step.count);
        stack.push_back(value);
        break;
      }
      default: {
        float right = stack.back();
        stack.pop_back();
        float& left = stack.back();
        switch (step.op) {
          case Op::kAdd:
            left += right;
            break;
          case Op::kSubtract:
            left -= right;
            break;
          case Op::kMultiply:
            left *= right;
            break;
          case Op::kDivide:
            left /= right;
            break;
          case Op::kRemainder:
            left = std::fmod(left, right);
            break;
          default:  // kPower
            left = std::pow(left, right);
            break;
        }
      }
    }
  }
  for (std::size_t i = 0; i < assigned.size(); ++i) {
    if (assigned[i]) variables[names_[i]] = *assigned[i];
  }
  return Result{true, stack.back(), {}};
}
