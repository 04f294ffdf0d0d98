// The tree of schedules with at most K preemptions, searched depth first by
// several workers at once.
//
// A schedule is the list of decisions a run made (protocol.h). After a run,
// every decision it reached that had other threads it could have chosen,
// within the bound, is a branch still to be tried; a worker goes back to the
// deepest of its own, and a worker that has none left takes the shallowest
// untried branch of another, which is the largest piece of work there is.
// Each schedule is run once: two workers never share a branch.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol.h"

namespace syncexplore {

// The preemptions made at decision f.
inline int preemptionsOf(const sx_frame& f) {
  return sx_preempts(f.enabled, f.current, f.yielded, f.chosen);
}

// The choices that differ from the default one, which replay the decisions.
std::vector<sx_deviation> deviationsOf(const sx_frame* frames, std::size_t count);

class BoundedSearch {
 public:
  BoundedSearch(int bound, int workers);

  // Blocks until there is a schedule for worker w to run and sets
  // `deviations` to it; false once the search is over (every schedule run,
  // or stop() called).
  bool next(int worker, std::vector<sx_deviation>& deviations);
  // The decisions of the run of worker w's last schedule.
  void record(int worker, const sx_frame* frames, std::size_t count);
  // Ends the search early: next() returns false from now on.
  void stop();
  // Every schedule within the bound has been run.
  bool complete() const;

 private:
  struct Decision {
    sx_frame frame;
    int preemptionsBefore;
    std::uint64_t untried;  // other choices within the bound, not yet taken
  };
  struct Worker {
    std::vector<Decision> path;  // the decisions of the schedule being run
    std::size_t floor = 0;       // decisions below it belong to another worker
    bool pending = false;        // path names a schedule not run yet
  };

  bool backtrack(Worker& w);
  bool steal(int thief);

  const int bound_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Worker> workers_;  // guarded by mutex_
  int idle_ = 0;                 // guarded by mutex_
  bool over_ = false;            // guarded by mutex_
  bool stopped_ = false;         // guarded by mutex_
};

}  // namespace syncexplore
