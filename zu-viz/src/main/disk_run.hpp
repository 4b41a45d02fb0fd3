// The floppy roads of a run: the boot sector of an image (`--bootsector`),
// and the image itself (`--disk`, `--input-format disk`, or an input that
// opens as one), listed as 680x0 code or reported on by the disk view.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/dis_options.hpp"
#include "disk/image.hpp"
#include "disk/selection.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"
#include "pipeline/pipeline.hpp"

namespace zuviz::cli {

// What the content or the name says of an input given without
// `--input-format`: the image opened, it is no floppy image, or it looks
// like one and does not open (with the reason).
struct DiskProbe {
  enum class Result : std::uint8_t { Opened, NotADisk, Failed };
  Result result = Result::NotADisk;
  std::optional<disk::DiskImage> image;  // Opened only
  std::string error;                     // Failed only
};

// MSA or STX by the content, or a name ending in ".st", ".msa" or ".stx"
// in any letter case.
bool looks_like_disk_image(std::span<const std::uint8_t> bytes, std::string_view name);

DiskProbe probe_disk_image(std::span<const std::uint8_t> bytes, std::string_view name);

// The byte offset of the sector at `chs` in the image, in 64 bits; a
// position outside the geometry is the layer's error.
std::expected<std::uint64_t, disk::DiskError> chs_to_offset(const disk::DiskGeometry& geometry, disk::Chs chs);

// Takes the disk road when the options or the probe ask for it, and then
// ends the road (product, closing line, envelope); answers whether it did.
// Otherwise it writes the note of an image that did not open, gives the
// disk view of an input that is no floppy image (also a whole road), or
// leaves everything to the kind roads.
bool run_disk_roads(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                    std::span<const std::uint8_t> bytes);

// `--bootsector`: the first sector listed (code when it runs at start-up,
// data otherwise) or reported on; ends the road.
void run_boot_sector(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                     std::span<const std::uint8_t> bytes, const PipelineServices& services);

}  // namespace zuviz::cli
