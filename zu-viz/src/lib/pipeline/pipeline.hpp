// `build_listing`: one run of the core pipeline, from a loaded image to a
// finished listing and the tables the reports read. A run passes through
// twenty named, profiled stages in a fixed order; after the string-start
// stage it takes either the cached region-walk road or the two fresh walks,
// and a headerless raw image leaves the sequence after the text walk for its
// own short branch. The sequence is data (`stage_sequence`), so the roads are
// decided in one place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "input/sniff.hpp"
#include "pipeline/pipeline_output.hpp"
#include "core/pipeline_records.hpp"
#include "pipeline/naming_services.hpp"
#include "pipeline/profile.hpp"
#include "pipeline/run_setup.hpp"
#include "classify/run_cache.hpp"

namespace zuviz {

struct DisOptions;
struct RunSwitches;
struct TosProgram;

// The steps of a run, named after what they run, in the order of the
// fresh road. Twenty of them close a line of the stage profile under the
// name `stage_name` gives; the others close none, and their time counts
// towards the next line written.
enum class PipelineStage : std::uint8_t {
  SetupAndCodeDiscovery,
  PointerTargetsNamesAndBlobs,
  UnreachableRegionWalk,
  BlobCoherency,
  UiStringSymbols,
  BlobInteriorSymbols,
  SkipIntervals,
  SecondTextScan,
  FakeLabelRemoval,
  LabelUpdateAndFlowBreakWalk,
  StringStartLabels,
  RegionWalkPreparation,
  CachedRegionWalks,
  DataRunWalk,
  StringClusterWalk,
  RegionSettlement,
  SymbolAndLabelPreparation,
  PrologueAnnotationsAndTextWalk,
  RegionTableHeaderAndFunctions,
  DataAndBssSegments,
  LabelStrip,
  EquateBlock,
  RawImageEquates,
  Finishing,
  OutputRecord,
};

// The step's own name, after what it runs ("setup_and_code_discovery").
std::string_view stage_id(PipelineStage stage);

// The name of a stage: its profile line's ("collect_label_targets", ...)
// for the stages that close one, else its own ("region_walk_preparation").
std::string_view stage_name(PipelineStage stage);

// Whether the stage closes a line of the stage profile.
bool closes_profile_line(PipelineStage stage);

enum class RegionWalkRoad : std::uint8_t { Cached, Fresh };

// Every step a run passes through, in order, for the road it takes and the
// kind of its input. The road is chosen at the end of the region-walk
// preparation; the steps up to it are the same on both roads.
std::vector<PipelineStage> stage_sequence(RegionWalkRoad road, InputKind kind);

using DiscoverCodeFn = std::function<CodeDiscovery(
    std::span<const std::uint8_t> bytes, const TosProgram& program, bool collect_sites,
    vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu, bool probe_embedded,
    std::span<const std::uint32_t> seeds, std::span<const std::uint8_t> loaded_text)>;

// The run's links to the world outside the library: code discovery, the
// environment test for profiling, the clock, where profile lines go and the
// recognisers and namers of the naming steps. The library reaches the host
// only through what its caller puts here.
struct PipelineServices {
  DiscoverCodeFn discover_code;
  // Asks the caller's environment whether a variable is set; none means no
  // environment, so profiling stays off.
  std::function<bool(std::string_view)> has_var;
  ProfileClock clock;
  // Where profile lines go; none means nowhere, so profiling stays off.
  ProfileSink profile_sink;
  // The STOS, GFA-BASIC, smart-label and DSP services of the run set-up and
  // the naming steps.
  NamingServices naming;
};

// The services of a run that has no host: the real `discover_code` and the
// steady clock, no environment and no profile sink.
PipelineServices default_pipeline_services();

// One run. `label_names` is absent in a first run; `cache` is empty in a
// first run and the first run's caches in a second. `switches` are the
// listing's own (see `RunSwitches`). Never fails: the one refusal a run
// reports travels inside the output.
PipelineOutput build_listing(std::span<const std::uint8_t> bytes, const TosProgram& program,
                             const DisOptions& options,
                             const std::optional<std::unordered_set<std::string>>& label_names,
                             std::span<const std::uint32_t> extra_seeds,
                             std::span<const std::uint32_t> user_label_addresses,
                             std::span<const ListingInsertion> extra_lines, RunCache cache,
                             RunSwitches& switches, const PipelineServices& services);

// What a first run settles about the program's routines, as far as a count
// of them needs: how many routines function discovery finds, and the model
// (0 68000 ... 5 68060; none for ColdFire) the listing's processor line
// names and its cycle comments time.
struct ListingRoutineCount {
  std::size_t functions = 0;
  std::optional<std::uint8_t> cycle_model;
  friend bool operator==(const ListingRoutineCount&, const ListingRoutineCount&) = default;
};

// The count `build_listing` gives on a first run of these inputs, made
// without what only writes the listing: the stages run through the text
// walk, whose labels seed the discovery and whose instructions raise the
// processor line, then discovery alone (no C flows, contracts or C view),
// and for a program the DATA segment, whose embedded code may raise the
// line too; no region table, header, label strip, equates or finishing.
// Where neither the labels nor the code can change the count (a fixed
// processor and no library signatures), the stages stop before the walk,
// and right after code discovery when the TEXT offers a GFA-BASIC run-time
// scan nothing and the driver left the library annotation alone: nothing
// the stages between make then reaches the count.
// A walk that runs is made once for the cycle comments: the second walk
// they may ask for changes only its lines.
ListingRoutineCount count_listing_routines(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                           const DisOptions& options,
                                           std::span<const std::uint32_t> user_label_addresses,
                                           RunSwitches& switches, const PipelineServices& services);

// Set when a run with these switches took its region-walk results from a
// cache record; the listing driver clears it before each listing.
bool region_walk_cache_used(const RunSwitches& switches);
void set_region_walk_cache_used(RunSwitches& switches, bool used);

}  // namespace zuviz
