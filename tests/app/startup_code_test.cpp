// tests/app/startup_code_test.cpp
// The qob executable's code that a start runs lies gathered in one stretch
// at the front (app/startup_order.ld), which start-up maps in one call: a
// link that stopped gathering it (no section a function, the list not taken)
// would still run, only slower, so the layout itself is checked here.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qob {
namespace {

// The executable's symbols of code and of the link, by name: their addresses.
// Empty when the file is no 64-bit ELF file with a symbol table.
std::map<std::string, uint64_t> ReadSymbols(const std::string& bytes) {
    std::map<std::string, uint64_t> symbols;
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return symbols;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const uint64_t sectionsEnd = header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (header.e_shentsize != sizeof(Elf64_Shdr) || sectionsEnd > bytes.size()) return symbols;
    auto sectionAt = [&](size_t index) {
        Elf64_Shdr section;
        std::memcpy(&section, bytes.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof section);
        return section;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr table = sectionAt(i);
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum) continue;
        const Elf64_Shdr names = sectionAt(table.sh_link);
        if (table.sh_offset + table.sh_size > bytes.size() || names.sh_offset + names.sh_size > bytes.size())
            return symbols;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + table.sh_offset + at, sizeof symbol);
            if (symbol.st_name >= names.sh_size || symbol.st_shndx == SHN_UNDEF) continue;
            const char* name = bytes.data() + names.sh_offset + symbol.st_name;
            symbols.emplace(std::string(name, strnlen(name, names.sh_size - symbol.st_name)), symbol.st_value);
        }
    }
    return symbols;
}

TEST(StartupCode, WhatAStartRunsLiesInTheGatheredStretchAndTheRestOutside) {
    const std::optional<std::string> bytes = platform::ReadFileBytes(QOB_EXECUTABLE);
    ASSERT_TRUE(bytes.has_value());
    const std::map<std::string, uint64_t> symbols = ReadSymbols(*bytes);
    ASSERT_FALSE(symbols.empty()) << "no symbol table in " << QOB_EXECUTABLE;
    const auto begin = symbols.find("qob_start_code_begin");
    const auto end = symbols.find("qob_start_code_end");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's build links its code as it comes";
#endif
    ASSERT_NE(begin, symbols.end()) << "linked without the gathered stretch";
    ASSERT_NE(end, symbols.end()) << "linked without the gathered stretch";
    ASSERT_LT(begin->second, end->second);
    auto inside = [&](const char* name) {
        const auto symbol = symbols.find(name);
        return symbol != symbols.end() && symbol->second >= begin->second && symbol->second < end->second;
    };
    // Run by every start: main, the start-up of the runtime and the
    // registration of the built-ins, the loader of a compiled file.
    for (const char* name : {"main", "_ZN3qob7WinMainESt17basic_string_viewIcSt11char_traitsIcEE",
                             "_ZN3qob16RegisterBuiltinsEv", 
                             "_ZN3qob19LoadCompiledProgramEPKcPNS_14ProgramContextEPPNS_15ProcedureRecordERiRb"})
        EXPECT_TRUE(inside(name)) << name << " lies outside the stretch, or is gone";
    // Run by no small program: a file dialog's folder listing.
    const auto unrun = std::find_if(symbols.begin(), symbols.end(), [](const auto& symbol) {
        return symbol.first.find("ShowFolder") != std::string::npos;
    });
    ASSERT_NE(unrun, symbols.end());
    EXPECT_FALSE(inside(unrun->first.c_str())) << unrun->first;
}

}  // namespace
}  // namespace qob
