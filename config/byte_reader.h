// A forward cursor over the bytes of a ByteBuffer. Reads never go past the
// end: a short read leaves the position where it was.
#pragma once
#include <cstdint>
#include <memory>

#include "config/byte_buffer.h"

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Starts reading `buffer` from its first byte. With `copy` the reader keeps
  // its own copy; otherwise the buffer must outlive the reader. False when the
  // buffer is empty (the reader is then at its end) or the copy cannot be made.
  bool Attach(const ByteBuffer& buffer, bool copy);
  bool AtEnd() const { return position_ >= size_; }
  // Little-endian signed 32-bit number; 0 without advancing when fewer than
  // four bytes remain (indistinguishable from a stored 0).
  int32_t ReadInt32();
  // Copies n bytes to dst; false without reading when n <= 0 or fewer than n
  // bytes remain.
  bool ReadBytes(void* dst, int32_t n);
  int32_t Position() const { return position_; }

 private:
  int32_t Remaining() const { return size_ - position_; }

  const unsigned char* data_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
  std::unique_ptr<unsigned char[]> owned_;
};
