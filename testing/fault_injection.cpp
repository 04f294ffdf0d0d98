// Wiring of the pthread_create fault library into a child's environment.
#include "fault_injection.h"

#include <cstdlib>
#include <string>

namespace testsupport {

void inject_create_failure(RunOptions& opts, int nth, int error, bool and_after) {
  opts.env.emplace_back("LD_PRELOAD", CREATE_FAULT_LIBRARY);
  opts.env.emplace_back("CREATE_FAULT_AT", std::to_string(nth));
  opts.env.emplace_back("CREATE_FAULT_ERRNO", std::to_string(error));
  opts.env.emplace_back("CREATE_FAULT_ALL", and_after ? "1" : "0");
  // A sanitizer runtime wants to come first among the loaded libraries; the
  // preloaded one is plain C and needs no checking.
  const char* asan = std::getenv("ASAN_OPTIONS");
  opts.env.emplace_back("ASAN_OPTIONS",
                        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
}

}  // namespace testsupport
