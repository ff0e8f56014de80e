// fault_matrix [SEEDS [JOBS [ROW...]]]: runs the fault matrix (every row, or the rows named)
// and prints its table. Exit status 1
// when a run reported a wrong image complete, put a frame on the bus twice or hung.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "tests/faults/fault_matrix.h"

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  // A run mostly waits for the line, the bus or a time-out: two per core keep them all busy.
  const int jobs =
      argc > 2 ? std::atoi(argv[2]) : 2 * static_cast<int>(std::thread::hardware_concurrency());
  if (seeds < 1 || jobs < 1) {
    std::cerr << "usage: fault_matrix [SEEDS [JOBS [ROW...]]]\n";
    return 2;
  }
  std::vector<faults::Fault> chosen;
  try {
    for (int i = 3; i < argc; ++i) chosen.push_back(faults::FaultNamed(argv[i]));
  } catch (const std::out_of_range& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  if (chosen.empty()) chosen = faults::Faults();
  const std::vector<faults::RowCounts> rows = faults::RunMatrix(chosen, seeds, jobs);
  std::cout << faults::FormatTable(rows) << std::endl;
  return faults::MustBeZero(rows) == 0 ? 0 : 1;
}
