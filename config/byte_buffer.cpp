#include "config/byte_buffer.h"

#include <cstddef>
#include <cstring>
#include <new>

bool ByteBuffer::Resize(int32_t n) {
  Free();
  if (n < 0) return false;
  // n + 1 is computed in size_t: n = INT32_MAX must not overflow.
  const size_t bytes = static_cast<size_t>(n) + 1;
  data_.reset(new (std::nothrow) unsigned char[bytes]);
  if (!data_) return false;
  std::memset(data_.get(), 0, bytes);
  length_ = n;
  return true;
}

void ByteBuffer::Free() {
  data_.reset();
  length_ = 0;
}
