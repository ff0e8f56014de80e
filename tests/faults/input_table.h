// input_table.h: the input-side table: every hostile input or event of the program's own side,
// each run once, or once per seed when its moment is drawn, counted per row.
#ifndef TESTS_FAULTS_INPUT_TABLE_H_
#define TESTS_FAULTS_INPUT_TABLE_H_

#include <array>
#include <string>
#include <vector>

#include "tests/faults/input_run.h"

namespace faults {

struct InputRow {
  std::string name;
  std::array<int, kInputOutcomes> count{};  // indexed by InputOutcome
  std::vector<int> statuses;                // the exit statuses seen, each once, in order
  std::vector<std::string> details;         // "seed N: why" of every run in the last two outcomes
};

// Every row, in the order of the table.
std::vector<InputCase> InputCases();

// The rows of InputCases() named `names`; all of them when `names` is empty. Names that are
// none of them are left in `names`.
std::vector<InputCase> InputCasesNamed(std::vector<std::string>& names);

std::vector<InputRow> RunInputTable(const std::vector<InputCase>& cases, int seeds, int jobs);

std::string FormatInputTable(const std::vector<InputRow>& rows);

// Runs that reported a wrong image complete, over all rows.
int WrongComplete(const std::vector<InputRow>& rows);

}  // namespace faults

#endif  // TESTS_FAULTS_INPUT_TABLE_H_
