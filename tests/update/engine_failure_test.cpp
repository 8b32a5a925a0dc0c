// Every way an update can fail after its set-up, one row each: the package
// or the server is bent in one place, and the run must end with the row's
// state and log line, writing nothing it should not.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "tests/update/engine_fixture.h"
#include "tests/update/package_model.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace enginetest {
namespace {

// Which request the server answers with status 500 instead of serving it.
enum class Refuse { Nothing, Header, Index, EntryData };

// One table row: bend edits the default one-entry model before encoding, and state and logLine are
// the expected outcome. Rows that leave off the trailing fields refuse nothing, serve the whole
// package and expect the entry to be requested.
struct FailureCase {
  const char* title;
  std::function<void(PackageModel&)> bend;
  int32_t state;
  std::string logLine;  // empty: no line is expected (checked: no entry line)
  Refuse refuse = Refuse::Nothing;
  // Zero means no cut, so a package can never be cut to nothing.
  size_t cutPackageTo = 0;  // serve only this many bytes
  // When false, the test also checks that no line mentions /a.txt and that no file was counted for
  // fetching.
  bool entryRequested = true;
};

// Ten bytes, so the default entry unpacks to 10 and the rows below bend its sizes around that.
const std::string kContent = "abcdefghij";
// The name is 503 characters: 1 + 200 + 1 + 200 + 1 + 100.
const std::string kLongName =
    "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(100, 'c');

std::string Repeated(char c, size_t n) { return std::string(n, c); }

std::vector<FailureCase> Cases() {
  return {
      // The package header.
      {"header magic in the other byte order", [](PackageModel& m) { m.magic = 0x314C5053; },
       ServerFailed, "获取服务器spl文件头失败2", Refuse::Nothing, 0, false},
      {"header with no entries", [](PackageModel& m) { m.entryCount = 0; }, ServerFailed,
       "获取服务器spl文件头失败2", Refuse::Nothing, 0, false},
      {"header answer of 19 bytes", [](PackageModel&) {}, ServerFailed,
       "获取服务器spl文件头失败1", Refuse::Nothing, 19, false},
      {"header not served", [](PackageModel&) {}, ServerFailed, "文件头失败", Refuse::Header, 0,
       false},
      {"index larger than one range", [](PackageModel& m) { m.indexSize = 104857600; },
       ServerFailed, "获取服务器spl文件头失败4", Refuse::Nothing, 0, false},
      // The index: refused as a whole, without a log line or any entry request.
      {"index announcing 3 records holding 2",
       [](PackageModel& m) {
         // A second record makes two, while the header claims three.
         m.Add("/b.txt", "b");
         m.entryCount = 3;
       },
       LocalFailed, "", Refuse::Nothing, 0, false},
      {"index whose last record is one byte short",
       [](PackageModel& m) { m.indexSize = int32_t(48 + 6) - 1; }, LocalFailed, "",
       Refuse::Nothing, 0, false},
      {"index name climbing out of the folder",
       [](PackageModel& m) { m.entries[0].record.name = "/../x.txt"; }, LocalFailed, "",
       Refuse::Nothing, 0, false},
      {"index name with a colon", [](PackageModel& m) { m.entries[0].record.name = "/a:b"; },
       LocalFailed, "", Refuse::Nothing, 0, false},
      {"index not served", [](PackageModel&) {}, LocalFailed, "", Refuse::Index, 0, false},
      // Entry headers.
      {"entry header request refused",
       [](PackageModel& m) {
         // A negative offset, so the request for the entry header is refused.
         m.entries[0].record.offset = -5;
         m.entries[0].keepOffset = true;
       },
       ServerFailed, "获取服务器spl文件失败1"},
      {"entry header beyond the end of the package",
       [](PackageModel& m) {
         // An offset past the end of the package, expected to give the second entry-header log
         // line.
         m.entries[0].record.offset = 1000000;
         m.entries[0].keepOffset = true;
       },
       ServerFailed, "获取服务器spl文件失败2"},
      {"entry header magic wrong", [](PackageModel& m) { m.entries[0].header.magic = 0x19801013; },
       ServerFailed, "获取服务器spl文件失败3"},
      {"entry with no stored bytes", [](PackageModel& m) { m.entries[0].header.storedSize = 0; },
       ServerFailed, "获取服务器spl文件失败3"},
      {"entry storing more than it unpacks to",
       [](PackageModel& m) { m.entries[0].header.storedSize = 20; }, ServerFailed,
       "获取服务器spl文件失败3"},
      {"entry data larger than one range",
       [](PackageModel& m) {
         m.entries[0].header.storedSize = 104857600;
         m.entries[0].header.unpackedSize = 104857600;
       },
       ServerFailed, "获取服务器spl文件失败4"},
      // Entry data.
      {"entry data not served", [](PackageModel&) {}, ServerFailed, "下载spl文件失败:/a.txt",
       Refuse::EntryData},
      {"stored entry one byte short",
       [](PackageModel& m) {
         // The stored size and the data are both cut to 9, while the header still says 10
         // unpacked.
         m.entries[0].header.storedSize = 9;
         m.entries[0].data.resize(9);
       },
       LocalFailed, "spl文件压缩格式错误:/a.txt"},
      {"stream inflating one byte past the size",
       [](PackageModel& m) {
         m.entries.clear();
         // 300 bytes are compressed under a header claiming 299, so inflating overruns by one
         // byte.
         m.Add("/a.txt", Repeated('a', 300), true).header.unpackedSize = 299;
       },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"stream inflating past the buffer",
       [](PackageModel& m) {
         m.entries.clear();
         // 5000 bytes inflate far past the 100 the header allows.
         m.Add("/a.txt", Repeated('a', 5000), true).header.unpackedSize = 100;
       },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"stream that is not zlib", [](PackageModel& m) { m.entries[0].header.compression = 1; },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"data not matching the index digest", [](PackageModel& m) { m.entries[0].data[4] ^= 1; },
       ServerFailed, "spl文件校验失败:/a.txt"},
      // The same for entries large enough to be unpacked by the download
      // worker that fetched them.
      {"large stored entry one byte short",
       [](PackageModel& m) {
         m.entries.clear();
         // 400000 bytes, large enough for the download worker to unpack; the bends that follow
         // repeat the small rows at this size.
         ModelEntry& e = m.Add("/a.txt", Repeated('s', 400000));
         e.header.storedSize = 399999;
         e.data.resize(399999);
       },
       LocalFailed, "spl文件压缩格式错误:/a.txt"},
      {"large stream inflating one byte past the size",
       [](PackageModel& m) {
         m.entries.clear();
         m.Add("/a.txt", Repeated('a', 400000), true).header.unpackedSize = 399999;
       },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"large stream inflating past the buffer",
       [](PackageModel& m) {
         m.entries.clear();
         m.Add("/a.txt", Repeated('a', 900000), true).header.unpackedSize = 400000;
       },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"large stream that is not zlib",
       [](PackageModel& m) {
         m.entries.clear();
         m.Add("/a.txt", Repeated('n', 400000)).header.compression = 1;
       },
       LocalFailed, "解压缩spl文件失败:/a.txt"},
      {"large data not matching the index digest",
       [](PackageModel& m) {
         m.entries.clear();
         // Flips the low bit of byte 100, so the data no longer matches the index digest.
         m.Add("/a.txt", Repeated('d', 400000)).data[100] ^= 1;
       },
       ServerFailed, "spl文件校验失败:/a.txt"},
      // Writing.
      {"install folder and name too long for a path",
       [](PackageModel& m) { m.entries[0].record.name = kLongName; }, LocalFailed,
       "写入可执行文件失败:" + kLongName},
      // Accepted oddities.
      {"name with two dots inside a component",
       [](PackageModel& m) { m.entries[0].record.name = "/a..b/a.txt"; }, Succeeded, "更新成功"},
      {"index with bytes after its records", [](PackageModel& m) { m.indexTail = "padding"; },
       Succeeded, "更新成功"},
  };
}

// Lets gtest print a row by its title in failure messages instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.title; }

class EngineFailure : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailure, EndsWithItsStateAndLogLine) {
  const FailureCase& c = GetParam();
  PackageModel model;
  model.Add("/a.txt", kContent);
  c.bend(model);
  std::string package = model.Encode();
  // The cut comes after encoding, so the 19-byte row serves only part of the 20-byte package
  // header.
  if (c.cutPackageTo != 0) package.resize(c.cutPackageTo);
  Serve(package);

