// FormStream: the body of one multipart attempt. A writer thread runs the caller's form into a
// pipe while the transport reads the other end, so the form is never held whole; the form is
// written again for each attempt.
//
// A failure of the form closes the pipe with that failure, so that the attempt fails and no
// part of the form reaches the server as if complete, and is logged as the Error line "failed
// to write multipart form". A cancelled context closes the pipe at once.
//
// Read by the transport's thread; the destructor stops the writer and joins it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "client/api/client.h"
#include "platform/context.h"
#include "platform/http/pipe.h"
#include "platform/http/request.h"

namespace korva::client::api {

class FormStream final : public platform::http::BodyStream {
 public:
  // Starts the writer thread for one attempt.
  FormStream(const platform::Context& context, std::string boundary, MultipartFormFunc form);
  ~FormStream() override;
  FormStream(const FormStream&) = delete;
  FormStream& operator=(const FormStream&) = delete;

  platform::Result<std::size_t> Read(std::span<char> buffer) override;

 private:
  std::shared_ptr<platform::http::Pipe> pipe_;
  platform::CancelCallback close_on_cancel_;
  std::jthread writer_;
};

}  // namespace korva::client::api
