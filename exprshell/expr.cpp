// Parsing of one expression, and its evaluation by parsing it again.
#include "expr.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A switch rather than a search of the list: every text is scanned twice.
bool isSymbolChar(char c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '(':
    case ')':
    case ',':
    case '=':
      return true;
    default:
      return false;
  }
}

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

// The operations of the postfix form that take no operand from the text.
enum class Op { kNegate, kAdd, kSubtract, kMultiply, kDivide, kRemainder, kPower };

// A variable that an evaluation reads before anything gave it a value.
struct UnknownVariable {
  std::string name;
};

// One evaluation in progress: runs the postfix steps of an expression, in
// the order in which the parser finds them, on a stack of values.
class Machine {
 public:
  explicit Machine(const VariableTable& variables) : variables_(variables) {}

  void push(float value) { stack_.push_back(value); }

  // Throws UnknownVariable for a name neither assigned earlier in the
  // expression nor in the table.
  void load(const std::string& name) {
    if (auto it = assigned_.find(name); it != assigned_.end()) {
      push(it->second);
      return;
    }
    auto it = variables_.find(name);
    if (it == variables_.end()) throw UnknownVariable{name};
    push(it->second);
  }

  // Assigns the top of the stack, leaving it there.
  void store(std::string name) { assigned_.insert_or_assign(std::move(name), stack_.back()); }

