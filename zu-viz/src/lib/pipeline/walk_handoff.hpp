// The end of the walk_text stage: every label target's name is settled, the
// text walker writes the TEXT listing, and once the stage's profile line is
// out the region table is built from what the walk wrote as data, the header
// is written in front of the section prologue and the walked TEXT, and the
// names the label stripping must keep are collected.
#pragma once

#include <cstdint>
#include <span>

#include "input/tos_loader.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;

// What the walk reads besides the records of the stages before it: the
// input, and the processor and FPU it decodes for.
struct TextWalkInputs {
  std::span<const std::uint8_t> bytes{};  // the 28-byte header first
  const TosProgram& program;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// Settles the label of every label target (the automatic labels), in
// ascending address order, in the run's label state: a usable TEXT label
// symbol's name, else the name already given, else a generated label made
// unique. The texts are not kept here: the walk reads them from the state.
void fix_label_targets(PipelineState& st);

// Label fixing, then the walk of the whole TEXT into a writer of its own
// (per-line addresses kept when the run needs them); raises the run's
// required processor and FPU mark to what the walk met.
void hand_off_text_walk(PipelineState& st, const TextWalkInputs& in);

// The header block, then the section prologue (no address) and the walked
// TEXT with its line addresses, as the run's listing writer.
void write_head(PipelineState& st);

// What follows the walk's profile line inside walk_text: the region table
// from the walk's data spans, the header, the prologue and TEXT, then the
// kept label names.
void complete_walk_text(PipelineState& st);

}  // namespace zuviz
