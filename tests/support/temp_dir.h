// TempDir: a fresh folder under the system's temporary folder, deleted with all it holds when
// the owner goes (also when a test fails half-way).
//
// One owner; not shared between threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korva::support {

class TempDir {
 public:
  // A new folder named "<prefix>-XXXXXX" (random); aborts the test program if none can be made.
  explicit TempDir(std::string_view prefix = "korva");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& Path() const { return path_; }
  // `name` inside the folder, as text.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace korva::support
