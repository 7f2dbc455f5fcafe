// Owning wrappers of libcurl's handles, for the transport's own use.
//
// `EasyHandle`, `MultiHandle` and `HeaderList` free what they hold; `SharedCache` is a libcurl
// share of the connection cache, the name cache and TLS sessions, with the locks libcurl asks
// for, so that every request of one transport reuses the connections of the others. The first
// handle made runs libcurl's process-wide set-up once.
//
// An easy or multi handle is used by one thread at a time; a SharedCache by any number of
// handles on any threads, and it must outlive every handle that uses it.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error.h"

namespace korva::platform::http {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Runs libcurl's global set-up on first use; thread-safe.
void EnsureCurlInitialized();

EasyHandle NewEasy();
MultiHandle NewMulti();
UrlHandle NewUrl();

// A list of header lines.
class HeaderList {
 public:
  // Fails only when memory runs out.
  platform::Error Append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, ListCleanup> list_;
};

// Keeps an easy handle in a multi handle for as long as it lives.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy);
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_;
};

class SharedCache {
 public:
  SharedCache();
  ~SharedCache();
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* handle, curl_lock_data data, void* self);

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CURLSH* share_;
};

}  // namespace korva::platform::http
