// A fresh directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` to the file `name` inside the directory; returns its path.
  std::string write(std::string_view name, std::string_view content) const;
  // Reads the file `name` inside the directory; empty when it does not exist.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
