#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"

#include <algorithm>

#include <iterator>

#include "input/tos_loader.hpp"

namespace zuviz {

std::string_view dsp_program_kind_text(DspProgramKind kind) {
  switch (kind) {
    case DspProgramKind::Boot: return "DSP_BOOT";
    case DspProgramKind::Prog: return "DSP_PROG";
    case DspProgramKind::Transfer: return "DSP_TRANSFER";
  }
  return "DSP_PROG";
}

DspProgramRecord dsp_program_record(const EmbeddedDspProgram& program) {
  DspProgramRecord record;
  if (program.reference) record.upload_routine = program.reference->call_name;
  record.byte_size = program.finding.byte_size;
  record.image = program.finding;
  record.image->p_words = program.p_words;
  record.image->reference = program.reference;
  return record;
}

namespace {

// Whether `address` lies inside a program of the table (its start included).
bool inside_known_program(const DspProgramTable& table, std::uint32_t address) {
  auto it = table.upper_bound(address);
  if (it == table.begin()) return false;
  --it;
  const std::uint64_t end = std::uint64_t{it->first} + it->second.byte_size;
  return address == it->first || address < end;
}

}  // namespace

void merge_host_dsp_findings(DspProgramTable& table, const HostDspReport& report,
                             const TosProgram& program,
                             const AddressSet& named) {
  // PENDING: the host-DSP subsystem's check of each finding against the
  // named addresses and the program comes with its upload walker; until then
  // every finding outside a known program is taken as it stands.
  (void)program;
  (void)named;
  for (const HostDspFinding& f : report.findings) {
    if (inside_known_program(table, f.address)) continue;
    DspProgramRecord record;
    record.kind = f.kind;
    record.upload_routine = f.uploader;
    record.byte_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(f.length, 0xFFFFFFFFu));
    table.emplace(f.address, std::move(record));
  }
}

}  // namespace zuviz
