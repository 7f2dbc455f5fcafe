// Requester: the name of the user on whose behalf the server handles a request. It lives only
// inside request records and never travels.
//
// A plain value; any thread may read it, one at a time may change it.
#pragma once

#include <string>
#include <string_view>

namespace korva::server::api::handler {

class RequestContext;

class Requester {
 public:
  Requester() = default;

  // Takes the name stored under "userName", white space at both ends removed. A context without
  // one leaves the requester as it is; a value that is not a text is logged at Error ("failed
  // to set user name") and leaves it as it is too.
  void Set(const RequestContext& context);

  const std::string& String() const { return text_; }

  friend bool operator==(const Requester&, const Requester&) = default;

 private:
  friend Requester MakeRequester(std::string_view text);
  std::string text_;
};

// The requester `text`, white space at both ends removed.
Requester MakeRequester(std::string_view text);

}  // namespace korva::server::api::handler
