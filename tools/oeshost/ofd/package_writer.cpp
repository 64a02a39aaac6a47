#include "ofd/package_writer.h"

#include <zip.h>

#include <ctime>
#include <filesystem>
#include <memory>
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

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// The finished archive's bytes, from the buffer it was written to.
void CopyArchive(zip_source_t* buffer, OutputFile& out, const std::string& outPath) {
  if (zip_source_open(buffer) != 0) {
    FailWrite(outPath, std::string("cannot read the archive back: ") + zip_error_strerror(zip_source_error(buffer)));
  }
  char chunk[65536];
  for (;;) {
    const zip_int64_t got = zip_source_read(buffer, chunk, sizeof chunk);
    if (got < 0) {
      const std::string text = zip_error_strerror(zip_source_error(buffer));
      zip_source_close(buffer);
      FailWrite(outPath, "cannot read the archive back: " + text);
    }
    if (got == 0) break;
    try {
      out.Write(chunk, static_cast<std::size_t>(got));
    } catch (...) {
      zip_source_close(buffer);
      throw;
    }
  }
  zip_source_close(buffer);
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

  // The target is checked before the archive is built; the archive is
  // built in memory, so that no file but the writer's own temporary one
  // ever stands beside the target.
  OutputFile out(outPath);
  zip_error_t error;
  zip_error_init(&error);
  const std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_t* archive = buffer ? zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    FailWrite(outPath, "cannot start the archive: " + text);
  }
  zip_error_fini(&error);
  zip_source_keep(buffer.get());  // the archive's bytes are read from it once it is closed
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
  CopyArchive(buffer.get(), out, outPath);
  out.Commit();
}

}  // namespace oeshost
