// Reading the header block of a range answer and the part headers of a
// "multipart/byteranges" body. Header names match in any ASCII case, with
// exactly one space after the colon, anywhere in the block; the value texts
// "bytes " and "multipart/byteranges" match only as spelled.
#pragma once
#include <cstdint>

// Parses a NUL-terminated response header block. Callers set the outputs to
// 1, 0, 0, 0 first. `closeAfter` is 0 only when a "Connection: " value of at
// most 23 characters contains keep-alive (any case). Status 200 needs
// "Content-Length: " and gives start 0; status 206 is either multipart
// ("Content-Type: multipart/byteranges": `multipart` 1, nothing else read) or
// needs "Content-Range: bytes " and "Content-Length: ". Every other status,
// or a missing header, gives false.
bool ParseResponseHeader(const char* block, int32_t* closeAfter, int32_t* start,
                         int32_t* contentLength, int32_t* multipart);

// Parses one part header of a multipart body: "Content-Range: bytes S-E"
// gives start S and length E - S + 1. False when the header or the '-' is
// missing or E < S.
bool ParsePartHeader(const char* block, int32_t* start, int32_t* length);

// Reads a decimal number the way the wire numbers are read: leading white
// space and one sign allowed, digits up to the first non-digit, 0 when there
// is none. Values beyond the signed 32-bit range saturate.
int32_t ParseDecimal(const char* text);
