// The boundedbuffer checker: the ring replayed from the trace lines.
//
// Each deposit line puts its message at the ring's back and each withdrawal
// line must take exactly the message at its front, since the monitor prints
// under its lock, in the order in which it changed the ring. The ring holds
// at most 20 messages (the program's most slots), so the replay needs fixed
// arrays only. The two trace lines are read by hand, with no allocation:
// traces of millions of lines are checked as fast as they are read.
#include <string>

#include "checkers.h"
#include "line_text.h"
#include "timeline.h"

namespace synctrace {
namespace {

constexpr int kMaxThreads = 20;  // producers, and consumers, at most
constexpr int kMaxSlots = 20;
constexpr int kRingMask = 31;  // the replayed ring's storage, a power of two above kMaxSlots

class BoundedbufferChecker final : public Checker {
 public:
  BoundedbufferChecker(const Settings& settings, Timeline* timeline) : timeline_(timeline) {
    known_ = settings.counts.size() == 5;
    if (known_) {
      producers_ = settings.counts[0];
      consumers_ = settings.counts[1];
      slots_ = settings.counts[2] > 0 ? settings.counts[2] : 0;  // none below 0, as the program
      perConsumer_ = settings.counts[3] > 0 ? settings.counts[3] : 0;
      perProducer_ = settings.counts[4] > 0 ? settings.counts[4] : 0;
    }
    for (int i = 0; i < kMaxThreads; ++i) laneProd_[i] = laneCons_[i] = -1;
    if (timeline_ != nullptr) {
      timeline_->setTitle(runTitle(Program::kBoundedbuffer, settings));
      timeline_->setLevel("messages in the ring", known_ ? slots_ : -1,
                          known_ ? counted(slots_, "slot") : "");
      timeline_->setShares(known_ ? "ring full" : "", "ring empty");
      timeline_->addLegend(kDeposit, "deposit");
      timeline_->addLegend(kWithdrawal, "withdrawal");
      if (known_) {
        for (int p = 0; p < producers_; ++p) producerLane(p);
        for (int c = 0; c < consumers_; ++c) consumerLane(c);
      }
    }
  }

  bool finish() override {
    if (!known_) return true;
    int producers = producers_, consumers = consumers_;
    if (failedCreation_ != Kind::kNone) {
      // The run ended part-way. Threads are created producers first, each
      // kind in order, so those that started are the first of each kind, at
      // least up to the last one with a line, and not the one that failed.
      // If they could not all finish among themselves, the program ended at
      // once and no quota holds; otherwise every one of them finished.
      int seenProducers = 0, seenConsumers = 0;
      for (int p = 0; p < producers_; ++p)
        if (next_[p] > 0) seenProducers = p + 1;
      for (int c = 0; c < consumers_; ++c)
        if (taken_[c] > 0) seenConsumers = c + 1;
      if (failedCreation_ == Kind::kProducer) {
        for (int started = seenProducers; started < producers_; ++started)
          if (!balanced(started, 0)) return true;
        producers = seenProducers;
        consumers = 0;
      } else {
        for (int started = seenConsumers; started < consumers_; ++started)
          if (!balanced(producers_, started)) return true;
        consumers = seenConsumers;
      }
    }
    for (int p = 0; p < producers; ++p)
      if (next_[p] != perProducer_)
        return fail("producer " + num(p) + " deposited " + num(next_[p]) + " of its " +
                    counted(perProducer_, "message"));
    for (int c = 0; c < consumers; ++c)
      if (taken_[c] != perConsumer_)
        return fail("consumer " + num(c) + " withdrew " + num(taken_[c]) + " of its " +
                    counted(perConsumer_, "message"));
    return true;
  }

  std::string summary() const override {
    const int ceiling = known_ ? slots_ : most_;
    std::string s = "boundedbuffer: " + counted(lines_, "line") + ", " +
                    counted(deposits_, "message") + " deposited, " + num(withdrawals_) +
                    " withdrawn, " + num(size_) + " left in the ring\n";
    s += "ring: at most " + counted(most_, "message") + " at once";
    s += known_ ? " of " + counted(slots_, "slot") : " (slots not given)";
    s += "; " + std::string(known_ ? "full " : "at its most ") +
         counted(atLevel_[ceiling], "time") + ", emptied " + counted(emptied_, "time") + "\n";
    return s;
  }

