// The family's own assembler reads the listings zu-viz writes and gives back
// the programs they were made from: each corpus GEMDOS program of the table
// below is listed in a dialect and assembled as written, without GNU as's
// pre-filter, by assemble_to_bytes in the assembler dialect of the same
// name, to an ELF object that is laid out as the GEMDOS loader places a
// program; its TEXT, DATA, BSS and relocated longs are the original's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vq/objfmt/elf32.hpp>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "../run_harness.hpp"
#include "reassembly.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;
namespace va = vq::assembler;
using cli::testing::RunHarness;

// What an assembled listing holds, at a load address of 0: TEXT, DATA, the
// BSS size and the relocated longs.
struct Rebuilt {
  Sections sections;
  Relocations relocations;
};

// The assembler's ELF object linked as the GEMDOS loader places a program:
// TEXT at 0, DATA after it, BSS after DATA. A long against a symbol of one
// of them is a relocation; what else a program cannot hold is an error.
std::expected<Rebuilt, std::string> link_at_zero(std::span<const std::uint8_t> elf) {
  namespace of = vq::objfmt;
  const auto header = of::decode_elf_header(elf);
  if (!header || header->shentsize != of::kElfSectionHeaderSize ||
      std::uint64_t{header->shoff} + std::uint64_t{header->shnum} * of::kElfSectionHeaderSize > elf.size()) {
    return std::unexpected("not an ELF object");
  }
  std::vector<of::ElfSectionHeader> sections;
  for (std::uint16_t i = 0; i < header->shnum; ++i) {
    const auto s = of::decode_elf_section_header(elf.subspan(header->shoff + i * of::kElfSectionHeaderSize));
    if (!s) return std::unexpected("a section header is cut short");
    if (s->type != of::kShtNobits && std::uint64_t{s->offset} + s->size > elf.size()) {
      return std::unexpected(fmt::format("section {} lies outside the file", i));
    }
    sections.push_back(*s);
  }
  if (header->shstrndx >= sections.size()) return std::unexpected("no section name table");
  const auto name_of = [&](const of::ElfSectionHeader& table, std::uint32_t at) {
    std::string out;
    for (std::uint32_t k = at; k < table.size && elf[table.offset + k] != 0; ++k) out += static_cast<char>(elf[table.offset + k]);
    return out;
  };
  // The three sections by index, with their load addresses.
  enum Part { kText, kData, kBss };
  std::map<std::uint16_t, Part> parts;
  std::vector<std::uint16_t> relas;
  std::optional<std::uint16_t> symtab;
  std::uint32_t size[3] = {0, 0, 0};
  std::uint16_t index[3] = {0, 0, 0};
  for (std::uint16_t i = 1; i < sections.size(); ++i) {
    const std::string name = name_of(sections[header->shstrndx], sections[i].name);
    const of::ElfSectionHeader& s = sections[i];
    if (s.type == of::kShtRela) {
      relas.push_back(i);
    } else if (s.type == of::kShtSymtab) {
      symtab = i;
    } else if (name == ".text" || name == ".data" || name == ".bss") {
      const Part p = name == ".text" ? kText : name == ".data" ? kData : kBss;
      parts[i] = p;
      size[p] = s.size;
      index[p] = i;
    } else if ((s.flags & of::kShfAlloc) != 0 && s.size != 0) {
      return std::unexpected(fmt::format("section {} is none of TEXT, DATA and BSS", name));
    }
  }
  const std::uint32_t base[3] = {0, size[kText], size[kText] + size[kData]};
  Rebuilt out;
  const auto content = [&](Part p) {
    if (index[p] == 0) return Bytes{};
    const of::ElfSectionHeader& s = sections[index[p]];
    return Bytes(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
  };
  out.sections.text = content(kText);
  out.sections.data = content(kData);
  out.sections.bss_size = size[kBss];
  if (index[kBss] != 0 && sections[index[kBss]].type != of::kShtNobits) {
    return std::unexpected("BSS holds bytes");
  }
  std::vector<of::ElfSymbol> symbols;
  if (symtab) {
    const of::ElfSectionHeader& s = sections[*symtab];
    for (std::uint32_t at = 0; at + of::kElfSymbolSize <= s.size; at += of::kElfSymbolSize) {
      symbols.push_back(*of::decode_elf_symbol(elf.subspan(s.offset + at)));
    }
  }
  for (const std::uint16_t r : relas) {
    const of::ElfSectionHeader& s = sections[r];
    const auto target = parts.find(static_cast<std::uint16_t>(s.info));
    if (target == parts.end() || target->second == kBss) {
      return std::unexpected(fmt::format("relocations of section {}", s.info));
    }
    Bytes& bytes = target->second == kText ? out.sections.text : out.sections.data;
    const std::uint32_t at_base = base[target->second];
    for (std::uint32_t at = 0; at + of::kElfRelaSize <= s.size; at += of::kElfRelaSize) {
      const of::ElfRela rela = *of::decode_elf_rela(elf.subspan(s.offset + at));
      if (rela.symbol >= symbols.size()) return std::unexpected("a relocation names no symbol");
      const of::ElfSymbol& symbol = symbols[rela.symbol];
      const auto home = parts.find(symbol.shndx);
      if (symbol.shndx != of::kShnAbs && home == parts.end()) {
        return std::unexpected(fmt::format("a relocation at ${:X} against symbol {} of section {}",
                                           at_base + rela.offset, rela.symbol, symbol.shndx));
      }
      const bool moves = symbol.shndx != of::kShnAbs;
      const std::uint32_t value =
          (moves ? base[home->second] : 0) + symbol.value + static_cast<std::uint32_t>(rela.addend);
      const std::uint32_t place = at_base + rela.offset;
      // R_68K_32, _16, _8, then their PC-relative kinds.
      const unsigned width = rela.type == 1 || rela.type == 4 ? 4 : rela.type == 2 || rela.type == 5 ? 2 : 1;
      if (rela.type == 0 || rela.type > 6 || std::uint64_t{rela.offset} + width > bytes.size()) {
        return std::unexpected(fmt::format("relocation type {} at ${:X}", rela.type, place));
      }
      const bool pc = rela.type >= 4;
      if (!pc && moves && width != 4) {
        return std::unexpected(fmt::format("a relocated {}-byte field at ${:X}", width, place));
      }
      const std::uint32_t field = pc ? value - place : value;
      for (unsigned k = 0; k < width; ++k) {
        bytes[rela.offset + k] = static_cast<std::uint8_t>(field >> (8 * (width - 1 - k)));
      }
      if (!pc && moves) out.relocations.push_back(place);
    }
  }
  std::sort(out.relocations.begin(), out.relocations.end());
  return out;
}

std::string listing_of(const fs::path& file, const std::string& dialect, std::string& errors) {
  RunHarness h;
  std::vector<std::string> args = {"-q", "--dialect", dialect};
  args.push_back(file.string());
  const int status = h.run(std::move(args));
  if (status != 0) errors = fmt::format("zu-viz exited {}: {}", status, h.err());
  return h.out();
}

std::string diagnostics_text(const std::vector<va::AsmDiagnostic>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size() && i < 6; ++i) {
    out += fmt::format("\n  line {}: {}", records[i].line, records[i].message);
  }
  return records.size() > 6 ? out + fmt::format("\n  ... {} in all", records.size()) : out;
}

