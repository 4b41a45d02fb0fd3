#include "vq/dsp_dis/analysis.hpp"

namespace vq::dsp_dis {

std::optional<std::string_view> label_at(const DspLabelMap& labels, std::uint32_t address) {
  const auto it = labels.find(address);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> dsp_label_for(const DspProgramAnalysis& analysis, std::uint8_t space,
                                              std::uint32_t address) {
  switch (space) {
    case 0: return label_at(analysis.x_labels, address);
    case 1: return label_at(analysis.y_labels, address);
    default: return label_at(analysis.p_labels, address);
  }
}

bool dsp_analysis_label_at(const DspProgramAnalysis& analysis, std::uint32_t p_address) {
  return analysis.p_labels.contains(p_address);
}

}  // namespace vq::dsp_dis
