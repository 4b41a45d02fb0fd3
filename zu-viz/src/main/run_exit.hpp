// The one way a run ends early: the "exit now" points write their text,
// then throw `RunExit`, and `run_cli` turns it into the process status.
// Unwinding on the way releases everything the run holds (the status-line
// thread is joined by its owner's destructor).
#pragma once

namespace zuviz::cli {

struct RunExit {
  int status = 0;
};

}  // namespace zuviz::cli
