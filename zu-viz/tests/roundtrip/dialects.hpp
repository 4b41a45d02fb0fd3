// The listing dialects the round-trip tests rebuild, each with the options
// that select it and how its listing reaches scripts/gnu-as-roundtrip. GNU
// as is the one 68k assembler on these machines: it reads the mri dialect
// in its MRI mode as written; the gas dialect, which no assembler here
// reads, gets its directives respelled in the mri dialect's words. No other
// dialect has an assembler here.
#pragma once

#include <string>
#include <vector>

#include "reassembly.hpp"

namespace zuviz::roundtrip {

struct Dialect {
  const char* name;
  ListingDialect prefilter;
  std::vector<std::string> options;
};

inline const Dialect kMri{"mri", ListingDialect::Mri, {"--dialect", "mri"}};
inline const Dialect kMriLower{"mri --lower", ListingDialect::Mri, {"--dialect", "mri", "--lower"}};
inline const Dialect kGas{"gas", ListingDialect::Gas, {"--dialect", "gas"}};
inline const Dialect kGasLower{"gas --lower", ListingDialect::Gas, {"--dialect", "gas", "--lower"}};
// Option sets that change which names a listing writes: the processor the
// listing is made for (code it lacks becomes words), and no smart names.
inline const Dialect kMri68000{"mri --cpu 68000", ListingDialect::Mri, {"--dialect", "mri", "--cpu", "68000"}};
inline const Dialect kMriNoSmart{"mri --no-smart-labels", ListingDialect::Mri,
                                 {"--dialect", "mri", "--no-smart-labels"}};

}  // namespace zuviz::roundtrip
