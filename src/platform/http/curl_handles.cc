#include "platform/http/curl_handles.h"

#include <cstdio>
#include <cstdlib>

namespace korva::platform::http {
namespace {

// More idle pairs than this are freed when given back: they were made for a burst of requests
// at once.
constexpr std::size_t kIdleHandles = 8;

// Without libcurl nothing of the transport can work, and nothing sensible can go on.
[[noreturn]] void OutOfResources(const char* what) {
  std::fprintf(stderr, "libcurl: cannot make %s\n", what);
  std::abort();
}

}  // namespace

void EnsureCurlInitialized() {
  // The static runs the set-up once even when several threads arrive together: the others wait for
  // it, and later calls only test the stored result.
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
  // The line is copied into the list. On failure the old list stays whole and is still owned by
  // `list_`.
  curl_slist* appended = curl_slist_append(list_.get(), line.c_str());
  if (appended == nullptr) {
    return platform::Error::New("out of memory for header fields");
  }
  // Appending to a list that is not empty returns the same head, so a plain reset would free the
  // list it is about to hold.
  static_cast<void>(list_.release());  // now owned through `appended`
  list_.reset(appended);
  return {};
}

Attachment::Attachment(CURLM* multi, CURL* easy)
    : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}

Attachment::~Attachment() {
  // A handle that was never added must not be removed, so callers check `ok()` before they run the
  // transfer.
  if (ok_) {
    curl_multi_remove_handle(multi_, easy_);
  }
}

HandlePool::Lease::Lease(HandlePool& pool, std::unique_ptr<TransferHandles> handles)
    : pool_(pool), handles_(std::move(handles)) {
  handles_->error_buffer.front() = '\0';
}

HandlePool::Lease::~Lease() { pool_.GiveBack(std::move(handles_)); }

CURL* HandlePool::Lease::easy() const { return handles_->easy.get(); }

CURLM* HandlePool::Lease::multi() const { return handles_->multi.get(); }

TransferHandles& HandlePool::Lease::handles() const { return *handles_; }

HandlePool::HandlePool(long max_connections, EasySetUp set_up)
    : max_connections_(max_connections), set_up_(std::move(set_up)) {}

HandlePool::~HandlePool() = default;

HandlePool::Lease HandlePool::Take() {
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<TransferHandles> handles = std::move(idle_.back());
      idle_.pop_back();
      return {*this, std::move(handles)};
    }
    generation = generation_;
  }
  auto handles = std::make_unique<TransferHandles>(
      TransferHandles{.multi = NewMulti(), .easy = NewEasy(), .generation = generation});
  curl_multi_setopt(handles->multi.get(), CURLMOPT_MAXCONNECTS, max_connections_);
  // What these options point at lives as long as the handle.
  CURL* easy = handles->easy.get();
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles->error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, handles.get());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, handles.get());
  curl_easy_setopt(easy, CURLOPT_READDATA, handles.get());
  if (set_up_) {
    set_up_(easy);
  }
  return {*this, std::move(handles)};
}

void HandlePool::DropIdle() {
  std::vector<std::unique_ptr<TransferHandles>> dropped;  // freed once the lock is released
  const std::lock_guard lock(mutex_);
  // Pairs out on lease cannot be freed here, so they are outdated instead: one made in generation
  // 0 comes back to find 1 and is not kept.
  ++generation_;
  dropped.swap(idle_);
}

void HandlePool::GiveBack(std::unique_ptr<TransferHandles> handles) {
  // Out of the share, so that the share can be dropped while the handle waits here. The
  // handle keeps its options: set up again from its defaults for every transfer, it would cost
  // as much as the rest of a short exchange on a kept connection.
  curl_easy_setopt(handles->easy.get(), CURLOPT_SHARE, nullptr);
  const std::lock_guard lock(mutex_);
  if (handles->generation == generation_ && idle_.size() < kIdleHandles) {
    idle_.push_back(std::move(handles));
  }
}

SharedCache::SharedCache() {
  EnsureCurlInitialized();
  share_ = curl_share_init();
  if (share_ == nullptr) OutOfResources("a share handle");
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::Unlock);
  // Comes back to the callbacks as `self`, so the object must stay at its address.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

SharedCache::~SharedCache() { curl_share_cleanup(share_); }

void SharedCache::Lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/,
                       void* self) {
  // One mutex for each kind of data, so name look-ups do not wait for TLS sessions. Shared access
  // locks exclusively too.
  static_cast<SharedCache*>(self)->locks_.at(data).lock();
}

void SharedCache::Unlock(CURL* /*handle*/, curl_lock_data data, void* self) {
  static_cast<SharedCache*>(self)->locks_.at(data).unlock();
}

}  // namespace korva::platform::http
