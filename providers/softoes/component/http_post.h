// One HTTP POST, the transport of RFC 3161 time-stamp requests. libcurl
// on POSIX systems; on Windows the system's own WinHTTP, which brings the
// system's proxy settings and certificate store and needs no library of
// ours beside the component.
#pragma once

#include <cstddef>
#include <string>

#include "softoes/formats.h"

namespace softoes {
namespace component {

struct HttpRequest {
  std::string url;  // http:// or https:// only; redirects are not followed
  std::string contentType;
  std::string accept;
  Bytes body;
  int timeoutSeconds = 30;
  std::size_t maxResponse = 1 << 20;
};

// The body of a 200 answer; false with a reason (the transport's error,
// another status, a body above maxResponse) otherwise.
bool HttpPost(const HttpRequest& request, Bytes* response, std::string* why);

}  // namespace component
}  // namespace softoes
