// The readerswriters checker: the writers' priority, and every reading
// against the file as it stood when the reading began.
//
// A reading is open from its admission line to the line end that follows
// its text. No write can happen while one is open, so all the readings open
// at one time show the same file. Their texts reach the trace in blocks that
// may interleave, and a text may run into the next line before its line end
// comes ("XYAAAAAA nbRedacteurAtt :0 "). The checker therefore treats a line
// as text followed by at most one of the program's own line texts, and it
// follows every way the text bytes can be shared out among the open readings
// (each reading's shown bytes must be a prefix of the file, and a reading
// ends only once it has shown all of it). The ways are few: the readings
// print their whole text in one block whenever the file fits in one.
//
// Without the start of the file, the start is what the first reading to end
// shows before the letters written until then; when that text holds several
// whole copies of one shorter text, each length is kept as a possible start
// until the readings that follow rule it out.
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "checkers.h"
#include "line_text.h"
#include "timeline.h"

namespace synctrace {
namespace {

constexpr int kMaxThreads = 10;  // readers, and writers, at most
constexpr int kReadings = 5;     // per reader
constexpr int kWrites = 6;       // per writer
// A bound on the ways followed at once, so that memory stays bounded even on
// a trace built to make them many; a sound trace of the program needs few.
constexpr std::size_t kMostWays = 512;
constexpr int kBlock = 4096;  // the bytes a reader reads and prints at a time

// One possible file, and the ways the text seen so far is shared out among
// the open readings: each way is the sorted list of the bytes each open
// reading has shown.
struct Hypothesis {
  std::string file;
  std::vector<std::vector<int>> ways;
};

// What the open readings did, kept while the start is not known yet.
struct Event {
  enum Kind { kAdmit, kText, kEnd, kDrop } kind;
  std::string text;
};

void normalise(std::vector<std::vector<int>>& ways) {
  std::sort(ways.begin(), ways.end());
  ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
  if (ways.size() > kMostWays) ways.resize(kMostWays);
}

void admit(Hypothesis& h) {
  for (auto& way : h.ways) way.insert(way.begin(), 0);
}

// The text of open readings shared out in whole blocks: a reader reads the
// file and prints it kBlock bytes at a time, each block with one call, so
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
        const int length = std::min(kBlock, size - p);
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

class RwChecker final : public ReadersWritersChecker {
 public:
  RwChecker(const Settings& settings, Timeline* timeline) : timeline_(timeline) {
    known_ = settings.counts.size() == 2;
    if (known_) {
      readers_ = settings.counts[0];
      writers_ = settings.counts[1];
    }
    if (settings.start) {
      hypotheses_.push_back({*settings.start, {{}}});
      startLength_ = static_cast<long>(settings.start->size());
      startGiven_ = true;
      learning_ = false;
    }
    if (timeline_ != nullptr) {
      timeline_->setTitle(runTitle(Program::kReadersWriters, settings));
      timeline_->setLevel(settings.start ? "bytes in the file" : "letters written", -1, "");
      timeline_->addLegend(kReading, "reading");
      timeline_->addLegend(kWrite, "write");
      if (settings.start) timeline_->level(0, static_cast<int>(startLength_));
      if (known_) {
        for (int n = 0; n < readers_; ++n) readerLane(n);
        for (int n = 0; n < writers_; ++n) writerLane(n);
      }
    }
  }

  const std::string* file() const override {
    return hypotheses_.empty() ? nullptr : &hypotheses_.front().file;
  }

  bool finish() override {
    if (pendingBlank_) {
      pendingBlank_ = false;
      // With no reading open, a last blank line is the closing line's
      // beginning: a prefix of a run.
      if (headed_ > 0 && !readingEnd()) return false;
    }
    if (!known_ || closed_) return true;
    if (open_ > 0) return fail("the trace ends inside a reading");
    if (!report_) {
      if (const std::string why = unfinished(false); !why.empty()) return fail(why);
      return fail("the trace ends without the closing line");
    }
    // Part-way: the threads that printed nothing never started.
    if (const std::string why = unfinished(true); !why.empty()) return fail(why);
    return true;
  }

