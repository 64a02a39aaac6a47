// The one error object both programs print with --json:
//
//   {"error": {"message": "...", "code": "0x2201", "kind": "pin-incorrect"}, "exitStatus": 5}
//
// `message` says what went wrong and what to do, as the text on standard
// error does (without the program's name); `code` is the result code of the
// program or of the component, in hex as their documents give it, and only
// there when one was answered; `kind` is a short, stable, lower-case name
// of what went wrong ("usage" for every error of the command line; each
// program documents its own). Objects that report results and an error
// together (softoes-util check) carry the same two members beside their
// results.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "zmcli/exit_status.h"

namespace zmcli {

using Json = nlohmann::ordered_json;

struct ErrorInfo {
  std::string message;
  std::string kind = "usage";
  std::string code;  // "" when there is none
  int exitStatus = kExitUsage;
};

// "0x2201": a result code as the components' documents write it.
std::string HexCode(unsigned long code);

// {"message", "code"?, "kind"}: the value of the "error" member.
Json ErrorMember(const ErrorInfo& error);
// Adds "error" and "exitStatus" to `object` (after its other members).
void AddError(Json& object, const ErrorInfo& error);
// {"error": ..., "exitStatus": ...}
Json ErrorJson(const ErrorInfo& error);

// Prints the error: "<program>: <message>" on `err`, and with `json` the
// error object on `out`. Answers the error's exit status.
int ReportError(const std::string& program, bool json, const ErrorInfo& error, std::ostream& out, std::ostream& err);

// Prints a JSON object as both programs do: two spaces of indent, bytes
// that are not UTF-8 replaced, one line end.
void PrintJson(std::ostream& out, const Json& object);

}  // namespace zmcli
