// Running a GEMDOS program headless under the Hatari emulator with the
// corpus's EmuTOS ROM, from a host folder that is drive C and holds the
// program as C:\PROG.PRG: the command line, the configuration the emulator
// reads from HOME and the debugger files that end a run early. The tests
// read what the program wrote (ports, files), never the emulator's exit
// status.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vq::testing {

// The corpus's EmuTOS ROM that every emulator run boots.
std::filesystem::path hatari_rom();

// The emulator's configuration for a run whose serial port writes to a file
// and reads nothing: its text, and the file under `home` (the folder given as
// HOME) that carries it. Named on the command line, the input (an empty
// file) is polled with a system call some 5,000 times an emulated frame,
// three quarters of a short run's time; without one the command line turns
// the port off and the program's serial output is lost. The configuration
// file leaves the input unset and the port on.
inline constexpr std::string_view kHatariSerialConfig = "[RS232]\nszInFileName = \n";

bool write_hatari_serial_config(const std::filesystem::path& home);

// One run of C:\PROG.PRG. A port path left empty leaves its option out, and
// the emulator's own setting (from the configuration in `home`, if any)
// holds.
struct HatariCommand {
  std::filesystem::path home{};   // given as HOME: where the emulator looks for its configuration
  std::filesystem::path drive{};  // the host folder that is drive C
  std::filesystem::path midi_in{};
  std::filesystem::path midi_out{};
  std::filesystem::path printer{};
  std::filesystem::path rs232_out{};
  std::filesystem::path parse{};  // a debugger file read at the start, when given
  unsigned run_vbls = 600;        // frames of 1/50 s, boot included, before the machine stops
  std::filesystem::path log{};    // the emulator's standard output and errors
};

// The shell command of `run`: headless, no sound, fast-forward, the ROM's
// memory test skipped, a 1 MB ST, and a bound of 120 s of host time.
std::string hatari_command(const HatariCommand& run);

// The debugger files that stop the machine 10 frames after the program
// first makes one of the GEMDOS calls `opcodes` ("0x00" for Pterm0):
// `ended`, the file to give as HatariCommand::parse, and the text of each
// file, which is what the emulator reads of them.
struct HatariStopFiles {
  std::filesystem::path ended{};
  std::string ended_text{};
  std::string settle_text{};
  std::string stop_text{};
};

std::expected<HatariStopFiles, std::string> write_hatari_stop_files(const std::filesystem::path& folder,
                                                                    std::initializer_list<std::string_view> opcodes);

}  // namespace vq::testing
