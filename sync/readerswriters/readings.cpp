// The sharing of the readings' texts: every way the printed bytes can be
// shared out among the open readings, by blocks first, then byte by byte;
// and the counts that stand for the ways once these are too many.
#include "readings.h"

#include <algorithm>
#include <map>
#include <utility>

#include "readerswriters_trace.h"

namespace synctrace {
namespace {

using Ways = std::vector<std::vector<int>>;

// How following a text went: shared out, in no way at all, or given up for
// counts because the ways were too many or cost too much.
enum class Outcome { kShown, kNone, kTooMany };

// Sorts the ways and drops the doubles; false when too many are left.
bool normalise(Ways& ways) {
  std::sort(ways.begin(), ways.end());
  ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
  return ways.size() <= kMostWays;
}

void refute(Hypothesis& h) {
  h.counted = false;
  h.ways.clear();
}

long fileSize(const Hypothesis& h) { return static_cast<long>(h.file.size()); }

// Keeps the counts within what the open readings can hold; once none is
// open, the ways are followed again.
void settle(Hypothesis& h) {
  h.most = std::min(h.most, h.open * fileSize(h));
  if (h.least > h.most) {
    refute(h);
  } else if (h.open == 0) {
    h.counted = false;
    h.ways = {{}};
    h.steps = std::max(h.steps, 0L);  // what the ways overspent is not carried
  }
}

// Counts the open readings from now on, from the ways they had.
void countFrom(Hypothesis& h) {
  h.counted = true;
  h.open = static_cast<int>(h.ways.front().size());
  h.least = h.most = -1;
  for (const auto& way : h.ways) {
    long shown = 0;
    for (int p : way) shown += p;
    if (h.least < 0 || shown < h.least) h.least = shown;
    h.most = std::max(h.most, shown);
  }
  h.bytes.reset();
  for (char c : h.file) h.bytes.set(static_cast<unsigned char>(c));
  Ways().swap(h.ways);
}

void countText(Hypothesis& h, std::string_view text) {
  for (char c : text)
    if (!h.bytes.test(static_cast<unsigned char>(c))) return refute(h);
  h.least += static_cast<long>(text.size());
  h.most += static_cast<long>(text.size());
  settle(h);
}

// The text of open readings shared out in whole blocks: a reader reads the
// file and prints it TAILLE_BLOC bytes at a time, each block with one call, so
// readings that run together interleave by blocks. The ways in which `text`
// is a sequence of next blocks of open readings, in `shown`.
Outcome blocksShown(Hypothesis& h, std::string_view text, Ways& shown) {
  const int size = static_cast<int>(h.file.size());
  // ways[o]: the ways after the first o bytes of the text, o rising.
  std::map<std::size_t, Ways> ways;
  ways[0] = h.ways;
  while (!ways.empty() && ways.begin()->first < text.size()) {
    auto node = ways.extract(ways.begin());
    const std::size_t at = node.key();
    if (!normalise(node.mapped())) return Outcome::kTooMany;
    for (const auto& way : node.mapped()) {
      for (std::size_t k = 0; k < way.size(); ++k) {
        const int p = way[k];
        if ((k > 0 && way[k - 1] == p) || p >= size) continue;
        const int length = std::min(TAILLE_BLOC, size - p);
        h.steps -= 1 + length / 64;
        if (text.compare(at, static_cast<std::size_t>(length), h.file, static_cast<std::size_t>(p),
                         static_cast<std::size_t>(length)) != 0)
          continue;
        std::vector<int> moved = way;
        moved[k] += length;
        std::sort(moved.begin(), moved.end());
        h.steps -= static_cast<long>(way.size());
        ways[at + static_cast<std::size_t>(length)].push_back(std::move(moved));
      }
    }
    if (h.steps < 0) return Outcome::kTooMany;
  }
  if (ways.empty() || ways.begin()->first != text.size()) return Outcome::kNone;
  shown = std::move(ways.begin()->second);
  return normalise(shown) ? Outcome::kShown : Outcome::kTooMany;
}

// The same byte by byte, for text that blocks cannot account for.
Outcome bytesShown(Hypothesis& h, std::string_view text, Ways& shown) {
  Ways current = h.ways, next;
  for (char c : text) {
    next.clear();
    for (const auto& way : current) {
      h.steps -= static_cast<long>(way.size());
      for (std::size_t k = 0; k < way.size(); ++k) {
        const int p = way[k];
        if (k > 0 && way[k - 1] == p) continue;  // the same choice as the reading before
        if (p >= static_cast<int>(h.file.size()) || h.file[static_cast<std::size_t>(p)] != c)
          continue;
        std::vector<int> moved = way;
        ++moved[k];
        for (std::size_t i = k; i + 1 < moved.size() && moved[i] > moved[i + 1]; ++i)
          std::swap(moved[i], moved[i + 1]);
        h.steps -= static_cast<long>(way.size());
        next.push_back(std::move(moved));
      }
    }
    if (h.steps < 0 || !normalise(next)) return Outcome::kTooMany;
    current.swap(next);
    if (current.empty()) return Outcome::kNone;
  }
  shown = std::move(current);
  return Outcome::kShown;
}

}  // namespace

void begin(Hypothesis& h) {
  if (h.counted) {
    ++h.open;
    return;
  }
  for (auto& way : h.ways) way.insert(way.begin(), 0);
}

void showText(Hypothesis& h, std::string_view text) {
  if (!h.holds()) return;
  if (h.counted) return countText(h, text);
  // The work this text pays for, with what earlier texts left, up to a bound.
  const long open = static_cast<long>(h.ways.front().size());
  h.steps = std::min(h.steps, kMostSavedSteps) +
            static_cast<long>(text.size()) * kStepsPerByte * (open + 1);
  // Blocks first: the program's own traces are shared out that way, fast
  // whatever the file's length. Text shared out otherwise is followed byte
  // by byte, which costs a step per byte and per way.
  Ways shown;
  Outcome outcome = blocksShown(h, text, shown);
  if (outcome == Outcome::kNone) outcome = bytesShown(h, text, shown);
  switch (outcome) {
    case Outcome::kShown:
      h.ways.swap(shown);
      break;
    case Outcome::kNone:
      refute(h);
      break;
    case Outcome::kTooMany:
      countFrom(h);
      countText(h, text);
      break;
  }
}

// A reading's line end: one open reading that has shown the whole file ends.
void endReading(Hypothesis& h) {
  if (!h.holds()) return;
  if (h.counted) {
    if (h.open == 0 || h.most < fileSize(h)) return refute(h);
    h.least = std::max(h.least, fileSize(h)) - fileSize(h);
    h.most -= fileSize(h);
    --h.open;
    return settle(h);
  }
  const int whole = static_cast<int>(h.file.size());
  Ways next;
  for (auto& way : h.ways) {
    if (way.empty() || way.back() != whole) continue;  // sorted: the most shown is last
    way.pop_back();
    next.push_back(std::move(way));
  }
  normalise(next);  // no more than there were
  h.ways.swap(next);
}

// A reading abandoned by a failed file call: any one of the open ones.
void dropReading(Hypothesis& h) {
  if (!h.holds()) return;
  if (!h.counted) {
    Ways next;
    for (const auto& way : h.ways)
      for (std::size_t k = 0; k < way.size(); ++k) {
        if (k > 0 && way[k - 1] == way[k]) continue;
        std::vector<int> rest = way;
        rest.erase(rest.begin() + static_cast<long>(k));
        next.push_back(std::move(rest));
      }
    if (normalise(next)) {
      h.ways.swap(next);
      return;
    }
    countFrom(h);
  }
  if (h.open == 0) return refute(h);
  h.least = std::max(0L, h.least - fileSize(h));
  --h.open;
  settle(h);
}

void apply(Hypothesis& h, const Event& e) {
  switch (e.kind) {
    case Event::kBegin:
      begin(h);
      break;
    case Event::kText:
      showText(h, e.text);
      break;
    case Event::kEnd:
      endReading(h);
      break;
    case Event::kDrop:
      dropReading(h);
      break;
  }
}

}  // namespace synctrace
