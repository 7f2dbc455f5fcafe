// The line handlers: text lines ("time=... level=INFO source=file.cc:12 msg=config port=18080")
// and JSON lines ({"time":"...","level":"INFO","source":{...},"msg":"config","port":18080}),
// one record per line, written whole on an Output.
//
// Output is where lines go: standard error in the programs, memory in tests. A handler
// serialises its writes, so lines from several threads never interleave.
//
// Thread-safety: handlers and outputs may be used from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/log/logger.h"

namespace korva::platform::log {

class Output {
 public:
  virtual ~Output() = default;
  // Writes one whole line, its line end included. Any thread; writes never interleave.
  virtual void WriteLine(std::string_view line) = 0;

  static std::shared_ptr<Output> Stderr();
};

struct HandlerOptions {
  // Each line carries the file and line of the logging call.
  bool add_source = false;
  // The least level written; lines below it are dropped. Info when not given.
  std::shared_ptr<const LevelVar> level;
};

std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<Output> output, HandlerOptions options);
std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<Output> output, HandlerOptions options);

}  // namespace korva::platform::log
