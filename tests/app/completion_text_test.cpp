// The shortcut marker and the login manager's launch form.
#include <gtest/gtest.h>

#include <string>

#include "app/core/completion_text.h"

namespace {

// Per these cases, only a leading number counts: leading blanks are skipped, "12abc" reads 12,
// "-1" counts as non-zero, and "0x1" reads 0 because reading stops at the x.
TEST(ShortcutMarker, CountsAsSetOnlyWhenItReadsAsANonZeroNumber) {
  const struct {
    const char* text;
    bool set;
  } cases[] = {{"", false}, {"0", false}, {"00", false}, {"abc", false}, {"0x1", false},
               {"1", true},  {"2", true},  {"12abc", true}, {" 3", true}, {"-1", true}};
  for (const auto& c : cases) EXPECT_EQ(ShortcutMarkerSet(c.text), c.set) << '"' << c.text << '"';
}

// With an install folder the command is the bare relative name; the next test shows the empty case
// adds quotes and a switch.
TEST(LoginLaunch, RunsFromTheInstallFolderWhenThereIsOne) {
  LoginLaunch launch;
  BuildLoginLaunch("C:\\Program Files (x86)\\ZorvelMini", &launch);
  EXPECT_TRUE(launch.fromInstallFolder);
  EXPECT_EQ(std::string(launch.commandLine), "./ZIZovovEzizidi.bin");
}

TEST(LoginLaunch, EmptyInstallFolderUsesQuotedPathAndSwitch) {
  LoginLaunch launch;
  BuildLoginLaunch("", &launch);
  EXPECT_FALSE(launch.fromInstallFolder);
  EXPECT_EQ(std::string(launch.commandLine), "\"./ZIZovovEzizidi.bin\" -ExecuteZorvel");
}

TEST(JoinPath, JoinsWithBackslashAndRefusesToCutAPath) {
  char out[264];
  EXPECT_TRUE(JoinPath(out, sizeof(out), "C:\\Users\\me\\Desktop", "Veltrane.lnk"));
  EXPECT_EQ(std::string(out), "C:\\Users\\me\\Desktop\\Veltrane.lnk");
  // 252 characters plus the backslash plus the 12-character name is 265, and with the terminator
  // it no longer fits 264 bytes. On refusal, out is left empty.
  std::string longFolder(252, 'd');  // 252 + 1 + 12 = 265 characters
  EXPECT_FALSE(JoinPath(out, sizeof(out), longFolder.c_str(), "Veltrane.lnk"));
  EXPECT_EQ(out[0], '\0');
  // 250 + 1 + 12 = 263, and the terminator makes exactly 264, the buffer's size.
  std::string fitting(250, 'd');  // 263 characters and the terminator
  EXPECT_TRUE(JoinPath(out, sizeof(out), fitting.c_str(), "Veltrane.lnk"));
}

}  // namespace
