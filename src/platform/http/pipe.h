// Pipe: an unbuffered in-memory pipe from one writing thread to one reading thread.
//
// A write blocks until the reader has taken all of its bytes, so that nothing is held between
// the two: a multipart form is written while the transport sends it. Either side may close the
// pipe: the writer with an error that the reader then gets, or the reader, after which every
// write fails with `ClosedPipe()`.
//
// One writer and one reader, on any threads; the close operations may come from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/error.h"

namespace korva::platform::http {

class Pipe {
 public:
  // "io: read/write on closed pipe"
  static const platform::Error& ClosedPipe();

  // Blocks until bytes are there and copies as many as fit; 0 once the writer closed without
  // error; the writer's error once it closed with one; `ClosedPipe()` after `CloseRead`.
  platform::Result<std::size_t> Read(std::span<char> buffer);
  // Blocks until every byte has been read; `ClosedPipe()` once either side is closed.
  platform::Error Write(std::string_view bytes);

  // Ends the stream for the reader: at its end, or failing with `error`.
  void CloseWrite(platform::Error error = {});
  // Ends the stream for the writer, whose writes fail from now on.
  void CloseRead();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view pending_;  // what the write under way has left unread
  bool write_closed_ = false;
  platform::Error write_error_;
  bool read_closed_ = false;
};

}  // namespace korva::platform::http
