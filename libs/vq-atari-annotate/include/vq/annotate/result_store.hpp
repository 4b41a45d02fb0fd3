// Result stores: in the few instructions after a system call, the one that
// keeps a result register in memory (a file handle saved to a variable, the
// Line-A pointers kept for later) gets a comment naming the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vq/annotate/records.hpp"
#include "vq/annotate/resolve.hpp"

namespace vq::annotate {

// How many instructions after a call the walk looks at.
inline constexpr std::size_t kResultStoreReach = 8;

// The store of D0 after a GEMDOS, BIOS or XBIOS call (or a wrapper call).
std::optional<Annotation> annotate_call_result_store(const ResolvedOsCall& call, std::span<const WindowEntry> entries,
                                                     std::size_t site, std::span<const std::uint32_t> labels,
                                                     const DecodeAt& decode);

// The stores of the result registers of a Line-A call, in the order found.
std::vector<Annotation> annotate_linea_results(const LineAEntry& entry, std::span<const WindowEntry> entries,
                                               std::size_t site, std::span<const std::uint32_t> labels,
                                               const DecodeAt& decode);

}  // namespace vq::annotate
