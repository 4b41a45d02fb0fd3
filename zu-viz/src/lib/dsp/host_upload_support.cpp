#include "dsp/host_upload_support.hpp"

#include <algorithm>

#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/words.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

constexpr std::uint64_t kProgramHeaderBytes = 28;
// How far below the address in question a fill table may start before the
// search stops looking further back.
constexpr std::uint64_t kTableReach = 1024;

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::optional<std::uint32_t> branch_target_of(const vq::m68k::Operand& op) {
  if (const auto* p = op.get<vq::m68k::AbsShort>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::AbsLong>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::BranchTarget>()) return p->addr;
  // A symbol on a base register names no address of its own; its
  // displacement is the offset the branch was written with.
  if (const auto* p = op.get<vq::m68k::SymBase>()) return static_cast<std::uint32_t>(p->disp);
  return std::nullopt;
}

}  // namespace

std::optional<LoadableImage> prepare_loadable_image(std::span<const std::uint8_t> input, const TosProgram& program) {
  std::uint64_t header = 0;
  switch (program.kind) {
    case InputKind::Tos:
    case InputKind::Cpx: header = kProgramHeaderBytes; break;
    case InputKind::Raw: header = 0; break;
    default: return std::nullopt;
  }
  const std::uint64_t length = std::uint64_t{program.text_size} + program.data_size;
  if (header + length > input.size()) return std::nullopt;
  LoadableImage image;
  image.source = input.subspan(static_cast<std::size_t>(header), static_cast<std::size_t>(length));
  image.bytes.assign(image.source.begin(), image.source.end());
  image.length = length;
  image.header_length = header;
  image.text_size = program.text_size;
  image.load_base = program.load_base;
  for (const std::uint32_t r : program.relocs) {
    if (r < image.load_base) return std::nullopt;
    const std::uint64_t at = std::uint64_t{r} - image.load_base;
    if (at + 4 > length) continue;
    const std::uint32_t v = read_be32(image.bytes, static_cast<std::size_t>(at)) + image.load_base;
    for (std::size_t k = 0; k < 4; ++k) image.bytes[static_cast<std::size_t>(at) + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  }
  return image;
}

std::optional<DspProgram> extract_host_payload_words(const HostDspFinding& finding,
                                                     std::span<const std::uint8_t> image) {
  const std::uint64_t offset = finding.offset;
  const std::uint64_t length = finding.length;
  if (offset > image.size() || length > image.size() - offset) return std::nullopt;
  const std::uint32_t stride = finding.source_stride;
  const auto& lanes = finding.byte_lanes;
  const bool packed = stride == 3 && lanes == std::array<std::uint32_t, 3>{0, 1, 2};
  const bool in32 = stride == 4 && lanes == std::array<std::uint32_t, 3>{1, 2, 3};
  if (!packed && !in32) return std::nullopt;
  if (length != std::uint64_t{stride} * finding.words) return std::nullopt;
  DspProgram program;
  for (std::uint64_t i = 0; (i + 1) * stride <= length; ++i) {
    const std::span<const std::uint8_t> group = image.subspan(static_cast<std::size_t>(offset + i * stride), stride);
    const std::uint32_t word = (std::uint32_t{group[lanes[0]]} << 16) | (std::uint32_t{group[lanes[1]]} << 8) |
                               group[lanes[2]];
    vq::dsp_dis::set_dsp_word(program.p_words, static_cast<std::uint32_t>(i), word);
  }
  return program;
}

std::optional<DspProgram> load_embedded_dsp_program(const FoundDspProgram& found, std::span<const std::uint8_t> image) {
  if (found.host) return extract_host_payload_words(*found.host, image);
  if (found.offset > image.size() || found.length > image.size() - found.offset) return std::nullopt;
  vq::dsp_dis::DspInputFormat format{};
  if (found.kind == "p56") {
    format = vq::dsp_dis::DspInputFormat::P56;
  } else if (found.kind == "lod") {
    format = vq::dsp_dis::DspInputFormat::Lod;
  } else if (found.kind == "cooked") {
    format = vq::dsp_dis::DspInputFormat::Cooked;
  } else {
    return std::nullopt;
  }
  auto program = vq::dsp_dis::read_dsp_program(
      image.subspan(static_cast<std::size_t>(found.offset), static_cast<std::size_t>(found.length)), 0, format);
  if (!program) return std::nullopt;
  return std::move(*program);
}

bool has_status_poll_branch(std::span<const vq::m68k::DecodedInstruction> loop, std::uint32_t x,
                            std::span<const HostPortStore> stores, std::uint32_t low, std::uint32_t high) {
  if (stores.empty()) return false;
  const std::uint32_t first_store = stores.front().address;
  for (const auto& insn : loop) {
    const bool beq = vq::m68k::class_facts(insn.mnemonic_class).effect == vq::m68k::EffectKey::Condition &&
                     vq::m68k::condition_of(insn) == vq::m68k::Condition::EQ;
    if (!beq || insn.address != x || x >= first_store) continue;
    const auto target = branch_target_of(insn.operands[0]);
    if (target && *target >= low && *target <= high) return true;
  }
  return false;
}

bool byte_stores_disagree(std::span<const HostPortStore> stores, std::uint32_t port_base) {
  if (stores.empty()) return false;
  return std::ranges::any_of(stores, [&](const HostPortStore& s) {
    return s.source_register != stores.front().source_register || s.port_base != port_base;
  });
}

bool find_covering_table(std::span<const HostTableCandidate> candidates, std::uint32_t a, std::uint32_t c,
                         bool& give_up) {
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const std::uint64_t below = a > it->start ? std::uint64_t{a} - it->start : 0;
    if (below > kTableReach) {
      give_up = true;
      return true;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{it->start} + std::uint64_t{it->count} * it->stride, 0xFFFFFFFFu);
    if (c >= it->start && c < end) return true;
  }
  return false;
}

bool has_nonzero_lead_byte(std::span<const std::uint8_t> bytes, std::size_t k) {
  if (k == 0) return false;
  for (std::size_t at = 0; at + k <= bytes.size(); at += k) {
    if (bytes[at] != 0) return true;
  }
  return false;
}

}  // namespace zuviz
