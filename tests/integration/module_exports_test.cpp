// The module exports exactly its two entry points: read from its dynamic
// symbol table.
#include <gtest/gtest.h>

#include "support/elf_symbols.h"

namespace {

TEST(ModuleExports, ExactlyTheEntryPoints) {
  EXPECT_EQ(elf_symbols::DefinedDynamicSymbols(OESPLUGIN_MODULE_PATH),
            (std::set<std::string>{"ZMInitPlugin", "ZMUninitPlugin"}));
}

}  // namespace
