/*
 * Recognises a STOS compiler extension from the bytes of its program file, splits its library into
 * routines, and turns the result into comments, data ranges and labels. Detection checks the
 * header offsets and the table of routine lengths against each other before it cuts out a routine,
 * then names routines by matching their code against fingerprint rows. The functions that take an
 * already detected extension rely on those checked offsets; the wrappers that take file bytes
 * detect afresh on each call and return an empty result when the file does not qualify. Offsets
 * count from the start of the text, so the three outputs line up only when given the same base.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_catalogues.hpp"
#include "stos/stos_fingerprints.hpp"
#include "stos/stos_labels.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kGemdosHeader = 28;
constexpr std::size_t kMinimumFile = 48;
constexpr std::uint32_t kMinimumText = 20;
constexpr std::uint32_t kLengthTable = 12;
// The length table starts at 12 and has one word per routine, and the parameter block follows it:
// 12 + 2 * 1 = 14 for one routine, 12 + 2 * 256 = 524 for the most accepted.
constexpr std::uint32_t kFirstPara = 14;   // one routine
constexpr std::uint32_t kLastPara = 524;   // 256 routines
constexpr std::uint32_t kMaxTokens = 256;
// The routines fill the text up to this many bytes of padding.
constexpr std::uint64_t kMaxSlack = 16;

// A read past the end of the file gives 0 instead of failing; detection refuses a zero routine
// length or token count.
std::uint32_t text_long(std::span<const std::uint8_t> file, std::uint64_t at) {
  return vq::read_be32(file, static_cast<std::size_t>(kGemdosHeader + at)).value_or(0);
}

std::uint16_t text_word(std::span<const std::uint8_t> file, std::uint64_t at) {
  return vq::read_be16(file, static_cast<std::size_t>(kGemdosHeader + at)).value_or(0);
}

// Where the code of the routine at [start, end) begins: after the first zero
// word of its header, or at its end when it has none.
std::uint32_t code_start(std::span<const std::uint8_t> file, std::uint32_t start, std::uint32_t end) {
  // A routine at 100 whose first words are 4 and 0 has its code at 104. Both bytes of a word must
  // lie inside the routine, so the scan stops short of the next one.
  for (std::uint64_t at = start; at + 2 <= end; at += 2) {
    if (text_word(file, at) == 0) return static_cast<std::uint32_t>(at + 2);
  }
  return end;
}

std::string extension_name(const StosCompilerExtension& e) { return fmt::format(".EC{}", e.slot.value_or('x')); }

}  // namespace

std::optional<StosCompilerExtension> detect_stos_compiler_extension_using(
    std::span<const std::uint8_t> file, std::span<const ExtensionFingerprint> rows) {
  if (file.size() < kMinimumFile || vq::read_be16(file, 0) != 0x601A) return std::nullopt;
  const std::uint32_t text_size = vq::read_be32(file, 2).value_or(0);
  if (text_size < kMinimumText || vq::read_be32(file, 6) != 0 || vq::read_be32(file, 10) != 0) return std::nullopt;
  // The header may claim more text than the file holds, or the file may go on after the text; the
  // smaller length bounds the later offsets. The 48-byte minimum keeps the subtraction from
  // wrapping.
  const std::uint64_t usable = std::min<std::uint64_t>(text_size, file.size() - kGemdosHeader);

  StosCompilerExtension e;
  e.para_offset = text_long(file, 0);
  e.init_offset = text_long(file, 4);
  e.libr_offset = text_long(file, 8);
  // The sum is taken in 64 bits because an offset near 0xFFFFFFFF would wrap in 32 and pass. The 4
  // bytes are the routine count and the token count.
  if (std::uint64_t{e.para_offset} + 4 > usable || e.libr_offset > usable) return std::nullopt;
  if (!(e.para_offset < e.init_offset && e.init_offset < e.libr_offset)) return std::nullopt;
  if (e.para_offset % 2 != 0 || e.para_offset < kFirstPara || e.para_offset > kLastPara) return std::nullopt;
  // The count follows from where the length table ends and must agree with the word stored there:
  // an offset of 32 means (32 - 12) / 2 = 10 routines.
  const std::uint32_t routines = (e.para_offset - kLengthTable) / 2;
  if (text_word(file, e.para_offset) != routines) return std::nullopt;
  e.token_count = text_word(file, e.para_offset + 2);
  if (e.token_count < 1 || e.token_count > kMaxTokens) return std::nullopt;

  std::vector<std::uint32_t> lengths;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < routines; ++i) {
    const std::uint16_t length = text_word(file, kLengthTable + 2 * i);
    if (length == 0 || length % 2 != 0) return std::nullopt;
    lengths.push_back(length);
    sum += length;  // at most 256 words: no overflow
  }
  const std::uint64_t end = std::uint64_t{e.libr_offset} + sum;
  // With 1000 usable bytes the last routine must end between 984 and 1000. This also keeps the
  // subspans below in bounds and the 32-bit running offset from overflowing.
  if (end > usable || usable - end > kMaxSlack) return std::nullopt;

  const auto text = file.subspan(kGemdosHeader, static_cast<std::size_t>(usable));
  std::uint32_t start = e.libr_offset;
  for (std::uint32_t i = 0; i < routines; ++i) {
    StosExtensionRoutine r;
    r.index = i;
    r.header_offset = start;
    r.size = lengths[i];
    const std::uint32_t routine_end = start + lengths[i];
    r.code_offset = code_start(file, start, routine_end);
    if (const auto match = match_extension_routine_at(text.subspan(r.code_offset, routine_end - r.code_offset),
                                                      r.code_offset, rows)) {
      r.name = fmt::format("{}", fmt::join(match->second, " / "));
      // The first matched routine settles the slot letter; later matches still supply names but
      // leave it alone.
      if (!e.slot) e.slot = match->first;
    }
    e.routines.push_back(std::move(r));
    start = routine_end;
  }
  return e;
}

std::optional<StosCompilerExtension> detect_stos_compiler_extension(std::span<const std::uint8_t> file) {
  return detect_stos_compiler_extension_using(file, load_extension_fingerprints());
}

bool is_stos_compiler_extension(std::span<const std::uint8_t> file) {
  return detect_stos_compiler_extension(file).has_value();
}

StosComments compiler_extension_comments(const StosCompilerExtension& e, std::uint32_t base) {
  StosComments comments;
  const std::string name = extension_name(e);
  // For a detected extension the keys cannot collide: init lies below the library, and each
  // routine's code starts past its own header offset and no later than its end.
  comments[base + e.init_offset] =
      fmt::format("{} Init ({} routines, {} tokens)", name, e.routines.size(), e.token_count);
  for (const StosExtensionRoutine& r : e.routines) {
    comments[base + r.code_offset] = r.name ? fmt::format("{} ({} routine {})", *r.name, name, r.index)
                                            : fmt::format("{} routine {} ({} bytes)", name, r.index, r.size);
  }
  return comments;
}

StosComments stos_compiler_extension_comments(std::span<const std::uint8_t> file, std::uint32_t base) {
  const auto e = detect_stos_compiler_extension(file);
  if (!e) return {};
  return compiler_extension_comments(*e, base);
}

std::vector<StosRange> compiler_extension_data_ranges(const StosCompilerExtension& e, std::uint32_t base) {
  // The stretch from init up to the library is left out, so code discovery still looks at it.
  std::vector<StosRange> ranges = {{base, base + e.init_offset}};
  for (const StosExtensionRoutine& r : e.routines) {
    if (r.code_offset > r.header_offset) ranges.emplace_back(base + r.header_offset, base + r.code_offset);
  }
  return ranges;
}

std::vector<StosRange> stos_compiler_extension_data_ranges(std::span<const std::uint8_t> file, std::uint32_t base) {
  const auto e = detect_stos_compiler_extension(file);
  if (!e) return {};
  return compiler_extension_data_ranges(*e, base);
}

std::vector<StosLabelEntry> compiler_extension_labels(const StosCompilerExtension& e, std::uint32_t base) {
  std::vector<StosLabelEntry> labels = {
      {"STOS_EXT_HEADER", base, kStosLabelStructure},
      {"STOS_EXT_PARA", base + e.para_offset, kStosLabelStructure},
      {"STOS_EXT_INIT", base + e.init_offset, kStosLabelRoutine},
  };
  for (const StosExtensionRoutine& r : e.routines) {
    std::optional<std::string> label;
    if (r.name) {
      // A joined name such as "A / B" is cut at the first slash; a name without one is used whole,
      // since find then gives npos.
      const std::string_view first = std::string_view(*r.name).substr(0, r.name->find('/'));
      if (!first.empty()) label = stos_routine_label(first);
    }
    // A routine with no name, or whose name yields no label, is numbered from 0, as in
    // STOS_EXT_R0.
    labels.push_back({label.value_or(fmt::format("STOS_EXT_R{}", r.index)), base + r.code_offset, kStosLabelRoutine});
  }
  return labels;
}

std::vector<StosLabelEntry> stos_compiler_extension_labels(std::span<const std::uint8_t> file, std::uint32_t base) {
  const auto e = detect_stos_compiler_extension(file);
  if (!e) return {};
  return compiler_extension_labels(*e, base);
}

}  // namespace zuviz
