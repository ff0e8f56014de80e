/*
 * Connects a test to a simulator through the environment of the test process: the port path is
 * stored under TALVEX_COM<n>, and the link is then opened by the name COM<n>. The other helpers
 * fill requests and handle the files that tests read back.
 */
#include "tests/support/sim_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace test_support {

std::unique_ptr<nexosim::testing::SimProcess> StartSimAs(int n,
                                                         const std::vector<std::string>& args) {
  std::string error;
  auto sim = nexosim::testing::SimProcess::Start(args, &error);
  if (!sim) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  const std::string variable = "TALVEX_COM" + std::to_string(n);
  // The final 1 overwrites an earlier mapping, so a second simulator can take over the same n. The
  // variable must be set before OpenNexo is called with that name.
  setenv(variable.c_str(), sim->port_path().c_str(), 1);
  return sim;
}

OpenedSim OpenSim(int n, const std::vector<std::string>& args, int32_t bit_rate,
                  int32_t time_out_ms) {
  OpenedSim opened;
  opened.sim = StartSimAs(n, args);
  // Without a simulator the handle stays 0. A failed OpenNexo records no test failure here, so
  // callers check the handle themselves.
  if (opened.sim) {
    const std::string name = "COM" + std::to_string(n);
    opened.handle = OpenNexo(name.c_str(), bit_rate, time_out_ms);
  }
  return opened;
}

DeviceRequest Request(uint8_t command, uint8_t count, int32_t address, int16_t retries) {
  // The braces zero every field that is not assigned below.
  DeviceRequest request{};
  request.Command = command;
  request.ByteCount = count;
  request.Address = address;
  request.Option1 = 1;
  request.Option2 = 1;
  request.Retries = retries;
  return request;
}

std::vector<std::string> Lines(const std::string& path) {
  // A file that cannot be opened gives an empty list, just as an empty file does.
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string TempPath(const std::string& name) {
  // current_test_info is null outside a running test, so this may be called only from within one.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("talvex-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return (folder / (std::string(test->name()) + "-" + name)).string();
}

}  // namespace test_support
