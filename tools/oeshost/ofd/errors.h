// The errors of the OFD layer. Everything read from a document is outside
// input, so a fault in it is an InputError whose message names the file and
// the place; a component that refuses an operation is a ComponentError with
// the component's own code and text.
#pragma once

#include <stdexcept>
#include <string>

namespace oeshost {

enum class ErrorKind {
  kNotZip,          // the file is not a ZIP archive, or a damaged one
  kTooManyEntries,  // more entries than ReadLimits::maxEntries
  kEntryTooLarge,   // one entry above ReadLimits::maxEntrySize
  kTotalTooLarge,   // all entries together above ReadLimits::maxTotalSize
  kUnsafePath,      // an entry name or a location that leaves the package
  kDuplicateName,   // two entries with one name after normalisation, ignoring case and Unicode form
  kDamagedEntry,    // an entry that does not inflate to what it declares
  kMissingFile,     // a file the document names is not in the package
  kBadXml,          // not well-formed, or not the structure expected
  kValueTooLong,    // an attribute or text beyond kMaxValueLength
  kBadValue,        // a value of the wrong form (a number, a box, a name)
  kTooManySignatures,
  kDuplicateSignature,   // two entries of a signature list naming one Signature.xml
  kWouldBreakSignature,  // signing would break an existing signature (refused unless forced)
  kNoSuchPage,
  kOutsidePage,
  kTextNotFound,  // a text to stamp at does not occur on the pages
  kFileAccess,    // a local file that cannot be read or written
};

// A short stable name of the kind, for reports: "not-zip", "too-many-entries", ...
const char* ErrorKindName(ErrorKind kind);

class InputError : public std::runtime_error {
 public:
  InputError(ErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
  ErrorKind Kind() const { return m_kind; }

 private:
  ErrorKind m_kind;
};

// "code 8705 (0x2201)": components document their codes in hexadecimal,
// hosts print them in decimal, so both are shown.
std::string CodeName(int code);

class ComponentError : public std::runtime_error {
 public:
  // `operation` names what was asked ("Sign", "Digest"); `message` is the
  // component's own text.
  ComponentError(const std::string& operation, int code, const std::string& message)
      : std::runtime_error(operation + " failed: " + CodeName(code) +
                           (message.empty() ? std::string() : ": " + message)),
        m_operation(operation),
        m_code(code),
        m_message(message) {}
  const std::string& Operation() const { return m_operation; }
  int Code() const { return m_code; }
  const std::string& ComponentMessage() const { return m_message; }
  // The error object's kind: "component", or what the host made of the
  // refusal ("no-such-seal").
  const std::string& Kind() const { return m_kind; }

  // A refusal the host explains itself: `explained` is the whole message.
  static ComponentError Explained(const ComponentError& refusal, const std::string& kind,
                                  const std::string& explained) {
    ComponentError error(refusal, explained);
    error.m_kind = kind;
    return error;
  }

 private:
  ComponentError(const ComponentError& refusal, const std::string& explained)
      : std::runtime_error(explained),
        m_operation(refusal.m_operation),
        m_code(refusal.m_code),
        m_message(refusal.m_message) {}

  std::string m_operation;
  int m_code;
  std::string m_message;
  std::string m_kind = "component";
};

}  // namespace oeshost
