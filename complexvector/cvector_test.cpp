// Complex's text form; CVector's fixed capacity, its output, and the copies
// and moves that must each own their array (run under AddressSanitizer, a
// shared or leaked array fails here).
#include "cvector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::is_empty_v<OutOfBound> && !std::is_polymorphic_v<OutOfBound>);
static_assert(std::is_trivially_copyable_v<Complex>);
static_assert(std::is_nothrow_move_constructible_v<CVector>);
static_assert(std::is_nothrow_move_assignable_v<CVector>);
static_assert(!std::is_convertible_v<std::uint32_t, CVector>,
              "the capacity constructor is explicit");

namespace {

std::vector<Complex> contents(const CVector& v) { return {v.begin(), v.end()}; }

std::string text(const CVector& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Counts the flushes reaching the buffer, to see std::endl at work.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

TEST(ComplexTest, TextFormFollowsTheStreamSettings) {
  const struct {
    const char* name;
    Complex c;
    void (*setup)(std::ostream&);
    const char* expected;
  } kCases[] = {
      {"default is zero", Complex(), [](std::ostream&) {}, "(0, 0)"},
      {"imaginary part defaults to zero", Complex(2.5f), [](std::ostream&) {}, "(2.5, 0)"},
      {"negative parts", Complex(-1.0f, -0.25f), [](std::ostream&) {}, "(-1, -0.25)"},
      {"six significant digits by default", Complex(1.0f / 3, 2.0f / 3), [](std::ostream&) {},
       "(0.333333, 0.666667)"},
      {"exponent form for large and small", Complex(1e10f, 1e-5f), [](std::ostream&) {},
       "(1e+10, 1e-05)"},
      {"stream precision", Complex(1.0f / 3, 2.0f / 3),
       [](std::ostream& os) { os << std::setprecision(3); }, "(0.333, 0.667)"},
      {"fixed notation", Complex(1.5f, -2.0f),
       [](std::ostream& os) { os << std::fixed << std::setprecision(2); }, "(1.50, -2.00)"},
      {"width pads the whole element", Complex(1.0f, 2.0f),
       [](std::ostream& os) { os << std::setw(10); }, "    (1, 2)"},
      {"fill and left adjustment", Complex(1.0f, 2.0f),
       [](std::ostream& os) { os << std::left << std::setfill('*') << std::setw(8); }, "(1, 2)**"},
  };
  for (const auto& tc : kCases) {
    std::ostringstream os;
    tc.setup(os);
    os << tc.c;
    EXPECT_EQ(os.str(), tc.expected) << tc.name;
  }
}

TEST(CVectorTest, HoldsExactlyItsCapacityThenThrowsAndStaysAsItWas) {
  const struct {
    const char* name;
    std::uint32_t capacity;
  } kCases[] = {{"capacity 0", 0}, {"capacity 1", 1}, {"capacity 3", 3}};
  for (const auto& tc : kCases) {
    CVector v(tc.capacity);
    EXPECT_EQ(v.get_size(), 0) << tc.name;
    std::vector<Complex> stored;
    std::string expected_text;
    // Two pushes past the end: a full vector keeps refusing.
    for (std::uint32_t i = 0; i < tc.capacity + 2; ++i) {
      const Complex c(static_cast<float>(i) + 1.0f, -static_cast<float>(i) - 0.5f);
      if (i < tc.capacity) {
        EXPECT_NO_THROW(v.push_back(c)) << tc.name << ", push " << i;
        stored.push_back(c);
        std::ostringstream line;
        line << c << '\n';
        expected_text += line.str();
      } else {
        EXPECT_THROW(v.push_back(c), OutOfBound) << tc.name << ", push " << i;
      }
      EXPECT_EQ(v.get_size(), static_cast<std::int32_t>(stored.size())) << tc.name;
      EXPECT_EQ(contents(v), stored) << tc.name << ", after push " << i;
    }
    EXPECT_EQ(v.get_capacity(), tc.capacity) << tc.name;
    EXPECT_EQ(text(v), expected_text) << tc.name;
  }
}

TEST(CVectorTest, RefusesACapacityItsSizeCouldNotCount) {
  for (const std::uint32_t capacity : {std::uint32_t{0x80000000u}, std::uint32_t{UINT32_MAX}}) {
    EXPECT_THROW(CVector{capacity}, std::length_error) << capacity;
  }
}

TEST(CVectorTest, WritesStoredElementsOnlyOneFlushedLineEach) {
  const struct {
    const char* name;
    std::uint32_t capacity;
    std::vector<Complex> pushed;
    const char* expected;
  } kCases[] = {
      {"empty, no room", 0, {}, ""},
      {"empty, with room", 4, {}, ""},
      {"two of four, first first", 4, {Complex(1, 2), Complex(-3.5f)}, "(1, 2)\n(-3.5, 0)\n"},
  };
  for (const auto& tc : kCases) {
    CVector v(tc.capacity);
    for (const Complex& c : tc.pushed) v.push_back(c);
    CountingBuf buf;
    std::ostream os(&buf);
    EXPECT_EQ(&(os << v), &os) << tc.name;
    EXPECT_EQ(buf.str(), tc.expected) << tc.name;
    EXPECT_EQ(buf.syncs, static_cast<int>(tc.pushed.size())) << tc.name;
  }
}

// A source of capacity 4 holding two elements, for the copy and move tests.
class CVectorCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.emplace(4);
    for (const Complex& c : values) source->push_back(c);
  }

