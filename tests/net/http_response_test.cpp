/*
 * Table-driven tests for three wire parsers. ParseResponseHeader reads a whole response header
 * block into close-after, start, content-length and multipart outputs. ParsePartHeader reads one
 * multipart part's Content-Range into a start and a length. ParseDecimal turns the front of a text
 * into a clamped 32-bit number. Each row carries a name for SCOPED_TRACE, so a failing expectation
 * names its row. Together the rows pin that field names match in any ASCII case while the values
 * looked for keep their exact spelling.
 */
#include "net/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the response-header table. closeAfter is 1 when the connection is to be dropped after
// the answer and 0 when it may be kept. multipart is 1 only for a multipart/byteranges
// Content-Type. start and contentLength are checked only on rows whose ok is true. Rows list the
// members positionally, so reordering the fields breaks every row.
struct HeaderCase {
  const char* name;
  std::string block;
  bool ok;
  int32_t closeAfter;
  int32_t start;
  int32_t contentLength;
  int32_t multipart;
};

// The 23- and 24-character Connection rows pin how much of the value is searched: "keep-alive"
// preceded by 13 x's (23 characters) is found, but with 14 x's (24 characters) it is not. A value
// without a closing CR LF, or an empty value, leaves closeAfter at 1.
TEST(ParseResponseHeader, ReadsStatusRangeLengthAndConnection) {
  // Failing rows still fix closeAfter and multipart. The 404 row with keep-alive expects 0, so
  // Connection is read even when the status line is rejected. The "206 without Content-Length"
  // row's start of 100 is never compared, because its ok is false.
  const HeaderCase cases[] = {
      {"206 single range without Connection",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       true, 1, 100, 100, 0},
      {"206 with keep-alive", 
       "HTTP/1.1 206 Partial Content\r\nConnection: Keep-Alive\r\nContent-Length: 5\r\n"
       "Content-Range: bytes 7-11/20\r\n\r\n",
       true, 0, 7, 5, 0},
      {"Connection: close", 
       "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Range: bytes 0-0/1\r\nContent-Length: 1\r\n\r\n",
       true, 1, 0, 1, 0},
      {"keep-alive inside a 23-character value",
       "HTTP/1.1 200 OK\r\nConnection: xxxxxxxxxxxxxkeep-alive\r\nContent-Length: 3\r\n\r\n", true, 0, 0, 3, 0},
      {"keep-alive inside a 24-character value is not looked at",
       "HTTP/1.1 200 OK\r\nConnection: xxxxxxxxxxxxxxkeep-alive\r\nContent-Length: 3\r\n\r\n", true, 1, 0, 3, 0},
      {"Connection value not ended by CR LF",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive", true, 1, 0, 3, 0},
      {"empty Connection value", "HTTP/1.1 200 OK\r\nConnection: \r\nContent-Length: 3\r\n\r\n", true, 1, 0, 3, 0},
      {"200 starts at 0 whatever Content-Range says",
       "HTTP/1.1 200 OK\r\nContent-Range: bytes 50-60/100\r\nContent-Length: 100\r\n\r\n", true, 1, 0, 100, 0},
      {"HTTP/1.0 status line", "HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", true, 1, 0, 42, 0},
      {"200 without Content-Length", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n", false, 0, 0, 0, 0},
      {"206 without Content-Range", "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n\r\n", false, 1, 0, 0, 0},
      {"206 without Content-Length",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n\r\n", false, 1, 100, 0, 0},
      {"multipart needs no Content-Length",
       "HTTP/1.1 206 Partial Content\r\nConnection: keep-alive\r\n"
       "Content-Type: multipart/byteranges; boundary=XYZ\r\n\r\n",
       true, 0, 0, 0, 1},
      // Field names in any ASCII case.
      {"every name in lower case",
       "HTTP/1.1 206 Partial Content\r\nconnection: keep-alive\r\ncontent-range: bytes 100-199/1000\r\n"
       "content-length: 100\r\n\r\n",
       true, 0, 100, 100, 0},
      {"Content-range spelled as Apache does",
       "HTTP/1.1 206 Partial Content\r\nContent-range: bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       true, 1, 100, 100, 0},
      {"names in upper and mixed case",
       "HTTP/1.1 206 Partial Content\r\nCONNECTION: Keep-Alive\r\nCONTENT-RANGE: bytes 7-11/20\r\n"
       "cOnTeNt-LeNgTh: 5\r\n\r\n",
       true, 0, 7, 5, 0},
      {"lower-case Content-Length of a 200", "HTTP/1.1 200 OK\r\ncontent-length: 42\r\n\r\n", true, 1, 0, 42, 0},
      {"lower-case multipart Content-Type",
       "HTTP/1.1 206 Partial Content\r\ncontent-type: multipart/byteranges; boundary=XYZ\r\n\r\n",
       true, 1, 0, 0, 1},
      // A name whose value is not the one looked for does not hide a later one.
      {"Content-Type named twice",
       "HTTP/1.1 206 Partial Content\r\ncontent-type: text/plain\r\nContent-type: multipart/byteranges\r\n\r\n",
       true, 1, 0, 0, 1},
      // Still exactly one space after the colon.
      {"Connection without a space", "HTTP/1.1 200 OK\r\nconnection:keep-alive\r\nContent-Length: 3\r\n\r\n",
       true, 1, 0, 3, 0},
      {"Content-Length without a space", "HTTP/1.1 200 OK\r\ncontent-length:42\r\n\r\n", false, 1, 0, 0, 0},
      {"Content-Range without a space",
       "HTTP/1.1 206 Partial Content\r\ncontent-range:bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       false, 1, 0, 0, 0},
      {"Content-Range with two spaces",
       "HTTP/1.1 206 Partial Content\r\ncontent-range:  bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       false, 1, 0, 0, 0},
      {"multipart Content-Type with two spaces",
       "HTTP/1.1 206 Partial Content\r\nContent-Type:  multipart/byteranges; boundary=XYZ\r\n\r\n",
       false, 1, 0, 0, 0},
      // A number skips leading white space, so a second space before it is read through.
      {"Content-Length with two spaces", "HTTP/1.1 200 OK\r\nContent-Length:  42\r\n\r\n", true, 1, 0, 42, 0},
      // The values looked for keep their spelling.
      {"range unit in upper case",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: Bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       false, 1, 0, 0, 0},
      {"multipart media type in upper case",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: Multipart/Byteranges; boundary=XYZ\r\n\r\n",
       false, 1, 0, 0, 0},
      {"301", "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n", false, 1, 0, 0, 0},
      {"302", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", false, 1, 0, 0, 0},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n", false, 0, 0, 0, 0},
      {"416", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", false, 1, 0, 0, 0},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false, 1, 0, 0, 0},
      {"status line too short", "HTTP/1.1 20", false, 1, 0, 0, 0},
      {"empty block", "", false, 1, 0, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // closeAfter is seeded with 1 and the rest with 0, the same values most rows expect. A parser
    // that left them untouched would pass here, which is why the next test seeds the opposite
    // values.
    int32_t closeAfter = 1, start = 0, contentLength = 0, multipart = 0;
    // closeAfter and multipart are compared on every row. start and contentLength are compared
    // only on success, since a rejected block may leave them partly written.
    EXPECT_EQ(ParseResponseHeader(c.block.c_str(), &closeAfter, &start, &contentLength, &multipart), c.ok);
    EXPECT_EQ(closeAfter, c.closeAfter);
    EXPECT_EQ(multipart, c.multipart);
    if (c.ok) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(contentLength, c.contentLength);
    }
  }
}

// Seeds closeAfter with 0 and multipart with 1, the opposite of what a plain 200 yields. Passing
// shows the parser writes both outputs from scratch rather than only when it finds a matching
// header.
TEST(ParseResponseHeader, ResetsMultipartAndCloseAfterFirst) {
  int32_t closeAfter = 0, start = 0, contentLength = 0, multipart = 1;
  EXPECT_TRUE(ParseResponseHeader("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", &closeAfter, &start,
                                  &contentLength, &multipart));
  EXPECT_EQ(closeAfter, 1);
  EXPECT_EQ(multipart, 0);
}

// A part's length is last minus first plus one: "1000-1499" gives 500 and "7-7" gives 1. A last
// position below the first ("10-5") or a missing last position fails. A later Content-Range still
// counts after an earlier one whose unit is not "bytes".
TEST(ParsePartHeader, ReadsFirstAndLastPosition) {
  struct PartCase {
    const char* block;
    bool ok;
    int32_t start;
    int32_t length;
  };
  const PartCase cases[] = {
      {"\r\n--B\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/5000\r\n\r\n", true, 0, 2},
      {"--B\r\nContent-Range: bytes 1000-1499/5000\r\n\r\n", true, 1000, 500},
      {"Content-Range: bytes 7-7/8\r\n\r\n", true, 7, 1},
      {"Content-Range: bytes 10-5/100\r\n\r\n", false, 0, 0},
      {"Content-Range: bytes 10\r\n\r\n", false, 0, 0},
      // Apache's part header, and other spellings of the name.
      {"\r\n--B\r\nContent-type: text/plain\r\nContent-range: bytes 0-1/5000\r\n\r\n", true, 0, 2},
      {"--B\r\ncontent-range: bytes 100-109/5000\r\n\r\n", true, 100, 10},
      {"CONTENT-RANGE: bytes 7-7/8\r\n\r\n", true, 7, 1},
      {"Content-Range: items 1-2\r\ncontent-range: bytes 3-4/9\r\n\r\n", true, 3, 2},
      {"Content-range:bytes 0-1/5000\r\n\r\n", false, 0, 0},
      {"Content-range:  bytes 0-1/5000\r\n\r\n", false, 0, 0},
      {"Content-Range: BYTES 0-1/5000\r\n\r\n", false, 0, 0},
      {"--B\r\nContent-Type: text/plain\r\n\r\n", false, 0, 0},
      // A range wider than a signed 32-bit length is no range at all.
      {"Content-Range: bytes -2147483648-2147483647/1\r\n\r\n", false, 0, 0},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.block);
    // Both outputs start at -1, so a row that reports success without writing them cannot match
    // its expected values.
    int32_t start = -1, length = -1;
    EXPECT_EQ(ParsePartHeader(c.block, &start, &length), c.ok);
    if (c.ok) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(length, c.length);
    }
  }
}

// Leading spaces, tabs, CR and LF are skipped. An optional sign must touch the first digit, so "-
// 5" reads as 0. Reading stops at the first non-digit, and text with no digits gives 0. Values
// beyond the int32 range clamp to 2147483647 or to -2147483648, which is written as -2147483647 -
// 1 because 2147483648 is not an int literal.
TEST(ParseDecimal, ReadsLikeTheWireNumbers) {
  struct NumberCase {
    const char* text;
    int32_t value;
  };
  const NumberCase cases[] = {
      {"123", 123},        {"  42abc", 42},       {"-17", -17},
      {"+8", 8},           {"abc", 0},            {"", 0},
      {"- 5", 0},          {"\t\r\n9", 9},        {"2147483647", 2147483647},
      {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDecimal(c.text), c.value);
  }
}

}  // namespace
