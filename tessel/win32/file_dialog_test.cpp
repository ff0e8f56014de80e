#include "tessel/win32/file_dialog.h"

#include <gtest/gtest.h>

namespace tessel::win32 {
namespace {

using namespace std::string_literals;

// The dialog reads pairs of NUL-ended strings up to an empty one: a missing final NUL would
// make it read past the text.
TEST(CommonDialogFilterTest, BarsBecomeNulsAndTheListEndsWithTwo) {
  EXPECT_EQ(CommonDialogFilter("INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*"),
            "INHEX32 Files (*.HEX)\0*.HEX\0All Files (*.*)\0*.*\0\0"s);
  EXPECT_EQ(CommonDialogFilter(""), "\0\0"s);
}

}  // namespace
}  // namespace tessel::win32