  std::string summary() const override {
    long readers = 0, writers = 0;
    for (int n = 0; n < kMaxThreads; ++n) {
      if (readings_[n] > 0) ++readers;
      if (writes_[n] > 0) ++writers;
    }
    std::string s = "readerswriters: " + counted(lines_, "line") + ", " +
                    counted(endings_, "reading") + " by " + counted(readers, "reader") + ", " +
                    counted(static_cast<long>(written_.size()), "write") + " by " +
                    counted(writers, "writer") + "\n";
    s += "readings: at most " + counted(most_, "reader") + " reading at once; ";
    if (unlearnt_) {
      s += "readings not checked: readings of more than one block ran together before the "
           "file's start was known (give --start)\n";
    } else if (hypotheses_.empty()) {
      s += "the file's start is unknown (no reading ended)\n";
    } else {
      s += "the file ends with " +
           counted(static_cast<long>(hypotheses_.front().file.size()), "byte") + "\n";
    }
    return s;
  }

 protected:
  bool line(std::string_view text) override {
    if (pendingBlank_) {
      pendingBlank_ = false;
      if (text == "Fin de l'execution du main ") return closing();
      if (!readingEnd(lines_ - 1)) return false;
    }
    if (text.empty()) {
      if (closed_ || over_) return fail("line after the program's last line");
      pendingBlank_ = true;  // a reading's end, or the closing line's first line
      return true;
    }
    std::string_view context;
    if (isReport(
            text,
            {"Creation lecteurs", "Creation redacteurs", "Join lecteurs", "Join redacteurs",
             "Lseek debut fichier", "Read fichier lecture", "Lseek fin fichier", "Write fichier"},
            &context))
      return report(context);
    if (closed_ || over_) return fail("line after the program's last line");
    if (matches(text, "Usage: %s <Nb lecteurs <= 10> <Nb redacteurs <= 10> ") ||
        matches(text, "Erreur ouverture fichier %s")) {
      if (lines_ != 1) return fail("the program's usage or open-failure line inside a run");
      over_ = true;
      return true;
    }

    // Text of the open readings, then at most one line of the program's own.
    long values[2] = {0, 0};
    std::size_t at = 0;
    enum { kNone, kAdmission, kHeader, kReaderDone, kWrite, kWriterDone } tail = kNone;
    if (std::size_t p = text.rfind(" nbRedacteurAtt :");
        p != std::string_view::npos && matches(text.substr(p + 17), "%d ", values)) {
      tail = kAdmission;
      at = p;
    } else if (p = text.rfind("Lecteur "); p != std::string_view::npos) {
      if (matches(text.substr(p + 8), "%d: Lecture de :", values)) tail = kHeader;
      if (matches(text.substr(p + 8), "%d, j'ai fini mon execution ", values)) tail = kReaderDone;
      at = p;
    } else if (p = text.rfind("Redacteur "); p != std::string_view::npos) {
      if (matches(text.substr(p + 10), "%d: Ecriture de %c ", values)) tail = kWrite;
      if (matches(text.substr(p + 10), "%d, j'ai fini mon execution ", values)) tail = kWriterDone;
      at = p;
    }
    if (tail == kNone) at = text.size();
    if (at > 0) {
      if (headed_ == 0)
        return fail("not a line of readerswriters, and no reading is open: " + quoted(text));
      if (!show(text.substr(0, at))) return false;
    }
    switch (tail) {
      case kNone:
        return readingEnd();
      case kAdmission:
        return admission(values[0]);
      case kHeader:
        return header(values[0]);
      case kReaderDone:
        return readerDone(values[0]);
      case kWrite:
        return write(values[0], values[1]);
      case kWriterDone:
        return writerDone(values[0]);
    }
    return true;
  }

 private:
  std::string readerName(long n) const { return "reader " + num(n); }
  std::string writerName(long n) const { return "writer " + num(n); }

  bool inRange(long n, int count) const { return n >= 0 && n < (known_ ? count : kMaxThreads); }

  // Feeds the open readings' ways; false when none is left.
  bool feed(const Event& e) {
    if (unlearnt_) return true;
    if (learning_) {
      log_.push_back(e);
      return true;
    }
    for (Hypothesis& h : hypotheses_) apply(h, e);
    std::erase_if(hypotheses_, [](const Hypothesis& h) { return h.ways.empty(); });
    return !hypotheses_.empty();
  }

  std::string fileNow() const {
    return hypotheses_.empty() ? quoted(written_) : quoted(hypotheses_.front().file);
  }

  bool show(std::string_view text) {
    const std::string before = fileNow();
    if (!feed({Event::kText, std::string(text)}))
      return fail("a reading shows " + quoted(text) + ", which the file " + before +
                  " does not hold there");
    return true;
  }

  bool admission(long waiting) {
    if (waiting != 0)
      return fail("a reader is admitted while " + counted(waiting, "writer") +
                  (waiting == 1 ? " waits" : " wait") + ": the writers' priority is broken");
    ++open_;
    if (open_ > most_) most_ = open_;
    return feed({Event::kAdmit, ""});
  }

