// Path: a settings value that must be an absolute path by the host's rule: on Windows a drive
// letter, a colon and a separator, or two separators (UNC and device paths); elsewhere a
// leading "/". Both rules are offered for tests and tools on any host.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::config {

// "C:\dir", "c:/dir", "\\host\share\file", "//?/device"; not "C:file", "\dir" or "dir".
bool IsAbsoluteWindowsPath(std::string_view path);
// "/dir"; not "dir" or "".
bool IsAbsolutePosixPath(std::string_view path);
// The rule of the host the program runs on.
bool IsAbsolutePath(std::string_view path);

struct Path {
  std::string Value;

  // Keeps the text, and refuses it unless it is absolute.
  platform::Error UnmarshalText(std::string_view text);
  const std::string& String() const { return Value; }
};

}  // namespace korva::config
