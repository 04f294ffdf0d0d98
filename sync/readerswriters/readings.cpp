// The sharing of the readings' texts: every way the printed bytes can be
// shared out among the open readings, by blocks first, then byte by byte.
#include "readings.h"

#include <algorithm>
#include <map>
#include <utility>

#include "readerswriters_trace.h"

namespace synctrace {
namespace {

void normalise(std::vector<std::vector<int>>& ways) {
  std::sort(ways.begin(), ways.end());
  ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
  if (ways.size() > kMostWays) ways.resize(kMostWays);
}

// The text of open readings shared out in whole blocks: a reader reads the
// file and prints it TAILLE_BLOC bytes at a time, each block with one call, so
// readings that run together interleave by blocks. The ways in which `text`
// is a sequence of next blocks of open readings; none when it is not.
std::vector<std::vector<int>> blocksShown(const Hypothesis& h, std::string_view text) {
  const int size = static_cast<int>(h.file.size());
  // ways[o]: the ways after the first o bytes of the text, o rising.
  std::map<std::size_t, std::vector<std::vector<int>>> ways;
  ways[0] = h.ways;
  while (!ways.empty() && ways.begin()->first < text.size()) {
    auto node = ways.extract(ways.begin());
    const std::size_t at = node.key();
    normalise(node.mapped());
    for (const auto& way : node.mapped()) {
      for (std::size_t k = 0; k < way.size(); ++k) {
        const int p = way[k];
        if ((k > 0 && way[k - 1] == p) || p >= size) continue;
        const int length = std::min(TAILLE_BLOC, size - p);
        if (text.compare(at, static_cast<std::size_t>(length), h.file, static_cast<std::size_t>(p),
                         static_cast<std::size_t>(length)) != 0)
          continue;
        std::vector<int> moved = way;
        moved[k] += length;
        std::sort(moved.begin(), moved.end());
        ways[at + static_cast<std::size_t>(length)].push_back(std::move(moved));
      }
    }
  }
  if (ways.empty() || ways.begin()->first != text.size()) return {};
  return std::move(ways.begin()->second);
}

}  // namespace

void admit(Hypothesis& h) {
  for (auto& way : h.ways) way.insert(way.begin(), 0);
}

void showText(Hypothesis& h, std::string_view text) {
  // Blocks first: the program's own traces are shared out that way, fast
  // whatever the file's length. Text shared out otherwise is followed byte
  // by byte, which costs a step per byte and per way.
  if (std::vector<std::vector<int>> byBlocks = blocksShown(h, text); !byBlocks.empty()) {
    normalise(byBlocks);
    h.ways.swap(byBlocks);
    return;
  }
  std::vector<std::vector<int>> next;
  for (char c : text) {
    next.clear();
    for (const auto& way : h.ways) {
      for (std::size_t k = 0; k < way.size(); ++k) {
        const int p = way[k];
        if (k > 0 && way[k - 1] == p) continue;  // the same choice as the reading before
        if (p >= static_cast<int>(h.file.size()) || h.file[static_cast<std::size_t>(p)] != c)
          continue;
        std::vector<int> moved = way;
        ++moved[k];
        for (std::size_t i = k; i + 1 < moved.size() && moved[i] > moved[i + 1]; ++i)
          std::swap(moved[i], moved[i + 1]);
        next.push_back(std::move(moved));
      }
    }
    normalise(next);
    h.ways.swap(next);
    if (h.ways.empty()) return;
  }
}

// A reading's line end: one open reading that has shown the whole file ends.
void endReading(Hypothesis& h) {
  const int whole = static_cast<int>(h.file.size());
  std::vector<std::vector<int>> next;
  for (auto& way : h.ways) {
    if (way.empty() || way.back() != whole) continue;  // sorted: the most shown is last
    way.pop_back();
    next.push_back(std::move(way));
  }
  normalise(next);
  h.ways.swap(next);
}

// A reading abandoned by a failed file call: any one of the open ones.
void dropReading(Hypothesis& h) {
  std::vector<std::vector<int>> next;
  for (const auto& way : h.ways)
    for (std::size_t k = 0; k < way.size(); ++k) {
      if (k > 0 && way[k - 1] == way[k]) continue;
      std::vector<int> rest = way;
      rest.erase(rest.begin() + static_cast<long>(k));
      next.push_back(std::move(rest));
    }
  normalise(next);
  h.ways.swap(next);
}

void apply(Hypothesis& h, const Event& e) {
  switch (e.kind) {
    case Event::kAdmit:
      admit(h);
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
