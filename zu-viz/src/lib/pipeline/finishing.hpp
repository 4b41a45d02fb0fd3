// The fixed steps that turn the body of a listing into the text a run hands
// back: the processor directives and the equate block in front of the TEXT
// section line, the C-like view comments and the user's comments on their
// lines, the caller's address-keyed lines, and the address stamps of
// --annotate-offsets. Every road through the pipeline ends here, the raw
// image one too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/c_annotation.hpp"
#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "core/name_set.hpp"
#include "core/pipeline_records.hpp"

namespace zuviz {

// What the finishing steps read. Spans and views are borrowed for the call.
struct FinishingInputs {
  // The body, taken over; its section line is where the directives and
  // equates go.
  ListingWriter listing{};
  std::string_view line_indent{};  // of the directive lines
  // What the walk and the segments found the code to need.
  std::uint8_t required_cpu = 0;
  bool fpu_used = false;
  // The processor choice the directives and the cycle model read (processor,
  // FPU, automatic target, dialect); the same record the object listings
  // hand those functions.
  const DisOptions& processor;
  std::string_view equate_text{};
  std::vector<CAnnotation> c_view{};  // taken over and released
  std::span<const UserComment> comments{};
  std::uint32_t text_start = 0;
  std::span<const ListingInsertion> extra_lines{};
  // Where the names the caller's lines define are noted, when given.
  ListingDefinitions* defined = nullptr;
  bool annotate_offsets = false;
  std::optional<std::uint8_t> offset_width{};
  std::uint32_t offset_bias = 0;
};

// What they make: the listing text, and for the output record the model the
// directive names, the C view's placed annotations, the addresses that have
// lines and the per-line offsets (only with --annotate-offsets).
struct FinishedListing {
  std::string text;
  std::optional<std::uint8_t> cycle_model;
  std::vector<CAnnotation> c_view_annotations;
  std::vector<std::uint32_t> listed_addresses;
  std::optional<OffsetAnnotation> offset_annotation;
};

// Runs the steps in their order; per-line addresses leave only through the
// offset annotation.
FinishedListing finish_listing(FinishingInputs in);

}  // namespace zuviz
