// DSP56001 programs that a 68k program carries or uploads: the images stored
// in its text and data, the programs its code writes through the DSP host
// port, and the one table the listing keeps of both, keyed by 68k address.
#pragma once

#include <array>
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

// What the uploaded program is for, as the upload's evidence tells.
enum class DspProgramKind : std::uint8_t { Boot, Prog, Transfer };

// "DSP_BOOT", "DSP_PROG" or "DSP_TRANSFER".
std::string_view dsp_program_kind_text(DspProgramKind kind);

// Where the source and count of an upload came from: the arguments of the
// call itself, or a table that the program fills before it calls.
enum class HostDspEvidence : std::uint8_t { DirectArguments, InitialisedTableCandidate };

// One DSP program the 68k code uploads through the host port.
struct HostDspFinding {
  std::uint64_t offset = 0;   // of the payload in the scanned bytes
  std::uint32_t address = 0;  // 68k address of the payload (its guest address)
  std::uint64_t length = 0;   // bytes
  std::optional<DspProgramKind> kind;
  std::optional<std::string> uploader;  // name of the upload routine the code calls
  UploadPurpose purpose = UploadPurpose::Unknown;
  PayloadDecodeStats decode;
  PayloadClassification classification;
  std::uint32_t words = 0;  // 24-bit DSP words
  std::string encoding;     // "dsp24-in32-be", "dsp24-packed-be"
  std::uint32_t source_stride = 0;  // bytes the source advances per word
  // Position within one stride of the byte sent to the high, middle and low
  // transmit register.
  std::array<std::uint32_t, 3> byte_lanes{};
  bool skipped_bytes_zero = false;  // the bytes outside the lanes are all zero
  HostDspEvidence evidence = HostDspEvidence::DirectArguments;
  std::optional<std::uint32_t> dsp_origin;  // where the words go in DSP memory
  std::optional<std::uint32_t> dsp_entry;
  std::vector<std::uint32_t> callers;               // the calls that send it, each once
  std::vector<std::uint32_t> initialisation_sites;  // stores of the table it came from
  friend bool operator==(const HostDspFinding&, const HostDspFinding&) = default;
};

// One call of the 68k code that moves words to the host port.
struct HostDspTransfer {
  std::uint32_t caller = 0;    // the call, or the start of an inline loop
  std::uint32_t uploader = 0;  // the upload routine or inline loop
  std::string interface;       // "falcon", "sound_accelerator"
  std::uint32_t host_base = 0;
  std::uint32_t source_stride = 0;
  std::array<std::uint32_t, 3> byte_lanes{};
  std::vector<std::uint64_t> payload_offsets;  // of the payloads this call sends
  std::optional<std::string> unresolved;       // why the call was not resolved completely
  std::vector<std::string> evidence;           // what was recognised
  friend bool operator==(const HostDspTransfer&, const HostDspTransfer&) = default;
};

struct HostDspReport {
  std::vector<HostDspFinding> findings;  // in discovery order
  std::vector<HostDspTransfer> transfers;
  UploadStats stats;
  std::vector<std::string> limits;  // the analysis budgets that ran out, each once
};

// A DSP program stored in the image, the call that loads it (none for a
// cooked image that nothing loads) and the upload that moves it, if any.
struct EmbeddedDspProgram {
  EmbeddedDspFinding finding;
  std::optional<DspProgramReference> reference;
  std::uint64_t offset = 0;  // in the scanned bytes
  std::uint32_t entry = 0;   // DSP entry address
  std::uint64_t p_words = 0;
  std::uint64_t x_words = 0;
  std::uint64_t y_words = 0;
  std::optional<HostDspFinding> host_transfer;
  std::uint32_t source_stride = 0;  // bytes per DSP word of a host transfer (3 or 4); 0 otherwise
  friend bool operator==(const EmbeddedDspProgram&, const EmbeddedDspProgram&) = default;
};

// The programs the 68k listing shows as blocks, by 68k address.
using EmbeddedDspProgramMap = std::map<std::uint32_t, EmbeddedDspProgram>;

// The DSP programs stored in the image whose XBIOS loading calls the code
// makes (and cooked images, which need no call), by 68k address.
std::unordered_map<std::uint32_t, EmbeddedDspProgram> find_embedded_dsp_programs(
    std::span<const std::uint8_t> image, const DspImageLayout& layout,
    std::span<const std::uint32_t> instruction_starts, const DspDecodeContext& context);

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
  std::optional<HostDspFinding> host_transfer;  // the payload, when the 68k code uploads it
  friend bool operator==(const DspProgramRecord&, const DspProgramRecord&) = default;
};

using DspProgramTable = std::map<std::uint32_t, DspProgramRecord>;

// The record of a stored image: no kind, the loading call's name as its
// upload routine, its size.
DspProgramRecord dsp_program_record(const EmbeddedDspProgram& program);

// Adds the host findings that the listing may show as blocks of their own
// (`select_host_dsp_blocks`: wholly in one segment, no relocated long, no
// named address strictly inside, no overlap with a program already in the
// table or with a different payload). `named` holds the addresses that
// already carry a name.
void merge_host_dsp_findings(DspProgramTable& table, const HostDspReport& report,
                             const TosProgram& program,
                             const AddressSet& named);

}  // namespace zuviz