  void apply(Op op) {
    if (op == Op::kNegate) {
      stack_.back() = -stack_.back();
      return;
    }
    float right = stack_.back();
    stack_.pop_back();
    float& left = stack_.back();
    switch (op) {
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

  // The function of index `function` on the top `count` values.
  void call(std::uint32_t function, std::uint32_t count) {
    const float* args = stack_.data() + (stack_.size() - count);
    float value = applyFunction(function, args, count);
    stack_.resize(stack_.size() - count);
    stack_.push_back(value);
  }

  float result() const { return stack_.back(); }

  // Keeps the assignments, once the whole expression has succeeded.
  void commit(VariableTable& variables) {
    for (auto& [name, value] : assigned_) variables.insert_or_assign(name, value);
  }

 private:
  const VariableTable& variables_;
  std::vector<float> stack_;
  // Assignments wait here until the whole expression has succeeded.
  std::map<std::string, float> assigned_;
};

// Recursive descent over the grammar
//   expr    := name '=' expr | sum
//   sum     := product (('+' | '-') product)*
//   product := unary (('*' | '/' | '%') unary)*
//   unary   := ('+' | '-') unary | power
//   power   := primary ('^' unary)?
//   primary := number | name | name '(' [expr (',' expr)*] ')' | '(' expr ')'
// handing its postfix steps, as it finds them, to a machine that runs them,
// or to none when it only checks the text. Every cycle of the grammar passes
// through an assignment, a sign, a power, parentheses or a call: each of
// them counts one level of nesting for what it encloses, so the recursion
// is at most kMaxNesting cycles deep.
class ExprParser {
 public:
  ExprParser(std::string_view text, Machine* machine) : text_(text), machine_(machine) {}

  // Parses the whole text: the first error when it does not parse.
  std::optional<Expr::ParseError> run() {
    if (text_.empty()) return std::nullopt;
    try {
      advance();
      parseExpr(true);
      if (token_.kind != Kind::kEnd) fail(token_.start, "unexpected " + quoted(token_));
    } catch (const Failure&) {
      target_.clear();
      return std::move(error_);
    }
    return std::nullopt;
  }

  // The variable the whole text assigns, or "", once run has succeeded.
  std::string& target() { return target_; }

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
    error_ = Expr::ParseError{offset + 1, std::move(message)};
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
    } else if (isSymbolChar(c)) {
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
    std::size_t integerEnd = end;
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
    if (end == integerEnd && end - start <= kShortInteger) {
      token_ = Token{Kind::kNumber, start, end, shortInteger(start, end)};
      return;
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

  // The most digits of a literal with neither point nor exponent that
  // shortInteger reads: below 2^24, so every such value is a float exactly,
  // the one that from_chars would give. Most literals are such, and each
  // text is read twice.
  static constexpr std::size_t kShortInteger = 7;

  float shortInteger(std::size_t start, std::size_t end) const {
    std::int32_t value = 0;
    for (std::size_t i = start; i < end; ++i) value = value * 10 + (text_[i] - '0');
    return static_cast<float>(value);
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

  bool nextCharIs(char c) const { return token_.end < text_.size() && text_[token_.end] == c; }

  std::string tokenText() const {
    return std::string(text_.substr(token_.start, token_.end - token_.start));
  }

  void parseExpr(bool outermost) {
    if (token_.kind == Kind::kName && nextCharIs('=')) {
      std::string name = tokenText();
      {
        Nesting nesting(*this);
        advance();  // the name
        advance();  // '='
        parseExpr(false);
      }
      if (outermost) target_ = name;
      if (machine_ != nullptr) machine_->store(std::move(name));
      return;
    }
    parseSum();
    if (isSymbol('=')) fail(token_.start, "only a variable can be assigned");
  }

  void parseSum() {
    parseProduct();
    while (isSymbol('+') || isSymbol('-')) {
      auto op = isSymbol('+') ? Op::kAdd : Op::kSubtract;
      advance();
      parseProduct();
      apply(op);
    }
  }

  void parseProduct() {
    parseUnary();
    while (isSymbol('*') || isSymbol('/') || isSymbol('%')) {
      auto op = isSymbol('*') ? Op::kMultiply : isSymbol('/') ? Op::kDivide : Op::kRemainder;
      advance();
      parseUnary();
      apply(op);
    }
  }

  void parseUnary() {
    if (isSymbol('+') || isSymbol('-')) {
      bool negate = isSymbol('-');
      Nesting nesting(*this);
      advance();
      parseUnary();
      if (negate) apply(Op::kNegate);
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
      apply(Op::kPower);
    }
  }

  void parsePrimary() {
    switch (token_.kind) {
      case Kind::kNumber:
        if (machine_ != nullptr) machine_->push(token_.number);
        advance();
        return;
      case Kind::kName:
        if (nextCharIs('(')) {
          parseCall();
        } else {
          if (machine_ != nullptr) machine_->load(tokenText());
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
    if (machine_ != nullptr) machine_->call(function, count);
  }

  void expectClosing(const char* expected) {
    if (isSymbol(')')) {
      advance();
      return;
    }
    if (token_.kind == Kind::kEnd) fail(token_.start, "missing ')'");
    fail(token_.start, std::string("expected ") + expected + ", found " + quoted(token_));
  }

  void apply(Op op) {
    if (machine_ != nullptr) machine_->apply(op);
  }

  std::string_view text_;
  Machine* machine_;
  Token token_;
  int depth_ = 0;
  std::string target_;
  std::optional<Expr::ParseError> error_;
};

// A null text is taken as the empty one rather than read.
Expr::Expr(const char* text) : Expr(std::string_view(text != nullptr ? text : "")) {}

Expr::Expr(std::string_view text) : text_(text) {
  ExprParser parser(text_, nullptr);
  error_ = parser.run();
  target_ = std::move(parser.target());
}

Expr::Result Expr::evaluate(VariableTable& variables) const {
  if (error_) return Result{false, 0.0f, error_->message};
  if (empty()) return Result{false, 0.0f, "empty expression"};

  // The text parsed when the Expr was built, so it parses again, this time
  // running its steps; what they need lives only as long as this call.
  Machine machine(variables);
  try {
    if (auto error = ExprParser(text_, &machine).run()) {
      return Result{false, 0.0f, error->message};
    }
  } catch (const UnknownVariable& unknown) {
    return Result{false, 0.0f, "unknown variable \"" + unknown.name + "\""};
  }
  machine.commit(variables);
  return Result{true, machine.result(), {}};
}
