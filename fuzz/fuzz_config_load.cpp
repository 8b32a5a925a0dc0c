// Reads arbitrary bytes as an AutoUpdate.cfg; whatever loads must write back
// into a file that loads again to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/byte_buffer.h"
#include "config/config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static ConfigStore store;  // the tables are built once
  ByteBuffer bytes;
  if (!bytes.Resize(static_cast<int32_t>(size))) return 0;
  if (size > 0) std::memcpy(bytes.Data(), data, size);
  store.LoadFromBuffer(bytes);

  const std::vector<unsigned char> image = store.FileImage();
  ByteBuffer written;
  if (!written.Resize(static_cast<int32_t>(image.size()))) return 0;
  if (!image.empty()) std::memcpy(written.Data(), image.data(), image.size());
  static ConfigStore again;
  if (!again.LoadFromBuffer(written) || again.Entries() != store.Entries()) std::abort();
  return 0;
}
