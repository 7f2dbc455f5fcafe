#include "platform/http/retryable_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/http/curl_handles.h"
#include "platform/http/request.h"
#include "platform/http/retry_policy.h"
#include "platform/log/value.h"

namespace korva::platform::http {
namespace {

namespace log = platform::log;
using platform::Error;

// Connections one pooled multi handle keeps, idle or busy, before it closes the oldest.
constexpr long kCachedConnections = 32;
constexpr std::chrono::milliseconds kIdlePoll{1000};
// Header bytes that one attempt takes, over all its answers (interim ones and redirects).
constexpr std::size_t kHeaderLimit = std::size_t{256} << 10U;

// The operation as failures name it: "Post", "Get", ...
std::string Operation(std::string_view method) {
  std::string op(method);
  for (std::size_t i = 0; i < op.size(); ++i) {
    // toupper and tolower are undefined for negative values other than EOF, which a plain char
    // above 0x7f may be.
    const auto c = static_cast<unsigned char>(op[i]);
    op[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return op;
}

bool IsTokenCharacter(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters other than the tab would end the field early or smuggle another one in.
bool IsValidFieldValue(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// Failures that another attempt cannot mend.
bool IsRetryable(CURLcode code) {
  // A code not listed counts as retryable, so a permanent failure has to be added here to stop the
  // attempts. CURLE_BAD_FUNCTION_ARGUMENT is also what ConfigureHeaders reports for an invalid
  // field.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return false;
    default:
      return true;
  }
}

// Failures after the header of the answer had come: the body could not be read to its end. A
// time-out is none of them: the peer did not end in time, and the attempt failed as a whole.
bool IsBodyFailure(CURLcode code) {
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return false;
  }
}

// libcurl counts the stall span in whole seconds; a shorter one would turn the check off.
long StallSeconds(platform::Duration span) {
  // Rounds up: 1.5 s gives (1.5e9 + 1e9 - 1) / 1e9 = 2 in whole numbers. A span of zero gives 0
  // and is raised to 1 below.
  const std::int64_t seconds =
      (span.Count() + platform::kSecond.Count() - 1) / platform::kSecond.Count();
  return static_cast<long>(std::max<std::int64_t>(seconds, 1));
}

// A span in whole milliseconds, rounded up: a limit of less than one still limits.
long WholeMilliseconds(platform::Duration span) {
  constexpr std::int64_t kNanoseconds = 1'000'000;
  return static_cast<long>((span.Count() + kNanoseconds - 1) / kNanoseconds);
}

// The bracketed form is needed because libcurl's URL parser hands an IPv6 host back with its
// brackets.
bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host.starts_with("127.") || host == "[::1]" || host == "::1";
}

// `url` parsed, whatever its scheme; none when it does not parse.
std::optional<UrlHandle> ParseUrl(const char* url) {
  UrlHandle parsed = NewUrl();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return parsed;
}

// One part of a parsed URL; none when it has no such part.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string text(value);
  curl_free(value);
  return text;
}

// The host of the request's URL, as NewRequest read it when it did.
std::string HostOf(const Request& request) {
  if (request.host && request.host->url == request.url) {
    return request.host->host;
  }
  const std::optional<UrlHandle> parsed = ParseUrl(request.url.c_str());
  return parsed ? UrlPart(parsed->get(), CURLUPART_HOST).value_or("") : "";
}

// Where a URL leads: its scheme, host and port (the scheme's own when none is written).
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  // Schemes and host names are matched regardless of letter case.
  bool operator==(const Origin& other) const {
    return SameFieldName(scheme, other.scheme) && SameFieldName(host, other.host) &&
           port == other.port;
  }
  std::string Text() const { return fmt::format("{}://{}:{}", scheme, host, port); }
};

std::optional<Origin> OriginOf(CURLU* url) {
  std::optional<std::string> scheme = UrlPart(url, CURLUPART_SCHEME);
  std::optional<std::string> host = UrlPart(url, CURLUPART_HOST);
  std::optional<std::string> port = UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) {
    return std::nullopt;
  }
  return Origin{.scheme = *std::move(scheme), .host = *std::move(host), .port = *std::move(port)};
}

