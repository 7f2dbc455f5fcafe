// The stand-in PowerShell of the excluder's tests (tests/fixtures/pwsh/pwsh) with a directory
// of its own: a temporary folder holding the JSON answers of its look-ups and the log of every
// command line it received. Setting up points the stand-in at both through its environment,
// which every shell started afterwards by this test process inherits; each test runs in a
// process of its own.
#pragma once

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv is POSIX

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/powershell.h"
#include "tests/support/temp_dir.h"

namespace korva::cmd::excluder::testing {

inline std::string StandInShellFolder() {
  return std::string(KORVA_SOURCE_DIR) + "/tests/fixtures/pwsh";
}

class StandInShell {
 public:
  // `directory`: {"user": {"<sam>": answer}, "group": {...}}, answers as the stand-in reads them.
  explicit StandInShell(const nlohmann::json& directory) {
    std::ofstream(folder_.Path() / "directory.json") << directory.dump();
    ::setenv("STAND_IN_PWSH_DIRECTORY", (folder_.Path() / "directory.json").c_str(), 1);
    ::setenv("STAND_IN_PWSH_LOG", (folder_.Path() / "commands.log").c_str(), 1);
  }
  StandInShell(const StandInShell&) = delete;
  StandInShell& operator=(const StandInShell&) = delete;

  std::unique_ptr<platform::PowerShell> Start() const {
    platform::Result<std::unique_ptr<platform::PowerShell>> shell =
        platform::PowerShell::Start({.program = StandInShellFolder() + "/pwsh"});
    EXPECT_TRUE(shell.has_value()) << shell.error().Text();
    return shell ? std::move(*shell) : nullptr;
  }

  // The command lines that shells received, without the runner's marker lines and the lines
  // that tell a shell's start.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (std::string& line : LogLines()) {
      if (!line.starts_with("echo 'korva-end-") && !line.starts_with(kStartLine)) {
        commands.push_back(std::move(line));
      }
    }
    return commands;
  }

  // How many shells have started.
  std::size_t Starts() const {
    std::size_t starts = 0;
    for (const std::string& line : LogLines()) {
      starts += line.starts_with(kStartLine) ? 1 : 0;
    }
    return starts;
  }

  const std::filesystem::path& Folder() const { return folder_.Path(); }

  // The variables that point a shell started elsewhere (a program under test) at this one's
  // folder, with the stand-in first on PATH.
  std::map<std::string, std::string> Environment() const {
    return {{"PATH", StandInShellFolder() + ":/usr/local/bin:/usr/bin:/bin"},
            {"STAND_IN_PWSH_DIRECTORY", (folder_.Path() / "directory.json").string()},
            {"STAND_IN_PWSH_LOG", (folder_.Path() / "commands.log").string()},
            {"STAND_IN_PWSH_ENVIRONMENT", (folder_.Path() / "environment.json").string()}};
  }

  // The environment of the last shell started with `Environment()`: name to value.
  std::map<std::string, std::string> ShellEnvironment() const {
    std::ifstream file(folder_.Path() / "environment.json");
    return nlohmann::json::parse(file).get<std::map<std::string, std::string>>();
  }

  // Every line the shells received, the lines that tell a start included.
  std::vector<std::string> LogLines() const {
    std::ifstream log(folder_.Path() / "commands.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  static constexpr std::string_view kStartLine = "# started ";

  support::TempDir folder_{"excluder"};
};

}  // namespace korva::cmd::excluder::testing
