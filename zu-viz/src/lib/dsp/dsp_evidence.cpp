#include "dsp/dsp_evidence.hpp"

#include <algorithm>
#include <optional>

#include "core/tos_program.hpp"
#include "dsp/host_upload_support.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"

namespace zuviz {

namespace {

// The Falcon port's registers as a 16-bit address (sign-extended to
// $FFFFA2xx) or the low word of a longer one, and the card's as the low 24
// bits of a long.
constexpr std::uint32_t kFalconLow = 0xA200;
constexpr std::uint32_t kFalconHigh = 0xA207;
constexpr std::uint32_t kFalconPort = 0xFFA200;
constexpr std::uint32_t kCardLow = 0xC10000;
constexpr std::uint32_t kCardHigh = 0xC1000F;

// The longest 680x0 instruction is 22 bytes: an operand word lies at most
// 20 bytes after the instruction's first byte.
constexpr std::size_t kLongestReach = 20;
// A 16-bit PC-relative displacement from an operand word up to 20 bytes
// into the instruction (the machine follows no indexed PC-relative form).
constexpr std::uint32_t kPcReach = 0x8000 + 0x20;

constexpr std::uint64_t kHeaderBytes = 28;

bool falcon_word(std::uint32_t w) { return w >= kFalconLow && w <= kFalconHigh; }
bool card_long(std::uint32_t v) {
  const std::uint32_t low = v & 0xFFFFFFu;
  return low >= kCardLow && low <= kCardHigh;
}

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

bool port_address(std::uint32_t a) {
  const std::uint32_t low = a & 0xFFFFFFu;
  return (low >= kFalconPort && low <= kFalconPort + 7) || (low >= kCardLow && low <= kCardHigh);
}

// Whether an instruction names a port in its own words. The decoder
// sign-extends 16-bit addresses and displacements as the processor does; a
// word immediate becomes an address only through a word move into an
// address register, which sign-extends it, so its low word alone counts.
bool names_port(const vq::m68k::DecodedInstruction& insn) {
  for (const vq::m68k::Operand& op : insn.operands) {
    std::optional<std::uint32_t> v;
    if (const auto* p = op.get<vq::m68k::Immediate>()) {
      if (falcon_word(p->value & 0xFFFFu)) return true;
      v = p->value;
    }
    if (const auto* p = op.get<vq::m68k::AbsShort>()) v = p->addr;
    if (const auto* p = op.get<vq::m68k::AbsLong>()) v = p->addr;
    if (const auto* p = op.get<vq::m68k::AddrDisp>()) v = static_cast<std::uint32_t>(p->disp);
    if (const auto* p = op.get<vq::m68k::AddrIdx>()) v = static_cast<std::uint32_t>(p->disp);
    if (v && port_address(*v)) return true;
  }
  return false;
}

// Whether an instruction that can hold the operand word at `at` names a port.
bool literal_near(std::span<const std::uint8_t> text, std::size_t at, std::uint32_t load_base,
                  vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  const std::size_t first = at > kLongestReach ? at - kLongestReach : 0;
  for (std::size_t s = first; s + 2 <= at; s += 2) {
    const auto insn = decode_insn_at(text.subspan(s), load_base + static_cast<std::uint32_t>(s), cpu, fpu);
    if (insn.status == vq::m68k::kStatusComplete && s + insn.length > at && names_port(insn)) return true;
  }
  return false;
}

// Whether a 16-bit displacement from an operand word of an instruction at
// `a` can reach a port, on 24 bits.
bool within_pc_reach(std::uint32_t a) {
  const auto near = [a](std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t from = (lo - kPcReach) & 0xFFFFFFu;
    return ((a - from) & 0xFFFFFFu) <= hi - lo + 2 * kPcReach;
  };
  return near(kFalconPort, kFalconPort + 7) || near(kCardLow, kCardHigh);
}

bool pc_relative_names_port(std::span<const std::uint8_t> text, std::size_t at, std::uint32_t address,
                            vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  const auto insn = decode_insn_at(text.subspan(at), address, cpu, fpu);
  if (insn.status != vq::m68k::kStatusComplete) return false;
  for (const vq::m68k::Operand& op : insn.operands) {
    if (const auto* p = op.get<vq::m68k::PcDisp>(); p != nullptr && port_address(p->addr)) return true;
  }
  return false;
}

bool holds_nested_program(std::span<const std::uint8_t> loadable, std::uint64_t header) {
  const std::uint64_t end = loadable.size();
  for (std::uint64_t o = header + 2; o + kHeaderBytes < end; o += 2) {
    const auto at = static_cast<std::size_t>(o);
    if (loadable[at] != 0x60 || loadable[at + 1] != 0x1A) continue;
    if (!probe_embedded_tos_header(loadable, at).valid) continue;
    if (parse_tos_program(loadable.subspan(at), 0x00010000)) return true;
  }
  return false;
}

}  // namespace

bool may_call_xbios(std::span<const std::uint8_t> text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == 0x4E && text[i + 1] == 0x4E) return true;
  }
  return false;
}

bool may_address_host_port(std::span<const std::uint8_t> bytes, const TosProgram& program,
                           vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  const std::optional<LoadableImage> image = prepare_loadable_image(bytes, program);
  // The walk reports only that the image is unusable.
  if (!image) return false;
  const std::span<const std::uint8_t> b(image->bytes);
  const std::size_t n = std::min<std::size_t>(b.size(), static_cast<std::size_t>(image->length));
  const std::size_t text = std::min<std::size_t>(n, static_cast<std::size_t>(image->text_size));
  const std::span<const std::uint8_t> text_bytes = b.first(text);
  for (std::size_t p = 0; p + 2 <= n; p += 2) {
    const std::uint32_t address = image->load_base + static_cast<std::uint32_t>(p);
    if (p < text && within_pc_reach(address) && pc_relative_names_port(text_bytes, p, address, cpu, fpu)) return true;
    if (falcon_word(be16(b, p))) {
      if (p >= text) return true;
      if (p >= 2 && (be16(b, p - 2) == 0xFFFF || be16(b, p - 2) == 0x00FF)) return true;
      if (literal_near(text_bytes, p, image->load_base, cpu, fpu)) return true;
    }
    if (p + 4 <= n && card_long(be32(b, p))) {
      if (p >= text) return true;
      if (literal_near(text_bytes, p, image->load_base, cpu, fpu)) return true;
    }
  }
  // The data at odd offsets: a 68020 program may keep a pointer there.
  for (std::size_t p = text | 1u; p + 2 <= n; p += 2) {
    if (falcon_word(be16(b, p)) || (p + 4 <= n && card_long(be32(b, p)))) return true;
  }
  const std::uint64_t end = image->header_length + image->length;
  return end <= bytes.size() && holds_nested_program(bytes.first(static_cast<std::size_t>(end)), image->header_length);
}

}  // namespace zuviz
