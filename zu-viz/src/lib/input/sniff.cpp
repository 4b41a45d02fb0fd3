#include "input/sniff.hpp"

#include <algorithm>
#include <array>

#include "vq/base/bytes.hpp"
#include "vq/dsp_dis/probe.hpp"
#include "vq/objfmt/aout.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/objfmt/gst.hpp"

namespace zuviz {
namespace {

struct KindText {
  std::string_view name;
  std::string_view description;
};

constexpr std::array<KindText, 9> kKindTexts{{
    {"Tos", "TOS executable"},
    {"Elf", "ELF object"},
    {"Dri", "DRI/GST object"},
    {"Aout", "a.out OMAGIC object"},
    {"Gst", "GST record object"},
    {"Archive", "nested archive"},
    {"Cpx", "CPX module"},
    {"Raw", "raw/unknown"},
    {"Disk", "disk image"},
}};

using vq::objfmt::kGemdosMagic;

std::uint16_t word_at(std::span<const std::uint8_t> b, std::size_t off) {
  return vq::read_be16(b, off).value_or(0);
}

std::uint32_t long_at(std::span<const std::uint8_t> b, std::size_t off) {
  return vq::read_be32(b, off).value_or(0);
}

// The directive codes that may open a Devpac GST object.
bool is_gst_opening(std::span<const std::uint8_t> b) {
  namespace of = vq::objfmt;
  if (b.size() < 2 || b[0] != of::kGstEscape) return false;
  switch (b[1]) {
    case of::kGstSource: case of::kGstSection: case of::kGstXdef: case of::kGstXref: case of::kGstDefine: return true;
    default: return false;
  }
}

bool is_cpx_id_byte(std::uint8_t c) { return c == 0 || (c >= 0x20 && c <= 0x7E); }

// A GEMDOS program whose header declares a symbol table: never a DSP file.
bool is_tos_with_symbols(std::span<const std::uint8_t> b) {
  // The symbol size is the fifth field; the header need not be whole.
  return b.size() >= 18 && word_at(b, 0) == kGemdosMagic && long_at(b, 14) != 0;
}

}  // namespace

std::string_view input_kind_name(InputKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindTexts.size() ? kKindTexts[i].name : std::string_view("Raw");
}

std::string_view input_kind_description(InputKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindTexts.size() ? kKindTexts[i].description : std::string_view("raw/unknown");
}

DspSniff detect_dsp_input_format(std::optional<std::string_view> file_name,
                                 std::span<const std::uint8_t> bytes) {
  return DspSniff{static_cast<std::uint8_t>(vq::dsp_dis::detect_dsp_input_format(file_name, bytes)), 0};
}

bool looks_like_cpx_image(std::span<const std::uint8_t> b) {
  if (b.size() < 540 || word_at(b, 512) != kGemdosMagic) return false;
  if ((word_at(b, 0) & ~std::uint16_t{0x0100}) == 0) return true;
  return is_cpx_id_byte(b[4]) && is_cpx_id_byte(b[5]) && is_cpx_id_byte(b[6]) && is_cpx_id_byte(b[7]);
}

InputKind sniff_input_kind(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 2) return InputKind::Raw;
  if (n >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') return InputKind::Elf;
  if (n >= 4 && b[0] == 'R' && b[1] == 'S' && b[2] == 'Y' && b[3] == 0x00) return InputKind::Disk;
  if (b[0] == 0x0E && b[1] == 0x0F) return InputKind::Disk;

  if (looks_like_cpx_image(b)) return InputKind::Cpx;

  if (word_at(b, 0) == kGemdosMagic) {
    const auto header = vq::objfmt::decode_gemdos_header(b);
    if (!header || !header->has_relocations()) return InputKind::Tos;
    // A DRI object's relocation block is as long as text and data rounded to
    // a word; 64-bit sums so that hostile sizes cannot wrap into a match.
    const std::uint64_t text = header->text_size;
    const std::uint64_t data = header->data_size;
    const std::uint64_t sym = header->symbol_size;
    const std::uint64_t reloc = (text + data + 1) & ~std::uint64_t{1};
    const std::uint64_t expected = vq::objfmt::kGemdosHeaderSize + text + data + sym + reloc;
    return expected == n ? InputKind::Dri : InputKind::Tos;
  }

  if (n < 4) return InputKind::Raw;
  if (word_at(b, 2) == vq::objfmt::kAoutMagic) return InputKind::Aout;
  static constexpr std::array<std::uint8_t, 8> kArMagic{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  if (n >= 8 && std::equal(kArMagic.begin(), kArMagic.end(), b.begin())) return InputKind::Archive;
  if (is_gst_opening(b)) return InputKind::Gst;
  return InputKind::Raw;
}

InputKind resolve_input_kind(std::span<const std::uint8_t> bytes,
                             std::optional<InputKind> explicit_kind, bool skip_dsp_probe,
                             DspSniffer dsp_sniffer) {
  if (explicit_kind) return *explicit_kind;
  if (!skip_dsp_probe) {
    if (is_tos_with_symbols(bytes)) return InputKind::Tos;
    // The 68k view of a DSP file is a raw image; the run driver dispatches
    // DSP formats before it looks at the 68k kind.
    if (dsp_sniffer != nullptr && dsp_sniffer(std::nullopt, bytes).is_dsp()) return InputKind::Raw;
  }
  if (bytes.size() >= 4 && is_gst_opening(bytes)) return InputKind::Gst;
  return sniff_input_kind(bytes);
}

InputKind resolve_input_kind_without_dsp(std::span<const std::uint8_t> bytes,
                                         std::optional<InputKind> explicit_kind) {
  return resolve_input_kind(bytes, explicit_kind, true, nullptr);
}

InputKind resolve_input_kind_with_dsp(std::span<const std::uint8_t> bytes,
                                      std::optional<InputKind> explicit_kind,
                                      DspSniffer dsp_sniffer) {
  return resolve_input_kind(bytes, explicit_kind, false, dsp_sniffer);
}

DetectedInput detect_input(std::span<const std::uint8_t> bytes,
                           std::optional<InputKind> explicit_kind, DspSniffer dsp_sniffer) {
  if (explicit_kind) return DetectedInput{DetectedInput::Tag::M68k, {}, *explicit_kind};
  if (is_tos_with_symbols(bytes)) return DetectedInput{DetectedInput::Tag::TosWithSymbols, {}, InputKind::Tos};
  if (dsp_sniffer != nullptr) {
    const DspSniff dsp = dsp_sniffer(std::nullopt, bytes);
    if (dsp.is_dsp()) return DetectedInput{DetectedInput::Tag::Dsp, dsp, InputKind::Raw};
  }
  if (bytes.size() >= 4 && is_gst_opening(bytes)) {
    return DetectedInput{DetectedInput::Tag::M68k, {}, InputKind::Gst};
  }
  return DetectedInput{DetectedInput::Tag::M68k, {}, sniff_input_kind(bytes)};
}

}  // namespace zuviz
