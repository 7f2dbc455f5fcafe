/*
 * Decides whether a settings path is absolute by looking at its first characters only, never at
 * the file system; the build target picks the rule that settings obey.
 */
#include "config/path.h"

#include <fmt/format.h>

namespace korva::config {
namespace {

bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool IsAbsoluteWindowsPath(std::string_view path) {
  // The size test guards the indexing: "C:" is too short for this rule and falls through to the
  // next.
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && IsWindowsSeparator(path[2])) {
    return true;
  }
  return path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1]);
}

bool IsAbsolutePosixPath(std::string_view path) { return path.starts_with('/'); }

bool IsAbsolutePath(std::string_view path) {
#ifdef _WIN32
  return IsAbsoluteWindowsPath(path);
#else
  return IsAbsolutePosixPath(path);
#endif
}

platform::Error Path::UnmarshalText(std::string_view text) {
  // Stored before the check, so `Value` holds the refused text too.
  Value = text;
  if (!IsAbsolutePath(text)) {
    return platform::Error::New(
        fmt::format("set the absolute path instead of the relative path: {}", text));
  }
  return {};
}

}  // namespace korva::config
