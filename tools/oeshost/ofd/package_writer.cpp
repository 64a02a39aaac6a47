#include "ofd/package_writer.h"

#include <zip.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "ofd/file_io.h"

namespace oeshost {
namespace {

[[noreturn]] void FailWrite(const std::string& outPath, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, outPath + ": " + what);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const std::filesystem::path first = std::filesystem::u8path(a);
  const std::filesystem::path second = std::filesystem::u8path(b);
  return std::filesystem::exists(second, error) && std::filesystem::equivalent(first, second, error);
}

// Adds `bytes` (which must outlive the archive) under `name`.
void AddEntry(zip_t* archive, const std::string& outPath, const std::string& name, const std::string& bytes,
              std::time_t mtime) {
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (!source) FailWrite(outPath, "cannot add " + name + ": " + zip_strerror(archive));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    FailWrite(outPath, "cannot add " + name + ": " + zip_strerror(archive));
  }
  const zip_uint64_t at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_mtime(archive, at, mtime, 0) != 0) {
    FailWrite(outPath, "cannot add " + name + ": " + zip_strerror(archive));
  }
}

}  // namespace

void WritePackage(const Package& package, const std::string& sourcePath, const std::vector<NewEntry>& changes,
                  const std::string& outPath) {
  if (!sourcePath.empty() && SameFile(sourcePath, outPath)) {
    FailWrite(outPath, "is the input document; the input is never modified");
  }
  std::unordered_map<std::string, const NewEntry*> byName;
  for (const NewEntry& change : changes) {
    std::string why;
    const std::optional<std::string> name = NormaliseEntryName(change.name, &why);
    if (!name || *name != change.name || name->back() == '/') {
      FailWrite(outPath, "cannot add \"" + change.name + "\": " + (why.empty() ? "not a normalised name" : why));
    }
    if (!byName.emplace(change.name, &change).second) FailWrite(outPath, "two new entries named " + change.name);
  }

  TempFileBeside temp(outPath);
  int code = 0;
  zip_t* archive = zip_open(temp.Path().c_str(), ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    FailWrite(outPath, "cannot start the archive: " + text);
  }
  try {
    const std::time_t now = std::time(nullptr);
    for (const PackageEntry& entry : package.Entries()) {
      const auto changed = byName.find(entry.name);
      if (changed != byName.end()) {
        AddEntry(archive, outPath, entry.name, changed->second->bytes, now);
        byName.erase(changed);
      } else {
        AddEntry(archive, outPath, entry.name, entry.bytes, static_cast<std::time_t>(entry.mtime));
      }
    }
    for (const NewEntry& change : changes) {
      if (byName.count(change.name)) AddEntry(archive, outPath, change.name, change.bytes, now);
    }
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  if (zip_close(archive) != 0) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    FailWrite(outPath, "cannot write the archive: " + text);
  }
  temp.Commit();
}

}  // namespace oeshost
