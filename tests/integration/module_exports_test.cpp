// What the built libraries export, and on Windows what they import, read
// from their files without loading them or running any of their code: the
// dynamic symbol table of an ELF module, the export and import directories of
// a PE DLL.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <algorithm>

#include "ca_text.h"
#include "support/pe_image.h"
#else
#include "support/elf_symbols.h"
#endif

namespace {

#if defined(_WIN32)

using oestest::IsSystemDll;
using oestest::PeFile;
using oestest::ReadPe;

TEST(ModuleExports, ExactlyTheEntryPoints) {
  const PeFile module = ReadPe(OESPLUGIN_MODULE_PATH);
  ASSERT_TRUE(module.Valid()) << OESPLUGIN_MODULE_PATH;
  EXPECT_EQ(module.ExportNames(), (std::set<std::string>{"ZMInitPlugin", "ZMUninitPlugin"}));
}

// Each platform DLL exports its own interface and nothing else: were no
// symbol marked dllexport, the linker would export every one of them.
TEST(ModuleExports, PlatformDllsExportOnlyTheirInterface) {
  const struct {
    const char* path;
    std::vector<std::string> interfaceNames;
  } cases[] = {
      {ZMBASE_MODULE_PATH, {"CA_", "CalcHashTableSize", "HashKey"}},
      {ZMSIGNWRAPPER_MODULE_PATH, {"CRF_OESPlugin"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.path);
    const PeFile module = ReadPe(entry.path);
    ASSERT_TRUE(module.Valid());
    const std::set<std::string> names = module.ExportNames();
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
      const bool ours = std::any_of(entry.interfaceNames.begin(), entry.interfaceNames.end(),
                                    [&](const std::string& part) { return name.find(part) != std::string::npos; });
      EXPECT_TRUE(ours) << name;
    }
  }
}

// The plug-in and the platform DLLs need nothing beside them but Windows' own
// DLLs and each other: the C and C++ run-times, winpthread and libcrypto are
// linked in.
TEST(ModuleExports, ImportOnlySystemAndPlatformDlls) {
  const std::set<std::string> platform = {CA_AsciiLowered(ZMBASE_MODULE_NAME),
                                          CA_AsciiLowered(ZMSIGNWRAPPER_MODULE_NAME)};
  const char* const linkedIn[] = {"libstdc++", "libgcc", "libwinpthread", "libcrypto", "libssl"};
  for (const char* path : {OESPLUGIN_MODULE_PATH, ZMBASE_MODULE_PATH, ZMSIGNWRAPPER_MODULE_PATH}) {
    SCOPED_TRACE(path);
    const PeFile module = ReadPe(path);
    ASSERT_TRUE(module.Valid());
    const std::set<std::string> imports = module.ImportedDlls();
    EXPECT_FALSE(imports.empty());
    for (const std::string& dll : imports) {
      const std::string name = CA_AsciiLowered(dll);
      for (const char* library : linkedIn) EXPECT_NE(name.rfind(library, 0), 0u) << dll;
      EXPECT_TRUE(platform.count(name) != 0 || IsSystemDll(dll)) << dll << " is neither ours nor the system's";
    }
  }
  const std::set<std::string> pluginImports = ReadPe(OESPLUGIN_MODULE_PATH).ImportedDlls();
  std::set<std::string> lowered;
  for (const std::string& dll : pluginImports) lowered.insert(CA_AsciiLowered(dll));
  for (const std::string& dll : platform) EXPECT_EQ(lowered.count(dll), 1u) << dll;
}

#else

TEST(ModuleExports, ExactlyTheEntryPoints) {
  EXPECT_EQ(elf_symbols::DefinedDynamicSymbols(OESPLUGIN_MODULE_PATH),
            (std::set<std::string>{"ZMInitPlugin", "ZMUninitPlugin"}));
}

#endif

}  // namespace
