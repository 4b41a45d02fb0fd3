// DSP56001 programs that a 68k program carries or uploads: the images stored
// in its text and data, the programs its code writes through the DSP host
// port, and the one table the listing keeps of both, keyed by 68k address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "dsp/embedded_dsp.hpp"
#include "dsp/host_dsp_analysis.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct TosProgram;

// Where the scanned image lies: the text at the load base, then the data.
struct DspImageLayout {
  std::uint32_t load_base = 0;
  std::uint32_t text_length = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_size = 0;
  bool is_program = false;  // a GEMDOS program or a CPX module
};

// How the finder decodes the 68k code: the relocated text at its start.
struct DspDecodeContext {
  std::uint32_t text_start = 0;
  std::span<const std::uint8_t> text;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// The system call through which the 68k code hands a program to the DSP.
struct DspProgramReference {
  std::uint32_t trap_address = 0;  // of the call site
  std::string call_name;           // "Dsp_LodToBinary", "Dsp_ExecBoot", ...
  friend bool operator==(const DspProgramReference&, const DspProgramReference&) = default;
};

// A DSP program stored in the image, and the call that loads it (none for a
// cooked image that nothing loads).
struct EmbeddedDspProgram {
  EmbeddedDspFinding finding;
  std::optional<DspProgramReference> reference;
  friend bool operator==(const EmbeddedDspProgram&, const EmbeddedDspProgram&) = default;
};

// The DSP programs stored in the image whose XBIOS loading calls the code
// makes (and cooked images, which need no call), by 68k address.
std::unordered_map<std::uint32_t, EmbeddedDspProgram> find_embedded_dsp_programs(
    std::span<const std::uint8_t> image, const DspImageLayout& layout,
    std::span<const std::uint32_t> instruction_starts, const DspDecodeContext& context);

// What the uploaded program is for, as the upload's evidence tells.
enum class DspProgramKind : std::uint8_t { Boot, Prog, Transfer };

// "DSP_BOOT", "DSP_PROG" or "DSP_TRANSFER".
std::string_view dsp_program_kind_text(DspProgramKind kind);

// One DSP program the 68k code uploads through the host port.
struct HostDspFinding {
  std::uint32_t offset = 0;   // of the payload in the scanned bytes
  std::uint32_t address = 0;  // 68k address of the payload
  std::uint32_t length = 0;   // bytes
  std::optional<DspProgramKind> kind;
  std::optional<std::string> uploader;  // name of the upload routine the code calls
  UploadPurpose purpose = UploadPurpose::Unknown;
  PayloadDecodeStats decode;
  PayloadClassification classification;
  friend bool operator==(const HostDspFinding&, const HostDspFinding&) = default;
};

struct HostDspReport {
  std::vector<HostDspFinding> findings;  // in discovery order
  UploadStats stats;
};

// The programs that the 68k code of `bytes` (the 28-byte header first for a
// program, the bare image for a raw image) uploads through the host port.
HostDspReport discover_host_dsp_programs(std::span<const std::uint8_t> bytes,
                                         const TosProgram& program, vq::m68k::CpuModel cpu,
                                         vq::m68k::FpuKind fpu);

// One DSP program of the listing.
struct DspProgramRecord {
  std::optional<DspProgramKind> kind;
  std::optional<std::string> upload_routine;  // the routine the 68k code hands it to
  std::uint32_t byte_size = 0;
  std::optional<EmbeddedDspFinding> image;  // the stored image, when it was found in the file
  friend bool operator==(const DspProgramRecord&, const DspProgramRecord&) = default;
};

using DspProgramTable = std::map<std::uint32_t, DspProgramRecord>;

// The record of a stored image: no kind, the loading call's name as its
// upload routine, its size.
DspProgramRecord dsp_program_record(const EmbeddedDspProgram& program);

// Adds every host finding that does not lie inside a program already in the
// table. `named` holds the addresses that already carry a name.
void merge_host_dsp_findings(DspProgramTable& table, const HostDspReport& report,
                             const TosProgram& program,
                             const AddressSet& named);

}  // namespace zuviz
