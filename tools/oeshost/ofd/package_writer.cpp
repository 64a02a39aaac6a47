/*
 * Builds the changed copy in one pass over the package's entries. The target path and the changes
 * are checked before the output file is opened, so a refused request writes nothing. Entries then
 * go in archive order to the ZIP writer, which hands its output to the temporary file. Commit has
 * to come last, after Finish and the check that the input stayed unchanged.
 */
#include "ofd/package_writer.h"

#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "ofd/file_io.h"
#include "ofd/zip_archive.h"

namespace oeshost {
namespace {

[[noreturn]] void FailWrite(const std::string& outPath, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, outPath + ": " + what);
}

// Compares the files themselves, not the spelling of their paths, so a link to the input is
// recognised too. A target that does not exist yet, or a query that fails, counts as a different
// file.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const std::filesystem::path first = std::filesystem::u8path(a);
  const std::filesystem::path second = std::filesystem::u8path(b);
  return std::filesystem::exists(second, error) && std::filesystem::equivalent(first, second, error);
}

}  // namespace

void WritePackage(const Package& package, const std::string& sourcePath, const std::vector<NewEntry>& changes,
                  const OutputTarget& target, bool forceZip64) {
  const std::string& outPath = target.path;
  if (!sourcePath.empty() && SameFile(sourcePath, outPath)) {
    FailWrite(outPath, "is the input document; the input is never modified");
  }
  std::unordered_map<std::string, const NewEntry*> byName;
  for (const NewEntry& change : changes) {
    std::string why;
    const std::optional<std::string> name = NormaliseEntryName(change.name, &why);
    // An empty name is refused before back() is reached. A directory name such as "Doc_0/" passes
    // NormaliseEntryName and is turned away here.
    if (!name || *name != change.name || name->back() == '/') {
      FailWrite(outPath, "cannot add \"" + change.name + "\": " + (why.empty() ? "not a normalised name" : why));
    }
    if (!byName.emplace(change.name, &change).second) FailWrite(outPath, "two new entries named " + change.name);
  }

  // The output goes to the writer's own temporary file as it is made, and
  // becomes the target only once complete.
  OutputFile out(target);
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  ZipDosTime(static_cast<std::int64_t>(std::time(nullptr)), &dosTime, &dosDate);
  Package::Reader reader = package.OpenReader();
  try {
    ZipWriter writer([&](const char* data, std::size_t size) { out.Write(data, size); }, forceZip64);
    for (const PackageEntry& entry : package.Entries()) {
      const auto changed = byName.find(entry.name);
      if (changed != byName.end()) {
        writer.AddBytes(entry.name, changed->second->bytes, true, dosTime, dosDate);
        // After this loop the map holds just the names the package lacks, which the next loop adds
        // in the order of `changes`.
        byName.erase(changed);
      } else {
        writer.AddStored(entry.name, package.Stored(entry),
                         [&](const ZipWriter::Sink& sink) { reader.CopyStored(entry, sink); });
      }
    }
    for (const NewEntry& change : changes) {
      if (byName.count(change.name)) writer.AddBytes(change.name, change.bytes, true, dosTime, dosDate);
    }
    writer.Finish();
  } catch (const ZipFormatError& error) {
    FailWrite(outPath, std::string("cannot write the archive: ") + error.what());
  }
  // What was copied is what was hashed only if the file stayed as it was.
  package.CheckUnchanged();
  out.Commit();
}

}  // namespace oeshost