// Why a redirect answer whose `location` is read against `current_url` (the URL it answered)
// may not be followed from a request to `request_url`; none when it stays in the request's
// origin. A location that does not parse cannot be shown to stay, and is refused too.
std::optional<std::string> RedirectRefusal(const std::string& request_url, const char* current_url,
                                           std::string_view status_line,
                                           std::string_view location) {
  const std::optional<UrlHandle> asked = ParseUrl(request_url.c_str());
  const std::optional<Origin> from = asked ? OriginOf(asked->get()) : std::nullopt;
  // Read as libcurl reads it before it follows.
  std::optional<UrlHandle> target = ParseUrl(current_url);
  const bool resolved =
      target &&
      curl_url_set(target->get(), CURLUPART_URL, std::string(location).c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK;
  const std::optional<Origin> to = resolved ? OriginOf(target->get()) : std::nullopt;
  if (from && to && *from == *to) {
    return std::nullopt;
  }
  const std::string origin = from ? from->Text() : request_url;
  if (!resolved) {
    return fmt::format("redirect refused: {} to \"{}\", which does not read as a URL, from {}",
                       status_line, location, origin);
  }
  return fmt::format("redirect refused: {} to \"{}\" leaves the origin {}", status_line,
                     UrlPart(target->get(), CURLUPART_URL).value_or(std::string(location)), origin);
}

// "503 Service Unavailable": the status and the reason phrase that came, or else the standard
// one.
std::string StatusLine(long status, std::string_view reason) {
  if (reason.empty()) {
    reason = StatusText(status);
  }
  std::string line = std::to_string(status);
  if (!reason.empty()) {
    line.append(" ").append(reason);
  }
  return line;
}

// One attempt of one request on an easy handle of the pool, driven by its multi handle so that a
// cancelled context ends it at once.
//
// The handle comes with the options of the transfer before it, so `Configure` sets every option
// that any transfer sets beyond the shared ones, to this request's value or to libcurl's default.
class Transfer {
 public:
  Transfer(const Request& request, const Options& options, std::shared_ptr<SharedCache> cache,
           HandlePool& handles)
      : request_(request),
        options_(options),
        answer_limit_(request.answer_limit.value_or(options.answer_limit)),
        cache_(std::move(cache)),
        handles_(handles.Take()) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The options that every transfer of a client shares, set once on each of its easy handles.
  static void SetSharedOptions(CURL* handle, const Options& options);

  platform::Result<Response> Run();

 private:
  // The transfer under way on the handles that libcurl hands the callbacks.
  static Transfer& Of(void* handles);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* handles);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* handles);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* handles);

  // Why a callback ended the transfer early.
  struct Abort {
    std::string reason;
    bool retryable = true;
    Error cause;
  };

  // Whether the redirect that the header of a 3xx answer asks for leaves the request's origin;
  // the refusal is then kept for the failure.
  bool RefusesRedirect(long status);
  // While the TLS handshake of a new connection is under way, the time left for it.
  std::optional<std::chrono::milliseconds> HandshakeTimeLeft();
  Error Configure();
  Error ConfigureMethodAndBody();
  Error ConfigureHeaders();
  // A failure of this transfer, named by its operation and URL.
  Error Make(TransferError kind, std::string_view reason, Error cause) const;
  Error Failure(CURLcode code, std::string_view text, Error cause = {}) const;
  Error Cancelled() const;

  const Request& request_;
  const Options& options_;
  const std::size_t answer_limit_;
  std::shared_ptr<SharedCache> cache_;  // outlives the easy handle's use of it
  HandlePool::Lease handles_;
  std::unique_ptr<BodyStream> stream_;
  std::optional<Abort> abort_;
  Response response_;
  std::string reason_;
  std::size_t header_bytes_ = 0;
  // True once the header block of an answer with status 200 or more has ended; the next status
  // line clears it.
  bool header_complete_ = false;
  std::optional<std::chrono::steady_clock::time_point> tcp_connected_at_;
};

