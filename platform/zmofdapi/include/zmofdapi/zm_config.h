// ZMConfig: the host's configuration, set in code or loaded from INI text.
//
// INI form: "[section]" lines, "name = value" lines, and comment lines that
// start with ';' or '#'. Names, values and section names are trimmed of
// surrounding whitespace. The key of a value is "section/name"; a value before
// any section has the key "name". Keys compare exactly (case matters). A later
// value for a key replaces the earlier one.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "host/zmapi_config.h"

class ZMConfig : public IZMApiConfig {
 public:
  ZMConfig() = default;
  ~ZMConfig() override = default;
  ZMConfig(const ZMConfig&) = delete;
  ZMConfig& operator=(const ZMConfig&) = delete;

  bool GetBool(const char* key) override;
  CCA_String GetString(const char* key) override;

  void Set(const std::string& key, const std::string& value);
  void Remove(const std::string& key);
  void Clear();
  bool Has(const std::string& key) const;
  // The value, empty when unset.
  std::string Get(const std::string& key) const;

  // Loads the file's values (UTF-8 path). False when the file cannot be read,
  // or when a line is malformed (the well-formed lines are loaded all the
  // same).
  bool LoadFile(const std::string& path);
  // The same for INI text in memory.
  bool LoadText(const std::string& text);

 private:
  mutable std::mutex m_lock;  // guards m_values
  std::map<std::string, std::string> m_values;
};
