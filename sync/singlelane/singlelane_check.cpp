// The singlelane checker: the section's monitor replayed from its own lines,
// and each vehicle's lines followed in the order the program makes them.
//
// The monitor prints an admission's three lines, and a release's two (four
// for the last leaver), under its lock, so they come together, in the order
// of the changes to the section. The vehicles' own lines are printed outside
// the lock and interleave freely; they name the vehicle by its thread
// identifier. A vehicle between its "rentre" line and its line on the
// section is surely counted on the section by the monitor.
//
// A vehicle prints its drive on the double lane before it asks for the
// section, and its "rentre" line once its admission is over; it prints its
// drive on the section before it leaves, and its "est sorti" line once its
// release is over. The monitor's lines do not name the vehicle, so each
// admission (each release) is tied to a vehicle of its direction as it can
// be: one that has printed its drive and not yet its line after the call.
// A vehicle's "rentre" (its "est sorti") takes the earliest whole admission
// (release) of its direction that began after its drive, which leaves the
// most to the others; and a call may begin only while more vehicles of its
// direction wait for one than calls already made wait for their vehicles.
#include "singlelane_check.h"

#include <string>
#include <vector>

#include "format_pieces.h"
#include "line_text.h"
#include "singlelane_trace.h"
#include "timeline.h"

namespace synctrace {
namespace {

using formatpieces::pieceOf;

// The fixed words of the lines, from their formats: the vehicles' lines
// share their beginning, the indented ones an indent before it, the two
// drives their middle.
constexpr std::string_view kVehicle = pieceOf<LIGNE_VOIE_DOUBLE, 0>.view();
constexpr std::string_view kDirection = pieceOf<LIGNE_VOIE_DOUBLE, 1>.view();
constexpr std::string_view kIndent =
    pieceOf<LIGNE_RENTRE, 0>.view().substr(0, pieceOf<LIGNE_RENTRE, 0>.size - kVehicle.size());
constexpr std::string_view kPasse = pieceOf<LIGNE_VOIE_DOUBLE, 2>.view();
constexpr std::string_view kDoubleLaneEnd = lineOf(pieceOf<LIGNE_VOIE_DOUBLE, 3>.view());
constexpr std::string_view kSectionEnd = lineOf(pieceOf<LIGNE_VU, 3>.view());
constexpr std::string_view kInEnd = lineOf(pieceOf<LIGNE_RENTRE, 2>.view());
constexpr std::string_view kOutEnd = lineOf(pieceOf<LIGNE_SORTI, 2>.view());
constexpr std::string_view kDoneEnd = lineOf(pieceOf<LIGNE_TERMINE, 2>.view());
static_assert(pieceOf<LIGNE_VU, 0>.view() == kVehicle &&
              pieceOf<LIGNE_VU, 1>.view() == kDirection && pieceOf<LIGNE_VU, 2>.view() == kPasse);
template <const char* format>
constexpr bool indented() {
  constexpr std::string_view head = pieceOf<format, 0>.view();
  return head.substr(0, kIndent.size()) == kIndent && head.substr(kIndent.size()) == kVehicle &&
         pieceOf<format, 1>.view() == kDirection;
}
static_assert(indented<LIGNE_RENTRE>() && indented<LIGNE_SORTI>() && indented<LIGNE_TERMINE>());

// The monitor's lines after their first number.
constexpr std::string_view kCountEnd = lineOf(pieceOf<LIGNE_COMPTE, 1>.view());
constexpr std::string_view kCountInEnd = lineOf(pieceOf<LIGNE_COMPTE_DEMANDE, 1>.view());
constexpr std::string_view kCountOutEnd = lineOf(pieceOf<LIGNE_COMPTE_LIBERE, 1>.view());
constexpr std::string_view kEmptiedEnd = lineOf(pieceOf<LIGNE_COMPTE_VIDE, 1>.view());
constexpr std::string_view kBetweenDirections = pieceOf<LIGNE_SENS, 1>.view();
constexpr std::string_view kDirectionsEnd = lineOf(pieceOf<LIGNE_SENS, 2>.view());

// The closing line, after its empty line.
static_assert(LIGNE_FIN_MAIN[0] == '\n');
constexpr std::string_view kClosing = lineOf(LIGNE_FIN_MAIN).substr(1);

enum class Kind {
  kDoubleLane,  // "Vehicule <id>, de sens <d> passe pour la <p> fois sur la voie double"
  kIn,          // "   Vehicule <id>, de sens <d> rentre sur la VU"
  kSection,     // "Vehicule <id>, de sens <d> passe pour la <p> fois sur la VU"
  kOut,         // "   Vehicule <id>, de sens <d> est sorti de la VU"
  kDone,        // "   Vehicule <id>, de sens <d> termine"
  kEnded,       // nothing may follow kDone
};

const char* kindName(Kind k) {
  switch (k) {
    case Kind::kDoubleLane:
      return "its drive on the double lane";
    case Kind::kIn:
      return "its \"rentre\" line";
    case Kind::kSection:
      return "its drive on the section";
    case Kind::kOut:
      return "its \"est sorti\" line";
    case Kind::kDone:
      return "its \"termine\" line";
    case Kind::kEnded:
      break;
  }
  return "no line (it has ended)";
}

// A thread identifier as %lu prints it.
bool readId(std::string_view& s, unsigned long& out) {
  std::size_t i = 0;
  unsigned long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (i >= 20) return false;
    value = value * 10 + static_cast<unsigned long>(s[i] - '0');
    ++i;
  }
  if (i == 0 || (i > 1 && s[0] == '0')) return false;
  out = value;
  s.remove_prefix(i);
  return true;
}

struct VehicleLine {
  Kind kind;
  unsigned long id = 0;
  long direction = 0, passage = 0;
};

bool parseVehicle(std::string_view s, VehicleLine& v) {
  const bool indented = eat(s, kIndent);
  if (!eat(s, kVehicle) || !readId(s, v.id) || !eat(s, kDirection) || !readInt(s, v.direction))
    return false;
  if (indented) {
    if (s == kInEnd) {
      v.kind = Kind::kIn;
    } else if (s == kOutEnd) {
      v.kind = Kind::kOut;
    } else if (s == kDoneEnd) {
      v.kind = Kind::kDone;
    } else {
      return false;
    }
    return true;
  }
  if (!eat(s, kPasse) || !readInt(s, v.passage)) return false;
  if (s == kDoubleLaneEnd) {
    v.kind = Kind::kDoubleLane;
    return true;
  }
  v.kind = Kind::kSection;
  return s == kSectionEnd;
}

class SinglelaneChecker final : public Checker {
 public:
  SinglelaneChecker(const Settings& settings, Timeline* timeline) : timeline_(timeline) {
    known_ = settings.counts.size() == 3;
    if (known_) {
      expected_[0] = settings.counts[0];
      expected_[1] = settings.counts[1];
      passages_ = settings.counts[2] > 0 ? settings.counts[2] : 0;
    }
    if (timeline_ != nullptr) {
      timeline_->setTitle(runTitle(singlelaneRules().name, settings));
      timeline_->setLevel("vehicles on the section", -1, "");
      timeline_->addLegend(kDirection0, "direction 0");
      timeline_->addLegend(kDirection1, "direction 1");
      sectionLane_ = timeline_->addLane("section held", -1);
    }
  }

