# Two interface targets, linked PRIVATE into every target of the tree:
# project_warnings carries the warning flags, project_options the sanitizer
# and instrumentation flags chosen by the preset.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wformat=2 -Wshadow -Wcast-align
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)

add_library(project_options INTERFACE)
if(SANITIZERS)
  # Halt on the first report so that a finding always fails its test.
  target_compile_options(project_options INTERFACE
    -fsanitize=${SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(project_options INTERFACE -fsanitize=${SANITIZERS})
endif()
if(BUILD_FUZZERS)
  # Coverage feedback for libFuzzer in every library a fuzz target links.
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(PORTABLE_PLATFORM)
  target_compile_definitions(project_options INTERFACE PORTABLE_PLATFORM)
endif()