  bool header(long n) {
    if (!inRange(n, readers_)) return fail("no " + readerName(n));
    if (open_ <= headed_) return fail(readerName(n) + " reads without an admission line");
    if (finishedReader_[n]) return fail(readerName(n) + " reads after its end");
    if (++readings_[n] > kReadings) return fail(readerName(n) + " reads a sixth time");
    ++headed_;
    if (timeline_ != nullptr) reading_.emplace_back(static_cast<int>(n), lines_ - 1);
    if (pendingDrops_ > 0) {
      --pendingDrops_;
      return drop();
    }
    return true;
  }

  bool readingEnd(long at = -1) {
    if (at < 0) at = lines_;
    if (headed_ == 0) return fail(at, "a reading's line end, but no reading is open");
    const std::string before = fileNow();
    --open_;
    --headed_;
    ++endings_;
    if (timeline_ != nullptr && !reading_.empty()) {
      // The trace does not say whose reading ended: first begun, first ended.
      timeline_->bar(readerLane(reading_.front().first), reading_.front().second, at - 1, kReading);
      reading_.pop_front();
    }
    if (!feed({Event::kEnd, ""}))
      return fail(at, "a reading ends before it has shown the whole file " + before);
    if (learning_) return learn(at);
    return true;
  }

  bool drop() {
    --open_;
    --headed_;
    if (timeline_ != nullptr && !reading_.empty()) reading_.pop_front();
    feed({Event::kDrop, ""});
    if (open_ == 0 && learning_) log_.clear();
    return true;
  }

  // The first reading has ended: the start is what it showed before the
  // letters written so far.
  bool learn(long at) {
    std::string shown;
    int admitted = 0;
    for (const Event& e : log_) {
      if (e.kind == Event::kText) shown += e.text;
      if (e.kind == Event::kAdmit) ++admitted;
    }
    if (admitted > 1 && shown.size() > static_cast<std::size_t>(kBlock)) {
      // Readings that ran together have interleaved their blocks, and what
      // they showed is no longer whole copies of one file: any start taken
      // from it could be wrong, and would call sound readings wrong.
      unlearnt_ = true;
      learning_ = false;
      log_.clear();
      return true;
    }
    for (int copies = admitted; copies >= 1; --copies) {
      if (shown.size() % static_cast<std::size_t>(copies) != 0) continue;
      const std::string one = shown.substr(0, shown.size() / static_cast<std::size_t>(copies));
      std::string repeated;
      for (int i = 0; i < copies; ++i) repeated += one;
      if (repeated != shown || one.size() < written_.size() ||
          one.compare(one.size() - written_.size(), written_.size(), written_) != 0)
        continue;
      Hypothesis h{one, {{}}};
      for (const Event& e : log_) apply(h, e);
      if (!h.ways.empty()) hypotheses_.push_back(std::move(h));
    }
    learning_ = false;
    log_.clear();
    if (hypotheses_.empty())
      return fail(at, "the first reading to end shows " + quoted(shown) +
                          ", which does not end with the letters written until then, " +
                          quoted(written_));
    startLength_ = static_cast<long>(hypotheses_.front().file.size() - written_.size());
    return true;
  }

  bool readerDone(long n) {
    if (!inRange(n, readers_)) return fail("no " + readerName(n));
    if (finishedReader_[n]) return fail(readerName(n) + " ends twice");
    if (readings_[n] != kReadings)
      return fail(readerName(n) + " ends after " + num(readings_[n]) + " of its 5 readings");
    finishedReader_[n] = true;
    return true;
  }

  bool write(long n, long letter) {
    if (!inRange(n, writers_)) return fail("no " + writerName(n));
    if (open_ > 0)
      return fail(writerName(n) + " writes while " + counted(open_, "reading") +
                  (open_ == 1 ? " is open" : " are open"));
    const char own = static_cast<char>('A' + n);
    if (letter != own)
      return fail(writerName(n) + " writes " + quoted(std::string(1, static_cast<char>(letter))) +
                  ", not its own letter " + quoted(std::string(1, own)));
    if (finishedWriter_[n]) return fail(writerName(n) + " writes after its end");
    if (++writes_[n] > kWrites) return fail(writerName(n) + " writes a seventh time");
    written_ += own;
    for (Hypothesis& h : hypotheses_) h.file += own;
    if (timeline_ != nullptr) {
      timeline_->mark(writerLane(static_cast<int>(n)), lines_ - 1, kWrite);
      timeline_->level(lines_ - 1,
                       static_cast<int>(written_.size() + (startGiven_ ? startLength_ : 0)));
    }
    return true;
  }

