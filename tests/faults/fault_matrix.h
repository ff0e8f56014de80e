// fault_matrix.h: the fault matrix: every kind of fault, many seeds each, counted per fault.
//
// Faults() lists the rows. RunMatrix runs each row with seeds 1..seeds, `jobs` runs at a time
// (each on threads of its own that mostly wait for its two child processes),
// and counts the outcomes; FormatTable prints them as a Markdown table.
#ifndef TESTS_FAULTS_FAULT_MATRIX_H_
#define TESTS_FAULTS_FAULT_MATRIX_H_

#include <array>
#include <string>
#include <vector>

#include "tests/faults/fault_run.h"

namespace faults {

struct RowCounts {
  std::string name;
  std::array<int, kOutcomes> count{};  // indexed by Outcome
  int64_t max_failure_gap_ms = -1;
  std::vector<int64_t> complete_ms;  // how long each exact complete took
  std::vector<std::string> details;  // "seed N: why" of every run in the last four outcomes
};

// Every row of the matrix, in the order of the table.
std::vector<Fault> Faults();

// The row named `name` of Faults(); throws std::out_of_range when there is none.
Fault FaultNamed(const std::string& name);

std::vector<RowCounts> RunMatrix(const std::vector<Fault>& faults, int seeds, int jobs);

std::string FormatTable(const std::vector<RowCounts>& rows);

// Runs in the outcomes that must never happen, over all rows.
int MustBeZero(const std::vector<RowCounts>& rows);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULT_MATRIX_H_