platform::Result<Response> Transfer::Run() {
  const platform::Context& context = request_.context;
  if (context.Cancelled()) {
    return platform::Fail(Cancelled());
  }
  if (Error error = Configure()) {
    return platform::Fail(std::move(error));
  }
  if (request_.stream) {
    platform::Result<std::unique_ptr<BodyStream>> stream = request_.stream();
    if (!stream) {
      return platform::Fail(Failure(CURLE_READ_ERROR, stream.error().Text(), stream.error()));
    }
    stream_ = std::move(*stream);
  }

  CURLM* const multi = handles_.multi();
  const Attachment attachment(multi, handles_.easy());
  if (!attachment.ok()) {
    return platform::Fail(Failure(CURLE_FAILED_INIT, "cannot start the transfer"));
  }
  const platform::CancelCallback wake_on_cancel =
      context.OnCancel([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    int running = 0;
    const CURLMcode step = curl_multi_perform(multi, &running);
    if (context.Cancelled()) {
      return platform::Fail(Cancelled());
    }
    const std::optional<std::chrono::milliseconds> handshake_left = HandshakeTimeLeft();
    if (handshake_left && handshake_left->count() <= 0) {
      return platform::Fail(Failure(CURLE_OPERATION_TIMEDOUT, "TLS handshake timeout"));
    }
    if (step != CURLM_OK) {
      return platform::Fail(Failure(CURLE_FAILED_INIT, curl_multi_strerror(step)));
    }
    if (running == 0) {
      break;
    }
    // Woken by socket activity, by a cancellation, or when the handshake's time runs out.
    const std::chrono::milliseconds idle =
        std::min<std::chrono::milliseconds>(handshake_left.value_or(kIdlePoll), kIdlePoll);
    if (const CURLMcode polled =
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(idle.count()), nullptr);
        polled != CURLM_OK) {
      return platform::Fail(Failure(CURLE_FAILED_INIT, curl_multi_strerror(polled)));
    }
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) {
      result = message->data.result;
    }
  }
  if (result != CURLE_OK && abort_) {
    return platform::Fail(Make(TransferError{.code = result, .retryable = abort_->retryable},
                               abort_->reason, abort_->cause));
  }
  long status = 0;
  curl_easy_getinfo(handles_.easy(), CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK && !(header_complete_ && IsBodyFailure(result))) {
    return platform::Fail(Failure(result, ""));
  }
  response_.status = static_cast<int>(status);
  response_.status_text = StatusLine(status, reason_);
  if (result != CURLE_OK) {
    response_.body_error = Failure(result, "");
  }
  return std::move(response_);
}

// libcurl bounds the whole connect phase, TLS handshake included, by its connect time-out;
// the handshake's own, shorter bound is kept here: from the moment the TCP connection stands
// (it has a local port) until the handshake is done.
std::optional<std::chrono::milliseconds> Transfer::HandshakeTimeLeft() {
  CURL* handle = handles_.easy();
  const char* scheme = nullptr;
  long local_port = 0;
  curl_off_t handshaken = 0;
  curl_off_t ready = 0;
  // The pre-transfer time is checked beside the handshake time because a reused connection goes on
  // to the request without a handshake of its own.
  if (curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr ||
      !SameFieldName(scheme, "https") ||
      curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &ready) != CURLE_OK ||
      local_port == 0 || handshaken != 0 || ready != 0) {
    return std::nullopt;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first call that sees the connection starts the clock. With 10 s allowed and 3 s passed,
  // 7000 ms are left; a result of zero or less is what Run takes as the time-out.
  if (!tcp_connected_at_) {
    tcp_connected_at_ = now;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      options_.tls_handshake_timeout.ToChrono() - (now - *tcp_connected_at_));
}