  bool writerDone(long n) {
    if (!inRange(n, writers_)) return fail("no " + writerName(n));
    if (finishedWriter_[n]) return fail(writerName(n) + " ends twice");
    if (writes_[n] != kWrites)
      return fail(writerName(n) + " ends after " + num(writes_[n]) + " of its 6 writes");
    finishedWriter_[n] = true;
    return true;
  }

  bool report(std::string_view context) {
    if (context == "Lseek debut fichier" || context == "Read fichier lecture") {
      // A reader ended inside a reading, which never gets its line end. Its
      // header may still wait in the output's buffer.
      ++abandonedReaders_;
      if (headed_ > 0) return drop();
      ++pendingDrops_;
      return true;
    }
    if (context == "Lseek fin fichier" || context == "Write fichier") {
      ++abandonedWriters_;
      return true;
    }
    report_ = true;
    return true;
  }

  // The first thread that has not done its share, or "". With `startedOnly`,
  // the threads that printed nothing are taken as never started.
  std::string unfinished(bool startedOnly) const {
    int readersLeft = abandonedReaders_, writersLeft = abandonedWriters_;
    for (int n = 0; n < readers_; ++n) {
      if (finishedReader_[n] || (startedOnly && readings_[n] == 0)) continue;
      if (readersLeft-- > 0) continue;  // ended by a failed file call
      return readerName(n) + " made " + num(readings_[n]) + " of its 5 readings and did not end";
    }
    for (int n = 0; n < writers_; ++n) {
      if (finishedWriter_[n] || (startedOnly && writes_[n] == 0)) continue;
      if (writersLeft-- > 0) continue;
      return writerName(n) + " made " + num(writes_[n]) + " of its 6 writes and did not end";
    }
    return "";
  }

  bool closing() {
    if (open_ > 0) return fail("closing line while a reading is open");
    for (int n = 0; n < kMaxThreads; ++n) {
      if (readings_[n] > 0 && !finishedReader_[n] && abandonedReaders_ == 0)
        return fail("closing line before " + readerName(n) + " ended");
      if (writes_[n] > 0 && !finishedWriter_[n] && abandonedWriters_ == 0)
        return fail("closing line before " + writerName(n) + " ended");
    }
    if (known_)
      if (const std::string why = unfinished(false); !why.empty())
        return fail("closing line, but " + why);
    closed_ = true;
    return true;
  }

  int readerLane(int n) {
    if (lanes_[n] < 0) lanes_[n] = timeline_->addLane(readerName(n), n);
    return lanes_[n];
  }
  int writerLane(int n) {
    if (lanes_[kMaxThreads + n] < 0)
      lanes_[kMaxThreads + n] = timeline_->addLane(writerName(n), 100 + n);
    return lanes_[kMaxThreads + n];
  }

  Timeline* timeline_;
  bool known_ = false;
  int readers_ = 0, writers_ = 0;
  bool startGiven_ = false;

  std::vector<Hypothesis> hypotheses_;  // the possible files; one when the start is given
  bool learning_ = true;                // the start is not known yet
  bool unlearnt_ = false;               // nor can it be: readings' contents go unchecked
  std::vector<Event> log_;              // the open readings' events while learning
  std::string written_;                 // the letters written in the run
  long startLength_ = 0;

  int open_ = 0;    // readings admitted and not ended
  int headed_ = 0;  // of these, readings whose header came
  int pendingDrops_ = 0;
  long endings_ = 0;
  int most_ = 0;
  int readings_[kMaxThreads] = {};
  int writes_[kMaxThreads] = {};
  bool finishedReader_[kMaxThreads] = {};
  bool finishedWriter_[kMaxThreads] = {};
  int abandonedReaders_ = 0, abandonedWriters_ = 0;
  bool pendingBlank_ = false;
  bool closed_ = false;
  bool over_ = false;    // after a usage or open-failure line
  bool report_ = false;  // a creation or join report: the run ended part-way

  std::deque<std::pair<int, long>> reading_;  // readings begun, for the picture
  int lanes_[2 * kMaxThreads] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace

std::unique_ptr<ReadersWritersChecker> makeReadersWritersChecker(const Settings& settings,
                                                                 Timeline* timeline) {
  return std::make_unique<RwChecker>(settings, timeline);
}

}  // namespace synctrace
