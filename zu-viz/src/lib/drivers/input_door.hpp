// The one door over the kinds of input. The tool's run driver and the
// library's `disassemble_input` both send an input through here: the door
// asks its questions in one fixed order and hands the input to the first
// road that takes it. What a road does is its caller's (the tool's roads
// write reports, envelopes and status lines; the library's return a
// listing); which road an input takes, and in which order the questions
// that decide it are asked, is the door's alone.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/input_kind.hpp"

namespace zuviz {

enum class InputRoad : unsigned char {
  Dsp,         // a DSP56001 program or word image
  Hd6301,      // code of the keyboard processor
  BootSector,  // the boot sector of a floppy image
  Disk,        // a floppy image, or a disk question about the input
  Report,      // a report instead of the listing of a program, CPX module or raw image
  Object,      // a relocatable object: ELF, DRI, a.out, GST
  Archive,     // an ar archive
  Program,     // a GEMDOS program, a CPX module or a raw image
  NoText,      // a floppy image that reached the roads of text
};

// The name of a road, as tests and traces show it ("dsp", "object", ...).
std::string_view input_road_name(InputRoad road);

// The road of an input of `kind` once every question before the kinds has
// been answered no and no report is asked for.
InputRoad road_of_kind(InputKind kind);

// The caller's questions and roads. The questions are asked in the order
// they stand here, each only when the ones before it said no; one that is
// absent answers no. A question may look at the input, or refuse it (the
// tool's end the run then), but it takes no road itself. A road that is
// absent is one this caller does not offer: an input sent there is refused
// by `refused`.
template <typename R>
struct InputDoor {
  std::function<bool()> is_dsp;
  std::function<bool()> is_hd6301;
  std::function<bool()> is_boot_sector;
  // The disk road looks at the input itself and answers none when the input
  // is no floppy image and no disk question was asked.
  std::function<std::optional<R>()> disk;
  // Asked for every input that passes the roads above.
  std::function<InputKind()> kind;
  // What the caller does once the kind is known, before any road of a kind.
  std::function<void(InputKind)> on_kind;
  // Whether a report is asked for instead of a listing; asked for every kind.
  std::function<bool(InputKind)> wants_report;

  std::function<R()> dsp;
  std::function<R()> hd6301;
  std::function<R()> boot_sector;
  std::function<R(InputKind)> report;
  std::function<R(InputKind)> object;
  std::function<R()> archive;
  std::function<R(InputKind)> program;
  std::function<R()> no_text;
  std::function<R(InputRoad)> refused;
};

template <typename R>
R enter_input(const InputDoor<R>& door) {
  auto asked = [](const std::function<bool()>& question) { return question && question(); };
  auto take = [&](InputRoad road, const auto& handler, auto&&... args) -> R {
    if (!handler) return door.refused(road);
    return handler(args...);
  };
  if (asked(door.is_dsp)) return take(InputRoad::Dsp, door.dsp);
  if (asked(door.is_hd6301)) return take(InputRoad::Hd6301, door.hd6301);
  if (asked(door.is_boot_sector)) return take(InputRoad::BootSector, door.boot_sector);
  if (door.disk) {
    if (std::optional<R> done = door.disk()) return std::move(*done);
  }
  const InputKind kind = door.kind();
  if (door.on_kind) door.on_kind(kind);
  const InputRoad road = road_of_kind(kind);
  if (door.wants_report && door.wants_report(kind) && road == InputRoad::Program) {
    return take(InputRoad::Report, door.report, kind);
  }
  switch (road) {
    case InputRoad::Object:
      return take(road, door.object, kind);
    case InputRoad::Archive:
      return take(road, door.archive);
    case InputRoad::Program:
      return take(road, door.program, kind);
    default:
      return take(InputRoad::NoText, door.no_text);
  }
}

}  // namespace zuviz
