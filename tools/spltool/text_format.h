// Small text helpers for spltool's output.
#pragma once
#include <cstdint>
#include <string>

namespace spltool {

// A JSON string literal, quotes included. Valid UTF-8 sequences pass as they
// are; every byte that is not part of one becomes \u00XX.
std::string JsonString(const std::string& bytes);
// Lower-case hex of n bytes.
std::string HexBytes(const uint8_t* data, size_t n);
// A FILETIME as "YYYY-MM-DD HH:MM:SS" in UTC.
std::string FormatFileTime(uint64_t fileTime);
// The name for a terminal: control bytes shown as '?'.
std::string PrintableName(const std::string& name);

}  // namespace spltool
