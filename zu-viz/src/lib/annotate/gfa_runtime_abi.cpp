/*
 * Identifies the GFA runtime in a program file by running a signature scan over its TEXT. Both
 * public overloads end in one shared routine, which copies the TEXT out from behind the header,
 * relocates it to the program's text start, lists the instruction starts by a linear sweep and
 * hands both to the scan. The scan's result is then reduced to an ABI label, a library version
 * text and a hit count. The overloads differ in whose scan runs and in whether a cheap check may
 * skip the sweep.
 */
#include "annotate/gfa_runtime_abi.hpp"

#include <algorithm>
#include <vector>

#include "input/decode_front.hpp"
#include "labels/label_interning.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

// The test uses >, so the v3 verdict takes at least three hits.
constexpr std::uint32_t kMinPatternHits = 2;
// One bit per version; all five set means the hits fit every version and so tell none apart.
constexpr std::uint8_t kGfaAllVersions = 0x1F;  // 3.50, 3.50F, 3.60, 3.6DE, 3.6TTB

}  // namespace

std::optional<GfaRuntimeScan> scan_gfa_runtime_calls_built_in(std::span<const std::uint8_t> bytes,
                                                              std::span<const std::uint32_t> addresses,
                                                              std::uint32_t text_start,
                                                              std::span<const std::uint8_t> text,
                                                              const GfaScanSettings& settings) {
  return scan_gfa_runtime_calls(bytes, addresses, text_start, text, settings);
}

namespace {

std::optional<GfaRuntimeIdentity> detect_with(std::span<const std::uint8_t> file, const TosProgram& program,
                                              const GfaRuntimeScanFn& scan, bool built_in) {
  if (program.kind != InputKind::Tos && program.kind != InputKind::Raw) return std::nullopt;
  // Must precede the subspan, whose offset may not exceed the file size.
  if (file.size() < kTosHeaderSize) return std::nullopt;
  const std::span<const std::uint8_t> rest = file.subspan(kTosHeaderSize);
  const std::uint32_t base = program.text_start;
  std::vector<std::uint8_t> text;
  if (rest.size() < program.text_size) {
    // Cut short: what there is, as it stands.
    text.assign(rest.begin(), rest.end());
  } else {
    text.assign(rest.begin(), rest.begin() + program.text_size);
    for (const std::uint32_t r : program.relocs) {
      // The first test keeps the unsigned subtraction from wrapping for a site below the text
      // start.
      if (r < base || r - base >= program.text_size) continue;
      const std::size_t at = r - base;
      // A site in the last three bytes has no whole long to patch.
      if (at + 4 > text.size()) continue;
      // The stored long is relative to the text start: $24 with a base of $10000 becomes $10024.
      const std::uint32_t value = vq::read_be32(text, at).value_or(0) + base;
      for (std::size_t k = 0; k < 4; ++k) {
        text[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
      }
    }
  }
  if (text.size() < 4) return std::nullopt;
  // The sweep below decodes every instruction of the TEXT, most of a header
  // report's time on a large program that has nothing for the scan.
  if (built_in && !gfa_runtime_evidence_possible(text, text)) return std::nullopt;

  std::vector<std::uint32_t> addresses;
  for (std::size_t offset = 0; offset + 2 <= text.size();) {
    addresses.push_back(base + static_cast<std::uint32_t>(offset));
    const auto insn = decode_insn_at(std::span<const std::uint8_t>(text).subspan(offset),
                                     base + static_cast<std::uint32_t>(offset),
                                     vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    // Advancing by at least one word ends the loop even if a decode reports length 0.
    offset += std::max<std::size_t>(insn.length, 2);
    if (offset > text.size()) break;
  }

  const GfaScanSettings settings{.cpu_model = vq::m68k::CpuModel::M68000,
                                 .fpu = vq::m68k::FpuKind::None,
                                 .min_decode_bytes = 2,
                                 .excluded_ranges = {}};
  const auto found = scan(text, addresses, base, text, settings);
  if (!found) return std::nullopt;
  const std::uint8_t flags = found->common_variants & kGfaAllVersions;
  GfaRuntimeIdentity identity;
  // The A6 set-up decides first, whatever the hits and flags. Without it, 3 hits with flags $03
  // give v3, while 2 hits, or flags of 0 or $1F, give the last label.
  if (found->a6_base_setup) {
    identity.abi = "v2 dispatch ABI";
  } else if (found->pattern_hits > kMinPatternHits && flags != 0 && flags != kGfaAllVersions) {
    identity.abi = "v3 frame ABI";
  } else {
    identity.abi = "no v2 dispatch base";
  }
  identity.library = gfa_version_set_text(GfaVersionSet{flags});
  identity.signature_matches = found->pattern_hits;
  return identity;
}

}  // namespace

std::optional<GfaRuntimeIdentity> detect_gfa_runtime_abi(std::span<const std::uint8_t> file,
                                                         const TosProgram& program, const GfaRuntimeScanFn& scan) {
  return detect_with(file, program, scan, false);
}

std::optional<GfaRuntimeIdentity> detect_gfa_runtime_abi(std::span<const std::uint8_t> file,
                                                         const TosProgram& program) {
  return detect_with(file, program, scan_gfa_runtime_calls_built_in, true);
}

}  // namespace zuviz
