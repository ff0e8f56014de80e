/*
 * These tests pin down the contract of PropertyBag from outside: what Write leaves out, what Set
 * keeps, and what survives a trip through text or a file. Most fill a bag and read it back with an
 * empty Variant as the default, so a lost entry shows up as a value of the wrong type. The later
 * ones feed FromText malformed lines and check the error it gives. Each test builds its own bags,
 * so they share no state and run in any order.
 */
#include "automation/property_bag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace automation {
namespace {

TEST(PropertyBagTest, MissingEntryYieldsTheReadersDefault) {
  const PropertyBag bag;
  EXPECT_EQ(bag.Read("BitRate", Variant::Int32(57600)), Variant::Int32(57600));
}

TEST(PropertyBagTest, AnEntryEqualToItsDefaultIsLeftOut) {
  PropertyBag bag;
  // Variant's own == is false when the types differ, so this entry is dropped only if Write
  // compares with its default more loosely than that operator does.
  bag.Write("MaxTimeOut", Variant::Int32(1000), Variant::Int16(1000));  // equal across widths
  bag.Write("Enabled", Variant::Bool(true), Variant::Bool(true));
  EXPECT_EQ(bag.size(), 0u);
  bag.Write("BitRate", Variant::Int32(115200), Variant::Int32(57600));
  EXPECT_EQ(bag.size(), 1u);
  EXPECT_EQ(bag.Read("bitrate", Variant()), Variant::Int32(115200));   // names ignore case
  // Writing the default must remove the entry stored earlier, not merely skip the write; otherwise
  // a Read would still give 115200.
  bag.Write("BitRate", Variant::Int32(57600), Variant::Int32(57600));  // back to the default
  EXPECT_FALSE(bag.Contains("BitRate"));
}

TEST(PropertyBagTest, SetKeepsAValueEqualToTheDefault) {
  // A host's own store may hold an entry at its default, or a 0 that a reader's default is not.
  PropertyBag bag;
  bag.Set("CommPort", Variant::Int32(0));
  bag.Set("BitRate", Variant::Int32(57600));
  // Replaces the 0 set above instead of adding a third entry, so the size stays 2.
  bag.Set("commport", Variant::Int32(4));  // the same entry, whatever the case
  EXPECT_EQ(bag.size(), 2u);
  EXPECT_EQ(bag.Read("CommPort", Variant::Int32(2)), Variant::Int32(4));
  EXPECT_EQ(bag.Read("BitRate", Variant::Int32(9600)), Variant::Int32(57600));
}

TEST(PropertyBagTest, WritingAReferenceStoresTheValue) {
  int32_t value = 9;
  PropertyBag bag;
  bag.Write("CommPort", Variant::RefInt32(&value), Variant::Int32(2));
  // Changed after the write: the bag must hold the 9 it saw then, not a pointer to this variable.
  value = 3;
  EXPECT_EQ(bag.Read("CommPort", Variant()), Variant::Int32(9));
}

TEST(PropertyBagTest, TextRoundTripKeepsTypesAndValues) {
  PropertyBag bag;
  bag.Write("Enabled", Variant::Bool(false), Variant::Bool(true));
  bag.Write("Retries", Variant::Int16(-1), Variant::Int16(3));
  bag.Write("Rate", Variant::Int32(115200), Variant::Int32(0));
  bag.Write("Level", Variant::Byte(200), Variant::Byte(0));
  bag.Write("Gain", Variant::Single(0.25f), Variant::Single(0));
  // A quote, a backslash and a line break are the characters that could end the string or its line
  // too early.
  bag.Write("Name", Variant::String("say \"hi\"\\\nbye"), Variant::String(""));

  const Expected<PropertyBag> loaded = PropertyBag::FromText(bag.ToText());
  ASSERT_TRUE(loaded.ok()) << loaded.error().description;
  for (const char* name : {"Enabled", "Retries", "Rate", "Level", "Gain", "Name"}) {
    EXPECT_EQ(loaded.value().Read(name, Variant()), bag.Read(name, Variant())) << name;
  }
}

TEST(PropertyBagTest, ASingleKeepsEveryBitThroughText) {
  const float singles[] = {
      std::nextafter(1.0f, 2.0f),  // 1.0000001: lost in 7 digits
      0.1f,
      123456.79f,
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::denorm_min(),
      -0.0f,
  };
  for (const float single : singles) {
    PropertyBag bag;
    // None of the values equals the default 1.0, not even its nearest neighbour, so each one is
    // stored and reaches the text.
    bag.Write("Gain", Variant::Single(single), Variant::Single(1.0f));
    const Expected<PropertyBag> loaded = PropertyBag::FromText(bag.ToText());
    ASSERT_TRUE(loaded.ok()) << bag.ToText() << loaded.error().description;
    EXPECT_EQ(loaded.value(), bag) << bag.ToText();
  }
}

TEST(PropertyBagTest, BadTextIsRefusedWithTheLineNumber) {
  const char* bad[] = {
      "Rate 5",                   // no '='
      "Rate = Long",              // no value
      "Rate = Long 99999999999",  // out of range
      "Rate = Quad 5",            // unknown type
      "Name = String \"open",     // unterminated
      "Name = String \"a\"b\"",   // stray quote
      "A = Long 1\nA = Long 2",   // twice
  };
  for (const char* text : bad) {
    const Expected<PropertyBag> loaded = PropertyBag::FromText(text);
    ASSERT_FALSE(loaded.ok()) << text;
    // Each kind of bad text gives the same number, so only the description can tell where the
    // fault lies.
    EXPECT_EQ(loaded.error().number, 321) << text;
  }
  const Expected<PropertyBag> second = PropertyBag::FromText("# saved\n\nA = Long 1\nB = Byte x\n");
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().description.find("line 4"), std::string::npos);
}

TEST(PropertyBagTest, SavesToAndLoadsFromAFile) {
  // The process id keeps test programs running at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bag_" + std::to_string(getpid()))).string();
  PropertyBag bag;
  bag.Write("CommPort", Variant::Int32(9), Variant::Int32(2));
  ASSERT_TRUE(bag.SaveToFile(path).ok());
  const Expected<PropertyBag> loaded = PropertyBag::LoadFromFile(path);
  // Removed before the assertion, so a failed load leaves no file behind, and the second load
  // below finds the path missing.
  std::remove(path.c_str());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().Read("CommPort", Variant()), Variant::Int32(9));

  const Expected<PropertyBag> missing = PropertyBag::LoadFromFile(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().number, kErrFileNotFound);
}

}  // namespace
}  // namespace automation
