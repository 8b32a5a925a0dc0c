/*
 * Lists a package's header fields and its entries, as text or as one JSON object. List opens the
 * package through OpenPackage, then for each index entry reads the entry header at its offset and
 * decodes it. Each result is kept in a Listed record that points into the index. Both printers
 * work only from those records. The exit status is failure when any entry failed its check, and
 * the whole listing is printed first.
 */
#include <vector>

#include "platform/file.h"
#include "tools/spltool/package_reader.h"
#include "tools/spltool/spltool.h"
#include "tools/spltool/text_format.h"

namespace spltool {

namespace {

// Holds a pointer into index.entries, so a record is valid only while that index lives.
struct Listed {
  const SplIndexEntry* entry;
  bool haveHeader = false;  // 32 bytes were read at the entry's offset
  SplEntryHeader header;
  // Stays WrongLength when ReadRange fails, so an unreadable entry counts as bad.
  SplEntryCheck check = SplEntryCheck::WrongLength;
};

// Joins the entry's low and high last-write halves into one value through plat::FileTime.
uint64_t LastWrite(const SplIndexEntry& e) {
  return plat::FileTime{e.lastWriteLow, e.lastWriteHigh}.Value();
}

void PrintJson(const PackageIndex& index, const std::vector<Listed>& listed, std::ostream& out) {
  out << "{\"entryCount\":" << index.header.entryCount << ",\"indexOffset\":" << index.header.indexOffset
      << ",\"indexSize\":" << index.header.indexSize << ",\"entries\":[";
  bool first = true;
  for (const Listed& l : listed) {
    const SplIndexEntry& e = *l.entry;
    out << (first ? "" : ",") << "{\"name\":" << JsonString(e.name) << ",\"digest\":\"" << e.digest.Hex()
        << "\",\"offset\":" << e.offset << ",\"key\":\"" << HexBytes(e.key.data(), e.key.size())
        << "\",\"lastWrite\":" << LastWrite(e);
    // Without a complete header the three header fields are written as null, so every object has
    // the same keys.
    if (l.haveHeader) {
      out << ",\"compression\":" << l.header.compression << ",\"unpackedSize\":" << l.header.unpackedSize
          << ",\"storedSize\":" << l.header.storedSize;
    } else {
      out << ",\"compression\":null,\"unpackedSize\":null,\"storedSize\":null";
    }
    // The error key appears only for entries that failed their check.
    if (l.check != SplEntryCheck::Ok) out << ",\"error\":" << JsonString(Describe(l.check));
    out << "}";
    first = false;
  }
  out << "]}\n";
}

void PrintText(const PackageIndex& index, const std::vector<Listed>& listed, std::ostream& out) {
  out << "entryCount " << index.header.entryCount << ", indexOffset " << index.header.indexOffset
      << ", indexSize " << index.header.indexSize << ", " << listed.size() << " distinct names\n";
  for (const Listed& l : listed) {
    const SplIndexEntry& e = *l.entry;
    out << PrintableName(e.name);
    if (l.haveHeader) {
      out << "  " << l.header.unpackedSize << " bytes, " << l.header.storedSize << " stored, "
          << (l.header.compression == kSplStored ? "stored" : "compressed");
    }
    // The entry's digest is shown with the "md5" label.
    out << "  md5 " << e.digest.Hex() << "  " << FormatFileTime(LastWrite(e)) << " UTC";
    if (l.check != SplEntryCheck::Ok) out << "  [" << Describe(l.check) << "]";
    out << "\n";
  }
}

}  // namespace

int List(const std::string& package, bool json, std::ostream& out, std::ostream& err) {
  PackageReader reader;
  PackageIndex index;
  if (!OpenPackage(package, &reader, &index, err)) return kExitFailed;
  std::vector<Listed> listed;
  bool allGood = true;
  std::vector<uint8_t> bytes;
  for (const auto& kv : index.entries) {
    Listed l;
    l.entry = &kv.second;
    if (reader.ReadRange(kv.second.offset, kSplEntryHeaderSize, &bytes)) {
      l.check = DecodeSplEntryHeader(bytes.data(), bytes.size(), &l.header);
      // A range cut short by the end of the file still returns true and is decoded, so
      // DecodeSplEntryHeader reports the short header; haveHeader is set only for a full header.
      l.haveHeader = bytes.size() == kSplEntryHeaderSize;
    }
    // Entries after a bad one are still read and listed.
    allGood = allGood && l.check == SplEntryCheck::Ok;
    listed.push_back(l);
  }
  if (json) {
    PrintJson(index, listed, out);
  } else {
    PrintText(index, listed, out);
  }
  return allGood ? kExitOk : kExitFailed;
}

}  // namespace spltool