void Transfer::SetSharedOptions(CURL* handle, const Options& options) {
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);  // the path goes out exactly as written
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.Count() / 1'000'000));
  // Less than a byte a second all through the span: nothing is coming.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds(options.stall_timeout));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::OnRead);
  if (options.skip_certificate_check) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
}

// Leaves no pointer into this transfer in the handles, which go back to the pool.
Transfer::~Transfer() {
  handles_.handles().transfer = nullptr;
  curl_easy_setopt(handles_.easy(), CURLOPT_POSTFIELDS, nullptr);
}

Transfer& Transfer::Of(void* handles) {
  return *static_cast<Transfer*>(static_cast<TransferHandles*>(handles)->transfer);
}

Error Transfer::Configure() {
  CURL* handle = handles_.easy();
  curl_easy_setopt(handle, CURLOPT_URL, request_.url.c_str());
  const platform::Duration whole = request_.attempt_timeout.value_or(options_.attempt_timeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, whole.Count() > 0 ? WholeMilliseconds(whole) : 0L);
  // The empty text: never through a proxy; none: the proxy that the environment names.
  curl_easy_setopt(handle, CURLOPT_PROXY,
                   IsLoopbackHost(HostOf(request_)) ? "" : static_cast<const char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_SHARE, cache_->get());
  handles_.handles().transfer = this;  // for the callbacks
  if (Error error = ConfigureMethodAndBody()) {
    return error;
  }
  return ConfigureHeaders();
}

// Each branch sets the body, its size and the request kind, which together undo whatever an
// earlier transfer of the handle set.
Error Transfer::ConfigureMethodAndBody() {
  CURL* handle = handles_.easy();
  const std::string& method = request_.method;
  constexpr auto kUnknownSize = static_cast<curl_off_t>(-1);
  std::string_view sent_as;
  if (request_.stream) {
    // No fields: the body comes from the read function, in chunks.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, kUnknownSize);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    sent_as = "POST";
  } else if (!request_.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    // A body travels on any method that has one, GET and DELETE included.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    sent_as = "POST";
  } else if (method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, kUnknownSize);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    sent_as = "HEAD";
  } else {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, kUnknownSize);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);  // which also ends a HEAD's "no body"
    sent_as = "GET";
  }
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                   method != sent_as ? method.c_str() : static_cast<const char*>(nullptr));
  return {};
}

Error Transfer::ConfigureHeaders() {
  TransferHandles& kept = handles_.handles();
  const std::vector<Headers::Field>& fields = request_.headers.Fields();
  const bool streamed = static_cast<bool>(request_.stream);
  // The requests of one client mostly carry the same fields (its authorization and content
  // type): the lines made for the handle's last transfer then serve again as they stand.
  if (kept.header_lines.get() != nullptr && kept.header_lines_streamed == streamed &&
      kept.header_fields == fields) {
    return {};
  }
  HeaderList lines;
  for (const auto& [name, value] : fields) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) {
          return IsTokenCharacter(static_cast<unsigned char>(c));
        })) {
      return Failure(CURLE_BAD_FUNCTION_ARGUMENT,
                     fmt::format("invalid header field name \"{}\"", name));
    }
    if (!IsValidFieldValue(value)) {
      // The value itself stays out of the text: it may be a credential.
      return Failure(CURLE_BAD_FUNCTION_ARGUMENT,
                     fmt::format("invalid header field value for \"{}\"", name));
    }
    // libcurl drops a field written "Name:" and sends "Name;" as the field with no value.
    if (Error error = lines.Append(value.empty() ? fmt::format("{};", name)
                                                 : fmt::format("{}: {}", name, value))) {
      return Failure(CURLE_OUT_OF_MEMORY, error.Text());
    }
  }
  std::vector<std::string> defaults = {"Expect:"};  // no 100-continue round trip
  if (!request_.headers.Get("Content-Type")) {
    defaults.emplace_back("Content-Type:");  // nor libcurl's form content type
  }
  if (request_.stream) {
    defaults.emplace_back("Transfer-Encoding: chunked");
  }
  for (const std::string& line : defaults) {
    if (Error error = lines.Append(line)) {
      return Failure(CURLE_OUT_OF_MEMORY, error.Text());
    }
  }
  curl_easy_setopt(handles_.easy(), CURLOPT_HTTPHEADER, lines.get());
  kept.header_lines = std::move(lines);  // frees the lines that the handle no longer points at
  kept.header_fields = fields;
  kept.header_lines_streamed = streamed;
  return {};
}

