/*
 * Turns the JSON text of a module file into a ModuleFile and stops at the first thing that does
 * not fit, leaving a short reason in `error`. The checks run from the outside in: size, syntax,
 * top-level object, then the keys one after another. Values gather in a local record that is moved
 * to the caller's at the very end, so a refused text leaves the caller's record as it was.
 */
#include "module_file.h"

#include <climits>
#include <nlohmann/json.hpp>

namespace oescomp {

namespace {

using Json = nlohmann::json;

// An absent key counts as success and leaves `value` alone, so a caller that requires the key must
// test for an empty value itself.
bool TextMember(const Json& object, const char* key, std::string& value, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    error = std::string("\"") + key + "\" is not a non-empty string";
    return false;
  }
  value = it->get<std::string>();
  if (value.find('\0') != std::string::npos) {
    error = std::string("\"") + key + "\" holds a zero character";
    return false;
  }
  return true;
}

}  // namespace

bool ParseModuleFile(const std::string& text, ModuleFile& module, std::string& error) {
  if (text.size() > kMaxModuleFileSize) {
    error = "larger than " + std::to_string(kMaxModuleFileSize) + " bytes";
    return false;
  }
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    error = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
    return false;
  } catch (const Json::out_of_range&) {
    error = "not valid JSON (a number out of range)";
    return false;
  } catch (const Json::exception&) {
    error = "not valid JSON";
    return false;
  }
  if (!json.is_object()) {
    error = "not a JSON object";
    return false;
  }

  ModuleFile parsed;
  if (!TextMember(json, "library", parsed.library, error) || !TextMember(json, "name", parsed.name, error)) {
    return false;
  }
  // TextMember has already refused "library": "", so an empty value here means the key is absent.
  if (parsed.library.empty()) {
    error = "names no \"library\"";
    return false;
  }
  if (auto it = json.find("enable"); it != json.end()) {
    if (!it->is_boolean()) {
      error = "\"enable\" is not true or false";
      return false;
    }
    parsed.enable = it->get<bool>();
  }
  if (auto it = json.find("interface"); it != json.end()) {
    if (*it == "v2") {
      parsed.interfaceSet = InterfaceChoice::kV2;
    } else if (*it == "v4") {
      parsed.interfaceSet = InterfaceChoice::kV4;
    } else {
      error = "\"interface\" is not \"v2\" or \"v4\"";
      return false;
    }
  }
  if (auto it = json.find("offline"); it != json.end()) {
    if (!it->is_number_integer() || *it < INT_MIN || *it > INT_MAX) {
      error = "\"offline\" is not an integer";
      return false;
    }
    parsed.hasOffline = true;
    parsed.offline = it->get<int>();
  }
  if (auto it = json.find("init"); it != json.end()) {
    if (!it->is_object()) {
      error = "\"init\" is not a JSON object";
      return false;
    }
    parsed.hasInit = true;
    // The object is written out afresh from the parsed form: spacing is lost and the keys come out
    // sorted.
    parsed.init = it->dump();
  }
  module = std::move(parsed);
  return true;
}

}  // namespace oescomp
