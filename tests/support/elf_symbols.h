// The names of the functions and objects a shared library defines in its
// dynamic symbol table, read from the ELF file itself (32 or 64 bits).
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace elf_symbols {

template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& file) {
  std::set<std::string> names;
  if (file.size() < sizeof(Ehdr)) return names;
  Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  auto section = [&](size_t index) {
    Shdr shdr{};
    size_t offset = header.e_shoff + index * sizeof(Shdr);
    if (offset + sizeof shdr <= file.size()) std::memcpy(&shdr, file.data() + offset, sizeof shdr);
    return shdr;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Shdr symtab = section(i);
    if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Sym)) continue;
    Shdr strtab = section(symtab.sh_link);
    for (size_t offset = symtab.sh_offset; offset + sizeof(Sym) <= symtab.sh_offset + symtab.sh_size;
         offset += sizeof(Sym)) {
      Sym sym;
      std::memcpy(&sym, file.data() + offset, sizeof sym);
      int binding = sym.st_info >> 4;  // ELF32_ST_BIND and ELF64_ST_BIND agree
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (strtab.sh_offset + sym.st_name >= file.size()) continue;
      names.insert(std::string(file.data() + strtab.sh_offset + sym.st_name));
    }
  }
  return names;
}

// Empty when the file is not an ELF shared library.
inline std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() <= static_cast<size_t>(EI_NIDENT) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
  return file[EI_CLASS] == ELFCLASS64 ? DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file)
                                      : DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

}  // namespace elf_symbols
