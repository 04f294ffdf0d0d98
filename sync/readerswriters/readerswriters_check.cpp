// The readerswriters checker: the writers' priority, and every reading
// against the file as it stood when the reading began.
//
// A reading is open from its admission line to the line end that follows
// its text. No write can happen while one is open, so all the readings open
// at one time show the same file. Their texts reach the trace in blocks that
// may interleave, and a text may run into the next line before its line end
// comes ("XYAAAAAA nbRedacteurAtt :0 "). The checker therefore treats a line
// as text followed by at most one of the program's own line texts, and it
// follows every way the text bytes can be shared out among the readings
// whose header has come (each reading's shown bytes must be a prefix of the
// file, and a reading ends only once it has shown all of it). The ways are
// few: the readings print their whole text in one block whenever the file
// fits in one.
//
// Each reader prints its admission, its header, its text and its line end,
// five times over, then its closing line. Only the header and the closing
// line name the reader; admissions and line ends are tied to readers as
// they can be: a reader's next header, or its closing line, needs a line end
// after its last header that no other reader has taken, and a header needs
// an admission after the reader's last header. The headers and closing
// lines come in the order of these bounds' ends, so giving each the
// earliest one that fits leaves the most to the others: each kind of tie
// fails only when no way of sharing them out could hold. (That the line end
// comes before the next admission is left out: with it, the earliest would
// no longer always be best.) Each reader has at most one reading open, so
// no more readings are open at once than the readers that have not ended.
//
// Without the start of the file, the start is what the first reading to end
// shows before the letters written until then; when that text holds several
// whole copies of one shorter text, each length is kept as a possible start
// until the readings that follow rule it out. readings.h follows the ways.
#include "readerswriters_check.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "format_pieces.h"
#include "line_text.h"
#include "readerswriters_trace.h"
#include "readings.h"
#include "timeline.h"

