/*
 * Implements ByteReader's attach and read steps. Attach resets the cursor, then either points at
 * the buffer's bytes or copies them into storage the reader owns. Each read checks Remaining()
 * before touching memory and moves the position only when it succeeds.
 */
#include "config/byte_reader.h"

#include <cstring>
#include <new>

bool ByteReader::Attach(const ByteBuffer& buffer, bool copy) {
  owned_.reset();
  data_ = nullptr;
  position_ = 0;
  size_ = buffer.Length();
  if (size_ <= 0 || buffer.Data() == nullptr) {
    size_ = 0;
    return false;
  }
  if (!copy) {
    data_ = buffer.Data();
    return true;
  }
  owned_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size_)]);
  if (!owned_) {
    size_ = 0;
    return false;
  }
  std::memcpy(owned_.get(), buffer.Data(), static_cast<size_t>(size_));
  data_ = owned_.get();
  return true;
}

int32_t ByteReader::ReadInt32() {
  if (Remaining() < 4) return 0;
  const unsigned char* p = data_ + position_;
  // Assembles the bytes low to high, so 01 00 00 80 gives 0x80000001, which is returned as
  // -2147483647.
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                     uint32_t(p[3]) << 24;
  position_ += 4;
  // Two's complement reading without relying on an out-of-range conversion.
  return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : -static_cast<int32_t>(~v) - 1;
}

bool ByteReader::ReadBytes(void* dst, int32_t n) {
  if (n <= 0 || Remaining() < n) return false;
  std::memcpy(dst, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return true;
}
