// The products of one object input, made of the object operations in a fixed
// order: the routine rows of the reports, the contract check, the listing
// text and the record that goes beside a listing; and the library entries
// with fixed settings for callers outside the tool's own run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "classify/function_details.hpp"
#include "classify/function_discovery.hpp"
#include "core/abi_profile.hpp"
#include "core/dis_error.hpp"
#include "core/dis_options.hpp"
#include "core/pipeline_records.hpp"
#include "objects/object_listing.hpp"
#include "report/c_flow_json.hpp"
#include "report/inspect_selection.hpp"
#include "vq/link/object.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

// The object's code analysis (68030 with a 68882) after the calling-contract
// check has filled the routines' flow facts under the C ABI profile `abi`
// (none: the user chose none); no contract is checked, so the outcome of the
// check itself says nothing and is dropped.
std::vector<FunctionDiscovery> object_contract_check(const vq::link::ObjectFile& object,
                                                     const std::optional<AbiProfile>& abi = std::nullopt);

// The listing text alone; the annotations and routine details are dropped.
std::expected<std::string, DisError> render_object_listing_text(const vq::link::ObjectFile& object,
                                                                const DisOptions& options,
                                                                std::string_view format_name);

// The container record of a listing (`object_container_json` under `kind`)
// with the listing's "c_annotations" and "function_details". Refused when
// a routine's C facts cannot be written.
JsonRecord object_listing_record(const vq::link::ObjectFile& object, std::string_view kind,
                                 const ObjectListing& listing);

// Library entries with fixed settings.
std::expected<vq::link::ObjectRows, DisError> inspect_elf_rows(std::span<const std::uint8_t> input);
std::string normalise_object_default(const vq::link::ObjectFile& object);
std::string inspect_elf_text(const vq::link::ObjectFile& object, const InspectSelection& selection);
// Every table view, the strings with the fixed settings, no counts block.
std::string inspect_elf_text_default(const vq::link::ObjectFile& object);
std::expected<std::string, DisError> render_elf_listing_text(const vq::link::ObjectFile& object,
                                                             const DisOptions& options);
std::vector<FunctionDiscovery> analyse_object_code_default(const vq::link::ObjectFile& object);
// The record of a normalised listing: kind "Object" whatever the format.
nlohmann::json object_container_json_default(const vq::link::ObjectFile& object);

}  // namespace zuviz
