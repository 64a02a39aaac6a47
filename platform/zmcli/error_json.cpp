#include "zmcli/error_json.h"

#include <cstdio>

namespace zmcli {

std::string HexCode(unsigned long code) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", code);
  return text;
}

Json ErrorMember(const ErrorInfo& error) {
  Json member = Json::object();
  member["message"] = error.message;
  if (!error.code.empty()) member["code"] = error.code;
  member["kind"] = error.kind;
  return member;
}

void AddError(Json& object, const ErrorInfo& error) {
  object["error"] = ErrorMember(error);
  object["exitStatus"] = error.exitStatus;
}

Json ErrorJson(const ErrorInfo& error) {
  Json object = Json::object();
  AddError(object, error);
  return object;
}

int ReportError(const std::string& program, bool json, const ErrorInfo& error, std::ostream& out, std::ostream& err) {
  err << program << ": " << error.message << "\n";
  if (json) PrintJson(out, ErrorJson(error));
  return error.exitStatus;
}

void PrintJson(std::ostream& out, const Json& object) {
  out << object.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace zmcli
