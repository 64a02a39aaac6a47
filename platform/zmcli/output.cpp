#include "zmcli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace zmcli {
namespace {

// Whether the target is something --out-special would let through: a
// symbolic link, or an existing file that is no regular file and no folder.
// Asked only to word a refusal, after the writer refused.
bool IsSpecialTarget(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(std::filesystem::u8path(path), error);
  if (error) return false;
  return std::filesystem::is_symlink(status) ||
         (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
          !std::filesystem::is_directory(status));
}

}  // namespace

CLI::Option* AddOutputOptions(CLI::App& command, OutputChoice* choice, const std::string& help) {
  CLI::Option* out = command.add_option("--out", choice->path, help);
  command.add_flag("--out-special", choice->special,
                   "Let --out be a symbolic link (the file it names is written) or a device or FIFO (written in "
                   "place); refused without it");
  return out;
}

bool IsStandardOutput(std::string_view path) { return path == "-"; }

std::string OutSpecialHint(const std::string& path) {
  return IsSpecialTarget(path) ? " (--out-special writes it all the same)" : "";
}

CA_AtomicWriteOptions AtomicOptions(const OutputChoice& choice, bool privateFile) {
  CA_AtomicWriteOptions options;
  options.privateFile = privateFile;
  options.allowSpecialTarget = choice.special;
  return options;
}

std::string CheckOutputWithJson(const OutputChoice& choice, bool json, bool standardOutputByDefault) {
  const bool toStandardOutput = IsStandardOutput(choice.path) || (choice.path.empty() && standardOutputByDefault);
  if (!json || !toStandardOutput) return std::string();
  return "--json prints its report on standard output, so the output cannot go there too; give --out FILE";
}

bool WriteStandardOutput(std::string_view bytes, std::ostream& out, std::string* why) {
  out.flush();
#if defined(_WIN32)
  // std::cout writes through the C library's stdout, whose mode this is.
  const bool console = &out == &std::cout;
  const int mode = console ? _setmode(_fileno(stdout), _O_BINARY) : -1;
#endif
  errno = 0;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  const int error = errno;
#if defined(_WIN32)
  if (mode != -1) _setmode(_fileno(stdout), mode);
#endif
  if (out.good()) return true;
  out.clear();
  if (why != nullptr) {
    *why =
        std::string("cannot write to standard output") + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
  }
  return false;
}

bool WriteOutput(const OutputChoice& choice, std::string_view bytes, std::ostream& standardOutput, std::string* why) {
  if (choice.path.empty() || IsStandardOutput(choice.path)) return WriteStandardOutput(bytes, standardOutput, why);
  CA_InstallTempFileCleanup();
  CA_RemoveStaleTempFiles(choice.path);
  std::string reason;
  if (CA_WriteFileAtomic(choice.path, bytes.data(), bytes.size(), AtomicOptions(choice), &reason)) return true;
  if (!choice.special) reason += OutSpecialHint(choice.path);
  if (why != nullptr) *why = reason;
  return false;
}

}  // namespace zmcli
