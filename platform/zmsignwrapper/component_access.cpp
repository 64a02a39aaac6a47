/*
 * Judges by owner and write permission whether others could change a file or the folder holding
 * it. CheckAccess makes the path absolute, then has Judge look at the file, its folder and,
 * through a link, the real file's folder; the first objection ends the check and becomes the
 * reason.
 */
#include "component_access.h"

#include <cstdio>
#include <filesystem>

#include "ca_widetext.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace oescomp {

bool AccessChecksOff() {
  std::string value;
  // Just "1" counts; "true" or an empty value leaves the check on.
  return CA_GetEnv("OES_INSECURE_PATHS", &value) && value == "1";
}

#if defined(_WIN32)

bool CheckAccess(const std::string&, std::string&) { return true; }

#else

namespace {

std::string Mode(mode_t mode) {
  char text[16];
  // The mask drops the file type bits: 0100664 prints as "0664".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
  return text;
}

// One file or folder; `what` names it in the reason ("" for the file
// itself, "its folder <path> " for a folder).
bool Judge(const std::string& path, const std::string& what, std::string& problem) {
  struct stat status;
  // stat follows links, so the target's mode is judged, not the link's.
  if (stat(path.c_str(), &status) != 0) return true;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = what + "writable by group or others (mode " + Mode(status.st_mode) + ")";
    return false;
  }
  if (geteuid() == 0 && status.st_uid != 0) {
    problem = what + "not owned by root (owner " + std::to_string(status.st_uid) + ")";
    return false;
  }
  return true;
}

bool JudgeFolder(const std::filesystem::path& folder, std::string& problem) {
  const std::string text = folder.empty() ? std::string(".") : folder.u8string();
  return Judge(text, "its folder " + text + " is ", problem);
}

}  // namespace

bool CheckAccess(const std::string& path, std::string& problem) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path given = fs::absolute(fs::u8path(path), error).lexically_normal();
  if (error) return true;
  if (!Judge(given.u8string(), "", problem)) {
    problem = "the file is " + problem;
    return false;
  }
  if (!JudgeFolder(given.parent_path(), problem)) return false;
  // A symbolic link: the folder of the file it names counts too.
  const fs::path real = fs::canonical(given, error);
  // With equal folders the one just judged would be judged again.
  if (error || real.parent_path() == given.parent_path()) return true;
  return JudgeFolder(real.parent_path(), problem);
}

#endif

}  // namespace oescomp
