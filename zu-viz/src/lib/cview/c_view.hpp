// The C-like view's services to listings made outside the pipeline (object
// files and archive members): the findings of a section's routines, the
// rewrite of listing lines that carry findings, and the calling-contract
// check that fills the routines' C facts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/abi_profile.hpp"
#include "core/dis_error.hpp"
#include "core/function_contract.hpp"
#include "core/c_annotation.hpp"
#include "core/pipeline_records.hpp"
#include "cview/c_render.hpp"

namespace zuviz {

// The text at a guest address, as the object listing reads it.
using CStringReader = std::function<std::optional<std::string>(std::uint32_t)>;

// The reader for analyses that are given no image: no text at any address.
const CStringReader& no_text_reader();

// The C view of one code unit: what the program entry reaches and which
// well-known library and system calls the program makes, then per routine
// with a flow record its summary findings and the findings on its
// instructions. `records` are the listing run's annotation records (none
// for an object); their system calls inside the unit's routines are named.
// Ordered by address, then routine entry; a repeat of the finding just
// before it (address, kind, text) is dropped.
std::vector<CAnnotation> render_c_view(const FunctionDiscovery& discovery, const CStringReader& read_string,
                                       std::span<const AnnotationRecord> records);

// Settles the calling contract and the flow record of every routine of
// every discovery under the run's C ABI profile (`abi`, when the user chose
// one), and checks the routines against the user's contracts.
std::expected<void, DisError> apply_c_contracts(std::vector<FunctionDiscovery>& discoveries,
                                                std::span<const FunctionContract> contracts,
                                                const std::optional<AbiProfile>& abi,
                                                const CStringReader& read_string);

}  // namespace zuviz
