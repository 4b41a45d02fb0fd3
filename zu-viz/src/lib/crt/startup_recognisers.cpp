#include "crt/startup_recognisers.hpp"

namespace zuviz {

std::optional<StartupMatch> detect_pure_c_startup(const StartupProgramView& program) {
  // PENDING: the Pure C start-up recogniser of the C run-time recognition
  // replaces this body; until then no Pure C start-up code is recognised.
  (void)program;
  return std::nullopt;
}

std::optional<StartupMatch> detect_ahcc_startup(const StartupProgramView& program) {
  // PENDING: the AHCC start-up recogniser of the C run-time recognition
  // replaces this body; until then no AHCC start-up code is recognised.
  (void)program;
  return std::nullopt;
}

std::optional<StartupMatch> detect_lattice_startup(const StartupProgramView& program) {
  // PENDING: the Lattice C start-up recogniser of the C run-time recognition
  // replaces this body; until then no Lattice C start-up code is recognised.
  (void)program;
  return std::nullopt;
}

std::optional<StartupMatch> detect_vbcc_startup(const StartupProgramView& program) {
  // PENDING: the VBCC start-up recogniser of the C run-time recognition
  // replaces this body; until then no VBCC start-up code is recognised.
  (void)program;
  return std::nullopt;
}

}  // namespace zuviz