  // The moved-from state: empty, capacity 0, refuses pushes, writes nothing.
  static void ExpectMovedFrom(CVector& v) {
    EXPECT_EQ(v.get_size(), 0);
    EXPECT_EQ(v.get_capacity(), 0u);
    EXPECT_EQ(v.begin(), v.end());
    EXPECT_EQ(text(v), "");
    EXPECT_THROW(v.push_back(Complex(9, 9)), OutOfBound);
  }

  const std::vector<Complex> values{Complex(1, 2), Complex(3, 4)};
  std::optional<CVector> source;
};

TEST_F(CVectorCopyTest, CopyConstructionOwnsItsArrayAndOutlivesTheSource) {
  CVector copy(*source);
  EXPECT_NE(copy.begin(), source->begin());
  EXPECT_EQ(copy.get_capacity(), 4u);
  source->push_back(Complex(5, 6));
  copy.push_back(Complex(7, 8));
  EXPECT_EQ(contents(*source), (std::vector<Complex>{values[0], values[1], Complex(5, 6)}));
  source.reset();
  EXPECT_EQ(contents(copy), (std::vector<Complex>{values[0], values[1], Complex(7, 8)}));
  copy.push_back(Complex(0, 1));
  EXPECT_THROW(copy.push_back(Complex(0, 2)), OutOfBound);
}

TEST_F(CVectorCopyTest, CopyAssignmentTakesCapacityAndElementsIntoItsOwnArray) {
  CVector target(1);
  target.push_back(Complex(-1, -1));
  target = *source;
  EXPECT_NE(target.begin(), source->begin());
  EXPECT_EQ(target.get_capacity(), 4u);
  source.reset();
  EXPECT_EQ(contents(target), values);
  EXPECT_EQ(text(target), "(1, 2)\n(3, 4)\n");
}

TEST_F(CVectorCopyTest, SelfAssignmentKeepsTheVector) {
  CVector& alias = *source;
  *source = alias;
  EXPECT_EQ(contents(*source), values);
  *source = std::move(alias);
  EXPECT_EQ(contents(*source), values);
  EXPECT_EQ(source->get_capacity(), 4u);
  source->push_back(Complex(5, 6));
  EXPECT_EQ(source->get_size(), 3);
}

TEST_F(CVectorCopyTest, MoveConstructionTakesTheArrayAndLeavesAnEmptyVector) {
  const Complex* array = source->begin();
  CVector moved(std::move(*source));
  EXPECT_EQ(moved.begin(), array);
  EXPECT_EQ(contents(moved), values);
  EXPECT_EQ(moved.get_capacity(), 4u);
  ExpectMovedFrom(*source);
  // Still assignable, and then a vector like any other.
  *source = CVector(1);
  source->push_back(Complex(1));
  EXPECT_EQ(text(*source), "(1, 0)\n");
}

TEST_F(CVectorCopyTest, MoveAssignmentReleasesTheOldArrayAndTakesTheSourceOne) {
  CVector target(8);
  target.push_back(Complex(-1, -1));
  const Complex* array = source->begin();
  target = std::move(*source);
  EXPECT_EQ(target.begin(), array);
  EXPECT_EQ(contents(target), values);
  EXPECT_EQ(target.get_capacity(), 4u);
  ExpectMovedFrom(*source);
  source.reset();
  EXPECT_EQ(contents(target), values);
}

}  // namespace
