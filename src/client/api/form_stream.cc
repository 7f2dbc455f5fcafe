/*
 * Joins a form that pushes bytes to a transport that pulls them, through a pipe shared by a writer
 * thread, a cancel callback and the reader. The writer closes its end with the form's outcome, and
 * that is how the reader learns whether the body is complete.
 */
#include "client/api/form_stream.h"

#include <utility>

#include "platform/log/logger.h"

namespace korva::client::api {

namespace log = platform::log;

FormStream::FormStream(const platform::Context& context, std::string boundary,
                       MultipartFormFunc form)
    : pipe_(std::make_shared<platform::http::Pipe>()) {
  close_on_cancel_ = context.OnCancel([pipe = pipe_] { pipe->CloseWrite(platform::Canceled()); });
  writer_ =
      std::jthread([pipe = pipe_, context, boundary = std::move(boundary), form = std::move(form)] {
        platform::http::MultipartWriter writer(
            [&](std::string_view bytes) { return pipe->Write(bytes); }, boundary);
        platform::Error failure = form(writer);
        if (!failure) {
          // The form is finished only after success, so a broken one never gets its closing
          // boundary.
          failure = writer.Close();
        }
        pipe->CloseWrite(failure);
        if (!failure) {
          return;
        }
        if (failure.Is(platform::http::Pipe::ClosedPipe())) {
          // The attempt ended before the form did; the transport reports why.
          log::Log(context, log::Level::kDebug, "multipart form cut short: the request ended first",
                   log::Err(failure));
          return;
        }
        log::Log(context, log::Level::kError, "failed to write multipart form", log::Err(failure));
      });
}

FormStream::~FormStream() {
  // This must precede the member destructors, where `writer_` joins its thread: a writer blocked
  // on a full pipe would otherwise never finish.
  pipe_->CloseRead();  // a writer still writing fails now, and the thread ends
}

platform::Result<std::size_t> FormStream::Read(std::span<char> buffer) {
  return pipe_->Read(buffer);
}

}  // namespace korva::client::api
