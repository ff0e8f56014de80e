// tessel: downloads an Intel HEX file into a target on a CAN bus through the interface device.
#include <clocale>
#include <cstdio>

#include "automation/error.h"
#include "tessel/term/run_terminal.h"

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");  // the log's time of day in the user's own form
  try {
    return tessel::RunTerminalFrontEnd(argc, argv);
  } catch (const automation::Error& e) {
    std::fprintf(stderr, "tessel: %s\n", e.description.c_str());
    return 1;
  }
}
