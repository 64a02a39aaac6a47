// What a PE image (a Windows DLL or program) exports and imports, read from
// its file without loading it or running any of its code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "support/temp_dir.h"

namespace oestest {

inline std::vector<char> ReadFileBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The parts of a PE image that name its exports and imports. Every read is
// checked against the file's size; a malformed file gives no names.
class PeFile {
 public:
  explicit PeFile(std::vector<char> bytes) : m_bytes(std::move(bytes)) { m_valid = ParseHeaders(); }

  bool Valid() const { return m_valid; }
  // The machine the image is built for (0x14C i386, 0x8664 x86-64), and
  // where that field lies in the file.
  std::uint16_t Machine() const {
    std::uint16_t machine = 0;
    return m_valid && Read(m_machineOffset, &machine) ? machine : 0;
  }
  size_t MachineOffset() const { return m_machineOffset; }

  std::set<std::string> ExportNames() const {
    std::set<std::string> names;
    size_t directory = 0;
    std::uint32_t count = 0;
    std::uint32_t namesRva = 0;
    if (!Directory(kExportDirectory, &directory) || !Read(directory + 24, &count) || !Read(directory + 32, &namesRva)) {
      return names;
    }
    size_t table = 0;
    if (!Offset(namesRva, &table)) return names;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t nameRva = 0;
      std::string name;
      if (Read(table + 4 * size_t{i}, &nameRva) && StringAt(nameRva, &name)) names.insert(name);
    }
    return names;
  }

  // The DLLs named by the import directory and the delay-load directory.
  std::set<std::string> ImportedDlls() const {
    std::set<std::string> names;
    CollectDllNames(kImportDirectory, 20, 12, &names);
    CollectDllNames(kDelayImportDirectory, 32, 4, &names);
    return names;
  }

 private:
  static constexpr int kExportDirectory = 0;
  static constexpr int kImportDirectory = 1;
  static constexpr int kDelayImportDirectory = 13;

  struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
  };

  template <typename T>
  bool Read(size_t offset, T* value) const {
    if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(value, m_bytes.data() + offset, sizeof(T));
    return true;
  }

  bool ParseHeaders() {
    std::uint16_t mz = 0;
    std::uint32_t peOffset = 0;
    std::uint32_t signature = 0;
    if (!Read(0, &mz) || mz != 0x5A4D || !Read(0x3C, &peOffset) || !Read(peOffset, &signature) ||
        signature != 0x00004550) {
      return false;
    }
    const size_t coff = size_t{peOffset} + 4;
    m_machineOffset = coff;
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;
    std::uint16_t magic = 0;
    if (!Read(coff + 2, &sectionCount) || !Read(coff + 16, &optionalSize)) return false;
    const size_t optional = coff + 20;
    if (!Read(optional, &magic) || (magic != 0x10B && magic != 0x20B)) return false;
    // PE32 and PE32+ differ in where the data directories start.
    const size_t countOffset = optional + (magic == 0x10B ? 92 : 108);
    std::uint32_t directoryCount = 0;
    if (!Read(countOffset, &directoryCount)) return false;
    for (std::uint32_t i = 0; i < directoryCount && i < 16; ++i) {
      if (!Read(countOffset + 4 + 8 * size_t{i}, &m_directories[i])) return false;
    }
    const size_t sections = optional + optionalSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
      const size_t header = sections + 40 * size_t{i};
      Section section{};
      if (!Read(header + 8, &section.virtualSize) || !Read(header + 12, &section.virtualAddress) ||
          !Read(header + 16, &section.rawSize) || !Read(header + 20, &section.rawOffset)) {
        return false;
      }
      m_sections.push_back(section);
    }
    return true;
  }

  // The file offset of an address in the loaded image.
  bool Offset(std::uint32_t rva, size_t* offset) const {
    for (const Section& section : m_sections) {
      const std::uint32_t extent = std::max(section.virtualSize, section.rawSize);
      if (rva >= section.virtualAddress && rva - section.virtualAddress < extent &&
          rva - section.virtualAddress < section.rawSize) {
        *offset = size_t{section.rawOffset} + (rva - section.virtualAddress);
        return *offset < m_bytes.size();
      }
    }
    return false;
  }

  bool Directory(int index, size_t* offset) const {
    return m_valid && m_directories[index][0] != 0 && Offset(m_directories[index][0], offset);
  }

  bool StringAt(std::uint32_t rva, std::string* text) const {
    size_t offset = 0;
    if (!Offset(rva, &offset)) return false;
    const char* begin = m_bytes.data() + offset;
    const void* end = std::memchr(begin, '\0', m_bytes.size() - offset);
    if (end == nullptr) return false;
    text->assign(begin, static_cast<const char*>(end));
    return true;
  }

  // Descriptors of `size` bytes with the name's address at `nameField`, up
  // to the all-zero one that ends the table.
  void CollectDllNames(int index, size_t size, size_t nameField, std::set<std::string>* names) const {
    size_t offset = 0;
    if (!Directory(index, &offset)) return;
    for (;; offset += size) {
      std::vector<char> zero(size, 0);
      if (offset > m_bytes.size() || m_bytes.size() - offset < size) return;
      if (std::memcmp(m_bytes.data() + offset, zero.data(), size) == 0) return;
      std::uint32_t nameRva = 0;
      std::string name;
      if (Read(offset + nameField, &nameRva) && StringAt(nameRva, &name)) names->insert(name);
    }
  }

  std::vector<char> m_bytes;
  bool m_valid = false;
  size_t m_machineOffset = 0;
  std::uint32_t m_directories[16][2] = {};
  std::vector<Section> m_sections;
};

inline PeFile ReadPe(const std::string& path) { return PeFile(ReadFileBytes(path)); }

#if defined(_WIN32)
// Whether a DLL of that name is one of the system's own (in its folder).
inline bool IsSystemDll(const std::string& dll) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  std::error_code error;
  return length > 0 && length < MAX_PATH && std::filesystem::exists(std::filesystem::path(folder) / FsPath(dll), error);
}
#endif

}  // namespace oestest
