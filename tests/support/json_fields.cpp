/*
 * Hands the JSON to an external jq by way of a temporary file and returns what it prints, or a
 * failure text that a comparison in a test then shows.
 */
#include "tests/support/json_fields.h"

#include <chrono>
#include <fstream>

#include "automation/testing_env.h"
#include "tessel/core/test_support/tool.h"
#include "tests/support/child_process.h"

namespace test_support {

bool HaveJsonReader() { return tessel::test_support::HaveTool("jq"); }

std::string JsonFields(const std::string& json, const std::string& filter) {
  automation::TempFolder folder;
  const std::string file = folder.path() + "/result.json";
  // The stream is a temporary, closed and so flushed at the semicolon, before jq opens the file.
  std::ofstream(file, std::ios::binary) << json;
  ChildProcess jq(ChildOptions{{"/usr/bin/env", "jq", "-r", filter, file}, {}});
  const int status = jq.Wait(std::chrono::milliseconds(60000));
  if (status != 0) return "jq failed: " + jq.errors() + " on " + json;
  return jq.output();
}

}  // namespace test_support
