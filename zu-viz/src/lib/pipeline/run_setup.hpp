// The first stage of a pipeline run: the program facts and settings the
// whole run reads, the address-offset settings of --annotate-offsets, and
// code discovery, whose record feeds every later stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "input/sniff.hpp"
#include "input/tos_loader.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;
struct PipelineServices;

// $00010000 for a program at the default base without --org, else 0.
std::uint32_t offset_bias_for(InputKind kind, std::uint32_t text_start, bool org_given);

// The even digit count (2, 4, 6 or 8) of the highest section address less
// the bias.
std::uint8_t offset_width_for(std::uint32_t text_end, std::uint32_t data_end,
                              std::uint32_t bss_end, std::uint32_t bias);

// The switches that decide whether code discovery collects its call sites
// and annotations.
struct DiscoverySwitches {
  // Any annotation that needs them: hardware, traps, smart labels, VT-52,
  // spacing, GFA-BASIC, C library, basepage.
  bool annotations = false;
  bool annotate_stos = false;
  bool disasm_dsp = false;
};
DiscoverySwitches discovery_switches(const DisOptions& options);

// Whether code discovery collects its call sites and annotations: any
// annotation switch that needs them, else a compiled STOS program under STOS
// annotation (`is_compiled_stos` is asked only then), else --disasm-dsp.
bool discovery_flag_for(const DiscoverySwitches& switches, const std::function<bool()>& is_compiled_stos);

// The options the set-up reads.
struct SetupSettings {
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  bool org_given = false;
  bool annotate_offsets = false;
  bool user_comments = false;  // the user's comment table is not empty
  bool annotate_embedded_executables = false;
  // The C view may run: its findings are placed by the lines' addresses.
  bool c_view = false;
  DiscoverySwitches discovery{};
};
SetupSettings setup_settings(const DisOptions& options);

// What the set-up reads: the run's inputs, borrowed for the call.
struct SetupInputs {
  std::span<const std::uint8_t> bytes{};  // the 28-byte header first
  const TosProgram& program;
  // The run's TEXT with its relocations applied, kept for the whole run
  // (empty: discovery relocates a copy of its own).
  std::span<const std::uint8_t> loaded_text{};
  std::span<const std::uint32_t> extra_seeds{};
  std::span<const std::uint32_t> user_label_addresses{};  // ascending
  bool inserted_lines = false;  // the caller inserts address-keyed lines
  SetupSettings settings{};
};

// Run set-up: the program facts and settings fixed at the start.
struct SetupState {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_end = 0;
  InputKind kind = InputKind::Tos;
  std::uint32_t offset_bias = 0;
  std::optional<std::uint8_t> offset_width;  // only with --annotate-offsets
  bool keep_line_notes = false;
  bool discovery_flag = false;
  // The union of the caller's extra seeds and the user label addresses,
  // ascending and without repeats: what code discovery is seeded with.
  std::vector<std::uint32_t> discovery_seeds;
};

// Code discovery's record and the views the stages read (set-up stage).
struct DiscoveryState {
  CodeDiscovery record;
  DiscoveryViews views;
};

// What the set-up makes: its facts and settings, code discovery's record
// and views, and the PC-relative data references discovery saw (which the
// data-run search reads with the blob state).
struct SetupProduct {
  SetupState setup;
  DiscoveryState discovery;
  AddressSet pc_data_refs;
};

// Derives the set-up facts and runs code discovery through `services`.
SetupProduct run_setup(const SetupInputs& in, const PipelineServices& services);

}  // namespace zuviz
