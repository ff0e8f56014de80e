/*
 * Checks the text form of class identifiers and the life of a registry entry, using real files.
 * Each registry test first makes an IsolatedRegistry, under whose data_home the folder is expected
 * to lie. Entries are then written either through WriteClassEntry or by hand, and read back with
 * FindClassEntry.
 */
#include "automation/class_registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "automation/testing_env.h"

namespace automation {
namespace {

// Dereferenced without a check, so the literal must stay one that Guid::Parse accepts.
const Guid kClass = *Guid::Parse("{1ED1061B-D60B-4F4A-999D-34AE11F96E16}");

TEST(GuidTest, ParsesAndPrintsTheRegistryForm) {
  const char* forms[] = {"{1ED1061B-D60B-4F4A-999D-34AE11F96E16}",
                         "1ed1061b-d60b-4f4a-999d-34ae11f96e16"};
  for (const char* form : forms) {
    const auto g = Guid::Parse(form);
    ASSERT_TRUE(g) << form;
    EXPECT_EQ(g->ToString(), "{1ED1061B-D60B-4F4A-999D-34AE11F96E16}");
  }
  // In turn: no text, one digit too few, a plus sign in place of a hyphen, and letters that are
  // not hexadecimal.
  for (const char* bad :
       {"", "{1ED1061B-D60B-4F4A-999D-34AE11F96E1}", "1ED1061B+D60B-4F4A-999D-34AE11F96E16",
        "{1ED1061B-D60B-4F4A-999D-34AE11F96EZZ}"}) {
    EXPECT_FALSE(Guid::Parse(bad)) << bad;
  }
}

TEST(ClassRegistryTest, EntryIsWrittenFoundAndRemoved) {
  IsolatedRegistry registry;
  EXPECT_EQ(RegistryFolder(), registry.data_home() + "/automation/classes");
  EXPECT_FALSE(FindClassEntry(kClass));

  ASSERT_TRUE(WriteClassEntry({kClass, "zantCAN.CANComm", "/opt/lib/libvireo.so"}).ok());
  const auto found = FindClassEntry(kClass);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "zantCAN.CANComm");
  EXPECT_EQ(found->library_path, "/opt/lib/libvireo.so");

  // A second write for the same class must replace the first path.
  ASSERT_TRUE(WriteClassEntry({kClass, "zantCAN.CANComm", "/usr/lib/libvireo.so"}).ok());
  EXPECT_EQ(FindClassEntry(kClass)->library_path, "/usr/lib/libvireo.so");

  ASSERT_TRUE(RemoveClassEntry(kClass).ok());
  EXPECT_FALSE(FindClassEntry(kClass));
  EXPECT_TRUE(RemoveClassEntry(kClass).ok());
}

TEST(ClassRegistryTest, UnusableEntriesAreNotFound) {
  IsolatedRegistry registry;
  const std::string path = RegistryFolder() + "/" + kClass.ToString() + ".class";
  // Each text breaks one rule and keeps the others, so a failure points at a single check in
  // FindClassEntry.
  const char* entries[] = {
      "clsid={1ED1061B-D60B-4F4A-999D-34AE11F96E16}\nname=x\nlibrary=libvireo.so\n",  // relative
      "clsid={00000000-0000-0000-0000-000000000000}\nname=x\nlibrary=/lib/x.so\n",    // other class
      "name=x\nlibrary=/lib/x.so\n",                                                  // no clsid
      "clsid={1ED1061B-D60B-4F4A-999D-34AE11F96E16}\nname=x\n",                       // no library
  };
  // Without the folder the streams below could not create their files, and each lookup would fail
  // for the wrong reason.
  ASSERT_TRUE(WriteClassEntry({kClass, "x", "/lib/x.so"}).ok());  // makes the folder
  for (const char* text : entries) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // lookup.
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_FALSE(FindClassEntry(kClass)) << text;
  }
}

}  // namespace
}  // namespace automation
