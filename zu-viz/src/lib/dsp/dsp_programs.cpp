/*
 * Builds the records of the table that the listing keeps of DSP programs, from stored images and
 * from host-port uploads. The stored images should be in the table before the merge, which treats
 * what it finds there as occupied space.
 */
#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"

#include <algorithm>

#include <iterator>

#include "dsp/host_dsp_report.hpp"
#include "input/tos_loader.hpp"

namespace zuviz {

std::string_view dsp_program_kind_text(DspProgramKind kind) {
  switch (kind) {
    case DspProgramKind::Boot: return "DSP_BOOT";
    case DspProgramKind::Prog: return "DSP_PROG";
    case DspProgramKind::Transfer: return "DSP_TRANSFER";
  }
  // Reached only by a value outside the enumeration.
  return "DSP_PROG";
}

DspProgramRecord dsp_program_record(const EmbeddedDspProgram& program) {
  DspProgramRecord record;
  if (program.reference) record.upload_routine = program.reference->call_name;
  record.byte_size = program.finding.byte_size;
  record.image = program.finding;
  // Written to the record's own copy of the finding; the program passed in stays unchanged.
  record.image->p_words = program.p_words;
  record.image->reference = program.reference;
  return record;
}

void merge_host_dsp_findings(DspProgramTable& table, const HostDspReport& report,
                             const TosProgram& program,
                             const AddressSet& named) {
  // The programs of the table as the selection sees them: what a payload
  // must not overlap.
  EmbeddedDspProgramMap blocks;
  // Only address and size are filled in. The empty host_transfer is what marks these entries as
  // old in the loop below.
  for (const auto& [address, record] : table) {
    EmbeddedDspProgram& known = blocks[address];
    known.finding.address = address;
    known.finding.byte_size = record.byte_size;
  }
  select_host_dsp_blocks(blocks, report, program, named);
  for (auto& [address, entry] : blocks) {
    if (!entry.host_transfer || table.contains(address)) continue;
    const HostDspFinding& f = *entry.host_transfer;
    DspProgramRecord record;
    record.kind = f.kind;
    record.upload_routine = f.uploader;
    record.byte_size = entry.finding.byte_size;
    // Moved last, because f refers into this same object and its kind and uploader must be copied
    // first.
    record.host_transfer = std::move(entry.host_transfer);
    table.emplace(address, std::move(record));
  }
}

}  // namespace zuviz
