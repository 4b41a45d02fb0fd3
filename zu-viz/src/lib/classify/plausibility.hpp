// Whether a plausible instruction starts at an address, and whether a
// stretch of a data block really begins code. Built on the instruction shapes
// and the boundary scans; pure apart from the shared instruction-start memo.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "classify/strings.hpp"
#include "core/insn_start_map.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The section and decode settings a classification pass works with; borrowed
// for the duration of the pass.
struct DecodingView {
  std::span<const std::uint8_t> bytes;
  std::uint32_t base = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  bool match_signatures = false;
  InsnStartMemo* memo = nullptr;
};

bool is_plausible_insn_at(std::uint32_t address, std::uint32_t base,
                          std::span<const std::uint8_t> section, vq::m68k::CpuModel cpu,
                          vq::m68k::FpuKind fpu);

// A decode of at most 64 bytes from the address reaches a return before any
// BRA or JMP.
bool clean_code_run_64(std::span<const std::uint8_t> section, std::uint32_t base,
                       std::uint32_t address, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

bool span_reads_as_code(const DecodingView& view, std::span<const std::uint8_t> range,
                        std::uint32_t address);

// `boundaries` is sorted ascending.
bool confirms_code_start(std::uint32_t address, std::span<const std::uint32_t> boundaries,
                         std::uint32_t limit, const DecodingView& view);

// A $3F byte with a high second byte that does not decode: the sign and
// exponent of a floating-point constant.
bool is_float_like_start(const DecodingView& view, std::uint32_t address);

// More than half of twelve words from the address are below $10 in their high
// byte: a table of small numbers.
bool is_small_word_table(const DecodingView& view, std::uint32_t address);

// What `next_code_start_after` knows about the data block and its section.
struct DataBlockContext {
  std::span<const std::uint32_t> labels;      // sorted
  std::span<const std::uint32_t> candidates;  // sorted
  std::span<const std::uint8_t> bytes;
  std::uint32_t base = 0;
  std::uint32_t section_end = 0;
  std::uint32_t default_end = 0;
  DecodingView signature_view;  // bytes matched against library routines
  bool match_signatures = false;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// Remembers `confirms_code_start` answers per (candidate, limit) over the
// many data blocks of one pass; used on one thread.
struct CodeStartMemo {
  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> confirmed;
  std::vector<std::uint32_t> boundaries;  // sorted
  DecodingView view;
  // The text tests at the candidates of one long text read it once.
  PrintableRunCursor runs{};
};

// Whether a GFA-BASIC library routine starts at the address.
bool starts_gfa_library_routine(const DecodingView& view, std::uint32_t address);

// The end of the data block that begins at `address`: the first candidate
// that confirms as code, or the block's limit.
std::uint32_t next_code_start_after(const DataBlockContext& context, std::uint32_t address,
                                    CodeStartMemo& memo);

}  // namespace zuviz
