// Hex and base64 text of byte strings: key files, build settings and tool
// output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lower-case hex, two digits a byte.
std::string HexText(const uint8_t* data, size_t n);
// Exactly 2 * n hex digits (either case) into out[0 .. n); false otherwise.
bool ParseHexText(std::string_view text, uint8_t* out, size_t n);
// Standard base64 (RFC 4648, "+/", "=" padding required) of exactly n bytes.
bool ParseBase64Text(std::string_view text, uint8_t* out, size_t n);
// The text without leading and trailing spaces, tabs, CR and LF.
std::string_view TrimSpace(std::string_view text);
