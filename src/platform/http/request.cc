#include "platform/http/request.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/http/curl_handles.h"

namespace korva::platform::http {
namespace {

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  // The lambda takes an unsigned char because `std::tolower` is undefined for negative values
  // other than EOF.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

bool SameFieldName(std::string_view a, std::string_view b) {
  // Texts of different lengths are unequal; no prefix matches.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view StatusText(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

void Headers::Set(std::string_view name, std::string value) {
  // The new field goes to the end, not to the place of the old one: setting A, B and A again
  // leaves B, A. `name` must not view a name stored in this list, since erasing comes before the
  // copy.
  std::erase_if(fields_, [&](const Field& field) { return SameFieldName(field.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Field& field : fields_) {
    if (SameFieldName(field.first, name)) {
      // The view points into the stored field, so it holds only until the list is next changed.
      return field.second;
    }
  }
  return std::nullopt;
}

platform::Result<std::string> ReadHost(const std::string& url) {
  // Any scheme reads here; the transport refuses those it cannot send, without retrying.
  const UrlHandle parsed = NewUrl();
  const CURLUcode code =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return platform::Fail(platform::Error::New(
        fmt::format("parse \"{}\": {}", url, LowerCase(curl_url_strerror(code)))));
  }
  std::string host;
  if (char* text = nullptr; curl_url_get(parsed.get(), CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    host = text;
    curl_free(text);
  }
  return host;
}

platform::Result<Request> NewRequest(platform::Context context, std::string method, std::string url,
                                     std::string body) {
  platform::Result<std::string> host = ReadHost(url);
  if (!host) {
    return platform::Fail(host.error());
  }
  return NewRequestOnHost(std::move(context), std::move(method), std::move(url), *std::move(host),
                          std::move(body));
}

Request NewRequestOnHost(platform::Context context, std::string method, std::string url,
                         std::string host, std::string body) {
  URLHost read{.url = url, .host = std::move(host)};
  return Request{.context = std::move(context),
                 .method = std::move(method),
                 .url = std::move(url),
                 .headers = {},
                 .body = std::move(body),
                 .stream = {},
                 .answer_limit = std::nullopt,
                 .attempt_timeout = std::nullopt,
                 .host = std::move(read)};
}

}  // namespace korva::platform::http
