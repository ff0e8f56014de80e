// programs.h: test helper: the built programs as whole-system tests copy and start them.
//
// tessel and its libraries are copied out of the folder of the running test program (bin/),
// so that each test has a program folder and settings file of its own; nexosim is started
// where it was built, with its boot target's outputs in a work folder.
#ifndef TESTS_SUPPORT_PROGRAMS_H_
#define TESTS_SUPPORT_PROGRAMS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

// Copies tessel and its libraries into `folder`.
void CopyPrograms(const std::filesystem::path& folder);

// Links the programs that CopyPrograms put into `copied` into `folder`: program folders for
// runs started from several threads at once. A copy made meanwhile would be open for writing in
// every child that another thread starts, and a program open for writing cannot be started.
void LinkPrograms(const std::filesystem::path& copied, const std::filesystem::path& folder);

// nexosim's command line, exiting when the host closes the port and judging the download:
// the boot target's image to work/image.hex, the frame log to work/bus.log. nexosim lies in
// `bin`, or where it was built.
std::vector<std::string> NexosimCommand(const std::filesystem::path& work,
                                        const std::filesystem::path& bin = {});

// tessel in `program` on its terminal face with `args`, talking to `port` as COM2, its
// registry in work/data and its user configuration folder work/config, and TESSEL_SETTINGS
// empty (so that no settings file of the user's own is read).
ChildOptions TesselOptions(const std::filesystem::path& program, const std::string& port,
                           const std::vector<std::string>& args, const std::filesystem::path& work,
                           bool on_terminal);

// Sets the variable `name` of the child's environment to `value`, in place of any setting of it.
void SetEnvironment(ChildOptions& options, const std::string& name, const std::string& value);

// Turns options of TesselOptions to the window face, on Qt's offscreen platform: no display
// server is needed, yet DISPLAY is set as a desktop sets it.
void UseWindowFace(ChildOptions& options);

}  // namespace test_support

#endif  // TESTS_SUPPORT_PROGRAMS_H_