// "exact", or what differs between the program file `bytes` and its
// listing assembled; `relocations` counts the original's relocated longs.
// The object is an ELF one: a flat image holds a single section.
std::string round_trip(const fs::path& file, const Bytes& bytes, const std::string& dialect_word,
                       va::AsmDialect dialect, std::size_t& relocations) {
  std::string errors;
  const std::string listing = listing_of(file, dialect_word, errors);
  if (!errors.empty()) return errors;
  va::AsmOptions options;
  options.dialect = dialect;
  options.output_kind = va::AsmOutputKind::Elf;
  const auto assembled =
      va::assemble_to_bytes(listing, file.filename().string(), options, vq::fs::MemFs::new_mem_fs());
  if (!assembled) return "the assembler refused the listing:" + diagnostics_text(assembled.error());
  const auto expected = gemdos_sections(bytes);
  const auto expected_relocations = gemdos_relocations(bytes);
  if (!expected || !expected_relocations) return "not a GEMDOS program";
  relocations = expected_relocations->size();
  const auto rebuilt = link_at_zero(*assembled);
  if (!rebuilt) return "the object does not link: " + rebuilt.error();
  const std::string verdict = describe_sections_difference(*expected, rebuilt->sections) +
                              describe_relocation_check(compare_relocations(*expected_relocations, rebuilt->relocations));
  return verdict.empty() ? "exact" : verdict;
}

