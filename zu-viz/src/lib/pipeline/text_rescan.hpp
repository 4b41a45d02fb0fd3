// Code discovery followed control flow; the second text scan reads the TEXT
// the other way, as one linear decode from its first byte to its last that
// steps over the data extents found so far and over short runs of zero bytes
// before a label or pointer target. What each decoded instruction says about
// other addresses (branch and call targets, handlers stored into vectors,
// dispatch table entries, PC-relative references, where the flow ends) and
// the relocated pointers that land on instructions found by flow become the
// evidence with which the later stages keep or drop labels and find where
// data begins.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "input/decode_front.hpp"
#include "classify/region_walk_cache.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {


struct TextRescanInputs {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> image;  // relocated TEXT, image[0] at text_start
  std::span<const AddressSpan> skip_intervals;        // ascending, disjoint
  std::span<const std::uint32_t> label_boundaries;    // ascending
  const AddressSet* reloc_targets = nullptr;
  std::span<const std::uint32_t> program_headers;     // embedded GEMDOS programs
  std::span<const AddressSpan> inline_data_ranges;    // data that discovery found in code
  // A reference into an instruction -> that instruction's start.
  const std::unordered_map<std::uint32_t, std::uint32_t>* mid_insn_refs = nullptr;
  const AddressSet* flow_insn_starts = nullptr;
  std::span<const std::uint32_t> relocations;  // the program's, load base applied
  std::span<const std::uint8_t> file;          // the input as stored, header first
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  // Code discovery's quiet instructions, read where they serve `image`.
  const QuietSteps* quiet_steps = nullptr;
};

struct TextRescan {
  AddressSet code_targets;  // jumped to, called or installed as a handler
  // (source, target); source 0 for an embedded program, the relocation's
  // address for a relocated pointer.
  CodeRefPairs code_ref_srcs;
  AddressSet pc_relative_refs;
  // After an instruction that ends the flow or is no code; the bounds of
  // dispatch tables and inline data.
  AddressSet flow_breaks;
  AddressSet insn_interior_words;  // second and later words of each instruction
};

TextRescan rescan_text(const TextRescanInputs& in);

}  // namespace zuviz
