#include "platform/http/request.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/http/curl_handles.h"

namespace korva::platform::http {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

void Headers::Set(std::string_view name, std::string value) {
  std::erase_if(fields_, [&](const Field& field) { return SameName(field.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Field& field : fields_) {
    if (SameName(field.first, name)) {
      return field.second;
    }
  }
  return std::nullopt;
}

platform::Result<Request> NewRequest(platform::Context context, std::string method, std::string url,
                                     std::string body) {
  // Any scheme reads here; the transport refuses those it cannot send, without retrying.
  const UrlHandle parsed = NewUrl();
  const CURLUcode code =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return platform::Fail(platform::Error::New(
        fmt::format("parse \"{}\": {}", url, LowerCase(curl_url_strerror(code)))));
  }
  return Request{.context = std::move(context),
                 .method = std::move(method),
                 .url = std::move(url),
                 .headers = {},
                 .body = std::move(body),
                 .stream = {}};
}

}  // namespace korva::platform::http