  // Stays -1 for rows that refuse nothing; the package header is refused at offset 0.
  int64_t refusedOffset = -1;
  if (c.refuse == Refuse::Header) refusedOffset = 0;
  // The default index is one 54-byte record for "/a.txt", read from the end of the package.
  if (c.refuse == Refuse::Index) refusedOffset = int64_t(package.size()) - 54;
  // The first entry's data follows the 20-byte package header and its 32-byte entry header, at
  // offset 52.
  if (c.refuse == Refuse::EntryData) refusedOffset = 20 + 32;
  // Every request for the refused offset gets a bare 500; all other requests get the default
  // reply.
  server_->SetRule([refusedOffset](const testsrv::RecordedRequest& r) {
    testsrv::Reply reply;
    if (r.WantedOffset() == refusedOffset) {
      reply.answer = testsrv::Answer::Status;
      reply.status = 500;
    }
    return reply;
  });

  // RunEngine also fails the test if no final state arrived within its time limit.
  EXPECT_EQ(RunEngine(), c.state);
  if (!c.logLine.empty()) {
    EXPECT_TRUE(HasLogLine(c.logLine)) << Log();
  }
  // A failed run must not have written /a.txt or logged success. Succeeding rows skip this check,
  // since one of them writes its entry under a different name.
  if (c.state != Succeeded) {
    EXPECT_FALSE(FileExists(Local("/a.txt")));
    EXPECT_FALSE(HasLogLine("更新成功"));
  }
  if (!c.entryRequested) {
    EXPECT_FALSE(HasLogLine("/a.txt"));
    EXPECT_EQ(g_updateCounters.filesToFetch, 0);
  }
  // No failure moves progress past where the set-up left it.
  if (c.state != Succeeded) {
    EXPECT_EQ(g_status.progress, 20);
  }
}

// Test names are built from the titles, with each character that is not a letter or digit replaced
// by '_', so "header with no entries" becomes header_with_no_entries.
INSTANTIATE_TEST_SUITE_P(Rows, EngineFailure, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p) {
                             // The unsigned char cast keeps isalnum defined for bytes above 127.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace enginetest