Error Transfer::Make(TransferError kind, std::string_view reason, Error cause) const {
  return Error::Make(kind,
                     fmt::format("{} \"{}\": {}", Operation(request_.method), request_.url, reason),
                     std::move(cause));
}

Error Transfer::Failure(CURLcode code, std::string_view text, Error cause) const {
  std::string_view reason = text;
  if (reason.empty()) {
    const char* detail = handles_.handles().error_buffer.data();
    reason = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  }
  return Make(TransferError{.code = code, .retryable = IsRetryable(code)}, reason,
              std::move(cause));
}

Error Transfer::Cancelled() const {
  const Error reason = request_.context.Err();
  return Make(TransferError{.code = CURLE_ABORTED_BY_CALLBACK, .retryable = false}, reason.Text(),
              reason);
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* handles) {
  Transfer& transfer = Of(handles);
  const std::size_t length = size * count;
  transfer.header_bytes_ += length;
  if (transfer.header_bytes_ > kHeaderLimit) {
    transfer.abort_ =
        Abort{.reason = fmt::format("answer header longer than {} bytes", kHeaderLimit)};
    return CURL_WRITEFUNC_ERROR;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or an interim 1xx): forget the earlier one.
    transfer.response_.headers = Headers();
    transfer.response_.body.clear();
    transfer.header_complete_ = false;
    transfer.reason_.clear();
    const std::size_t code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      std::string_view rest = line.substr(code_start + 1);
      const std::size_t reason_start = rest.find(' ');
      if (reason_start != std::string_view::npos) {
        transfer.reason_ = std::string(rest.substr(reason_start + 1));
      }
    }
  } else if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.handles_.easy(), CURLINFO_RESPONSE_CODE, &status);
    transfer.header_complete_ = status >= 200;
    if (status >= 300 && status < 400 && transfer.RefusesRedirect(status)) {
      return CURL_WRITEFUNC_ERROR;
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer.response_.headers.Add(std::string(line.substr(0, colon)), std::string(value));
  }
  return length;
}

// libcurl follows the first Location of any 3xx answer once its header has ended, so the check
// comes before anything is sent there.
bool Transfer::RefusesRedirect(long status) {
  const std::optional<std::string_view> location = response_.headers.Get("Location");
  if (!location) {
    return false;
  }
  const char* current_url = nullptr;
  curl_easy_getinfo(handles_.easy(), CURLINFO_EFFECTIVE_URL, &current_url);
  std::optional<std::string> refusal =
      RedirectRefusal(request_.url, current_url != nullptr ? current_url : "",
                      StatusLine(status, reason_), *location);
  if (!refusal) {
    return false;
  }
  abort_ = Abort{.reason = *std::move(refusal), .retryable = false};
  return true;
}

// libcurl hands over the body decoded, so the bound counts what it unfolds to.
std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* handles) {
  Transfer& transfer = Of(handles);
  const std::size_t length = size * count;
  if (length > transfer.answer_limit_ - transfer.response_.body.size()) {
    transfer.abort_ =
        Abort{.reason = fmt::format("answer body longer than {} bytes", transfer.answer_limit_)};
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.response_.body.append(data, length);
  return length;
}

// NOLINTNEXTLINE(readability-non-const-parameter): the stream fills `buffer`
std::size_t Transfer::OnRead(char* buffer, std::size_t size, std::size_t count, void* handles) {
  Transfer& transfer = Of(handles);
  if (!transfer.stream_) {
    return 0;  // a body held whole goes as fields, never through here
  }
  platform::Result<std::size_t> filled = transfer.stream_->Read({buffer, size * count});
  if (!filled) {
    transfer.abort_ = Abort{.reason = filled.error().Text(), .cause = filled.error()};
    return CURL_READFUNC_ABORT;
  }
  return *filled;
}

Error DefaultGiveUp(const Request& request, const Response* /*last_answer*/, const Error& cause,
                    int attempts) {
  const std::string text =
      fmt::format("{} {} giving up after {} attempt(s)", request.method, request.url, attempts);
  return cause ? Error::Wrap(text, cause) : Error::New(text);
}

}  // namespace

