// The combinations of options that a run refuses once it knows what its
// input is. The parser refuses the pairs that never go together; these are
// the ones that depend on the run: six groups, each made where the facts it
// needs are known, each answering with its first refusal (or none). Within a
// group the rows are tried in a fixed order, and the driver calls the groups
// in the order of the run, so a run reports at most one refusal.
//
// "Given" reads the record (a value, an entry of a list, a set flag);
// "typed" reads the parser's value source, so that an option typed with its
// default value still counts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_kind.hpp"

namespace zuviz::cli {

struct Cli;
class Matches;
struct OptionDecl;

using Refusal = std::optional<std::string>;

// What the general checks know once the input is acquired.
struct InputFacts {
  bool dsp_mode = false;
  bool headerless_dsp_image = false;   // a DSP run on --input-format raw
  bool stdlib_annotation = true;       // the run settings' standard-library annotation
  InputKind sniffed = InputKind::Raw;  // what the first bytes of the input say
};

// A container listing (--container without FILE), before the container is opened.
Refusal container_listing_refusal(const Cli& cli, const Matches& matches);

// The contract row alone: the contract files are read between it and the
// rest of the general checks.
Refusal contracts_refusal(const Cli& cli, const InputFacts& facts);

// Every run, before a road is chosen. `declarations` is the command's table,
// walked for the options that shape a listing.
Refusal general_refusal(const Cli& cli, const Matches& matches, std::span<const OptionDecl> declarations,
                        const InputFacts& facts);

// The DSP road, before it starts.
Refusal dsp_refusal(const Cli& cli, const Matches& matches, bool headerless_dsp_image);

// The disk road, before the image is opened.
Refusal disk_refusal(const Cli& cli);

// The 68k kind, once settled, up to the user definitions: the user
// definitions of the command line are collected between these rows and the
// last one.
Refusal kind_refusal_before_definitions(const Cli& cli, const Matches& matches, InputKind kind);

// All rows of the kind group; `input_name` names the input in the last one.
Refusal kind_refusal(const Cli& cli, const Matches& matches, InputKind kind, std::string_view input_name);

// The inspect run of an archive.
Refusal archive_inspect_refusal(const Cli& cli, InputKind kind);

// "--name" of every typed option that only shapes a listing (the listing
// layout and annotation headings, and --record-decisions), in the command's
// order.
std::vector<std::string> listing_options_typed(const Matches& matches, std::span<const OptionDecl> declarations);

}  // namespace zuviz::cli
