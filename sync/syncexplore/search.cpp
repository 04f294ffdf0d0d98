// Depth-first search of the bounded schedule tree, shared among workers.
#include "search.h"

namespace syncexplore {

std::vector<sx_deviation> deviationsOf(const sx_frame* frames, std::size_t count) {
  std::vector<sx_deviation> out;
  for (std::size_t i = 0; i < count; ++i) {
    const sx_frame& f = frames[i];
    if (sx_default_choice(f.enabled, f.current, f.yielded) != f.chosen)
      out.push_back({static_cast<std::uint32_t>(i), f.chosen});
  }
  return out;
}

BoundedSearch::BoundedSearch(int bound, int workers) : bound_(bound), workers_(workers) {
  workers_[0].pending = true;  // the default schedule, from the root
}

bool BoundedSearch::backtrack(Worker& w) {
  for (std::size_t i = w.path.size(); i-- > w.floor;) {
    Decision& d = w.path[i];
    if (d.untried == 0) continue;
    const int alt = __builtin_ctzll(d.untried);
    d.untried &= d.untried - 1;
    d.frame.chosen = static_cast<std::uint8_t>(alt);
    w.path.resize(i + 1);
    w.pending = true;
    return true;
  }
  return false;
}

bool BoundedSearch::steal(int thief) {
  Worker* victim = nullptr;
  std::size_t at = 0;
  for (int v = 0; v < static_cast<int>(workers_.size()); ++v) {
    if (v == thief) continue;
    Worker& w = workers_[static_cast<std::size_t>(v)];
    const std::size_t limit = victim == nullptr ? w.path.size() : std::min(w.path.size(), at);
    for (std::size_t i = w.floor; i < limit; ++i)
      if (w.path[i].untried != 0) {
        victim = &w;
        at = i;
        break;
      }
  }
  if (victim == nullptr) return false;
  Worker& me = workers_[static_cast<std::size_t>(thief)];
  Decision& d = victim->path[at];
  const int alt = __builtin_ctzll(d.untried);
  d.untried &= d.untried - 1;
  me.path.assign(victim->path.begin(), victim->path.begin() + static_cast<long>(at) + 1);
  for (Decision& mine : me.path) mine.untried = 0;
  me.path.back().frame.chosen = static_cast<std::uint8_t>(alt);
  me.floor = at + 1;
  me.pending = true;
  return true;
}

bool BoundedSearch::next(int worker, std::vector<sx_deviation>& deviations) {
  std::unique_lock lock(mutex_);
  Worker& w = workers_[static_cast<std::size_t>(worker)];
  for (;;) {
    if (over_ || stopped_) return false;
    if (w.pending || backtrack(w) || steal(worker)) break;
    // Nothing here: done when every other worker is idle too, since only a
    // running schedule can bring new branches.
    if (++idle_ == static_cast<int>(workers_.size())) {
      over_ = true;
      changed_.notify_all();
      return false;
    }
    changed_.wait(lock);
    --idle_;
  }
  w.pending = false;
  std::vector<sx_frame> frames;
  frames.reserve(w.path.size());
  for (const Decision& d : w.path) frames.push_back(d.frame);
  deviations = deviationsOf(frames.data(), frames.size());
  return true;
}

void BoundedSearch::record(int worker, const sx_frame* frames, std::size_t count) {
  std::lock_guard lock(mutex_);
  Worker& w = workers_[static_cast<std::size_t>(worker)];
  bool branches = false;
  for (std::size_t i = w.path.size(); i < count; ++i) {
    const sx_frame& f = frames[i];
    int before = 0;
    if (i > 0) before = w.path[i - 1].preemptionsBefore + preemptionsOf(w.path[i - 1].frame);
    std::uint64_t untried = 0;
    for (int t = 0; t < SX_MAX_THREADS; ++t) {
      if (!(f.enabled >> t & 1) || t == f.chosen) continue;
      if (before + sx_preempts(f.enabled, f.current, f.yielded, static_cast<unsigned>(t)) <= bound_)
        untried |= std::uint64_t{1} << t;
    }
    branches = branches || untried != 0;
    w.path.push_back({f, before, untried});
  }
  if (branches && idle_ > 0) changed_.notify_all();
}

void BoundedSearch::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

bool BoundedSearch::complete() const {
  std::lock_guard lock(mutex_);
  return over_ && !stopped_;
}

}  // namespace syncexplore
