#include "utility/zmjson.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct ZMJson::Impl {
  Json value = Json::object();
};

namespace {

// Deepest nesting of arrays and objects a text may have.
constexpr int kMaxDepth = 512;

// Checks what the parser would not: counts brackets outside strings and
// refuses nesting deeper than kMaxDepth, so that no document too deep to
// destroy safely reaches the parser, and refuses zero bytes, which the parser
// takes for the end of the text. A bracket that closes more than was opened is
// refused too; none of these can be valid JSON.
bool PrecheckText(const char* text, std::size_t length) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\0') return false;
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth) return false;
        break;
      case ']':
      case '}':
        if (--depth < 0) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

int TypeNumber(Json::value_t type) {
  switch (type) {
    case Json::value_t::null:
      return ZMJson::kNull;
    case Json::value_t::boolean:
      return ZMJson::kBoolean;
    case Json::value_t::number_integer:
      return ZMJson::kInteger;
    case Json::value_t::number_unsigned:
      return ZMJson::kUnsigned;
    case Json::value_t::number_float:
      return ZMJson::kFloat;
    case Json::value_t::string:
      return ZMJson::kString;
    case Json::value_t::binary:
      return ZMJson::kBinary;
    case Json::value_t::discarded:
      return ZMJson::kDiscarded;
    case Json::value_t::object:
      return ZMJson::kObject;
    case Json::value_t::array:
      return ZMJson::kArray;
  }
  return ZMJson::kNull;
}

// The member `key` of an object value, or null.
const Json* FindMember(const ZMJson::Impl* impl, const char* key) {
  if (!impl || !key || !impl->value.is_object()) return nullptr;
  auto it = impl->value.find(key);
  return it == impl->value.end() ? nullptr : &*it;
}

// Makes the value an object if it is none yet.
Json& AsObject(ZMJson::Impl& impl) {
  if (!impl.value.is_object()) impl.value = Json::object();
  return impl.value;
}

}  // namespace

// A constructor cannot report failure without throwing; when memory runs out
// the value is left without an Impl and reads as an empty object.
ZMJson::ZMJson() {
  try {
    m_impl = std::make_unique<Impl>();
  } catch (...) {
  }
}

ZMJson::~ZMJson() = default;

ZMJson::ZMJson(const ZMJson& other) {
  try {
    m_impl = other.m_impl ? std::make_unique<Impl>(*other.m_impl) : std::make_unique<Impl>();
  } catch (...) {
  }
}

ZMJson& ZMJson::operator=(const ZMJson& other) {
  if (this == &other) return *this;
  try {
    auto copy = other.m_impl ? std::make_unique<Impl>(*other.m_impl) : std::make_unique<Impl>();
    m_impl = std::move(copy);
  } catch (...) {
    // Left unchanged.
  }
  return *this;
}

int ZMJson::GetType() const { return m_impl ? TypeNumber(m_impl->value.type()) : kObject; }

bool ZMJson::HasMember(const char* key) const {
  try {
    return FindMember(m_impl.get(), key) != nullptr;
  } catch (...) {
    return false;
  }
}

ZMSharedPtr<ZMJson> ZMJson::GetMember(const char* key) const {
  try {
    const Json* member = FindMember(m_impl.get(), key);
    if (!member) return nullptr;
    auto result = std::make_shared<ZMJson>();
    if (!result->m_impl) return nullptr;
    result->m_impl->value = *member;
    return result;
  } catch (...) {
    return nullptr;
  }
}

int ZMJson::GetSize() const {
  if (!m_impl) return 0;
  const Json& value = m_impl->value;
  if (!value.is_array() && !value.is_object()) return 0;
  const std::size_t size = value.size();
  const auto limit = static_cast<std::size_t>(std::numeric_limits<int>::max());
  return static_cast<int>(size > limit ? limit : size);
}

std::string ZMJson::GetString(const char* key, const std::string& defaultValue) const {
  try {
    const Json* member = FindMember(m_impl.get(), key);
    if (member && member->is_string()) return member->get_ref<const std::string&>();
  } catch (...) {
  }
  return defaultValue;
}

bool ZMJson::GetBool(const char* key, bool defaultValue) const {
  try {
    const Json* member = FindMember(m_impl.get(), key);
    if (member && member->is_boolean()) return member->get<bool>();
  } catch (...) {
  }
  return defaultValue;
}

void ZMJson::SetString(const char* key, const std::string& value) {
  if (!key || !m_impl) return;
  try {
    AsObject(*m_impl)[key] = value;
  } catch (...) {
  }
}

void ZMJson::SetInt(const char* key, long long value) {
  if (!key || !m_impl) return;
  try {
    AsObject(*m_impl)[key] = static_cast<Json::number_integer_t>(value);
  } catch (...) {
  }
}

ZMSharedPtr<ZMJson> ZMJsonFactory::ParseJsonString(const char* text, int length, const void* config) {
  (void)config;
  if (!text || length < -1) return nullptr;
  const std::size_t size = length == -1 ? std::strlen(text) : static_cast<std::size_t>(length);
  if (!PrecheckText(text, size)) return nullptr;
  try {
    Json value = Json::parse(text, text + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return nullptr;
    auto result = std::make_shared<ZMJson>();
    if (!result->m_impl) return nullptr;
    result->m_impl->value = std::move(value);
    return result;
  } catch (...) {
    return nullptr;
  }
}

std::string ZMJsonFactory::BuildJsonString(const ZMSharedPtr<ZMJson>& json, const void* config) {
  (void)config;
  if (!json) return std::string();
  try {
    // An object left without its Impl reads as an empty object.
    if (!json->m_impl) return "{}";
    return json->m_impl->value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return std::string();
  }
}
