// The writer the crash tests kill: writes its target again and again through
// the atomic writer, a little at a time, until a signal ends it.
//   atomic_write_child TARGET BODY-BYTES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ca_atomic_file.h"
#include "crash_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: atomic_write_child TARGET BODY-BYTES\n");
    return 2;
  }
  CA_InstallTempFileCleanup();
  const std::string target = argv[1];
  const std::size_t bodySize = std::strtoul(argv[2], nullptr, 10);
  constexpr std::size_t kChunk = 4096;
  for (unsigned long version = 1;; ++version) {
    const std::string bytes = oestest::CrashWriterVersion(version, bodySize);
    CA_AtomicFile file;
    std::string why;
    bool ok = file.Open(target, CA_AtomicWriteOptions(), &why);
    for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
      ok = file.Write(bytes.data() + at, std::min(kChunk, bytes.size() - at), &why);
    }
    if (!ok || !file.Commit(&why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
  }
}
