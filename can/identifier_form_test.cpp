#include "can/identifier_form.h"

#include <gtest/gtest.h>

namespace can {
namespace {

struct FormCase {
  Identifier identifier;
  IdentifierForm form;
};

TEST(IdentifierFormTest, PacksAndUnpacksBothKinds) {
  const FormCase cases[] = {
      {{0x123, false}, {0x24, 0x60, 0x00, 0x00}},
      {{0x7FF, false}, {0xFF, 0xE0, 0x00, 0x00}},
      {{0x000, false}, {0x00, 0x00, 0x00, 0x00}},
      {{0x18DAF110, true}, {0xC6, 0xCA, 0xF1, 0x10}},
      {{0x1FFFFFFF, true}, {0xFF, 0xEB, 0xFF, 0xFF}},
      {{0x00000000, true}, {0x00, 0x08, 0x00, 0x00}},
      {{0x00000004, true}, {0x00, 0x08, 0x00, 0x04}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.identifier.id);
    EXPECT_EQ(PackIdentifier(c.identifier), c.form);
    EXPECT_EQ(UnpackIdentifier(c.form), c.identifier);
  }
}

TEST(IdentifierFormTest, StandardFormIgnoresTheExtendedBytes) {
  const uint8_t form[] = {0x24, 0x60, 0xAB, 0xCD};
  EXPECT_EQ(UnpackIdentifier(form), (Identifier{0x123, false}));
}

struct AcceptCase {
  const char* name;
  Identifier mask;
  Identifier filter;
  Identifier frame;
  bool accepted;
};

TEST(IdentifierFormTest, AcceptanceByMaskAndFilter) {
  const AcceptCase cases[] = {
      {"mask 0 takes any extended frame", {0, true}, {0, true}, {0x1ABCDE, true}, true},
      {"an extended filter refuses standard frames", {0, true}, {0, true}, {0x123, false}, false},
      {"a standard filter refuses extended frames", {0, false}, {0, false}, {4, true}, false},
      {"full mask, same identifier", {0x1FFFFFFF, true}, {5, true}, {5, true}, true},
      {"full mask, other identifier", {0x1FFFFFFF, true}, {5, true}, {4, true}, false},
      {"masked-out low bits do not count", {0x1FFFFFF0, true}, {0x100, true}, {0x10F, true}, true},
      {"an unmasked high bit counts", {0x1FFFFFF0, true}, {0x100, true}, {0x110, true}, false},
      {"standard full mask, same", {0x7FF, false}, {0x123, false}, {0x123, false}, true},
      {"standard full mask, other", {0x7FF, false}, {0x123, false}, {0x124, false}, false},
      {"standard, masked-out bit 0", {0x7FE, false}, {0x122, false}, {0x123, false}, true},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Accepts(PackIdentifier(c.mask), PackIdentifier(c.filter), c.frame), c.accepted);
  }
}

}  // namespace
}  // namespace can