  bool finish() override {
    // Without counts any prefix of a run is sound, one that ends on the
    // closing line's first, blank, line included.
    if (!known_ || closed_) return true;
    for (const Vehicle& v : vehicles_)
      if (v.next != Kind::kEnded) return fail(unfinished(v));
    if (step_ != Step::kIdle) return fail("the trace ends inside a call of the monitor");
    if (nbVoit_ != 0) return fail("the trace ends with " + num(nbVoit_) + " on the section");
    if (report_) return true;  // the closing line and the vehicles never started are excused
    for (int d = 0; d < 2; ++d)
      if (started_[d] != expected_[d])
        return fail("only " + num(started_[d]) + " of the " + counted(expected_[d], "vehicle") +
                    " of direction " + num(d) + " ran");
    return fail("the trace ends without the closing line");
  }

  std::string summary() const override {
    std::string s = "singlelane: " + counted(lines_, "line") + ", " +
                    counted(static_cast<long>(vehicles_.size()), "vehicle") + ", " +
                    counted(passes_[0] + passes_[1], "passage") + " (" + num(passes_[0]) +
                    " in direction 0, " + num(passes_[1]) + " in direction 1)\n";
    s += "section: changed direction " + counted(changes_, "time") + "; at most " +
         counted(most_[0], "vehicle") + " on it at once in direction 0, " + num(most_[1]) +
         " in direction 1\n";
    return s;
  }

