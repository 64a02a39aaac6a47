// The JSON value class and factory of the utility library, over an
// insertion-ordered JSON document. Nothing here throws: a parse failure gives
// an empty pointer, a read of a missing or mistyped member gives the default.
#pragma once

#include <memory>
#include <string>

template <class T>
using ZMSharedPtr = std::shared_ptr<T>;

class ZMJson {
 public:
  // Value types as GetType() numbers them.
  enum Type {
    kNull = 0,
    kBoolean = 1,
    kInteger = 2,     // signed integer
    kUnsigned = 3,    // integer above the signed range
    kFloat = 4,
    kString = 5,
    kBinary = 6,
    kDiscarded = 7,   // never held by a value that parsed
    kObject = 8,
    kArray = 9,
  };

  ZMJson();  // an empty object
  ~ZMJson();
  ZMJson(const ZMJson& other);
  ZMJson& operator=(const ZMJson& other);

  int GetType() const;
  bool HasMember(const char* key) const;
  // A copy of the member, or an empty pointer when this is no object or has no
  // such member.
  ZMSharedPtr<ZMJson> GetMember(const char* key) const;
  // Number of elements of an array or members of an object; 0 otherwise.
  int GetSize() const;

  std::string GetString(const char* key, const std::string& defaultValue) const;
  bool GetBool(const char* key, bool defaultValue) const;
  // Writes a member; a value that is not an object becomes an empty object
  // first.
  void SetString(const char* key, const std::string& value);
  void SetInt(const char* key, long long value);

  struct Impl;
  Impl& impl() const { return *m_impl; }

 private:
  friend class ZMJsonFactory;
  std::unique_ptr<Impl> m_impl;
};

class ZMJsonFactory {
 public:
  // Parses `length` bytes of text; a length of -1 means the text ends at its
  // first zero byte. The whole text must be one JSON value. Returns an empty
  // pointer for a null text, a malformed one or one nested deeper than 512.
  // The configuration argument is accepted for the host's signature and unused.
  static ZMSharedPtr<ZMJson> ParseJsonString(const char* text, int length,
                                             const void* config = nullptr);
  // Serialises compactly (no spaces). Bytes that are not valid UTF-8 are
  // written as U+FFFD. An empty pointer gives the empty text.
  static std::string BuildJsonString(const ZMSharedPtr<ZMJson>& json,
                                     const void* config = nullptr);
};
