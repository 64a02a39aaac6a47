// The parts of the atomic writer that are the same on every system: the
// temporary files' names, the list of live ones, finding stale ones.
// ca_atomic_file_posix.cpp and ca_atomic_file_win32.cpp do the writing.
#include "ca_atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "ca_atomic_file_internal.h"

namespace ca_atomic {
namespace {

constexpr std::string_view kMarker = ".oes-tmp-";
constexpr std::size_t kRandomDigits = 16;

// A name may be 255 bytes on most file systems; the marker, the process and
// the random part take up to 47 of them.
constexpr std::size_t kMaxStem = 160;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsHexDigit(char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'f'); }

}  // namespace

std::string TargetStem(std::string_view targetName) {
  if (targetName.size() <= kMaxStem) return std::string(targetName);
  // Cut before a whole UTF-8 sequence, never inside one.
  std::size_t length = kMaxStem;
  while (length > 0 && (static_cast<unsigned char>(targetName[length]) & 0xC0) == 0x80) --length;
  return std::string(targetName.substr(0, length));
}

std::string TempName(std::string_view targetName, std::uint64_t process, std::uint64_t random) {
  char digits[kRandomDigits + 1];
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kRandomDigits; ++i) digits[i] = kHex[(random >> (4 * (kRandomDigits - 1 - i))) & 0xF];
  digits[kRandomDigits] = '\0';
  return "." + TargetStem(targetName) + std::string(kMarker) + std::to_string(process) + "-" + digits;
}

bool ParseTempName(std::string_view fileName, std::string* targetStem, std::uint64_t* process) {
  const std::size_t marker = fileName.rfind(kMarker);
  if (fileName.size() < 2 || fileName[0] != '.' || marker == std::string_view::npos || marker < 2) return false;
  std::string_view rest = fileName.substr(marker + kMarker.size());
  std::uint64_t number = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) {
    if (digits == 19) return false;  // beyond any process number
    number = number * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || rest.size() != digits + 1 + kRandomDigits || rest[digits] != '-') return false;
  for (char ch : rest.substr(digits + 1)) {
    if (!IsHexDigit(ch)) return false;
  }
  *targetStem = std::string(fileName.substr(1, marker - 1));
  *process = number;
  return true;
}

std::uint64_t RandomNumber() {
  try {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No random source: the clock, a count and an address still make
    // clashes rare, and the exclusive creation catches the rest.
    static std::atomic<std::uint64_t> counter{0};
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (++counter * 0x9E3779B97F4A7C15ULL) ^ reinterpret_cast<std::uintptr_t>(&counter);
  }
}

// The live list. A place is free, being filled by its owner, live (the
// handler may remove its file), or removed by the handler (never reused, so
// the handler never reads a path while an owner writes another into it).
namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2, kRemoved = 3 };

constexpr int kSlots = 32;
constexpr std::size_t kMaxPath = 4096;

struct Slot {
  std::atomic<int> state{kFree};
  NativeChar path[kMaxPath];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

Slot g_slots[kSlots];

}  // namespace

int RegisterLive(const NativeChar* path, std::size_t length) {
  if (length >= kMaxPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      std::memcpy(g_slots[i].path, path, length * sizeof(NativeChar));
      g_slots[i].path[length] = 0;
      g_slots[i].state.store(kLive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void UnregisterLive(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  int expected = kLive;
  g_slots[slot].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
}

void RemoveAllLive(void (*remove)(const NativeChar* path)) {
  for (Slot& slot : g_slots) {
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kRemoved, std::memory_order_acquire)) remove(slot.path);
  }
}

}  // namespace ca_atomic

namespace {

namespace fs = std::filesystem;

// The stale temporary files in `folder`: for the target whose stem is
// `stem`, or for any target when `stem` is null.
std::vector<fs::path> StaleIn(const fs::path& folder, const std::string* stem) {
  std::vector<fs::path> stale;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string targetStem;
    std::uint64_t process = 0;
    std::error_code ignored;
    if (!ca_atomic::ParseTempName(it->path().filename().u8string(), &targetStem, &process)) continue;
    if (stem != nullptr && targetStem != *stem) continue;
    if (!fs::is_regular_file(it->symlink_status(ignored)) || ca_atomic::ProcessRuns(process)) continue;
    stale.push_back(it->path());
  }
  return stale;
}

}  // namespace

CA_AtomicFile::~CA_AtomicFile() { Discard(); }

bool CA_AtomicFile::Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
  Discard();
  return false;
}

bool CA_WriteFileAtomic(const std::string& target, const void* data, std::size_t size,
                        const CA_AtomicWriteOptions& options, std::string* why) {
  CA_AtomicFile file;
  return file.Open(target, options, why) && file.Write(data, size, why) && file.Commit(why);
}

std::size_t CA_RemoveStaleTempFiles(const std::string& target) {
  const fs::path path = fs::u8path(target);
  const std::string stem = ca_atomic::TargetStem(path.filename().u8string());
  std::size_t removed = 0;
  for (const fs::path& file : StaleIn(path.parent_path(), &stem)) {
    std::error_code error;
    if (fs::remove(file, error)) ++removed;
  }
  return removed;
}

std::vector<std::string> CA_FindStaleTempFiles(const std::string& folder) {
  std::vector<std::string> paths;
  for (const fs::path& file : StaleIn(fs::u8path(folder), nullptr)) paths.push_back(file.u8string());
  return paths;
}