 protected:
  bool line(std::string_view text) override {
    if (pendingBlank_) {
      pendingBlank_ = false;
      if (text == kClosing) return closing();
      return fail("blank line not followed by the closing line");
    }
    if (text.empty()) {
      if (closed_ || ended_) return fail("line after the program's last line");
      pendingBlank_ = true;
      return true;
    }
    if (const std::size_t at = reportAt(text, {CTX_CREATION_VEHICULES, CTX_JOIN_VEHICULES});
        at != std::string_view::npos) {
      report_ = true;
      if (at > 0) hold(text.substr(0, at));
      return true;
    }
    if (closed_ || ended_) return fail("line after the program's last line");
    VehicleLine v;
    if (parseVehicle(text, v)) return vehicleLine(v);
    std::string_view s = text;
    long a = 0, b = 0;
    if (readInt(s, a)) {
      if (s == kCountEnd) return monitorLine(MonitorKind::kCount, a, 0);
      if (s == kCountInEnd) return monitorLine(MonitorKind::kCountIn, a, 0);
      if (s == kCountOutEnd) return monitorLine(MonitorKind::kCountOut, a, 0);
      if (s == kEmptiedEnd) return monitorLine(MonitorKind::kEmptied, a, 0);
      if (eat(s, kBetweenDirections) && readInt(s, b) && s == kDirectionsEnd)
        return monitorLine(MonitorKind::kDirections, a, b);
    }
    if (matches(text, lineOf(LIGNE_USAGE))) {
      if (lines_ != 1) return fail("the program's usage line inside a run");
      ended_ = true;
      return true;
    }
    return fail("not a line of singlelane: " + quoted(text));
  }

 private:
  enum class MonitorKind { kCount, kCountIn, kCountOut, kEmptied, kDirections };
  // Where the current monitor call stands.
  enum class Step { kIdle, kCounted, kEntered, kLeft, kLeftEmpty, kEmptied };

  struct Vehicle {
    unsigned long id;
    int direction;
    int number;  // within its direction, in the order of appearance
    long passage = 0;
    Kind next = Kind::kDoubleLane;
    long drove = 0;   // the line of its last drive, on the double lane or the section
    long inFrom = 0;  // the line of its "rentre", for the picture
    int lane = -1;
  };

  std::string who(const Vehicle& v) const {
    return "vehicle " + num(static_cast<long>(v.id)) + " of direction " + num(v.direction);
  }
  std::string unfinished(const Vehicle& v) const {
    return who(v) + " did not end: " + num(v.passage) + " of " + counted(passages_, "passage") +
           ", waiting for " + kindName(v.next);
  }

  bool closing() {
    // Printed after every vehicle has been joined.
    for (const Vehicle& v : vehicles_)
      if (v.next != Kind::kEnded) return fail("closing line while " + unfinished(v));
    if (step_ != Step::kIdle || nbVoit_ != 0)
      return fail("closing line while the section is not empty");
    if (known_)
      for (int d = 0; d < 2; ++d)
        if (started_[d] != expected_[d])
          return fail("closing line after " + num(started_[d]) + " of the " +
                      counted(expected_[d], "vehicle") + " of direction " + num(d));
    closed_ = true;
    return true;
  }

  Vehicle* find(unsigned long id) {
    if (last_ < vehicles_.size() && vehicles_[last_].id == id) return &vehicles_[last_];
    for (std::size_t i = 0; i < vehicles_.size(); ++i)
      if (vehicles_[i].id == id) {
        last_ = i;
        return &vehicles_[i];
      }
    return nullptr;
  }

