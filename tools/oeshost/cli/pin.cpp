/*
 * Obtains a PIN and holds it in a move-only Secret. ReadPin tries the environment variable first,
 * then the file, and asks on the terminal only when neither is named, so a named source that fails
 * throws instead of falling through to the next. Secret clears its bytes through Wipe on
 * destruction and before taking a new value.
 */
#include "cli/pin.h"

#include <openssl/crypto.h>

#include "ca_console.h"
#include "ca_widetext.h"
#include "cli/usage.h"
#include "ofd/errors.h"
#include "ofd/file_io.h"

namespace oeshost {
namespace {

constexpr std::size_t kMaxPinFile = 4096;
constexpr std::size_t kMaxPinLength = 1024;

// Reads one line from the terminal (the console on Windows) with echo off.
Secret PromptOnTerminal(const std::string& whose) {
  std::string line;
  const std::string prompt = whose.empty() ? "PIN: " : "PIN for " + whose + ": ";
  if (!CA_ReadSecretFromTerminal(prompt.c_str(), &line)) {
    throw UsageError("a PIN is needed: give --pin-env VAR or --pin-file FILE (no terminal to ask on)");
  }
  if (line.size() > kMaxPinLength) {
    OPENSSL_cleanse(&line[0], line.size());
    throw UsageError("a PIN is needed: the PIN typed is longer than " + std::to_string(kMaxPinLength) + " bytes");
  }
  return Secret(std::move(line));
}

}  // namespace

Secret::~Secret() { Wipe(); }
Secret::Secret(Secret&& other) noexcept : m_value(std::move(other.m_value)) { other.Wipe(); }
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    m_value = std::move(other.m_value);
    other.Wipe();
  }
  return *this;
}

void Secret::Wipe() {
  // OPENSSL_cleanse is used because a plain memset just before the string is dropped could be
  // optimised away.
  if (!m_value.empty()) OPENSSL_cleanse(&m_value[0], m_value.size());
  m_value.clear();
}

std::string Secret::Printable() const { return "<secret, " + std::to_string(m_value.size()) + " bytes>"; }

Secret PinFromFileBytes(const std::string& bytes) {
  std::size_t end = bytes.find('\n');
  // Without a newline the whole input is the PIN. With "1234\r\nx" the newline is at 5, and the
  // carriage return before it moves the end to 4, leaving "1234".
  if (end == std::string::npos) end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  return Secret(bytes.substr(0, end));
}

Secret ReadPin(const PinSource& source, const std::string& whose) {
  if (!source.envVar.empty()) {
    std::string value;
    if (!CA_GetEnv(source.envVar.c_str(), &value)) {
      throw InputError(ErrorKind::kBadValue, "--pin-env: the variable " + source.envVar + " is not set");
    }
    return Secret(std::move(value));
  }
  if (!source.file.empty()) {
    std::string bytes = ReadLocalFile(source.file, kMaxPinFile);
    Secret pin = PinFromFileBytes(bytes);
    if (!bytes.empty()) OPENSSL_cleanse(&bytes[0], bytes.size());
    return pin;
  }
  return PromptOnTerminal(whose);
}

}  // namespace oeshost
