// The Icecast password kept out of sight: a file only its owner may read,
// and a URL that carries it said to be readable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engines/icecast_mount.h"
#include "os/private_file.h"

namespace orvanta::engines {
namespace {

std::string Written(const char* name, const std::string& content, mode_t mode) {
  const std::string path = std::string(::testing::TempDir()) + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  chmod(path.c_str(), mode);
  return path;
}

TEST(IcecastSecret, PasswordFileReadOnlyWhenItsOwnerAloneMayReadIt) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool ok;
    const char* text_or_error;
  };
  const Case cases[] = {
      {"pw600", "hush\n", 0600, true, "hush"},
      {"pw400", "hush\r\nsecond line\n", 0400, true, "hush"},
      {"pw640", "hush\n", 0640, false, "may be read by others"},
      {"pw604", "hush\n", 0604, false, "may be read by others"},
      {"pw620", "hush\n", 0620, false, "may be read by others"},
      {"pw-empty", "\n", 0600, false, "holds no password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    const bool ok = desktop::ReadPrivateFile(Written(c.name, c.content, c.mode), text, error);
    ASSERT_EQ(ok, c.ok) << error;
    if (ok)
      EXPECT_EQ(text, c.text_or_error);
    else
      EXPECT_NE(error.find(c.text_or_error), std::string::npos) << error;
    EXPECT_EQ(error.find("hush"), std::string::npos);
  }
  std::string text, error;
  EXPECT_FALSE(
      desktop::ReadPrivateFile(std::string(::testing::TempDir()) + "no-such", text, error));
}

TEST(IcecastSecret, APasswordInTheUrlIsMarked) {
  IcecastUrl u;
  std::string error;
  ASSERT_TRUE(ParseIcecastUrl("http://source:pw@h:8000/m.mp3", "other", u, error));
  EXPECT_TRUE(u.passwordInUrl);
  EXPECT_EQ(u.password, "pw");
  ASSERT_TRUE(ParseIcecastUrl("http://h:8000/m.mp3", "given", u, error));
  EXPECT_FALSE(u.passwordInUrl);
  EXPECT_EQ(u.password, "given");
  EXPECT_FALSE(ParseIcecastUrl("http://h:8000/m.mp3", nullptr, u, error));
  EXPECT_NE(error.find("--password-file"), std::string::npos) << error;
  EXPECT_EQ(error.find("PASSWORD@"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvanta::engines