  bool vehicleLine(const VehicleLine& l) {
    Vehicle* v = find(l.id);
    if (v == nullptr) {
      if (l.direction != 0 && l.direction != 1)
        return fail("vehicle " + num(static_cast<long>(l.id)) + " of direction " +
                    num(l.direction));
      const int d = static_cast<int>(l.direction);
      const int most = known_ ? expected_[d] : NB_VEHICULES_MAX;
      if (started_[d] >= most)
        return fail("more than " + counted(most, "vehicle") + " of direction " + num(d));
      vehicles_.push_back({l.id, d, started_[d]++});
      v = &vehicles_.back();
      last_ = vehicles_.size() - 1;
      if (known_ && passages_ == 0) v->next = Kind::kDone;
      if (timeline_ != nullptr)
        v->lane = timeline_->addLane("dir " + num(d) + ", vehicle " + num(v->number),
                                     d * 100 + v->number);
    }
    if (l.direction != v->direction) return fail(who(*v) + " shows direction " + num(l.direction));
    // Without the counts, a vehicle may end after any passage.
    const bool mayEnd = v->next == Kind::kDoubleLane && !known_;
    if (l.kind != v->next && !(l.kind == Kind::kDone && mayEnd))
      return fail(who(*v) + ": " + kindName(l.kind) + " where " + kindName(v->next) + " comes");
    if ((l.kind == Kind::kDoubleLane || l.kind == Kind::kSection) && l.passage != v->passage)
      return fail(who(*v) + ": passage " + num(l.passage) + " where passage " + num(v->passage) +
                  " comes");
    const long pos = lines_ - 1;
    switch (l.kind) {
      case Kind::kDoubleLane:
        v->next = Kind::kIn;
        v->drove = lines_;
        break;
      case Kind::kIn:
        ++inside_[v->direction];
        v->inFrom = pos;
        v->next = Kind::kSection;
        if (!checkInside()) return false;
        if (takeFirstAfter(admitted_[v->direction], v->drove) == 0)
          return fail(who(*v) + ": its \"rentre\" line before its admission");
        break;
      case Kind::kSection:
        --inside_[v->direction];
        v->next = Kind::kOut;
        v->drove = lines_;
        break;
      case Kind::kOut:
        if (takeFirstAfter(released_[v->direction], v->drove) == 0)
          return fail(who(*v) + ": its \"est sorti\" line before its release");
        ++v->passage;
        v->next = known_ && v->passage >= passages_ ? Kind::kDone : Kind::kDoubleLane;
        if (timeline_ != nullptr)
          timeline_->bar(v->lane, v->inFrom, pos, v->direction == 0 ? kDirection0 : kDirection1);
        break;
      case Kind::kDone:
      case Kind::kEnded:
        v->next = Kind::kEnded;
        break;
    }
    return true;
  }

  // The vehicles known to be on the section agree with the monitor's count
  // and with the direction that holds it.
  bool checkInside() {
    if (inside_[0] + inside_[1] > nbVoit_)
      return fail(counted(inside_[0] + inside_[1], "vehicle") +
                  " on the section while the monitor counts " + num(nbVoit_));
    if (inside_[1 - sens_] > 0)
      return fail("a vehicle of direction " + num(1 - sens_) +
                  " on the section held by direction " + num(sens_));
    return true;
  }

  // How many vehicles of direction d wait for their line `next` (after an
  // admission, or after a release) and printed their drive before line
  // `before`: those that a call of the monitor begun there can be for.
  int waiting(int d, Kind next, long before) const {
    int n = 0;
    for (const Vehicle& v : vehicles_)
      if (v.direction == d && v.next == next && v.drove < before) ++n;
    return n;
  }
  // Whether a new admission of direction d, begun at `before`, can be for
  // a vehicle that no earlier admission is for.
  bool mayAdmit(int d, long before) const {
    return waiting(d, Kind::kIn, before) > static_cast<int>(admitted_[d].size());
  }