 protected:
  bool line(std::string_view text) override {
    std::string_view s = text;
    long actor = 0, type = 0, index = 0, textProd = 0, numProd = 0;
    if (eat(s, "\tProd ")) {
      if (readInt(s, actor) && eat(s, " : Message a ete depose = [T") && readInt(s, type) &&
          eat(s, "] bonjour num  ") && readInt(s, index) && eat(s, " de prod  ") &&
          readInt(s, textProd) && eat(s, " (de ") && readInt(s, numProd) && s.size() == 1 &&
          s[0] == ')')
        return deposit(actor, type, index, textProd, numProd);
    } else if (eat(s, "\t\tConso ")) {
      if (readInt(s, actor) && eat(s, " : Message a ete lu = [T") && readInt(s, type) &&
          eat(s, "] bonjour num  ") && readInt(s, index) && eat(s, " de prod  ") &&
          readInt(s, textProd) && eat(s, " (de ") && readInt(s, numProd) && s.size() == 1 &&
          s[0] == ')')
        return withdrawal(actor, type, index, textProd, numProd);
    }
    return otherLine(text);
  }

 private:
  struct Message {
    long producer;
    long index;
  };

  int producerCount() const { return known_ ? producers_ : kMaxThreads; }
  int consumerCount() const { return known_ ? consumers_ : kMaxThreads; }
  int capacity() const { return known_ ? slots_ : kMaxSlots; }

  std::string noSuch(const char* kind, long n, int count) const {
    return std::string("no ") + kind + " " + num(n) +
           (known_ ? " (there are " + num(count) + ")" : " (at most 20)");
  }

  bool deposit(long actor, long type, long index, long textProd, long numProd) {
    if (ended_) return fail("trace line after the program's last line");
    if (actor < 0 || actor >= producerCount()) return fail(noSuch("producer", actor, producers_));
    if (textProd != actor || numProd != actor)
      return fail("producer " + num(actor) + " deposits a message of producer " + num(textProd) +
                  " (de " + num(numProd) + ")");
    if (type != actor % 2)
      return fail("producer " + num(actor) + " deposits a message of type T" + num(type) +
                  ", not T" + num(actor % 2));
    long& next = next_[actor];
    if (index != next)
      return fail("producer " + num(actor) + " deposits its message " + num(index) +
                  (index < next ? " again" : ", expected its message " + num(next)));
    if (known_ && index >= perProducer_)
      return fail("producer " + num(actor) + " deposits more than its " +
                  counted(perProducer_, "message"));
    if (size_ >= capacity())
      return fail(known_ ? "deposit into a full ring (" + counted(slots_, "slot") + ")"
                         : "deposit into a ring that holds 20 messages, the most there can be");
    ring_[(head_ + size_) & kRingMask] = {actor, index};
    ++size_;
    ++next;
    ++deposits_;
    ++atLevel_[size_];
    if (size_ > most_) most_ = size_;
    if (timeline_ != nullptr) {
      timeline_->mark(producerLane(static_cast<int>(actor)), lines_ - 1, kDeposit);
      timeline_->level(lines_ - 1, size_);
    }
    return true;
  }

