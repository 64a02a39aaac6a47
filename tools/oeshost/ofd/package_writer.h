// Writing a changed copy of a package: every original entry in its place,
// copied as it is stored (its compressed bytes, never inflated or deflated
// again), except those replaced; new entries after them, deflated. The
// archive is streamed into the output file as it is made, never held
// whole: memory does not grow with the package.
#pragma once

#include <string>
#include <vector>

#include "ofd/file_io.h"
#include "ofd/package.h"

namespace oeshost {

struct NewEntry {
  std::string name;  // normalised, as Package entries
  std::string bytes;
};

// Writes the package to `outPath`: to a temporary file beside it first
// (OutputFile), renamed onto `outPath` only when the archive is complete,
// and removed on every failure. `changes` replace the entries of their
// names or, for names the package lacks, are added in their order. Refuses
// (InputError) an output that is the package's own file, a change with an
// unsafe or repeated name, a package file that changed since it was read,
// and any write failure. `forceZip64` writes ZIP64 records for every entry
// (for tests; they are written where needed anyway).
void WritePackage(const Package& package, const std::string& sourcePath, const std::vector<NewEntry>& changes,
                  const OutputTarget& out, bool forceZip64 = false);

}  // namespace oeshost
