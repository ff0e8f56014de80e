// json_fields.h: test helper: fields of tessel's --json object, as jq, a JSON parser of its own,
// reads them.
#ifndef TESTS_SUPPORT_JSON_FIELDS_H_
#define TESTS_SUPPORT_JSON_FIELDS_H_

#include <string>

namespace test_support {

// Whether jq is there to read the objects with.
bool HaveJsonReader();

// jq's raw output of `filter` over `json` (one object), for instance
// `[.outcome, .exit_status] | map(tostring) | join("|")`; "jq failed: ..." when it does not parse.
std::string JsonFields(const std::string& json, const std::string& filter);

}  // namespace test_support

#endif  // TESTS_SUPPORT_JSON_FIELDS_H_
