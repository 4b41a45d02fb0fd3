// Fixtures of the STOS tests: 68000 code assembled by the cross assembler
// at test time, images placed at a base address, and the fingerprint of a
// routine from its instruction texts written out by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_fingerprints.hpp"
#include "stos/stos_layout.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::stos_test {

// The bytes `source` (GNU as syntax, 68000) assembles to; none when the
// assembler refuses it.
inline std::optional<std::vector<std::uint8_t>> assemble_68k(std::string_view source) {
  vq::testing::ScratchFolder folder;
  if (!folder.ok()) return std::nullopt;
  {
    std::ofstream out(folder / "a.s");
    out << source << "\n";
  }
  const std::string s = vq::testing::shell_quote((folder / "a.s").string());
  const std::string o = vq::testing::shell_quote((folder / "a.o").string());
  const std::string b = vq::testing::shell_quote((folder / "a.bin").string());
  if (!vq::testing::run_shell("m68k-linux-gnu-as -m68000 -o " + o + " " + s) ||
      !vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + o + " " + b)) {
    ADD_FAILURE() << "the assembler refused:\n" << source;
    return std::nullopt;
  }
  auto bytes = vq::testing::read_file(folder / "a.bin");
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The addresses of the instructions of `bytes` at `base`, decoded one after
// the other from the first byte, as the pipeline's instruction list gives
// them for straight code.
inline std::vector<std::uint32_t> straight_instruction_list(const std::vector<std::uint8_t>& bytes,
                                                            std::uint32_t base, std::size_t stop_at = SIZE_MAX) {
  std::vector<std::uint32_t> out;
  const StosImage image{bytes, base};
  std::uint64_t at = base;
  while (at - base < std::min(bytes.size(), stop_at)) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) break;
    out.push_back(static_cast<std::uint32_t>(at));
    at += stos_instruction_step(*insn);
  }
  return out;
}

// The fingerprint of instruction texts as the rules fold them.
inline std::uint64_t fingerprint_of(std::initializer_list<std::string_view> texts) {
  std::uint64_t state = kStosFingerprintStart;
  for (const std::string_view text : texts) state = fingerprint_step(state, text);
  return state;
}

// A compiled program's text built from the header's byte layout: the
// marker $FF $00 at text index 546, the tail offset at index 2 and the bank
// area offset at index 6 (both stored offsets, counted from index 2).
class StosText {
 public:
  explicit StosText(std::size_t size = 900) : bytes_(size, 0) {
    if (size >= 548) {
      bytes_[546] = 0xFF;
      bytes_[547] = 0x00;
    }
    put32(2, 0x4000);  // tail offset
    put32(6, 0x1000);  // bank area offset
  }

  StosText& put32(std::size_t index, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(index + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return *this;
  }
  StosText& put16(std::size_t index, std::uint16_t value) {
    bytes_.at(index) = static_cast<std::uint8_t>(value >> 8);
    bytes_.at(index + 1) = static_cast<std::uint8_t>(value);
    return *this;
  }
  StosText& put_text(std::size_t index, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) bytes_.at(index + i) = static_cast<std::uint8_t>(text[i]);
    return *this;
  }
  StosText& put_bytes(std::size_t index, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes_.at(index + i) = bytes[i];
    return *this;
  }
  // Line-table records (line, stored offset) from `index`, then $FFFF.
  StosText& line_table(std::size_t index, std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> lines) {
    for (const auto& [line, offset] : lines) {
      put16(index, line).put32(index + 2, offset);
      index += 6;
    }
    return put16(index, 0xFFFF);
  }
  StosText& bank(std::uint32_t slot, std::uint8_t kind, std::uint32_t size) {
    return put32(10 + 4 * (slot - 1), (std::uint32_t{kind} << 24) | size);
  }
  // An embedded library program at stored offset `offset` whose text begins
  // with four bytes and then its name.
  StosText& library(std::size_t field, std::uint32_t offset, std::string_view name) {
    put32(field, offset);
    put16(offset + 2, 0x601A);
    return put_text(offset + 34, name);
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::optional<StosProgramLayout> layout() const { return parse_stos_banks(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Code assembled at test time in an image at `base`: alone, or placed at
// `index` of `text`; the instructions of the code one after the other.
struct CodeImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> instructions;
  std::uint32_t base = 0;
  StosDecodeContext context() const {
    return StosDecodeContext{bytes, base, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
  }
};

inline std::optional<CodeImage> code_image(std::string_view code, std::uint32_t base,
                                           std::vector<std::uint8_t> text = {}, std::size_t index = 0) {
  const auto assembled = assemble_68k(code);
  if (!assembled) return std::nullopt;
  if (text.empty()) text.resize(assembled->size());
  std::copy(assembled->begin(), assembled->end(), text.begin() + static_cast<std::ptrdiff_t>(index));
  CodeImage image{std::move(text), straight_instruction_list(*assembled, base + static_cast<std::uint32_t>(index)),
                  base};
  return image;
}

// A GEMDOS file around a text: the 28-byte header with the text size.
inline std::vector<std::uint8_t> gemdos_file(const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> file(28 + text.size(), 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  std::copy(text.begin(), text.end(), file.begin() + 28);
  return file;
}

}  // namespace zuviz::stos_test