  bool withdrawal(long actor, long type, long index, long textProd, long numProd) {
    if (ended_) return fail("trace line after the program's last line");
    if (actor < 0 || actor >= consumerCount()) return fail(noSuch("consumer", actor, consumers_));
    if (textProd != numProd || numProd < 0 || numProd >= producerCount() || type != numProd % 2)
      return fail("consumer " + num(actor) + " withdraws a message that no producer made: [T" +
                  num(type) + "] of producer " + num(textProd) + " (de " + num(numProd) + ")");
    if (known_ && taken_[actor] >= perConsumer_)
      return fail("consumer " + num(actor) + " withdraws more than its " +
                  counted(perConsumer_, "message"));
    if (size_ == 0)
      return fail("consumer " + num(actor) + " withdraws message " + num(index) + " of producer " +
                  num(numProd) + " from an empty ring");
    const Message& oldest = ring_[head_];
    if (oldest.producer != numProd || oldest.index != index)
      return fail("consumer " + num(actor) + " withdraws message " + num(index) + " of producer " +
                  num(numProd) + ", but the oldest in the ring is message " + num(oldest.index) +
                  " of producer " + num(oldest.producer));
    head_ = (head_ + 1) & kRingMask;
    --size_;
    ++taken_[actor];
    ++withdrawals_;
    if (size_ == 0) ++emptied_;
    if (timeline_ != nullptr) {
      timeline_->mark(consumerLane(static_cast<int>(actor)), lines_ - 1, kWithdrawal);
      timeline_->level(lines_ - 1, size_);
    }
    return true;
  }

  // Whether `producers` and `consumers` started threads can all finish.
  bool balanced(int producers, int consumers) const {
    const long long deposited = static_cast<long long>(producers) * perProducer_;
    const long long withdrawn = static_cast<long long>(consumers) * perConsumer_;
    return withdrawn <= deposited && deposited <= withdrawn + slots_;
  }

  bool otherLine(std::string_view text) {
    std::string_view context;
    if (isReport(text,
                 {"Creation producteur", "Creation consommateur", "Join threads producteurs",
                  "Join threads consommateurs"},
                 &context)) {
      // A failed join ends the main thread once every worker has started.
      if (context == "Creation producteur") failedCreation_ = Kind::kProducer;
      if (context == "Creation consommateur") failedCreation_ = Kind::kConsumer;
      return true;
    }
    static constexpr std::string_view kLast[] = {
        "Usage: %s <Nb Prod <= 20> <Nb Conso <= 20> <Nb Cases <= 20> <nb Fois Conso defaults = "
        "2> < nb Fois Prod defaults = 2>",
        // The totals of a refusal are printed in 64 bits: read as digits.
        "Comptes non equilibres: %l message(s) a lire pour %l depose(s)",
        "Comptes non equilibres: %l message(s) a deposer sans aucune case (%l)",
        "Comptes non equilibres: %l message(s) a deposer pour %l lu(s) et %l case(s)",
    };
    for (std::string_view pattern : kLast) {
      if (!matches(text, pattern)) continue;
      if (ended_ || deposits_ + withdrawals_ > 0)
        return fail("the program's usage or refusal line inside a run");
      ended_ = true;  // the program ends right after it
      return true;
    }
    return fail("not a line of boundedbuffer: " + quoted(text));
  }

  int producerLane(int p) {
    if (laneProd_[p] < 0) laneProd_[p] = timeline_->addLane("producer " + num(p), p);
    return laneProd_[p];
  }
  int consumerLane(int c) {
    if (laneCons_[c] < 0) laneCons_[c] = timeline_->addLane("consumer " + num(c), 100 + c);
    return laneCons_[c];
  }

  Timeline* timeline_;
  bool known_ = false;
  int producers_ = 0, consumers_ = 0, slots_ = 0;
  long perConsumer_ = 0, perProducer_ = 0;

  long next_[kMaxThreads] = {};   // each producer's next message number
  long taken_[kMaxThreads] = {};  // each consumer's withdrawals
  Message ring_[kRingMask + 1] = {};
  int head_ = 0, size_ = 0;
  enum class Kind { kNone, kProducer, kConsumer };
  Kind failedCreation_ = Kind::kNone;  // the kind whose creation failed, when one did
  bool ended_ = false;                 // a usage or refusal line: the program printed its last

  long deposits_ = 0, withdrawals_ = 0, emptied_ = 0;
  long atLevel_[kMaxSlots + 1] = {};  // deposits that brought the ring to each level
  int most_ = 0;
  int laneProd_[kMaxThreads], laneCons_[kMaxThreads];
};

}  // namespace

std::unique_ptr<Checker> makeBoundedbufferChecker(const Settings& settings, Timeline* timeline) {
  return std::make_unique<BoundedbufferChecker>(settings, timeline);
}

}  // namespace synctrace
