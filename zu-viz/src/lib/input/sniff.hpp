// What kind of file a run was given, decided from its first bytes and its
// length. Everything here is a pure function of the bytes: it never fails,
// never allocates and never reads past the span it is handed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/input_kind.hpp"

namespace zuviz {

// "Tos", "Elf", ...: the kind in messages and as its JSON value.
std::string_view input_kind_name(InputKind kind);
// "TOS executable", "ELF object", ...: the kind in archive member tables.
std::string_view input_kind_description(InputKind kind);

// The DSP input detector's answer: a format code (0 to 2 the raw word images
// of P, X and Y space, 3 word listing, 4 LOD text, 5 cooked binary, 6 P56) or
// kNotDspInput, and a second word that is handed to the DSP loader unchanged.
inline constexpr std::uint8_t kNotDspInput = 255;
struct DspSniff {
  std::uint8_t format = kNotDspInput;
  std::uint32_t word = 0;

  bool is_dsp() const { return format != kNotDspInput; }
  friend bool operator==(const DspSniff&, const DspSniff&) = default;
};

// The DSP detector as the kind resolution calls it: an optional file name
// (whose extension may decide) and the bytes. A plain function pointer keeps
// the resolution free of allocation; the run driver passes the real detector.
using DspSniffer = DspSniff (*)(std::optional<std::string_view> file_name,
                                std::span<const std::uint8_t> bytes);

// The library's own DSP detector.
DspSniff detect_dsp_input_format(std::optional<std::string_view> file_name,
                                 std::span<const std::uint8_t> bytes);

// The joined DSP/68k verdict of the library entry point.
struct DetectedInput {
  enum class Tag : std::uint8_t { Dsp, TosWithSymbols, M68k };

  Tag tag = Tag::M68k;
  DspSniff dsp;                      // Dsp: the detector's format and word
  InputKind kind = InputKind::Raw;   // M68k: the 68k kind

  friend bool operator==(const DetectedInput&, const DetectedInput&) = default;
};

InputKind sniff_input_kind(std::span<const std::uint8_t> bytes);

// A CPX module: a GEMDOS program header at offset 512 (at least 540 bytes),
// behind a header whose first word is 0 with bit 8 ignored, or whose
// identifier bytes 4 to 7 are each NUL or printable ASCII.
bool looks_like_cpx_image(std::span<const std::uint8_t> bytes);

InputKind resolve_input_kind(std::span<const std::uint8_t> bytes,
                             std::optional<InputKind> explicit_kind, bool skip_dsp_probe,
                             DspSniffer dsp_sniffer = &detect_dsp_input_format);

InputKind resolve_input_kind_without_dsp(std::span<const std::uint8_t> bytes,
                                         std::optional<InputKind> explicit_kind);

InputKind resolve_input_kind_with_dsp(std::span<const std::uint8_t> bytes,
                                      std::optional<InputKind> explicit_kind,
                                      DspSniffer dsp_sniffer = &detect_dsp_input_format);

DetectedInput detect_input(std::span<const std::uint8_t> bytes,
                           std::optional<InputKind> explicit_kind,
                           DspSniffer dsp_sniffer = &detect_dsp_input_format);

}  // namespace zuviz
