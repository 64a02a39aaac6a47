// The PIN: from an environment variable, a file, or a prompt on the terminal
// without echo; never from the command line. It is kept in a Secret, which
// wipes its bytes when done and prints only as its length.
#pragma once

#include <functional>
#include <string>

namespace oeshost {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : m_value(std::move(value)) {}
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const std::string& Reveal() const { return m_value; }
  std::size_t Size() const { return m_value.size(); }
  // "<secret, N bytes>"
  std::string Printable() const;

 private:
  void Wipe();
  std::string m_value;
};

struct PinSource {
  std::string envVar;  // --pin-env
  std::string file;    // --pin-file
};

// The PIN from the source given; with none, a prompt on the controlling
// terminal that names whose PIN it is ("PIN for seal 123 (softoes): ";
// "PIN: " when `whose` is empty). Throws UsageError when no source is given
// and there is no terminal, InputError when the variable is unset or the
// file unreadable.
Secret ReadPin(const PinSource& source, const std::string& whose = std::string());

// What a login asks for the PIN with: whose PIN it is.
using PinReader = std::function<Secret(const std::string& whose)>;

// The file's first line without its line end; exposed for tests.
Secret PinFromFileBytes(const std::string& bytes);

}  // namespace oeshost
