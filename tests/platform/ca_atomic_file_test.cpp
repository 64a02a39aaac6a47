// The atomic writer of zmbase_text: what it refuses to replace, the modes it
// gives, the temporary files it leaves and removes.
#include "ca_atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crash_writer.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;
using oestest::FsPath;
using oestest::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the folder, sorted.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(dir.Path()))) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Write(const std::string& target, const std::string& bytes, std::string* why,
           const CA_AtomicWriteOptions& options = CA_AtomicWriteOptions()) {
  return CA_WriteFileAtomic(target, bytes.data(), bytes.size(), options, why);
}

// A process number no running process has: a child that has ended (POSIX),
// or one beyond the numbers Windows hands out.
std::uint64_t GoneProcess() {
#if defined(_WIN32)
  return 0xFFFFFFF0u;
#else
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<std::uint64_t>(child);
#endif
}

std::uint64_t ThisProcess() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

std::string TempNameFor(const std::string& target, std::uint64_t process) {
  return "." + target + ".oes-tmp-" + std::to_string(process) + "-0123456789abcdef";
}

TEST(CaAtomicFileTest, ReplacesWholeAndLeavesNothingBeside) {
  TempDir dir("ca-atomic");
  const std::string target = dir.File("out.bin");
  std::string why;
  ASSERT_TRUE(Write(target, "first", &why)) << why;
  ASSERT_TRUE(Write(target, std::string(100000, 'x'), &why)) << why;
  EXPECT_EQ(ReadAll(target), std::string(100000, 'x'));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});

  // Until Commit the target is untouched and the temporary file is beside
  // it, under a name that says whose it is; without Commit it goes.
  {
    CA_AtomicFile file;
    ASSERT_TRUE(file.Open(target, CA_AtomicWriteOptions(), &why)) << why;
    ASSERT_TRUE(file.Write("second", 6, &why)) << why;
    EXPECT_EQ(ReadAll(target), std::string(100000, 'x'));
    const std::string temp = fs::path(FsPath(file.TempPath())).filename().u8string();
    EXPECT_EQ(temp.rfind(".out.bin.oes-tmp-" + std::to_string(ThisProcess()) + "-", 0), 0u) << temp;
    EXPECT_EQ(Names(dir).size(), 2u);
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(ReadAll(target), std::string(100000, 'x'));

  // A folder that does not exist, and a folder as the target.
  EXPECT_FALSE(Write(dir.File("missing/out.bin"), "x", &why));
  EXPECT_NE(why.find("cannot create a temporary file beside it"), std::string::npos) << why;
  dir.Sub("folder");
  EXPECT_FALSE(Write(dir.File("folder"), "x", &why));
  EXPECT_NE(why.find("is a folder"), std::string::npos) << why;
}

#if !defined(_WIN32)

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(CaAtomicFileTest, RefusesLinksAndDevicesUnlessAllowed) {
  TempDir dir("ca-atomic");
  const std::string real = dir.Write("real.bin", "real");
  const std::string link = dir.Link(real, "link.bin");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string target;
    std::string message;
  } cases[] = {
      {link, link + ": is a symbolic link, not a regular file; refusing to replace it"},
      {"/dev/null", "/dev/null: is a character device, not a regular file; refusing to replace it"},
      {fifo, fifo + ": is a FIFO, not a regular file; refusing to replace it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string why;
    EXPECT_FALSE(Write(c.target, "new", &why));
    EXPECT_EQ(why, c.message);
  }
  EXPECT_EQ(ReadAll(real), "real");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"fifo", "link.bin", "real.bin"}));
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  // Allowed: the file a link names is replaced and the link stays; a device
  // is written in place, its errors reported.
  CA_AtomicWriteOptions allow;
  allow.allowSpecialTarget = true;
  std::string why;
  ASSERT_TRUE(Write(link, "through the link", &why, allow)) << why;
  EXPECT_TRUE(fs::is_symlink(FsPath(link)));
  EXPECT_EQ(ReadAll(real), "through the link");
  EXPECT_TRUE(Write("/dev/null", "gone", &why, allow)) << why;
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(Write("/dev/full", "full", &why, allow));
    EXPECT_EQ(why, "/dev/full: cannot write: " + std::string(strerror(ENOSPC)));
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"fifo", "link.bin", "real.bin"}));
}

