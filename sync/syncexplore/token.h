// A schedule as a short printable token, which --replay takes back.
//
// "x" then, for each choice that differs from the default one, the steps
// since the previous such choice and the thread chosen, in base 36, all
// separated by dots: "x" alone is the default schedule, "x4.1" runs thread 1
// at step 4. "r" then the seed, the index, the depth and the length that a
// PCT schedule was drawn from: "r1a.2f.3.3c".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

namespace syncexplore {

struct Schedule {
  bool random = false;
  std::vector<sx_deviation> deviations;  // !random: by step, at most SX_MAX_DEVIATIONS
  std::uint64_t seed = 0;                // random: what the priorities are drawn from
  std::uint64_t index = 0;
  std::uint32_t depth = 3;
  std::uint32_t steps = 1;
};

std::string encode(const Schedule& schedule);

// The schedule of a token; nothing for a text that no token of encode()'s
// shape is.
std::optional<Schedule> decode(std::string_view token);

}  // namespace syncexplore
