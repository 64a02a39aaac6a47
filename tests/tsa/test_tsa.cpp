// A time-stamping authority for the tests: RFC 3161 over HTTP on 127.0.0.1
// only, built on the format library. It listens on a port the system
// picks, says so on its first line of standard output
// ("listening 127.0.0.1 PORT"), answers one request after another, and ends
// when its standard input closes (the test that started it goes) or after
// its lifetime, whichever comes first.
//
//   oes_test_tsa --key KEY.pem --cert CERT [--time EPOCH] [--status N] [--lifetime SECONDS]
//
// --time stamps every token with that time instead of the clock's;
// --status answers every request with that PKI status and no token.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/pem.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "zmses/signed_data.h"

namespace {

using namespace zmses;

#if defined(_WIN32)
using Socket = SOCKET;
// SOCKET is an unsigned type on Windows, so a failed call cannot be told by a negative value. The
// checks in main compare with this constant on both platforms instead.
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { close(s); }
#endif

// Bounds the body length a client may declare. ReadRequest checks Content-Length against it before
// waiting for the body, and allows 8192 bytes more in total to leave room for the head.
constexpr std::size_t kMaxRequest = 64 * 1024;
// The longest single wait on a socket. An idle accept loop therefore looks at g_stop and the
// lifetime about ten times a second, and ReadRequest looks at its deadline as often.
constexpr int kPollMs = 100;

// keyFile and certFile are required, which Parse checks. time and status are optionals so that
// zero stays a given value: "--time 0" stamps the epoch, and "--status 0" still answers without a
// token.
struct Options {
  std::string keyFile;
  std::string certFile;
  std::optional<std::int64_t> time;
  std::optional<long> status;
  long lifetimeSeconds = 300;
};

// Set by the thread that watches standard input and read by the accept loop; atomic because
// nothing else orders the two threads.
std::atomic<bool> g_stop{false};

// Waits until `s` is readable, at most `ms`; false on a timeout or error.
bool Readable(Socket s, int ms) {
#if defined(_WIN32)
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  return select(0, &set, nullptr, nullptr, &timeout) > 0;
#else
  // A hang-up or error on the socket also makes poll return a positive count, so a closed peer
  // counts as readable and the recv that follows reports it.
  pollfd fd{s, POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
#endif
}

bool SendAll(Socket s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so each round starts at the first unsent one. False
    // means that the connection failed partway and the peer may hold a truncated reply.
    const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The request's head and body; nothing for a connection that says too
// little, too much, or nothing within five seconds.
std::optional<std::pair<std::string, std::string>> ReadRequest(Socket s) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    // The search runs until the blank line turns up and is then skipped, so the length is parsed
    // once. Header names are case-insensitive, hence the lowered copy; the head handed back keeps
    // its case.
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      std::string head = data.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t at = head.find("content-length:");
      if (at == std::string::npos) return std::nullopt;
      // 15 is the length of "content-length:". strtoul skips the blank and stops at the line's
      // end, so "content-length: 42" gives 42.
      length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      if (length > kMaxRequest) return std::nullopt;
    }
    // The 4 is the blank line's "\r\n\r\n". With headEnd 100 and length 42 the request is complete
    // at 146 bytes; bytes beyond that are dropped. Testing this before the limits lets a request
    // that is already complete through.
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) {
      return std::make_pair(data.substr(0, headEnd), data.substr(headEnd + 4, length));
    }
    if (data.size() > kMaxRequest + 8192 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    if (!Readable(s, kPollMs)) continue;
    char buffer[4096];
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string Reply(int code, const char* reason, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Wrong methods and media types get an HTTP error. From there on a refusal travels as a PKI status
// inside a 200 reply, as a time-stamp client expects. An unparsable request gets status 2 even
// under --status, because it is tested first.
std::string Answer(const Options& options, EVP_PKEY* key, const Bytes& cert, const std::string& head,
                   const std::string& body, unsigned long serial) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("post ", 0) != 0) return Reply(405, "Method Not Allowed", "text/plain", "POST only\n");
  if (lower.find("content-type: application/timestamp-query") == std::string::npos) {
    return Reply(415, "Unsupported Media Type", "text/plain", "application/timestamp-query only\n");
  }
  TimeStampResponse response;
  const std::optional<TimeStampRequest> request = ParseTimeStampRequest(Bytes(body.begin(), body.end()));
  if (!request) {
    response.status = 2;  // rejection
    response.statusText = "not a time-stamp request";
  } else if (options.status) {
    response.status = *options.status;
    response.statusText = "refused as told";
  } else {
    TstInfo info;
    info.hashAlgorithm = request->hashAlgorithm;
    info.hashedMessage = request->hashedMessage;
    // Two big-endian bytes: serial 300 (0x012C) becomes {0x01, 0x2C}. The 0x7F mask keeps the top
    // bit clear, so the number cannot read as negative; values repeat after 32768 requests.
    info.serial = {static_cast<unsigned char>((serial >> 8) & 0x7F), static_cast<unsigned char>(serial & 0xFF)};
    info.genTime = options.time ? *options.time : static_cast<std::int64_t>(std::time(nullptr));
    info.nonce = request->nonce;
    std::string why;
    // Without a token, the reason left in `why` becomes the status text, so the test sees why
    // signing failed.
    response.token = MakeTimeStampToken(info, key, cert, &why);
    if (!response.token) {
      response.status = 2;
      response.statusText = why;
    }
  }
  const Bytes der = EncodeTimeStampResponse(response);
  return Reply(200, "OK", "application/timestamp-reply", std::string(der.begin(), der.end()));
}

bool ReadFileBytes(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Options come in name and value pairs, so argc must be odd. "--key K --cert" makes argc 4: the
// loop reads one pair and the parity test refuses the rest. A repeated option overwrites the
// earlier value.
bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--key") {
      options->keyFile = value;
    } else if (name == "--cert") {
      options->certFile = value;
    } else if (name == "--time") {
      options->time = std::strtoll(value.c_str(), nullptr, 10);
    } else if (name == "--status") {
      options->status = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "--lifetime") {
      options->lifetimeSeconds = std::strtol(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->keyFile.empty() && !options->certFile.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: oes_test_tsa --key KEY.pem --cert CERT [--time EPOCH] [--status N] [--lifetime S]\n");
    return 3;
  }
  Bytes keyPem;
  Bytes cert;
  if (!ReadFileBytes(options.keyFile, &keyPem) || !ReadFileBytes(options.certFile, &cert)) {
    std::fprintf(stderr, "oes_test_tsa: cannot read the key or the certificate\n");
    return 4;
  }
  // The BIO reads keyPem in place without copying, so the buffer has to stay alive and unchanged
  // while the key is parsed.
  BioPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
  PkeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
  // The certificate is tried as DER first, then as PEM converted to DER. If both fail, cert keeps
  // its bytes and the second ParseCertificate below reports it.
  if (!ParseCertificate(cert)) {
    BioPtr certBio(BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size())));
    X509Ptr pem(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (pem) cert = CertificateDer(pem.get());
  }
  if (!key || !ParseCertificate(cert)) {
    std::fprintf(stderr, "oes_test_tsa: the key or the certificate does not read\n");
    return 4;
  }

#if defined(_WIN32)
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 5;
#endif
  const Socket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  address.sin_port = 0;                              // a port the system picks
  socklen_t size = sizeof address;
  // With port 0 the real port exists only after bind; getsockname writes it back into address for
  // the line printed below.
  if (listener == kNoSocket || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "oes_test_tsa: cannot listen on 127.0.0.1\n");
    return 5;
  }
  // Printed after listen has succeeded, so a test may connect as soon as it reads the line. The
  // flush is needed because output to a pipe is buffered.
  std::printf("listening 127.0.0.1 %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);

  // The test that started the TSA holds its standard input: when that
  // closes, the TSA ends.
  std::thread watcher([] {
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    g_stop = true;
  });
  // The thread may be blocked in fread for good, so it cannot be joined; destroying it while
  // joinable would terminate the process.
  watcher.detach();

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetimeSeconds);
  unsigned long served = 0;
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    if (!Readable(listener, kPollMs)) continue;
    const Socket client = accept(listener, nullptr, nullptr);
    if (client == kNoSocket) continue;
    // A connection without a complete request is closed with no reply and uses up no serial
    // number; the first one answered gets serial 1.
    if (const auto request = ReadRequest(client)) {
      SendAll(client, Answer(options, key.get(), cert, request->first, request->second, ++served));
    }
    CloseSocket(client);
  }
  CloseSocket(listener);
#if defined(_WIN32)
  WSACleanup();
#endif
  // _Exit does not flush the standard streams, so this has to come first.
  std::fflush(stdout);
  std::_Exit(0);  // the watcher may still block on standard input
}
