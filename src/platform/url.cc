#include "platform/url.h"

#include <uriparser/Uri.h>

#include <fmt/format.h>

namespace korva::platform::url {
namespace {

// Frees what uriparser allocated for a parsed reference.
class ParsedUri {
 public:
  ParsedUri() = default;
  ~ParsedUri() { uriFreeUriMembersA(&uri_); }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  UriUriA* get() { return &uri_; }
  const UriUriA& value() const { return uri_; }

 private:
  UriUriA uri_{};
};

std::string TextOf(const UriTextRangeA& range) {
  if (range.first == nullptr) {
    return {};
  }
  return {range.first, range.afterLast};
}

// uriparser keeps the path as its segments, without the slashes between them (an empty segment
// may point at a text of its own): the path is the segments joined with "/", after a "/" when
// the reference has an authority or an absolute path.
std::string PathOf(const UriUriA& uri) {
  const bool has_authority = uri.hostText.first != nullptr;
  std::string path =
      uri.absolutePath == URI_TRUE || (has_authority && uri.pathHead != nullptr) ? "/" : "";
  for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    if (segment != uri.pathHead) {
      path += '/';
    }
    path += TextOf(segment->text);
  }
  return path;
}

}  // namespace

Result<Reference> ParseReference(std::string_view text) {
  if (text.empty()) {
    return Reference{};  // uriparser refuses to be handed no text at all
  }
  ParsedUri uri;
  const char* error_at = nullptr;
  const int result =
      uriParseSingleUriExA(uri.get(), text.data(), text.data() + text.size(), &error_at);
  if (result == URI_ERROR_SYNTAX) {
    return Fail(Error::New(fmt::format("invalid URL reference: unexpected character at byte {}",
                                       error_at - text.data())));
  }
  if (result != URI_SUCCESS) {
    return Fail(Error::New(fmt::format("invalid URL reference: uriparser error {}", result)));
  }
  const UriUriA& parsed = uri.value();
  return Reference{.scheme = TextOf(parsed.scheme),
                   .user_info = TextOf(parsed.userInfo),
                   .host = TextOf(parsed.hostText),
                   .port = TextOf(parsed.portText),
                   .path = PathOf(parsed),
                   .query = TextOf(parsed.query),
                   .fragment = TextOf(parsed.fragment)};
}

}  // namespace korva::platform::url
