// The engine that shares the printed bytes among open readings, on its own:
// by blocks, byte by byte, at a reading's end, at a dropped reading, and
// within its bound on the ways.
#include "readings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readerswriters_trace.h"

namespace {

using synctrace::Event;
using synctrace::Hypothesis;
using Ways = std::vector<std::vector<int>>;

// A hypothesis over `file` with `open` readings begun, none shown yet.
Hypothesis opened(const std::string& file, int open) {
  Hypothesis h{file, {{}}};
  for (int i = 0; i < open; ++i) synctrace::begin(h);
  return h;
}

TEST(Readings, TextIsSharedOutAsTheBytesAllow) {
  const std::string big(TAILLE_BLOC, 'x');
  const struct {
    const char* name;
    std::string file;
    int open;
    std::string text;
    Ways ways;  // after the text
  } kCases[] = {
      {"one reading, the whole file", "AB", 1, "AB", {{2}}},
      {"two whole texts, one after the other", "AB", 2, "ABAB", {{2, 2}}},
      {"two texts byte by byte", "AB", 2, "AABB", {{2, 2}}},
      {"one reading part-way: either of the two", "AB", 2, "A", {{0, 1}}},
      {"bytes no reading can show", "AB", 2, "ABBA", {}},
      {"a byte beyond the file", "AB", 1, "ABA", {}},
      {"blocks of two readings interleaved",
       big + "yz",
       2,
       big + big + "yzyz",
       {{TAILLE_BLOC + 2, TAILLE_BLOC + 2}}},
      {"a block of one between blocks of the other",
       big + "yz",
       2,
       big + big + "yz",
       {{TAILLE_BLOC, TAILLE_BLOC + 2}}},
  };
  for (const auto& c : kCases) {
    Hypothesis h = opened(c.file, c.open);
    synctrace::showText(h, c.text);
    EXPECT_EQ(h.ways, c.ways) << c.name;
  }
}

TEST(Readings, AReadingEndsOnlyOnceItHasShownTheWholeFile) {
  Hypothesis h = opened("AB", 2);
  synctrace::showText(h, "ABA");
  synctrace::endReading(h);  // the one that showed "AB"
  EXPECT_EQ(h.ways, (Ways{{1}}));
  synctrace::endReading(h);  // the other has shown "A" only
  EXPECT_TRUE(h.ways.empty());

  Hypothesis none = opened("AB", 0);
  synctrace::endReading(none);
  EXPECT_TRUE(none.ways.empty()) << "no reading open";
}

TEST(Readings, ADroppedReadingIsAnyOneOfTheOpenOnes) {
  Hypothesis h = opened("AB", 2);
  synctrace::showText(h, "AB");
  synctrace::apply(h, {Event::kDrop, ""});
  EXPECT_EQ(h.ways, (Ways{{0}, {2}}));
  synctrace::apply(h, {Event::kText, "AB"});
  synctrace::apply(h, {Event::kEnd, ""});
  EXPECT_EQ(h.ways, (Ways{{}})) << "the one left shows the file and ends";
}

// Readings of one letter over a file of that letter can share a text in
// very many ways: the engine keeps a bounded number of them, then counts.
TEST(Readings, TheWaysStayWithinTheirBound) {
  Hypothesis h = opened(std::string(40, 'Q'), 12);
  synctrace::showText(h, std::string(60, 'Q'));
  EXPECT_TRUE(h.holds());
  EXPECT_TRUE(h.counted);
  EXPECT_LE(h.ways.size(), synctrace::kMostWays);
}

// Counted, the readings still show bytes of the file, no more than they can
// hold, and end only once enough has been shown; once none is open, the
// ways are followed again.
TEST(Readings, CountedReadingsKeepTheirTotals) {
  const std::string file(40, 'Q');
  const struct {
    const char* name;
    std::vector<Event> events;  // after 12 readings have shown 60 bytes
    bool holds;
  } kCases[] = {
      {"up to all they hold", {{Event::kText, std::string(12 * 40 - 60, 'Q')}}, true},
      {"more than they hold", {{Event::kText, std::string(12 * 40 - 59, 'Q')}}, false},
      {"a byte the file does not hold", {{Event::kText, "R"}}, false},
      {"one ends: 40 of the 60 bytes were its own", {{Event::kEnd, ""}}, true},
      {"two end: 80 bytes shown, not 60", {{Event::kEnd, ""}, {Event::kEnd, ""}}, false},
      {"a reading dropped may have shown them all",
       {{Event::kDrop, ""}, {Event::kDrop, ""}, {Event::kText, std::string(10 * 40, 'Q')}},
       true},
  };
  for (const auto& c : kCases) {
    Hypothesis h = opened(file, 12);
    synctrace::showText(h, std::string(60, 'Q'));
    ASSERT_TRUE(h.counted) << c.name;
    for (const Event& e : c.events) synctrace::apply(h, e);
    EXPECT_EQ(h.holds(), c.holds) << c.name;
  }

  // Once the last one has ended, the ways are followed again, over the
  // file as the writes that may then come leave it.
  Hypothesis h = opened(file, 12);
  synctrace::showText(h, std::string(60, 'Q'));
  ASSERT_TRUE(h.counted);
  synctrace::showText(h, std::string(12 * 40 - 60, 'Q'));
  for (int i = 0; i < 12; ++i) synctrace::endReading(h);
  EXPECT_FALSE(h.counted);
  EXPECT_EQ(h.ways, (Ways{{}}));
  h.file += 'A';
  synctrace::begin(h);
  synctrace::showText(h, file + "A");
  EXPECT_EQ(h.ways, (Ways{{41}}));
}

}  // namespace