RetryableClient::RetryableClient(Options options)
    : options_(std::move(options)),
      handles_(std::make_unique<HandlePool>(
          kCachedConnections,
          [this](CURL* handle) { Transfer::SetSharedOptions(handle, options_); })),
      cache_(std::make_shared<SharedCache>()) {
  if (!options_.give_up) {
    options_.give_up = DefaultGiveUp;
  }
}

// Defined here because the header only declares HandlePool, and unique_ptr cannot delete an
// incomplete type.
RetryableClient::~RetryableClient() = default;

std::shared_ptr<SharedCache> RetryableClient::Cache() const {
  const std::lock_guard lock(cache_mutex_);
  return cache_;
}

// Requests under way keep their connection and the old cache until they end.
void RetryableClient::DropIdleConnections() const {
  handles_->DropIdle();
  auto fresh = std::make_shared<SharedCache>();
  const std::lock_guard lock(cache_mutex_);
  cache_ = std::move(fresh);
}

platform::Result<Response> RetryableClient::Attempt(const Request& request) const {
  // A new Transfer for each attempt, so no header, body or error of an earlier one carries over;
  // its copy of the cache pointer survives a swap.
  Transfer transfer(request, options_, Cache(), *handles_);
  return transfer.Run();
}

platform::Result<Response> RetryableClient::Do(const Request& request) const {
  const log::Logger* logger = options_.logger.get();
  std::optional<Response> answer;
  Error failure;
  Verdict verdict;
  int attempts = 0;
  for (;;) {
    ++attempts;
    if (logger != nullptr && logger->Enabled(request.context, log::Level::kDebug)) {
      logger->Log(request.context, log::Level::kDebug, "performing request",
                  {log::String("method", request.method), log::String("url", request.url)});
    }
    platform::Result<Response> outcome = Attempt(request);
    if (outcome) {
      answer = std::move(*outcome);
      failure = {};
    } else {
      answer.reset();
      failure = outcome.error();
      if (logger != nullptr) {
        logger->Log(request.context, log::Level::kError, "request failed",
                    {log::Any("error", failure), log::String("method", request.method),
                     log::String("url", request.url)});
      }
    }
    const Response* last = answer ? &*answer : nullptr;
    verdict = CheckRetry(request.context, last, failure);
    if (!verdict.retry) {
      break;
    }
    const std::int64_t remaining = options_.retry_max - (attempts - 1);
    if (remaining <= 0) {
      break;
    }
    const platform::Duration wait = Backoff(options_.retry_wait_min, options_.retry_wait_max,
                                            attempts, last, request.context.Now());
    if (logger != nullptr && logger->Enabled(request.context, log::Level::kDebug)) {
      logger->Log(request.context, log::Level::kDebug, "retrying request",
                  {log::String("request", request.method + " " + request.url),
                   log::Span("timeout", wait), log::Int("remaining", remaining)});
    }
    if (Error cancelled = request.context.Wait(wait)) {
      DropIdleConnections();
      return platform::Fail(std::move(cancelled));
    }
  }
  if (!failure && !verdict.cause && !verdict.retry) {
    return std::move(*answer);
  }
  DropIdleConnections();
  const Error cause = verdict.cause ? verdict.cause : failure;
  return platform::Fail(options_.give_up(request, answer ? &*answer : nullptr, cause, attempts));
}

}  // namespace korva::platform::http
