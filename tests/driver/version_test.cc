// The build-time texts of the driver.
#include "driver/version.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(Version, FixedTexts) {
  EXPECT_STREQ("9.5.0", version_string);
  EXPECT_STREQ("(XOL) ", pkgversion_string);
  EXPECT_STREQ("posix", thread_model);
}

TEST(Version, LicenceIsTwoLines) {
  std::size_t len = std::strlen(licence_notice);
  ASSERT_GT(len, 0u);
  EXPECT_EQ('\n', licence_notice[len - 1]);
  int lines = 0;
  for (const char *p = licence_notice; *p; p++)
    lines += *p == '\n';
  EXPECT_EQ(2, lines);
  EXPECT_EQ(nullptr, std::strchr(copyright_line, '\n'));
}

// The texts travel with every build: they must not carry where it was
// made.
TEST(Version, NoHostPaths) {
  for (const char *text : {configuration_arguments, copyright_line, licence_notice})
    EXPECT_EQ(nullptr, std::strchr(text, '/')) << text;
}
