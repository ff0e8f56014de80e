#include "tessel/core/command_line/json_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tessel/core/test_support/temp_dir.h"
#include "tessel/core/test_support/tool.h"

namespace tessel {
namespace {

// The object as jq, a JSON parser of its own, reads it back in its compact form.
std::string AsJqReadsIt(const std::string& json) {
  test_support::TempDir dir;
  const std::filesystem::path input = dir.Write("result.json", json);
  const std::filesystem::path output = dir.path() / "out";
  EXPECT_EQ(test_support::RunTool({"jq", "-c", ".", input.string()}, output), 0) << json;
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JsonResultTest, EveryOutcomeAsAParserReadsIt) {
  if (!test_support::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  RunResult complete{Outcome::kComplete,
                     0,
                     6208,
                     8.25,
                     "/dev/ttyUSB0",
                     {{0x800, 0x2000, 6144}, {0x2000, 0x2015, 24}},
                     "",
                     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"};
  RunResult failed{Outcome::kError,
                   1,
                   0,
                   0,
                   "slcan:/dev/pts/3",
                   {},
                   "no answer from the adapter at \"/dev/pts/3\"\\\n\t"};
  struct Row {
    RunResult result;
    std::string read;
  };
  const Row rows[] = {
      {complete,
       "{\"outcome\":\"complete\",\"exit_status\":0,\"bytes\":6208,\"seconds\":8.25,\"port\":"
       "\"/dev/ttyUSB0\",\"regions\":[{\"start\":2048,\"end\":8192,\"bytes\":6144},{\"start\":"
       "8192,\"end\":8213,\"bytes\":24}],\"sha256\":"
       "\"9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318\"}\n"},
      {failed,
       "{\"outcome\":\"failed\",\"exit_status\":1,\"bytes\":0,\"seconds\":0,\"port\":\"slcan:/"
       "dev/pts/3\",\"regions\":[],\"reason\":\"no answer from the adapter at "
       "\\\"/dev/pts/3\\\"\\\\\\n\\t\"}\n"},
      {{Outcome::kAborted, 2, 2048, 3.1, "COM2", {}, "Esc"},
       "{\"outcome\":\"stopped\",\"exit_status\":2,\"bytes\":2048,\"seconds\":3.1,\"port\":"
       "\"COM2\",\"regions\":[],\"reason\":\"Esc\"}\n"},
      {{Outcome::kTimedOut, 5, 8, 2.2, "p", {}, "r"},
       "{\"outcome\":\"timed out\",\"exit_status\":5,\"bytes\":8,\"seconds\":2.2,\"port\":\"p\","
       "\"regions\":[],\"reason\":\"r\"}\n"},
      {{Outcome::kNoValidFile, 3, 0, 0, "p", {}, "r"},
       "{\"outcome\":\"invalid file\",\"exit_status\":3,\"bytes\":0,\"seconds\":0,\"port\":\"p\","
       "\"regions\":[],\"reason\":\"r\"}\n"},
      {{Outcome::kBadSetting, 4, 0, 0, "p", {}, "r"},
       "{\"outcome\":\"bad settings\",\"exit_status\":4,\"bytes\":0,\"seconds\":0,\"port\":\"p\","
       "\"regions\":[],\"reason\":\"r\"}\n"},
      {{Outcome::kPortBusy, 6, 0, 0, "p", {}, "r"},
       "{\"outcome\":\"port busy\",\"exit_status\":6,\"bytes\":0,\"seconds\":0,\"port\":\"p\","
       "\"regions\":[],\"reason\":\"r\"}\n"},
      // The target's verdict: with its side, and none in time.
      {{Outcome::kError, 1, 16, 0.5, "p", {}, "r", "",
        TargetVerdict{0x7FF, 2000, kVerdictChecksumBad, 0x1234, 15, 0x1334, 16}},
       "{\"outcome\":\"failed\",\"exit_status\":1,\"bytes\":16,\"seconds\":0.5,\"port\":\"p\","
       "\"regions\":[],\"target_verdict\":{\"verdict\":1,\"words\":\"checksum bad\","
       "\"target_sum\":4660,\"target_bytes\":15,\"host_sum\":4916,\"host_bytes\":16},"
       "\"reason\":\"r\"}\n"},
      {{Outcome::kError, 1, 16, 0.5, "p", {}, "r", "", TargetVerdict{0x7FF, 2000, {}, 0, 0, 0x1334, 16}},
       "{\"outcome\":\"failed\",\"exit_status\":1,\"bytes\":16,\"seconds\":0.5,\"port\":\"p\","
       "\"regions\":[],\"target_verdict\":{\"verdict\":null,\"words\":\"no verdict\","
       "\"host_sum\":4916,\"host_bytes\":16},\"reason\":\"r\"}\n"},
      // A file name of any bytes: valid UTF-8 is kept, the rest replaced, controls escaped.
      {{Outcome::kNoValidFile, 3, 0, 0, "p", {}, "caf\xC3\xA9 \xFF\xC0\x80 \xED\xA0\x80 \x01\x7F"},
       "{\"outcome\":\"invalid file\",\"exit_status\":3,\"bytes\":0,\"seconds\":0,\"port\":\"p\","
       "\"regions\":[],\"reason\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \\u0001\\u007f\"}\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AsJqReadsIt(JsonResult(r.result)), r.read);
  }
}

TEST(JsonResultTest, OneLineAndNoReasonWhenComplete) {
  const std::string json = JsonResult({Outcome::kComplete, 0, 1, 0.5, "p", {}, "ignored"});
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  EXPECT_EQ(json.find("reason"), std::string::npos);
}

}  // namespace
}  // namespace tessel
