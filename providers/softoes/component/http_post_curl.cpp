#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "http_post.h"

namespace softoes {
namespace component {

namespace {

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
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
  // Once per process, and never undone: the host may use libcurl itself.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlPtr curl(curl_easy_init());
  if (!curl) {
    *why = "libcurl cannot start a transfer";
    return false;
  }
  curl_slist* list = curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str());
  if (list != nullptr && !request.accept.empty()) {
    curl_slist* more = curl_slist_append(list, ("Accept: " + request.accept).c_str());
    if (more != nullptr) list = more;
  }
  HeadersPtr headers(list);
  response->clear();
  Sink sink{response, request.maxResponse};
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in the host's threads
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(c);
  if (sink.tooLarge) {
    *why = "the answer is larger than " + std::to_string(request.maxResponse) + " bytes";
    return false;
  }
  if (result != CURLE_OK) {
    *why = error[0] != '\0' ? error : curl_easy_strerror(result);
    return false;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    *why = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace component
}  // namespace softoes