TEST(CaAtomicFileTest, KeepsAnExistingModeAndGivesNewFilesTheAskedOne) {
  TempDir dir("ca-atomic");
  const mode_t mask = umask(022);
  CA_AtomicWriteOptions privateFile;
  privateFile.privateFile = true;
  const struct {
    const char* what;
    mode_t before;  // 0: no file yet
    bool isPrivate;
    mode_t after;
  } cases[] = {
      {"new", 0, false, 0644},  // 0666 less the umask
      {"new private", 0, true, 0600},
      {"existing 0600", 0600, false, 0600},  // never widened to 0644
      {"existing 0640", 0640, false, 0640},
      {"existing 0666", 0666, false, 0666},  // kept, though the umask would narrow a new one
      {"existing 0444", 0444, false, 0444},
      {"existing 0644, private", 0644, true, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.File(std::string(c.what) + ".bin");
    if (c.before != 0) {
      dir.Write(std::string(c.what) + ".bin", "old");
      ASSERT_EQ(chmod(target.c_str(), c.before), 0);
    }
    std::string why;
    EXPECT_TRUE(Write(target, "new", &why, c.isPrivate ? privateFile : CA_AtomicWriteOptions())) << why;
    EXPECT_EQ(ModeOf(target), c.after);
    EXPECT_EQ(ReadAll(target), "new");
  }
  umask(mask);
}

// A writer killed by SIGINT, SIGTERM or SIGHUP takes its temporary file with
// it and dies by the signal; a handler the program had runs instead of the
// default action; a signal the program ignores stays ignored.
TEST(CaAtomicFileTest, SignalsRemoveTheLiveTemporaryFile) {
  enum class Before { kDefault, kHandler, kIgnored };
  const struct {
    int signal;
    Before before;
    bool signalled;  // the child ended by the signal, else exited with `status`
    int status;
    bool tempLeft;
  } cases[] = {
      {SIGTERM, Before::kDefault, true, 0, false},   // ends it, the file gone
      {SIGINT, Before::kDefault, true, 0, false},    // likewise
      {SIGHUP, Before::kDefault, true, 0, false},    // likewise
      {SIGINT, Before::kHandler, false, 42, false},  // the program's handler ends it
      {SIGHUP, Before::kIgnored, false, 7, true},    // nohup: it goes on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + std::to_string(static_cast<int>(c.before)));
    TempDir dir("ca-atomic");
    const std::string target = dir.File("out.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.before == Before::kHandler) signal(c.signal, [](int) { _exit(42); });
      if (c.before == Before::kIgnored) signal(c.signal, SIG_IGN);
      CA_InstallTempFileCleanup();
      CA_AtomicFile file;
      std::string why;
      if (!file.Open(target, CA_AtomicWriteOptions(), &why) || !file.Write("part", 4, &why)) _exit(3);
      raise(c.signal);
      _exit(7);  // the file object stays: an ignored signal removes nothing
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    EXPECT_EQ(Names(dir).size(), c.tempLeft ? 1u : 0u);
  }
}

// The crash loop: a writer (atomic_write_child) killed at random moments.
// Whatever the moment, the target is absent (killed before the first
// rename) or one whole version; after SIGTERM no temporary file is left,
// after SIGKILL the one left is stale and CA_RemoveStaleTempFiles removes
// it. OESPLUGIN_CRASH_ROUNDS sets the kills per signal (default 20).
int CrashRounds() {
  const char* text = std::getenv("OESPLUGIN_CRASH_ROUNDS");
  const long rounds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return rounds > 0 && rounds <= 1000000 ? static_cast<int>(rounds) : 20;
}

TEST(CaAtomicFileTest, AWriterKilledAtRandomLeavesAWholeTargetOrNone) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 30000);
  const int rounds = CrashRounds();
  for (int signal : {SIGKILL, SIGTERM}) {
    int whole = 0;
    int leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", round " + std::to_string(round));
      TempDir dir("ca-atomic-crash");
      const std::string target = dir.File("out.bin");
      const std::string body = std::to_string(256 * 1024);
      char* const argv[] = {const_cast<char*>(ATOMIC_WRITE_CHILD), const_cast<char*>(target.c_str()),
                            const_cast<char*>(body.c_str()), nullptr};
      pid_t child = -1;
      ASSERT_EQ(posix_spawn(&child, ATOMIC_WRITE_CHILD, nullptr, nullptr, argv, environ), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      ASSERT_EQ(kill(child, signal), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
      EXPECT_EQ(WTERMSIG(status), signal);

      std::vector<std::string> names = Names(dir);
      const bool hasTarget = std::find(names.begin(), names.end(), "out.bin") != names.end();
      if (hasTarget) {
        EXPECT_TRUE(oestest::IsWholeCrashWriterVersion(ReadAll(target))) << "a partial target";
        ++whole;
      }
      const std::size_t temps = names.size() - (hasTarget ? 1 : 0);
      if (signal == SIGTERM) {
        EXPECT_EQ(temps, 0u) << "a temporary file left after SIGTERM";
      } else {
        EXPECT_LE(temps, 1u);
        if (temps == 1) ++leftovers;
        EXPECT_EQ(CA_RemoveStaleTempFiles(target), temps);
        EXPECT_EQ(Names(dir).size(), hasTarget ? 1u : 0u);
      }
    }
    // How the kills fell, for whoever reads the log.
    std::printf("%s: %d of %d kills left a target, %d a temporary file\n", strsignal(signal), whole, rounds, leftovers);
  }
}

