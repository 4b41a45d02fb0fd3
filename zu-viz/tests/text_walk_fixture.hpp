// One program under the text walk, for the tests of the walk and its item
// writers: a zeroed header, the text, and what the pipeline hands the walk
// for instruction lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "render/text_walk.hpp"
#include "labels/symbol_labels.hpp"

namespace zuviz::walk_testing {

using Bytes = std::vector<std::uint8_t>;

// Sets up one small program in memory and runs the text walk over it. The constructor lays out the
// bytes, the program record and the relocation set; data_runs, when a test wants it, must come
// before run, which bundles the members into a line context and starts the walk. The context ends
// up holding pointers and a span into the members, so a Walk has to stay where it was built once
// data_runs has been called.
inline constexpr std::uint32_t kBase = 0x00010000;

struct Walk {
  explicit Walk(Bytes text, std::vector<std::uint32_t> relocs = {}) {
    image.assign(28, 0);
    image.insert(image.end(), text.begin(), text.end());
    program = raw_image_program(kBase, static_cast<std::uint32_t>(text.size()));
    program.kind = InputKind::Tos;
    program.relocs = std::move(relocs);
    // An empty relocation list means a program without relocation info.
    program.has_relocs = !program.relocs.empty();
    options.cpu = vq::m68k::CpuModel::M68000;
    options.fpu = vq::m68k::FpuKind::None;
    context.image = image;
    context.decode_cpu = options.cpu;
    context.cycle_cpu = options.cpu;
    context.decode_fpu = options.fpu;
    for (const auto r : program.relocs) context.relocations.insert(r);
    line.relocation_positions = context.relocations;
    line.has_relocation_info = program.has_relocs;
  }

  // Data runs that start at the given addresses and end where given.
  void data_runs(std::map<std::uint32_t, std::uint32_t> runs) {
    fixed_ends = std::move(runs);
    for (const auto& [start, end] : fixed_ends) context.data_run_starts.insert(start);
    // The header is cut off here, so byte 0 of the span is address kBase; a text of 6 bytes ends
    // at 0x00010006.
    context.run_end_context.bytes = std::span(image).subspan(28);
    context.run_end_context.base = kBase;
    context.run_end_context.end = kBase + program.text_size;
    context.run_end_context.fixed_ends = &fixed_ends;
    context.run_end_context.sized_ends = &fixed_ends;
    context.data_runs = &runs_written;
  }

  std::expected<TextWalkResult, DisError> run() {
    // Derived on each run, so a test may change options after construction; the CPU and FPU
    // already copied into the context do not follow such a change.
    text_options = instruction_text_options(options);
    InstructionLineContext line_context{.prefix = "    ",
                                        .labels = labels,
                                        .line = line,
                                        .lowest_target = kBase,
                                        .analysis = nullptr,
                                        .options = text_options,
                                        .data_ranges = data_ranges,
                                        .record_instructions = false,
                                        .instructions = instructions};
    return walk_text_regions(context, line_context);
  }

  std::string text() {
    auto r = run();
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a string; a failed walk
    // is reported and yields an empty text.
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? r->listing.text : std::string();
  }

  Bytes image;
  TosProgram program;
  DisOptions options = default_dis_options();
  TextWalkContext context{.program = program, .options = options};
  SymbolLabels labels = build_symbol_labels({}, kBase, static_cast<std::int32_t>(kBase));
  LineContext line;
  InstructionTextOptions text_options;
  std::vector<DataRange> data_ranges;
  std::vector<DataRange> runs_written;
  std::map<std::uint32_t, vq::m68k::DecodedInstruction> instructions;
  std::map<std::uint32_t, std::uint32_t> fixed_ends;
};

}  // namespace zuviz::walk_testing
