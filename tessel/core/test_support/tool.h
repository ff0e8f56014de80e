// tool.h: running an outside program (srec_cat, gpasm) from a test or a benchmark.
//
// The program is started directly with its arguments, never through a shell.
#ifndef TESSEL_CORE_TEST_SUPPORT_TOOL_H_
#define TESSEL_CORE_TEST_SUPPORT_TOOL_H_

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::test_support {

// True when `name` is an executable program in one of the folders of $PATH.
bool HaveTool(const std::string& name);

// Runs argv[0] (looked up in $PATH) with the other arguments, its standard output and error
// going to `output` (appended), and returns its exit status, or -1 when it could not run or
// did not exit normally.
int RunTool(const std::vector<std::string>& argv, const std::filesystem::path& output);

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_TOOL_H_
