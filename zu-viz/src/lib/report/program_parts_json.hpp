// The JSON form of records that a program's report embeds: the CPX module
// header, and what the discovery of DSP uploads counted and concluded of
// each payload. Every member is always written; objects print with their
// members in ascending byte order of key.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "dsp/host_dsp_analysis.hpp"
#include "input/cpx_header.hpp"

namespace zuviz {

// magic, flags, set_only, boot_init, resident, cpx_id, cpx_version,
// icon_text, title (the borrowed program bytes are not part of it).
nlohmann::json to_json_value(const CpxHeader& header);

nlohmann::json to_json_value(const UploadStats& stats);

// "bootstrap_code_candidate", "code_candidate" or "unknown".
nlohmann::json to_json_value(UploadPurpose purpose);

nlohmann::json to_json_value(const PayloadDecodeStats& stats);
nlohmann::json to_json_value(const PayloadRegion& region);
nlohmann::json to_json_value(const PayloadClassification& classification);

}  // namespace zuviz
