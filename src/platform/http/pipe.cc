/*
 * Hands bytes straight from the writer's memory to the reader's buffer. One mutex guards the
 * state, and one condition variable wakes both sides, each testing its own condition again.
 */
#include "platform/http/pipe.h"

#include <algorithm>

namespace korva::platform::http {

const platform::Error& Pipe::ClosedPipe() {
  static const platform::Error kClosedPipe = platform::Error::New("io: read/write on closed pipe");
  return kClosedPipe;
}

platform::Result<std::size_t> Pipe::Read(std::span<char> buffer) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !pending_.empty() || write_closed_ || read_closed_; });
  if (read_closed_) {
    return platform::Fail(ClosedPipe());
  }
  if (!pending_.empty()) {
    // Ten bytes read through a buffer of four go as 4, 4 and 2, and only the last read lets the
    // writer return. The buffer must not be empty, as a count of 0 means the end.
    const std::size_t count = std::min(buffer.size(), pending_.size());
    std::copy_n(pending_.begin(), count, buffer.begin());
    pending_.remove_prefix(count);
    changed_.notify_all();
    return count;
  }
  if (write_error_) {
    return platform::Fail(write_error_);
  }
  return std::size_t{0};
}

platform::Error Pipe::Write(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (read_closed_ || write_closed_) {
    return ClosedPipe();
  }
  pending_ = bytes;
  changed_.notify_all();
  changed_.wait(lock, [&] { return pending_.empty() || read_closed_ || write_closed_; });
  if (!pending_.empty()) {
    // The view points into the caller's bytes, which may be gone after the return.
    pending_ = {};
    return ClosedPipe();
  }
  return {};
}

void Pipe::CloseWrite(platform::Error error) {
  const std::lock_guard lock(mutex_);
  // The first close decides how the stream ends; a later error is dropped.
  if (!write_closed_) {
    write_closed_ = true;
    write_error_ = std::move(error);
  }
  changed_.notify_all();
}

void Pipe::CloseRead() {
  const std::lock_guard lock(mutex_);
  read_closed_ = true;
  changed_.notify_all();
}

}  // namespace korva::platform::http
