/*
 * Tests ParseUrl, which splits a URL into a lower-cased host written to a caller buffer of
 * kHostAreaSize chars, an int32 port (80 when none is given) and a path ("/" when none is given).
 * The table pins the edge rules: scheme case, where the first ':' falls, and lenient port text.
 * The other tests check that a refused input leaves all three outputs as they were. They also
 * check that a 255-character host fits, while a longer one is refused without writing outside the
 * buffer.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct UrlCase {
  const char* url;
  const char* host;
  int32_t port;
  const char* path;
};

TEST(ParseUrl, SplitsHostPortAndPath) {
  const UrlCase cases[] = {
      {"http://a", "a", 80, "/"},
      {"HTTP://HostA:8080/a/b?x=1", "hosta", 8080, "/a/b?x=1"},
      {"HostB/dir/file", "hostb", 80, "/dir/file"},
      {"12345678", "12345678", 80, "/"},
      {"http://host:abc/f", "host", 0, "/f"},
      // Only "http://" and "HTTP://" are schemes; here the ':' ends the host.
      {"Http://host/f", "http", 0, "//host/f"},
      // The first ':' anywhere ends the host, also one inside the path.
      {"http://h/x:1", "h/x", 1, "/x:1"},
      {"http://127.0.0.1:8080", "127.0.0.1", 8080, "/"},
      {"http://Update.Example.COM/kwrt/update/RezovaZOZiraZozevOVire.zod", "update.example.com", 80,
       "/kwrt/update/RezovaZOZiraZozevOVire.zod"},
      {"http://host: 81/f", "host", 81, "/f"},
      {"http://host:+82/f", "host", 82, "/f"},
      {"http://host:-1/f", "host", -1, "/f"},
      {"http://host:65616/f", "host", 65616, "/f"},
      {"http://host:/f", "host", 0, "/f"},
      {"http://ho_st-1.x/", "ho_st-1.x", 80, "/"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    char host[kHostAreaSize];
    // With the buffer prefilled, EXPECT_STREQ passes only if ParseUrl writes the terminating zero
    // itself.
    std::memset(host, 'X', sizeof host);
    // These sentinels show that every accepted case sets port and path, including "abc", which
    // yields 0.
    int32_t port = -7;
    std::string path = "unchanged";
    ASSERT_TRUE(ParseUrl(c.url, host, &port, &path));
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ParseUrl, RefusesShortUrlsAndLeavesOutputsUntouched) {
  // Every refused input here is at most seven characters, while the eight-character "12345678" is
  // accepted above.
  for (const char* url : {"", "http://", "HTTP://", "a", "1234567"}) {
    SCOPED_TRACE(url);
    char host[kHostAreaSize] = "before";
    int32_t port = 1234;
    std::string path = "/before";
    EXPECT_FALSE(ParseUrl(url, host, &port, &path));
    EXPECT_STREQ(host, "before");
    EXPECT_EQ(port, 1234);
    EXPECT_EQ(path, "/before");
  }
  char host[kHostAreaSize];
  int32_t port = 0;
  std::string path;
  EXPECT_FALSE(ParseUrl(nullptr, host, &port, &path));
}

TEST(ParseUrl, HostOf255CharactersFitsAndLongerIsRefused) {
  // The host area sits between guard bytes that must survive.
  struct Guarded {
    char before[16];
    char host[kHostAreaSize];
    char after[16];
  } g;
  // Any byte written outside host would replace a '#' and fail the guard checks below.
  std::memset(&g, '#', sizeof g);
  int32_t port = 0;
  std::string path;

  const std::string longest(255, 'h');
  ASSERT_TRUE(ParseUrl(("http://" + longest + "/f").c_str(), g.host, &port, &path));
  EXPECT_EQ(std::string(g.host), longest);

  std::memset(&g, '#', sizeof g);
  port = 5;
  path = "/keep";
  const std::string tooLong(256, 'h');
  // One refused form has a scheme and port, the other is a bare host, so both ways into the host
  // are covered.
  EXPECT_FALSE(ParseUrl(("http://" + tooLong + ":80/f").c_str(), g.host, &port, &path));
  EXPECT_FALSE(ParseUrl(tooLong.c_str(), g.host, &port, &path));
  EXPECT_EQ(port, 5);
  EXPECT_EQ(path, "/keep");
  // After the refill above, these checks cover only the two refused calls.
  for (char c : g.before) EXPECT_EQ(c, '#');
  for (char c : g.after) EXPECT_EQ(c, '#');
}

}  // namespace