  bool monitorLine(MonitorKind kind, long a, long b) {
    const long pos = lines_ - 1;
    switch (step_) {
      case Step::kIdle:
        callFrom_ = lines_;
        if (kind == MonitorKind::kCount) {
          if (a != nbVoit_)
            return fail("admission sees " + num(a) + " on the section, where " + num(nbVoit_) +
                        " are");
          // Held, the section admits only its own direction.
          if (!(nbVoit_ > 0 ? mayAdmit(sens_, lines_) : mayAdmit(0, lines_) || mayAdmit(1, lines_)))
            return fail("admission while no vehicle" +
                        (nbVoit_ > 0 ? " of direction " + num(sens_) : std::string()) +
                        " waits for one");
          step_ = Step::kCounted;
          return true;
        }
        if (kind == MonitorKind::kCountOut) {
          if (nbVoit_ == 0) return fail("release from an empty section");
          if (a != nbVoit_ - 1)
            return fail("release counts " + num(a) + " left, from " + num(nbVoit_));
          if (waiting(sens_, Kind::kOut, lines_) <= static_cast<int>(released_[sens_].size()))
            return fail("release while no vehicle of direction " + num(sens_) +
                        " has driven on the section and waits for one");
          nbVoit_ = static_cast<int>(a);
          step_ = Step::kLeft;
          if (timeline_ != nullptr) timeline_->level(pos, nbVoit_);
          return true;
        }
        return fail("monitor line out of place: neither an admission nor a release begins so");
      case Step::kCounted:
        if (kind != MonitorKind::kCountIn) return fail("admission without its \"nbVoit dem\" line");
        if (a != nbVoit_ + 1) return fail("admission counts " + num(a) + " after " + num(nbVoit_));
        claim_ = nbVoit_ == 0;
        ++nbVoit_;
        step_ = Step::kEntered;
        if (timeline_ != nullptr) timeline_->level(pos, nbVoit_);
        return true;
      case Step::kEntered: {
        if (kind != MonitorKind::kDirections)
          return fail("admission without its \"sens, monSens\" line");
        if (b != 0 && b != 1) return fail("admission of direction " + num(b));
        if (claim_) {
          if (holderKnown_ && b != sens_) ++changes_;
          holderKnown_ = true;
          sens_ = static_cast<int>(b);
          heldFrom_ = pos;
        }
        if (a != b || b != sens_)
          return fail("admission of direction " + num(b) + " (sens " + num(a) +
                      ") while direction " + num(claim_ ? a : sens_) + " holds the section");
        if (!mayAdmit(sens_, callFrom_))
          return fail("admission of direction " + num(sens_) + " while no vehicle of direction " +
                      num(sens_) + " waits for one");
        admitted_[sens_].push_back(callFrom_);
        step_ = Step::kIdle;
        if (nbVoit_ > most_[sens_]) most_[sens_] = nbVoit_;
        return checkInside();
      }
      case Step::kLeft:
        if (kind != MonitorKind::kDirections)
          return fail("release without its \"sens, monSens\" line");
        if (a != sens_ || b != sens_)
          return fail("release of direction " + num(b) + " (sens " + num(a) + ") while direction " +
                      num(sens_) + " holds the section");
        ++passes_[sens_];
        step_ = nbVoit_ == 0 ? Step::kLeftEmpty : Step::kIdle;
        if (step_ == Step::kIdle) released_[sens_].push_back(callFrom_);
        if (nbVoit_ == 0 && timeline_ != nullptr)
          timeline_->bar(sectionLane_, heldFrom_, pos, sens_ == 0 ? kDirection0 : kDirection1);
        return checkInside();
      case Step::kLeftEmpty:
        if (kind != MonitorKind::kEmptied || a != 0)
          return fail("last release without its \"0 : nbVoit liblib \" line");
        step_ = Step::kEmptied;
        return true;
      case Step::kEmptied:
        if (kind != MonitorKind::kDirections || b != sens_ || a != 1 - sens_)
          return fail("last release of direction " + num(sens_) +
                      " does not name the other direction and its own: \"" + num(1 - sens_) + " " +
                      num(sens_) + " : sens, monSens \" expected");
        released_[sens_].push_back(callFrom_);
        step_ = Step::kIdle;
        return true;
    }
    return true;
  }

  Timeline* timeline_;
  bool known_ = false;
  int expected_[2] = {0, 0};
  long passages_ = 0;

  Step step_ = Step::kIdle;
  long callFrom_ = 0;  // the first line of the monitor's current call
  // Each direction's admissions and releases that no vehicle has been given
  // yet: the lines where they began, in order.
  std::vector<long> admitted_[2], released_[2];
  int nbVoit_ = 0, sens_ = 0;
  bool claim_ = false;
  bool holderKnown_ = false;
  int inside_[2] = {0, 0};
  std::vector<Vehicle> vehicles_;  // at most 40
  std::size_t last_ = 0;           // the vehicle of the last vehicle line
  int started_[2] = {0, 0};
  bool pendingBlank_ = false;  // the closing line's first, empty line
  bool closed_ = false;
  bool ended_ = false;   // after the usage line
  bool report_ = false;  // a thread error report: the run ended part-way

  long passes_[2] = {0, 0};
  long changes_ = 0;
  int most_[2] = {0, 0};
  long heldFrom_ = 0;
  int sectionLane_ = -1;
};

}  // namespace

std::unique_ptr<Checker> makeSinglelaneChecker(const Settings& settings, Timeline* timeline) {
  return std::make_unique<SinglelaneChecker>(settings, timeline);
}

const ProgramRules& singlelaneRules() {
  static const ProgramRules rules{
      "singlelane",
      {{NB_VEHICULES_MAX, true}, {NB_VEHICULES_MAX, true}, {NB_PASSAGES_MAX, false}},
      nullptr,
      makeSinglelaneChecker,
      false};
  return rules;
}

}  // namespace synctrace
