#include "gfa/gfa_runtime_calls.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "gfa/gfa_catalogue.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

std::optional<std::int32_t> quick_constant_of(const vq::m68k::DecodedInstruction& insn) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn);
  if (vq::m68k::clears_operand(facts)) return 0;
  if (facts.effect == vq::m68k::EffectKey::Moveq) {
    if (const auto* imm = insn.operands[0].get<vq::m68k::Immediate>()) {
      return static_cast<std::int32_t>(imm->value);
    }
  }
  return std::nullopt;
}

namespace {

namespace gm = vq::m68k;

bool gfa_scan_inside(std::uint32_t address, std::uint32_t text_start, std::size_t size) {
  return address >= text_start && address - text_start < size;
}

// Inside the last range that starts at or before `address`.
bool gfa_scan_excluded(std::span<const GfaAddressRange> ranges, std::uint32_t address) {
  const auto after = std::ranges::upper_bound(ranges, address, {}, &GfaAddressRange::start);
  return after != ranges.begin() && address < std::prev(after)->end;
}

// JSR or JMP through a displacement from A4 or A6, the only calls the scan
// counts: the opcode word alone tells (modes and registers differ in bits 6
// and 1 only), so a header report over a large TEXT decodes nothing else.
bool gfa_scan_may_call(std::span<const std::uint8_t> rest) {
  return rest.size() >= 2 && ((static_cast<unsigned>(rest[0] << 8) | rest[1]) & 0xFFBDu) == 0x4EACu;
}

struct GfaPatternPass {
  std::uint32_t hits = 0;
  GfaSignatureVariants common = 0;
};

GfaPatternPass gfa_scan_patterns(std::span<const std::uint32_t> addresses, std::uint32_t text_start,
                                 std::span<const std::uint8_t> text, const GfaScanTables& tables) {
  static const GfaPatternIndex kNoIndex;
  const GfaPatternIndex& index = tables.pattern_index ? *tables.pattern_index : kNoIndex;
  GfaPatternPass pass;
  pass.common = kGfaAllVariants;
  for (const std::uint32_t a : addresses) {
    if (!gfa_scan_inside(a, text_start, text.size())) continue;
    if (const auto flags = gfa_pattern_flags_in(text.subspan(a - text_start), tables.patterns, index)) {
      ++pass.hits;
      pass.common = static_cast<GfaSignatureVariants>(pass.common & *flags);
    }
  }
  if (pass.hits == 0) pass.common = 0;
  return pass;
}

}  // namespace

std::optional<GfaRuntimeScan> scan_gfa_runtime_calls(std::span<const std::uint8_t> bytes,
                                                     std::span<const std::uint32_t> addresses,
                                                     std::uint32_t text_start,
                                                     std::span<const std::uint8_t> text,
                                                     const GfaScanSettings& settings,
                                                     const GfaScanTables& tables) {
  GfaRuntimeScan scan;
  scan.a6_base_setup = find_gfa_a6_base_setup(bytes);
  if (has_gfa_runtime_marker(bytes)) {
    scan.evidence = GfaRuntimeEvidence::RuntimeMarker;
  } else {
    if (addresses.empty()) return std::nullopt;
    bool catalogue_call = false;
    std::uint32_t uncatalogued_a6 = 0;
    std::uint32_t signature_matches = 0;
    const std::size_t min_bytes = std::max<std::size_t>(settings.min_decode_bytes, 1);
    // Only a GFA-BASIC routine of the table can match: without one (the
    // table may hold none at all) the signatures are asked nothing, and with
    // one the index is made once for the text, not at every address.
    const bool routines = std::ranges::any_of(
        tables.signatures, [](const LibrarySignature& s) { return s.family == SignatureFamily::GfaBasic; });
    std::optional<SignatureIndex> index;
    if (routines) index.emplace(tables.signatures);
    for (const std::uint32_t a : addresses) {
      if (!gfa_scan_inside(a, text_start, text.size())) continue;
      const std::span<const std::uint8_t> rest = text.subspan(a - text_start);
      if (rest.size() >= min_bytes && gfa_scan_may_call(rest)) {
        // A LINE-A word never decodes as JSR or JMP, so the decoder's own
        // reading of it serves as well as the listing's LINEA form here.
        const gm::DecodedInstruction insn = gm::decode_instruction(
            rest, rest.size(), a, settings.cpu_model, settings.fpu, gm::LaterForms::As68030);
        const auto* target = insn.operands[0].get<gm::AddrDisp>();
        if (insn.status == gm::kStatusComplete && !insn.is_data() && target != nullptr &&
            (gm::flow_of(insn.mnemonic_class) == gm::FlowKind::Call ||
             gm::flow_of(insn.mnemonic_class) == gm::FlowKind::Jump)) {
          if (target->an == 4) {
            catalogue_call = catalogue_call || gfa_routine_at_a4_offset(target->disp).has_value();
          } else if (target->an == 6 && target->disp < 0 && scan.a6_base_setup &&
                     !gfa_scan_excluded(settings.excluded_ranges, a)) {
            if (gfa_routine_at_a6_offset(target->disp)) {
              catalogue_call = true;
            } else {
              ++uncatalogued_a6;
            }
          }
        }
      }
      if (index && match_library_signature(rest, false, true, *index) != nullptr) ++signature_matches;
    }
    if (catalogue_call) {
      scan.evidence = GfaRuntimeEvidence::CatalogueCall;
    } else if (uncatalogued_a6 >= 2) {
      scan.evidence = GfaRuntimeEvidence::UncataloguedA6Calls;
    } else if (signature_matches >= 1) {
      scan.evidence = GfaRuntimeEvidence::SignatureMatches;
    } else {
      return std::nullopt;
    }
  }
  const GfaPatternPass pass = gfa_scan_patterns(addresses, text_start, text, tables);
  scan.pattern_hits = pass.hits;
  scan.common_variants = pass.common;
  if (scan.evidence == GfaRuntimeEvidence::SignatureMatches &&
      (scan.pattern_hits < 3 || scan.common_variants == 0)) {
    return std::nullopt;
  }
  return scan;
}

bool gfa_runtime_evidence_possible(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> text,
                                   const GfaScanTables& tables) {
  if (has_gfa_runtime_marker(bytes)) return true;
  // The index once for the whole text, and none at all when no GFA-BASIC
  // routine is in the table: the word test is then all there is to do.
  const bool routines = std::ranges::any_of(
      tables.signatures, [](const LibrarySignature& s) { return s.family == SignatureFamily::GfaBasic; });
  std::optional<SignatureIndex> index;
  if (routines) index.emplace(tables.signatures);
  for (std::size_t offset = 0; offset + 2 <= text.size(); offset += 2) {
    const std::span<const std::uint8_t> rest = text.subspan(offset);
    if (gfa_scan_may_call(rest)) return true;
    if (index && match_library_signature(rest, false, true, *index) != nullptr) return true;
  }
  return false;
}

bool has_gfa_frame_abi_patterns(std::span<const std::uint32_t> addresses, std::uint32_t text_start,
                                std::span<const std::uint8_t> text, const GfaScanTables& tables) {
  const GfaPatternPass pass = gfa_scan_patterns(addresses, text_start, text, tables);
  return pass.hits >= 3 && pass.common != 0 && pass.common != kGfaAllVariants;
}

}  // namespace zuviz
