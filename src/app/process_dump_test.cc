/*
 * Checks SharedObjectVersion on both name forms, dropped zero parts, malformed endings and the
 * 65535 cap. It also checks the order and layout of ProcessDump's entries.
 */
#include "app/process_dump.h"

#include <gtest/gtest.h>

namespace vqr::app {
namespace {

TEST(ProcessDump, VersionFromTheFileName) {
  struct Case {
    const char* path;
    const char* version;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "6.00."},
      {"/usr/lib/libQt6Core.so.6.4.2", "6.04.02.0"},
      {"/usr/lib/libfoo.so.1.2.3.4", "1.02.03.4"},
      {"/usr/lib/libfoo.so.1.2.0.0", "1.02."},
      {"/lib/libc-2.31.so", "2.31."},
      {"/usr/lib/libplain.so", ""},
      {"/usr/lib/libodd.so.6a", ""},
      {"/usr/lib/libodd.so.", ""},
      {"/opt/x/libbig.so.123456", "65535.00."},
  };
  // The path is printed with a failure to identify the case.
  for (const auto& c : cases) EXPECT_EQ(SharedObjectVersion(c.path), c.version) << c.path;
}

TEST(ProcessDump, ListsEachProcessWithItsModules) {
  std::vector<platform::ProcessEntry> processes = {
      {10, "/usr/bin/a", {"/lib/libc.so.6", "/lib/libplain.so"}},
      {11, "/usr/bin/b", {}},
  };
  // libplain.so has no version, so 20 blanks precede its path. Process b, with no modules, gets
  // only its path and the dashes.
  std::vector<std::string> expected = {
      "\r\n\r\nPROCESS INFO\r\n============",
      "/usr/bin/a",
      "    6.00.           /lib/libc.so.6",
      "                    /lib/libplain.so",
      std::string(28, '-'),
      "/usr/bin/b",
      std::string(28, '-'),
  };
  EXPECT_EQ(ProcessDump(processes), expected);
}

}  // namespace
}  // namespace vqr::app
