/*
 * Sends one POST through WinHTTP and collects the answer's body. HttpPost splits the URL, opens
 * session, connection and request in that order, sends, and reads the body only after a 200
 * status. The handles sit in unique pointers, so each return closes them in reverse order, and
 * system errors leave through Failed.
 */
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "ca_widetext.h"
#include "http_post.h"

namespace softoes {
namespace component {

namespace {

struct InternetClose {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetPtr = std::unique_ptr<void, InternetClose>;

// GetLastError is read at once, so call this directly after the failing step, before another
// system call can replace the code. It returns false so that callers can return it.
bool Failed(const char* step, std::string* why) {
  *why = CA_SystemErrorText(GetLastError(), step);
  return false;
}

}  // namespace

bool HttpPost(const HttpRequest& request, Bytes* response, std::string* why) {
  std::wstring url;
  if (!CA_Utf8ToWide(request.url, &url)) {
    *why = "the URL is not UTF-8";
    return false;
  }
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHTTP to point into url instead of copying. The
  // parts are not null-terminated, so their lengths must be used and url must stay unchanged
  // meanwhile.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return Failed("WinHttpCrackUrl", why);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    *why = "the URL is not http:// or https://";
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query comes apart from the path: "/tsa" and "?x=1" are joined to "/tsa?x=1".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  InternetPtr session(
      WinHttpOpen(L"softoes", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failed("WinHttpOpen", why);
  const int timeout = request.timeoutSeconds * 1000;
  // Milliseconds, so 30 seconds become 30000; resolving, connecting, sending and receiving each
  // get this limit separately.
  WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  // Redirects are not followed.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  InternetPtr connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Failed("WinHttpConnect", why);
  InternetPtr call(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!call) return Failed("WinHttpOpenRequest", why);
  std::wstring headers;
  CA_Utf8ToWide("Content-Type: " + request.contentType + "\r\n" +
                    (request.accept.empty() ? std::string() : "Accept: " + request.accept + "\r\n"),
                &headers);
  void* body = const_cast<unsigned char*>(request.body.data());
  const DWORD size = static_cast<DWORD>(request.body.size());
  // The length of -1 lets WinHTTP measure the null-terminated headers.
  if (!WinHttpSendRequest(call.get(), headers.c_str(), static_cast<DWORD>(-1L), body, size, size, 0)) {
    return Failed("WinHttpSendRequest", why);
  }
  if (!WinHttpReceiveResponse(call.get(), nullptr)) return Failed("WinHttpReceiveResponse", why);
  DWORD status = 0;
  DWORD length = sizeof status;
  if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX)) {
    return Failed("WinHttpQueryHeaders", why);
  }
  if (status != 200) {
    *why = "HTTP status " + std::to_string(status);
    return false;
  }
  response->clear();
  for (;;) {
    unsigned char buffer[8192];
    DWORD read = 0;
    if (!WinHttpReadData(call.get(), buffer, sizeof buffer, &read)) return Failed("WinHttpReadData", why);
    if (read == 0) break;
    // Tested before appending, so the response never exceeds maxResponse; a body of exactly that
    // size passes.
    if (response->size() + read > request.maxResponse) {
      *why = "the answer is larger than " + std::to_string(request.maxResponse) + " bytes";
      return false;
    }
    response->insert(response->end(), buffer, buffer + read);
  }
  return true;
}

}  // namespace component
}  // namespace softoes
