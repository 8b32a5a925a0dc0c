// An owned, zero-filled block of bytes that is always followed by one more
// zero byte, so its contents can be read as text without a bound check.
#pragma once
#include <cstdint>
#include <memory>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Drops the old contents, then holds n zero bytes. False (and empty) when n
  // is negative or the allocation fails.
  bool Resize(int32_t n);
  unsigned char* Data() { return data_.get(); }
  const unsigned char* Data() const { return data_.get(); }
  int32_t Length() const { return length_; }
  void Free();

 private:
  std::unique_ptr<unsigned char[]> data_;
  int32_t length_ = 0;
};