#else

TEST(CaAtomicFileTest, RefusesADevice) {
  std::string why;
  EXPECT_FALSE(Write("NUL", "new", &why));
  EXPECT_EQ(why, "NUL: is a device, not a regular file; refusing to replace it");
}

#endif

TEST(CaAtomicFileTest, RemovesStaleTemporaryFilesOnly) {
  TempDir dir("ca-atomic");
  const std::string target = dir.Write("out.ofd", "the output");
  const std::uint64_t gone = GoneProcess();
  const std::string stale = dir.Write(TempNameFor("out.ofd", gone), "stale");
  const std::string otherStale = dir.Write(TempNameFor("other.ofd", gone), "stale");
  dir.Write(TempNameFor("out.ofd", ThisProcess()), "live");  // this process runs
  // Not ours: other names, and a name of ours that is a folder.
  dir.Write(".out.ofd.tmp-ABC123", "kept");
  dir.Write(".out.ofd.oes-tmp-" + std::to_string(gone) + "-short", "kept");
  dir.Sub(TempNameFor("out.ofd", gone) + "0");

  std::vector<std::string> found = CA_FindStaleTempFiles(dir.Path());
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {stale, otherStale};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  EXPECT_EQ(CA_RemoveStaleTempFiles(target), 1u);
  EXPECT_FALSE(fs::exists(FsPath(stale)));
  EXPECT_TRUE(fs::exists(FsPath(otherStale)));  // another target's
  EXPECT_EQ(Names(dir).size(), 6u);
  EXPECT_EQ(ReadAll(target), "the output");
  EXPECT_EQ(CA_RemoveStaleTempFiles(target), 0u);

  // A long target name is shortened in the temporary name, and still found.
  const std::string longName = std::string(240, 'n') + ".ofd";
  const std::string longTarget = dir.File(longName);
  std::string why;
  {
    CA_AtomicFile file;
    ASSERT_TRUE(file.Open(longTarget, CA_AtomicWriteOptions(), &why)) << why;
    const std::string temp = fs::path(FsPath(file.TempPath())).filename().u8string();
    EXPECT_LT(temp.size(), 255u);
    const std::string staleName =
        temp.substr(0, temp.find(".oes-tmp-")) + ".oes-tmp-" + std::to_string(gone) + "-fedcba9876543210";
    dir.Write(staleName, "stale");
    EXPECT_EQ(CA_RemoveStaleTempFiles(longTarget), 1u);  // the stale one, not this live one
    EXPECT_TRUE(fs::exists(FsPath(file.TempPath())));
    ASSERT_TRUE(file.Write("long", 4, &why) && file.Commit(&why)) << why;
  }
  EXPECT_EQ(ReadAll(longTarget), "long");
}

}  // namespace
