/*
 * Appends section bytes and export records to a Seka stream.
 */
#include "vq/objfmt/seka.hpp"

namespace vq::objfmt {

void append_seka_escaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> run) {
  std::size_t i = 0;
  while (i < run.size()) {
    if (i + 1 < run.size()) {
      // The word A1 23 becomes A0 00 A1 23, while 23 A1 stays as it is. Pairs count from the run's
      // start, so splitting a run at an odd offset changes which bytes are tested.
      if ((run[i] & 0xF0) == kSekaControlNibble) out.insert(out.end(), kSekaEscape.begin(), kSekaEscape.end());
      out.push_back(run[i]);
      out.push_back(run[i + 1]);
      i += 2;
    } else {
      out.push_back(run[i]);
      i += 1;
    }
  }
}

void append_seka_export(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> name) {
  out.push_back(kSekaExport);
  out.insert(out.end(), name.begin(), name.end());
  if (!name.empty()) out.back() |= 0x80;
  out.insert(out.end(), kSekaExportTail.begin(), kSekaExportTail.end());
}

}  // namespace vq::objfmt
