#include "platform/http/curl_handles.h"

#include <cstdio>
#include <cstdlib>

namespace korva::platform::http {
namespace {

// Without libcurl nothing of the transport can work, and nothing sensible can go on.
[[noreturn]] void OutOfResources(const char* what) {
  std::fprintf(stderr, "libcurl: cannot make %s\n", what);
  std::abort();
}

}  // namespace

void EnsureCurlInitialized() {
  static const CURLcode kInitialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (kInitialized != CURLE_OK) {
    OutOfResources("its global state");
  }
}

EasyHandle NewEasy() {
  EnsureCurlInitialized();
  EasyHandle handle(curl_easy_init());
  if (!handle) OutOfResources("an easy handle");
  return handle;
}

MultiHandle NewMulti() {
  EnsureCurlInitialized();
  MultiHandle handle(curl_multi_init());
  if (!handle) OutOfResources("a multi handle");
  return handle;
}

UrlHandle NewUrl() {
  EnsureCurlInitialized();
  UrlHandle handle(curl_url());
  if (!handle) OutOfResources("a URL handle");
  return handle;
}

platform::Error HeaderList::Append(const std::string& line) {
  curl_slist* appended = curl_slist_append(list_.get(), line.c_str());
  if (appended == nullptr) {
    return platform::Error::New("out of memory for header fields");
  }
  static_cast<void>(list_.release());  // now owned through `appended`
  list_.reset(appended);
  return {};
}

Attachment::Attachment(CURLM* multi, CURL* easy)
    : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}

Attachment::~Attachment() {
  if (ok_) {
    curl_multi_remove_handle(multi_, easy_);
  }
}

SharedCache::SharedCache() {
  EnsureCurlInitialized();
  share_ = curl_share_init();
  if (share_ == nullptr) OutOfResources("a share handle");
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Closes the cached connections.
SharedCache::~SharedCache() { curl_share_cleanup(share_); }

void SharedCache::Lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/,
                       void* self) {
  static_cast<SharedCache*>(self)->locks_.at(data).lock();
}

void SharedCache::Unlock(CURL* /*handle*/, curl_lock_data data, void* self) {
  static_cast<SharedCache*>(self)->locks_.at(data).unlock();
}

}  // namespace korva::platform::http
