// Owning wrappers of libcurl's handles, for the transport's own use.
//
// `EasyHandle`, `MultiHandle` and `HeaderList` free what they hold; `SharedCache` is a libcurl
// share of the name cache and TLS sessions, with the locks libcurl asks for, so that every
// request of one transport reuses the look-ups and sessions of the others. The first handle
// made runs libcurl's process-wide set-up once.
//
// `HandlePool` keeps the pairs of an easy handle and the multi handle that drives it between
// requests, since making them anew each time costs allocations and, for the multi handle, a
// socket pair of its own. Each multi handle keeps the connections of its own transfers: libcurl
// cannot share one connection cache between threads that use it at once, and a caller on one
// thread gets the same pair, and so the same connections, back each time. An easy handle keeps
// its options from one transfer to the next: the pool sets those that all its transfers share
// once, when it makes the handle, and each transfer sets every other option it may use.
//
// An easy or multi handle is used by one thread at a time; a SharedCache by any number of
// handles on any threads, and it must outlive every handle that uses it. A HandlePool may be
// used from any thread and must outlive the leases it hands out.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// An easy handle and the multi handle that drives it, made in the pool's `generation`, and what
// the easy handle keeps from one transfer to the next.
struct TransferHandles {
  MultiHandle multi;
  EasyHandle easy;
  std::uint64_t generation = 0;
  // Where libcurl writes the easy handle's failures.
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  // The easy handle's callbacks are given these handles; this names the transfer under way, set
  // by the transfer for its time.
  void* transfer = nullptr;
  // The header lines last set on the easy handle, with the fields and the kind of body they
  // were made for: a transfer that sends the same sets them again as they are.
  HeaderList header_lines;
  std::vector<std::pair<std::string, std::string>> header_fields;
  bool header_lines_streamed = false;
};

// Sets the options that every transfer of a pool shares on one of its new easy handles.
using EasySetUp = std::function<void(CURL* easy)>;

// Easy handles, each with its own multi handle, for reuse.
class HandlePool {
 public:
  // One pair, held by one transfer; given back to the pool when the lease ends, out of any
  // share and with the options it had.
  class Lease {
   public:
    Lease(HandlePool& pool, std::unique_ptr<TransferHandles> handles);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* easy() const;
    CURLM* multi() const;
    // The pair and what it keeps; its error buffer is emptied when the lease begins.
    TransferHandles& handles() const;

   private:
    HandlePool& pool_;
    std::unique_ptr<TransferHandles> handles_;
  };

  // `max_connections`: how many connections, idle or busy, one multi handle keeps before it
  // closes the oldest. `set_up` runs once on each easy handle that the pool makes, on the
  // thread that takes it first, after the pool has pointed its error buffer and the data of its
  // header, write and read callbacks at the TransferHandles.
  HandlePool(long max_connections, EasySetUp set_up);
  ~HandlePool();
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // An idle pair, or a new one when none is idle.
  Lease Take();

  // Frees the idle pairs, closing their connections; pairs in use are freed when given back.
  void DropIdle();

 private:
  void GiveBack(std::unique_ptr<TransferHandles> handles);

  const long max_connections_;
  const EasySetUp set_up_;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::vector<std::unique_ptr<TransferHandles>> idle_;
};

}  // namespace korva::platform::http
