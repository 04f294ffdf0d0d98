// Reads back a picture that a test rendered, for checks on its pixels.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// A PNG file's pixels, as 0xRRGGBB, row by row.
struct Png {
  unsigned width = 0, height = 0;
  std::vector<unsigned> pixels;
  unsigned at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
  std::set<unsigned> colours() const { return {pixels.begin(), pixels.end()}; }
};

// The picture in `path`; width 0 and no pixels when it cannot be read.
Png readPng(const std::string& path);

}  // namespace testsupport