namespace synctrace {
namespace {

constexpr int kMaxThreads = std::max(NB_LECTEURS_MAX, NB_REDACTEURS_MAX);
// The diagnostics count the share one past its end in words.
static_assert(NB_LECTURES == 5 && NB_ECRITURES == 6, "\"a sixth\" and \"a seventh\" below");

// A line's first word, before its number, and what follows the number.
template <const char* format>
struct Split {
  static constexpr auto kHead = formatpieces::piece<format, 0>();
  static constexpr std::string_view kRest = lineOf(format).substr(kHead.size);
};
using Admission = Split<LIGNE_ADMISSION>;
using Header = Split<LIGNE_LECTURE>;
using ReaderDone = Split<LIGNE_FIN_LECTEUR>;
using WriteLine = Split<LIGNE_ECRITURE>;
using WriterDone = Split<LIGNE_FIN_REDACTEUR>;
static_assert(Header::kHead.view() == ReaderDone::kHead.view() &&
              WriteLine::kHead.view() == WriterDone::kHead.view());
// The closing line, after its empty line.
static_assert(LIGNE_FIN_MAIN[0] == '\n');
constexpr std::string_view kClosing = lineOf(LIGNE_FIN_MAIN).substr(1);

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
      start_ = Start::kKnown;
    }
    std::fill(std::begin(lanes_), std::end(lanes_), -1);
    char usage[128];
    std::snprintf(usage, sizeof usage, LIGNE_USAGE, "", NB_LECTEURS_MAX, NB_REDACTEURS_MAX);
    usage_ = Framed(usage, formatpieces::piece<LIGNE_USAGE, 0>().size);
    if (timeline_ != nullptr) {
      timeline_->setTitle(runTitle(readersWritersRules().name, settings));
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
    if (blankLine_ > 0) {
      const long blank = blankLine_;
      blankLine_ = 0;
      // With no reading open, a last blank line is the closing line's
      // beginning: a prefix of a run.
      if (headed_ > 0 && !readingEnd(blank)) return false;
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
    if (start_ == Start::kUnknowable) {
      s += "readings not checked: readings of more than one block ran together before the "
           "file's start was known (give --start)\n";
    } else if (hypotheses_.empty()) {
      s += "the file's start is unknown (no reading ended)\n";
    } else {
      s += "the file ends with " +
           counted(static_cast<long>(hypotheses_.front().file.size()), "byte");
      if (lengthOnly_ > 0)
        s += "; " + counted(lengthOnly_, "reading") +
             " checked by length only: their texts could be shared out in too many ways";
      s += "\n";
    }
    return s;
  }

 protected:
  bool line(std::string_view text) override {
    // A report, whole or landed inside a line: before the line that a blank
    // line waits for, which it may come between.
    std::string_view context;
    if (const std::size_t at =
            reportAt(text,
                     {CTX_CREATION_LECTEURS, CTX_CREATION_REDACTEURS, CTX_JOIN_LECTEURS,
                      CTX_JOIN_REDACTEURS, CTX_LSEEK_DEBUT, CTX_READ, CTX_LSEEK_FIN, CTX_WRITE},
                     &context);
        at != std::string_view::npos) {
      if (at > 0) hold(text.substr(0, at));
      return report(context);
    }
    if (blankLine_ > 0) {
      const long blank = blankLine_;
      blankLine_ = 0;
      if (text == kClosing) return closing();
      if (!readingEnd(blank)) return false;
    }
    if (text.empty()) {
      if (closed_ || over_) return fail("line after the program's last line");
      blankLine_ = lines_;  // a reading's end, or the closing line's first line
      return true;
    }
    if (closed_ || over_) return fail("line after the program's last line");
    if (usage_(text) || matches(text, lineOf(LIGNE_ERREUR_OUVERTURE))) {
      if (lines_ != 1) return fail("the program's usage or open-failure line inside a run");
      over_ = true;
      return true;
    }

    // Text of the open readings, then at most one line of the program's own.
    long values[2] = {0, 0};
    std::size_t at = 0;
    enum { kNone, kAdmission, kHeader, kReaderDone, kWrite, kWriterDone } tail = kNone;
    if (std::size_t p = text.rfind(Admission::kHead.view());
        p != std::string_view::npos &&
        matches(text.substr(p + Admission::kHead.size), Admission::kRest, values)) {
      tail = kAdmission;
      at = p;
    } else if (p = text.rfind(Header::kHead.view()); p != std::string_view::npos) {
      const std::string_view after = text.substr(p + Header::kHead.size);
      if (matches(after, Header::kRest, values)) tail = kHeader;
      if (matches(after, ReaderDone::kRest, values)) tail = kReaderDone;
      at = p;
    } else if (p = text.rfind(WriteLine::kHead.view()); p != std::string_view::npos) {
      const std::string_view after = text.substr(p + WriteLine::kHead.size);
      if (matches(after, WriteLine::kRest, values)) tail = kWrite;
      if (matches(after, WriterDone::kRest, values)) tail = kWriterDone;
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

  bool inRange(long n, int count, int most) const { return n >= 0 && n < (known_ ? count : most); }

  // Feeds the open readings' ways; false when none is left.
  bool feed(const Event& e) {
    if (start_ == Start::kUnknowable) return true;
    if (start_ == Start::kLearning) {
      log_.push_back(e);
      return true;
    }
    for (Hypothesis& h : hypotheses_) apply(h, e);
    std::erase_if(hypotheses_, [](const Hypothesis& h) { return !h.holds(); });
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
    const int readers = known_ ? readers_ : NB_LECTEURS_MAX;
    if (open_ >= readers - finishedReaders_)
      return fail(counted(open_ + 1, "reading") + " open at once, but readerswriters starts " +
                  (known_ ? "" : "at most ") + counted(readers, "reader") +
                  (finishedReaders_ == 0
                       ? ""
                       : " and " + num(finishedReaders_) +
                             (finishedReaders_ == 1 ? " has" : " have") + " ended"));
    ++open_;
    if (open_ > most_) most_ = open_;
    admissions_.push_back(lines_);
    return true;
  }

  bool header(long n) {
    if (!inRange(n, readers_, NB_LECTEURS_MAX)) return fail("no " + readerName(n));
    if (open_ <= headed_) return fail(readerName(n) + " reads without an admission line");
    if (finishedReader_[n]) return fail(readerName(n) + " reads after its end");
    if (++readings_[n] > NB_LECTURES) return fail(readerName(n) + " reads a sixth time");
    if (readings_[n] > 1 && takeFirstAfter(ends_, lastHeader_[n]) == 0)
      return fail(readerName(n) + " begins a reading while its reading of line " +
                  num(lastHeader_[n]) + " is open");
    if (takeFirstAfter(admissions_, lastHeader_[n]) == 0)
      return fail(readerName(n) + " reads without an admission line since its reading of line " +
                  num(lastHeader_[n]));
    lastHeader_[n] = lines_;
    ++headed_;
    if (timeline_ != nullptr) reading_.emplace_back(static_cast<int>(n), lines_ - 1);
    feed({Event::kBegin, ""});  // never refutes: the reading has shown nothing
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
    ends_.push_back(at);
    if (timeline_ != nullptr && !reading_.empty()) {
      // The trace does not say whose reading ended: first begun, first ended.
      timeline_->bar(readerLane(reading_.front().first), reading_.front().second, at - 1, kReading);
      reading_.pop_front();
    }
    if (std::any_of(hypotheses_.begin(), hypotheses_.end(),
                    [](const Hypothesis& h) { return h.counted; }))
      ++lengthOnly_;
    if (!feed({Event::kEnd, ""}))
      return fail(at, "a reading ends before it has shown the whole file " + before);
    if (start_ == Start::kLearning) return learn(at);
    return true;
  }

  bool drop() {
    --open_;
    --headed_;
    if (timeline_ != nullptr && !reading_.empty()) reading_.pop_front();
    feed({Event::kDrop, ""});
    if (open_ == 0 && start_ == Start::kLearning) log_.clear();
    return true;
  }

  // The first reading has ended: the start is what it showed before the
  // letters written so far.
  bool learn(long at) {
    std::string shown;
    int admitted = 0;
    for (const Event& e : log_) {
      if (e.kind == Event::kText) shown += e.text;
      if (e.kind == Event::kBegin) ++admitted;
    }
    if (admitted > 1 && shown.size() > static_cast<std::size_t>(TAILLE_BLOC)) {
      // Readings that ran together have interleaved their blocks, and what
      // they showed is no longer whole copies of one file: any start taken
      // from it could be wrong, and would call sound readings wrong.
      start_ = Start::kUnknowable;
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
      if (h.holds()) hypotheses_.push_back(std::move(h));
    }
    start_ = Start::kKnown;
    log_.clear();
    if (hypotheses_.empty())
      return fail(at, "the first reading to end shows " + quoted(shown) +
                          ", which does not end with the letters written until then, " +
                          quoted(written_));
    return true;
  }

  bool readerDone(long n) {
    if (!inRange(n, readers_, NB_LECTEURS_MAX)) return fail("no " + readerName(n));
    if (finishedReader_[n]) return fail(readerName(n) + " ends twice");
    if (readings_[n] != NB_LECTURES)
      return fail(readerName(n) + " ends after " + num(readings_[n]) + " of its " +
                  num(NB_LECTURES) + " readings");
    if (takeFirstAfter(ends_, lastHeader_[n]) == 0)
      return fail(readerName(n) + " ends while its reading of line " + num(lastHeader_[n]) +
                  " is open");
    finishedReader_[n] = true;
    ++finishedReaders_;
    return true;
  }

  bool write(long n, long letter) {
    if (!inRange(n, writers_, NB_REDACTEURS_MAX)) return fail("no " + writerName(n));
    if (open_ > 0)
      return fail(writerName(n) + " writes while " + counted(open_, "reading") +
                  (open_ == 1 ? " is open" : " are open"));
    const char own = lettreRedacteur(static_cast<int>(n));
    if (letter != own)
      return fail(writerName(n) + " writes " + quoted(std::string(1, static_cast<char>(letter))) +
                  ", not its own letter " + quoted(std::string(1, own)));
    if (finishedWriter_[n]) return fail(writerName(n) + " writes after its end");
    if (++writes_[n] > NB_ECRITURES) return fail(writerName(n) + " writes a seventh time");
    written_ += own;
    for (Hypothesis& h : hypotheses_) h.file += own;
    if (timeline_ != nullptr) {
      timeline_->mark(writerLane(static_cast<int>(n)), lines_ - 1, kWrite);
      timeline_->level(lines_ - 1,
                       static_cast<int>(static_cast<long>(written_.size()) + startLength_));
    }
    return true;
  }

  bool writerDone(long n) {
    if (!inRange(n, writers_, NB_REDACTEURS_MAX)) return fail("no " + writerName(n));
    if (finishedWriter_[n]) return fail(writerName(n) + " ends twice");
    if (writes_[n] != NB_ECRITURES)
      return fail(writerName(n) + " ends after " + num(writes_[n]) + " of its " +
                  num(NB_ECRITURES) + " writes");
    finishedWriter_[n] = true;
    return true;
  }

  bool report(std::string_view context) {
    if (context == CTX_LSEEK_DEBUT || context == CTX_READ) {
      // A reader ended inside a reading, which never gets its line end. Its
      // header may still wait in the output's buffer.
      ++abandonedReaders_;
      if (headed_ > 0) return drop();
      ++pendingDrops_;
      return true;
    }
    if (context == CTX_LSEEK_FIN || context == CTX_WRITE) {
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
      return readerName(n) + " made " + num(readings_[n]) + " of its " + num(NB_LECTURES) +
             " readings and did not end";
    }
    for (int n = 0; n < writers_; ++n) {
      if (finishedWriter_[n] || (startedOnly && writes_[n] == 0)) continue;
      if (writersLeft-- > 0) continue;
      return writerName(n) + " made " + num(writes_[n]) + " of its " + num(NB_ECRITURES) +
             " writes and did not end";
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
    if (lanes_[NB_LECTEURS_MAX + n] < 0)
      lanes_[NB_LECTEURS_MAX + n] = timeline_->addLane(writerName(n), 100 + n);
    return lanes_[NB_LECTEURS_MAX + n];
  }

  Timeline* timeline_;
  bool known_ = false;
  int readers_ = 0, writers_ = 0;

  std::vector<Hypothesis> hypotheses_;  // the possible files; one when the start is given
  // The start of the file: not known yet (the open readings' events are
  // kept in log_), known (given, or learnt: hypotheses_ holds the files), or
  // unknowable (the readings' contents go unchecked).
  enum class Start { kLearning, kKnown, kUnknowable } start_ = Start::kLearning;
  std::vector<Event> log_;  // the open readings' events while learning
  std::string written_;     // the letters written in the run
  long startLength_ = 0;    // of the start given, for the picture; 0 when none is

  int open_ = 0;    // readings admitted and not ended
  int headed_ = 0;  // of these, readings whose header came
  int pendingDrops_ = 0;
  long endings_ = 0;
  int most_ = 0;
  int readings_[kMaxThreads] = {};
  int writes_[kMaxThreads] = {};
  bool finishedReader_[kMaxThreads] = {};
  int finishedReaders_ = 0;
  long lastHeader_[kMaxThreads] = {};  // the line of each reader's last header
  // The admissions and the line ends that no reader has been given yet, in
  // the order of their lines; each reader takes one of each per reading.
  std::vector<long> admissions_, ends_;
  // Readings that ended while their texts were counted rather than followed.
  long lengthOnly_ = 0;
  bool finishedWriter_[kMaxThreads] = {};
  int abandonedReaders_ = 0, abandonedWriters_ = 0;
  long blankLine_ = 0;  // a blank line whose meaning the next line gives
  bool closed_ = false;
  bool over_ = false;    // after a usage or open-failure line
  Framed usage_{"", 0};  // the usage line, around the program's name
  bool report_ = false;  // a creation or join report: the run ended part-way

  std::deque<std::pair<int, long>> reading_;        // readings begun, for the picture
  int lanes_[NB_LECTEURS_MAX + NB_REDACTEURS_MAX];  // readers', then writers', -1 until drawn
};

}  // namespace

std::unique_ptr<ReadersWritersChecker> makeReadersWritersChecker(const Settings& settings,
                                                                 Timeline* timeline) {
  return std::make_unique<RwChecker>(settings, timeline);
}

const ProgramRules& readersWritersRules() {
  static const ProgramRules rules{
      "readerswriters",
      {{NB_LECTEURS_MAX, true}, {NB_REDACTEURS_MAX, true}},
      nullptr,
      [](const Settings& settings, Timeline* timeline) -> std::unique_ptr<Checker> {
        return makeReadersWritersChecker(settings, timeline);
      },
      true};
  return rules;
}

}  // namespace synctrace
