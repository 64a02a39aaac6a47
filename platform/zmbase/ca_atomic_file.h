// Writes that appear whole or not at all, for the softoes store and oeshost
// alike (zmbase_text). The bytes go to a new file beside the target (same
// folder, so the final rename stays on one file system), created
// exclusively, flushed to disk and then renamed over the target; on POSIX
// the folder is synced after the rename, on Windows the move is made with
// write-through. A reader sees the old file or the new one, never a part.
//
// The temporary file is named ".<target name>.oes-tmp-<process>-<random>",
// so that a later run can tell it from other files and see whether the
// process that wrote it still runs (CA_RemoveStaleTempFiles). It is removed
// when the write is abandoned, and on SIGINT, SIGTERM and SIGHUP once the
// program has called CA_InstallTempFileCleanup; only a process killed
// outright (SIGKILL, a crash, a power cut) leaves it behind.
//
// Paths are UTF-8 (UTF-16 at the Windows API). Messages (`why`) name the
// file and the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CA_AtomicWriteOptions {
  // POSIX: a new file gets 0600 instead of 0666 less the umask, and an
  // existing one keeps at most its owner's read and write. Without it an
  // existing file keeps its mode (and its group where the writer may set
  // it; otherwise the group bits are dropped), so a write never widens who
  // may read the file.
  bool privateFile = false;
  // Allows a target that is a symbolic link (the file it names is written,
  // the link stays) or exists but is not a regular file (a device, a FIFO:
  // written in place, since it cannot be replaced). Without it such a
  // target is refused. A folder is always refused.
  bool allowSpecialTarget = false;
};

class CA_AtomicFile {
 public:
  CA_AtomicFile() = default;
  ~CA_AtomicFile();  // an uncommitted write is abandoned (Discard)
  CA_AtomicFile(const CA_AtomicFile&) = delete;
  CA_AtomicFile& operator=(const CA_AtomicFile&) = delete;

  // Checks the target and creates the temporary file beside it.
  bool Open(const std::string& target, const CA_AtomicWriteOptions& options, std::string* why);
  // Appends to the temporary file.
  bool Write(const void* data, std::size_t size, std::string* why);
  // Flushes the temporary file and renames it over the target. On failure
  // the temporary file is removed and the target is as it was.
  bool Commit(std::string* why);
  // Removes the temporary file; the target stays as it was.
  void Discard();

  // The temporary file while the write is open ("" when writing in place).
  const std::string& TempPath() const { return m_temp; }

 private:
  bool Fail(std::string* why, const std::string& what);  // sets `why`, Discards, false

  std::string m_target;  // the file renamed over: the link's file for an allowed link
  std::string m_temp;
  int m_slot = -1;  // the temporary file's place in the signal handler's list
#if defined(_WIN32)
  void* m_handle = nullptr;  // HANDLE
#else
  int m_fd = -1;
#endif
};

// Open, Write, Commit in one.
bool CA_WriteFileAtomic(const std::string& target, const void* data, std::size_t size,
                        const CA_AtomicWriteOptions& options, std::string* why);

// Removes the temporary files beside `target` that a writer left in a
// process that no longer runs; the number removed. Those of running
// processes (this one's included) stay.
std::size_t CA_RemoveStaleTempFiles(const std::string& target);

// The temporary files in `folder`, for any target, whose process no longer
// runs (their paths; nothing is removed).
std::vector<std::string> CA_FindStaleTempFiles(const std::string& folder);

// Removes the live temporary files of this module's writers when SIGINT,
// SIGTERM or SIGHUP ends the process, then lets the signal end it as it
// would have (a handler that was there before is called instead; a signal
// the process ignores stays ignored). On Windows a console control handler
// does the same for Ctrl+C, Ctrl+Break and the console closing. Installed
// once however often it is called. Programs call it; a library loaded into
// another program leaves that program's signals alone (its leftovers are
// removed as stale by a later run).
void CA_InstallTempFileCleanup();