// The corpus programs whose listings come back whole. The others, and the
// EmuTOS ROM at $FC0000 and the C corpus's images, are left out for what the
// assembler does with the lines zu-viz writes in the forms GNU as keeps:
// - its size optimisations are always on (the encoders' optimisation word
//   is the fixed default; an OPT word or the options' mask changes nothing),
//   so a JSR or JMP (label).L within branch reach becomes BSR or BRA and an
//   absolute label operand of an object becomes PC-relative, which moves the
//   code after it and loses those relocations: 4s_sleep, blitemu, int_test,
//   cyccheck, gmdostst, keytest, nf_ahcc, mfp_ser, midi_ser, scc_ser,
//   GEMDOS.PRG and MINIMAL.PRG, the ROM and every C image;
// - a reference to a label further on by name is not resolved by the
//   relaxation, whose layout then disagrees with the final pass ("pass 2
//   did not reproduce the converged pass-1 layout"): the same programs but
//   cyccheck;
// - a byte immediate of -128..-1 is the word $00xx, where the mri and gas
//   listings write #-n for the $FFxx the program holds: the ROM and the C
//   images for the 68000;
// - the 32-bit MULS.L, MULU.L, DIVS.L and DIVU.L of one data register write
//   it into both register fields, where the compiled programs hold 0 in the
//   second: the C images for the 68020 to the 68060.
constexpr const char* kPrograms[] = {
    "buserror/buserr_b.prg", "buserror/buserr_w.prg", "mem_end/dsnd_end.prg",
    "mem_end/scr_end.prg",   "screen/flixfull.prg",   "xbios/xbiostst.prg",
};

class AssemblerRoundTrip : public ::testing::TestWithParam<std::pair<const char*, va::AsmDialect>> {};

TEST_P(AssemblerRoundTrip, CorpusProgramsComeBackAsTheSamePrograms) {
  const auto [word, dialect] = GetParam();
  std::size_t exact = 0;
  std::size_t relocations = 0;
  for (const char* name : kPrograms) {
    const fs::path file = vq::testing::corpus_dir() / "hatari-tests" / name;
    auto bytes = vq::testing::read_file(file);
    if (!bytes) {
      if (vq::testing::in_ci()) FAIL() << "corpus file missing: " << file;
      GTEST_SKIP() << "corpus file missing: " << file;
    }
    std::size_t count = 0;
    const std::string verdict = round_trip(file, *bytes, word, dialect, count);
    EXPECT_EQ(verdict, "exact") << word << ": " << name;
    exact += verdict == "exact" ? 1 : 0;
    relocations += verdict == "exact" ? count : 0;
  }
  std::cout << fmt::format("[assembler round trip] {}: {} programs, {} the same, {} relocations kept\n", word,
                           std::size(kPrograms), exact, relocations);
}

// Every listing dialect with an assembler dialect of its name. GenPC is
// left out: it assembles one flat image and reads the BSS line as nothing,
// so the program's BSS reservation comes back as DATA.
INSTANTIATE_TEST_SUITE_P(
    Dialects, AssemblerRoundTrip,
    ::testing::Values(std::pair{"mri", va::AsmDialect::Mri}, std::pair{"gas", va::AsmDialect::Gas},
                      std::pair{"vasm", va::AsmDialect::Vasm}, std::pair{"devpac1", va::AsmDialect::Devpac1},
                      std::pair{"devpac2", va::AsmDialect::Devpac2}, std::pair{"devpac3", va::AsmDialect::Devpac3},
                      std::pair{"lattice", va::AsmDialect::Lattice}, std::pair{"purec", va::AsmDialect::Purec},
                      std::pair{"turboasm", va::AsmDialect::Turboasm}, std::pair{"madmac", va::AsmDialect::Madmac},
                      std::pair{"rmac", va::AsmDialect::Rmac}, std::pair{"alcyon", va::AsmDialect::Alcyon},
                      std::pair{"sozobon", va::AsmDialect::Sozobon}, std::pair{"josy", va::AsmDialect::Josy},
                      std::pair{"mwc", va::AsmDialect::Mwc}, std::pair{"assempro", va::AsmDialect::Assempro},
                      std::pair{"gfaasm", va::AsmDialect::Gfaasm}, std::pair{"brainstorm", va::AsmDialect::Brainstorm},
                      std::pair{"metacomco", va::AsmDialect::Metacomco}, std::pair{"gstasm", va::AsmDialect::Gstasm},
                      std::pair{"seka", va::AsmDialect::Seka}, std::pair{"aztec", va::AsmDialect::Aztec}),
    [](const auto& param_info) { return std::string(param_info.param.first); });

}  // namespace
}  // namespace zuviz::roundtrip
