// The recognisers and namers of other subsystems that the run set-up and the
// pointer-target and naming steps of the blob-candidate stage call. Every
// member defaults to the real service; tests and other drivers may put their
// own answers in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "dsp/dsp_evidence.hpp"
#include "dsp/dsp_programs.hpp"
#include "gfa/gfa_patterns.hpp"
#include "labels/smart_label_pass.hpp"
#include "stos/stos_inspect.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_labels.hpp"
#include "stos/stos_recognisers.hpp"

namespace zuviz {

using ByteView = std::span<const std::uint8_t>;
using AddressList = std::span<const std::uint32_t>;

struct NamingServices {
  std::function<StosCompiledIdentity(ByteView)> detect_stos_compiled_program =
      &zuviz::detect_stos_compiled_program;
  std::function<std::optional<IdentityNote>(ByteView)> stos_header_comment = &zuviz::stos_header_comment;
  std::function<std::optional<GfaSignatureVariants>(ByteView)> gfa_pattern_flags_at =
      &zuviz::gfa_pattern_flags_at;
  std::function<std::optional<std::vector<StosLineRecord>>(ByteView)> parse_stos_line_table =
      &zuviz::parse_stos_line_table;
  std::function<std::optional<StosProgramLayout>(ByteView)> parse_stos_banks =
      &zuviz::parse_stos_banks;
  std::function<std::vector<StosRange>(const StosProgramLayout&, ByteView, std::uint32_t)>
      stos_compiled_data_ranges = &zuviz::stos_compiled_data_ranges;
  std::function<std::vector<StosLabelEntry>(const StosProgramLayout&, std::uint32_t,
                                            std::uint32_t)>
      stos_layout_labels = &zuviz::stos_layout_labels;
  std::function<std::vector<StosLabelEntry>(AddressList, std::uint32_t, ByteView)>
      name_stos_runtime_calls = &zuviz::name_stos_runtime_calls;
  std::function<std::optional<StosCompilerExtension>(ByteView)> detect_stos_compiler_extension =
      &zuviz::detect_stos_compiler_extension;
  std::function<std::vector<StosLabelEntry>(ByteView, std::uint32_t)>
      stos_compiler_extension_labels = &zuviz::stos_compiler_extension_labels;
  std::function<std::vector<StosRange>(ByteView, std::uint32_t)>
      stos_compiler_extension_data_ranges = &zuviz::stos_compiler_extension_data_ranges;
  std::function<SmartLabels(const SmartLabelInput&)> name_smart_labels = &zuviz::name_smart_labels;
  std::function<std::unordered_map<std::uint32_t, EmbeddedDspProgram>(
      ByteView, const DspImageLayout&, AddressList, const DspDecodeContext&)>
      find_embedded_dsp_programs = &zuviz::find_embedded_dsp_programs;
  std::function<HostDspReport(ByteView, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind)>
      discover_host_dsp_programs = &zuviz::discover_host_dsp_programs;
  // Whether the same bytes can hold an upload at all: the discovery runs only then.
  std::function<bool(ByteView, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind)> may_address_host_port =
      &zuviz::may_address_host_port;
};

}  // namespace zuviz
