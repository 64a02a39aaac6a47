// Writing a changed copy of a package: every original entry with its bytes
// unchanged, in its place, except those replaced; new entries after them.
#pragma once

#include <string>
#include <vector>

#include "ofd/package.h"

namespace oeshost {

struct NewEntry {
  std::string name;  // normalised, as Package entries
  std::string bytes;
};

// Writes the package to `outPath`: to a temporary file beside it first,
// renamed onto `outPath` only when the archive is complete, and removed on
// every failure. `changes` replace the entries of their names or, for names
// the package lacks, are added in their order. Refuses (InputError) an
// output that is the package's own file, a change with an unsafe or
// repeated name, and any write failure.
void WritePackage(const Package& package, const std::string& sourcePath, const std::vector<NewEntry>& changes,
                  const std::string& outPath);

}  // namespace oeshost
