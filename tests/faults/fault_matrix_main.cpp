// fault_matrix [SEEDS [JOBS [ROW...]]]: runs the fault matrix of the line side and the table of
// the input side (every row, or the rows named, of either; `line` and `input` name all rows of
// one side) and prints both tables. Exit status 1 when a run reported a wrong image complete,
// put a frame on the bus twice or hung.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "tests/faults/fault_matrix.h"
#include "tests/faults/input_table.h"

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  // A run mostly waits for the line, the bus or a time-out: two per core keep them all busy.
  const int jobs =
      argc > 2 ? std::atoi(argv[2]) : 2 * static_cast<int>(std::thread::hardware_concurrency());
  if (seeds < 1 || jobs < 1) {
    std::cerr << "usage: fault_matrix [SEEDS [JOBS [ROW...]]]\n";
    return 2;
  }
  std::vector<std::string> names(argv + std::min(argc, 3), argv + argc);
  std::vector<faults::Fault> chosen;
  std::vector<faults::InputCase> inputs;
  const bool line_side = names.size() == 1 && names[0] == "line";
  const bool input_side = names.size() == 1 && names[0] == "input";
  if (names.empty() || line_side || input_side) {
    if (!input_side) chosen = faults::Faults();
    if (!line_side) inputs = faults::InputCases();
  } else {
    inputs = faults::InputCasesNamed(names);
    try {
      for (const std::string& name : names) chosen.push_back(faults::FaultNamed(name));
    } catch (const std::out_of_range& e) {
      std::cerr << e.what() << "\n";
      return 2;
    }
  }
  int must_be_zero = 0;
  if (!chosen.empty()) {
    const std::vector<faults::RowCounts> rows = faults::RunMatrix(chosen, seeds, jobs);
    std::cout << "Line side:\n\n" << faults::FormatTable(rows) << "\n" << std::endl;
    must_be_zero += faults::MustBeZero(rows);
  }
  if (!inputs.empty()) {
    const std::vector<faults::InputRow> rows = faults::RunInputTable(inputs, seeds, jobs);
    std::cout << "Input side:\n\n" << faults::FormatInputTable(rows) << std::endl;
    must_be_zero += faults::WrongComplete(rows);
  }
  return must_be_zero == 0 ? 0 : 1;
}
