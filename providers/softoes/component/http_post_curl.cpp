// libcurl is opened when the first time-stamp over HTTP is asked for, not
// linked: a host that loads the component for its seals need not load
// libcurl and the thirty-odd libraries behind it. Once opened it stays for
// the process (RTLD_NODELETE): libcurl's global state and its libraries'
// thread-local storage must not go away while the host runs, even when the
// component itself is unloaded.
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "http_post.h"

namespace softoes {
namespace component {

namespace {

// The libcurl functions the transfer uses, from the opened library.
struct Curl {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
  std::string problem;  // why it cannot be used; empty when it can
};

template <typename F>
bool Resolve(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

const Curl& OpenCurl() {
  // The component's own record of the library; it goes with the component.
  static const Curl curl = [] {
    Curl loaded;
    Curl* c = &loaded;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
      const char* error = dlerror();
      c->problem = std::string("time-stamps over HTTP need libcurl (libcurl.so.4), which cannot be loaded: ") +
                   (error != nullptr ? error : "not found");
      return loaded;
    }
    const bool all = Resolve(library, "curl_global_init", &c->global_init) &&
                     Resolve(library, "curl_easy_init", &c->easy_init) &&
                     Resolve(library, "curl_easy_cleanup", &c->easy_cleanup) &&
                     Resolve(library, "curl_easy_setopt", &c->easy_setopt) &&
                     Resolve(library, "curl_easy_perform", &c->easy_perform) &&
                     Resolve(library, "curl_easy_getinfo", &c->easy_getinfo) &&
                     Resolve(library, "curl_easy_strerror", &c->easy_strerror) &&
                     Resolve(library, "curl_slist_append", &c->slist_append) &&
                     Resolve(library, "curl_slist_free_all", &c->slist_free_all);
    if (!all) {
      c->problem = "the libcurl found lacks functions a time-stamp over HTTP needs";
    } else if (c->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      // Once per process, and never undone: the host may use libcurl itself.
      c->problem = "libcurl cannot start";
    }
    return loaded;
  }();
  return curl;
}

struct CurlFree {
  void operator()(CURL* curl) const { OpenCurl().easy_cleanup(curl); }
  void operator()(curl_slist* list) const { OpenCurl().slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using HeadersPtr = std::unique_ptr<curl_slist, CurlFree>;

struct Sink {
  Bytes* out;
  std::size_t limit;
  bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink->out->size() + bytes > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->out->insert(sink->out->end(), data, data + bytes);
  return bytes;
}

}  // namespace

bool HttpPost(const HttpRequest& request, Bytes* response, std::string* why) {
  const Curl& lib = OpenCurl();
  if (!lib.problem.empty()) {
    *why = lib.problem;
    return false;
  }
  CurlPtr curl(lib.easy_init());
  if (!curl) {
    *why = "libcurl cannot start a transfer";
    return false;
  }
  curl_slist* list = lib.slist_append(nullptr, ("Content-Type: " + request.contentType).c_str());
  if (list != nullptr && !request.accept.empty()) {
    curl_slist* more = lib.slist_append(list, ("Accept: " + request.accept).c_str());
    if (more != nullptr) list = more;
  }
  HeadersPtr headers(list);
  response->clear();
  Sink sink{response, request.maxResponse};
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in the host's threads
  lib.easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
  lib.easy_setopt(c, CURLOPT_POST, 1L);
  lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = lib.easy_perform(c);
  if (sink.tooLarge) {
    *why = "the answer is larger than " + std::to_string(request.maxResponse) + " bytes";
    return false;
  }
  if (result != CURLE_OK) {
    *why = error[0] != '\0' ? error : lib.easy_strerror(result);
    return false;
  }
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    *why = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace component
}  // namespace softoes
