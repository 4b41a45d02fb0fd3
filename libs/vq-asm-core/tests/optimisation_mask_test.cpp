// The optimisations an instruction gets are the ones in force where it
// stands: the caller's mask at the start, as OPT lines change it and with
// none at all for a '!' statement. Whole sources go through the entry point
// to an ELF object, so that a conversion shows as the bytes and the
// relocations it changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "object_model_view.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler {
namespace {

using testing::elf_view;
using testing::ObjectView;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += fmt::format("{}{:02X}{:02X}", out.empty() ? "" : " ", bytes[i], bytes[i + 1]);
  }
  if (bytes.size() % 2 != 0) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", bytes.back());
  return out;
}

// The relocations of the text as offset:ELF type.
std::string relocs(const ObjectView& v) {
  std::string out;
  for (const testing::ViewReloc& r : v.relocs) {
    out += fmt::format("{}{}:{}", out.empty() ? "" : " ", r.offset, static_cast<unsigned>(r.kind));
  }
  return out;
}

struct MaskCase {
  const char* name;
  AsmDialect dialect;
  std::uint32_t mask;
  const char* source;
  const char* text;    // relocated fields read as zero
  const char* relocs;  // offset:type, R_68K_32 = 1
};

class OptimisationMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(OptimisationMask, EachInstructionGetsTheOptimisationsInForceWhereItStands) {
  const MaskCase& k = GetParam();
  AsmOptions o;
  o.dialect = k.dialect;
  o.output_kind = AsmOutputKind::Elf;
  o.optimisation_mask = k.mask;
  const auto bytes = assemble_to_bytes(k.source, "t.s", o, vq::fs::MemFs::new_mem_fs());
  ASSERT_TRUE(bytes) << k.source << (bytes.error().empty() ? "" : ": " + bytes.error()[0].message);
  const ObjectView v = elf_view(*bytes);
  EXPECT_EQ(hex(v.text), k.text) << k.source;
  EXPECT_EQ(relocs(v), k.relocs) << k.source;
}

// A target two bytes on: within the reach of every branch, so that only
// the mask keeps an absolute jump or operand absolute.
INSTANTIATE_TEST_SUITE_P(
    Sources, OptimisationMask,
    ::testing::Values(
        // Nothing asked for, nothing changed: the listing's own forms, with
        // their relocations.
        MaskCase{"jsr_mask_0", AsmDialect::Devpac3, 0, " jsr far\n nop\nfar: rts\n", "4EB9 0000 0000 4E71 4E75",
                 "2:1"},
        MaskCase{"jmp_mask_0", AsmDialect::Mri, 0, " jmp far\n nop\nfar rts\n", "4EF9 0000 0000 4E71 4E75", "2:1"},
        MaskCase{"lea_mask_0", AsmDialect::Devpac3, 0, " lea far,a0\n nop\nfar: rts\n", "41F9 0000 0000 4E71 4E75",
                 "2:1"},
        MaskCase{"gas_mask_0", AsmDialect::Gas, 0, " jsr far\n nop\nfar: rts\n", "4EB9 0000 0000 4E71 4E75", "2:1"},
        // The full set converts the same lines.
        MaskCase{"jsr_full", AsmDialect::Devpac3, kDefaultOptFlags, " jsr far\n nop\nfar: rts\n", "6102 4E71 4E75",
                 ""},
        MaskCase{"lea_full", AsmDialect::Devpac3, kDefaultOptFlags, " lea far,a0\n nop\nfar: rts\n",
                 "41FA 0004 4E71 4E75", ""},
        // An OPT word switches the conversions on, or off, from its line on.
        MaskCase{"opt_on", AsmDialect::Devpac3, 0, " jsr far\n opt o+\n jsr far\n nop\nfar: rts\n",
                 "4EB9 0000 0000 6102 4E71 4E75", "2:1"},
        MaskCase{"opt_off", AsmDialect::Devpac3, kDefaultOptFlags, " jsr far\n opt o-\n jsr far\n nop\nfar: rts\n",
                 "6108 4EB9 0000 0000 4E71 4E75", "4:1"},
        // A '!' statement (madmac's) has none for its own line only.
        MaskCase{"bang", AsmDialect::Madmac, kDefaultOptFlags, " !jsr far\n jsr far\n nop\nfar: rts\n",
                 "4EB9 0000 0000 6102 4E71 4E75", "2:1"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vq::assembler
