#include "config/byte_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/byte_buffer.h"

namespace {

void FillBytes(ByteBuffer* buffer, std::initializer_list<unsigned char> bytes) {
  ASSERT_TRUE(buffer->Resize(static_cast<int32_t>(bytes.size())));
  std::memcpy(buffer->Data(), bytes.begin(), bytes.size());
}

TEST(ByteBuffer, ResizeZeroesAndKeepsATrailingZero) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Resize(3));
  buffer.Data()[0] = 7;
  ASSERT_TRUE(buffer.Resize(5));  // old contents are dropped
  EXPECT_EQ(5, buffer.Length());
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(0, buffer.Data()[i]) << i;
}

TEST(ByteBuffer, NegativeResizeFailsAndEmpties) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Resize(4));
  EXPECT_FALSE(buffer.Resize(-1));
  EXPECT_EQ(0, buffer.Length());
  EXPECT_EQ(nullptr, buffer.Data());
}

TEST(ByteReader, ReadsLittleEndianSignedWords) {
  ByteBuffer buffer;
  FillBytes(&buffer, {0x90, 0x94, 0x50, 0x23, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80});
  ByteReader reader;
  ASSERT_TRUE(reader.Attach(buffer, false));
  EXPECT_EQ(0x23509490, reader.ReadInt32());
  EXPECT_EQ(-1, reader.ReadInt32());
  EXPECT_EQ(INT32_MIN, reader.ReadInt32());
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ByteReader, ShortReadsFailWithoutMoving) {
  ByteBuffer buffer;
  FillBytes(&buffer, {1, 2, 3});
  ByteReader reader;
  ASSERT_TRUE(reader.Attach(buffer, false));
  unsigned char out[4] = {};
  EXPECT_EQ(0, reader.ReadInt32());
  EXPECT_FALSE(reader.ReadBytes(out, 4));
  EXPECT_FALSE(reader.ReadBytes(out, 0));
  EXPECT_FALSE(reader.ReadBytes(out, -1));
  EXPECT_EQ(0, reader.Position());
  EXPECT_TRUE(reader.ReadBytes(out, 3));
  EXPECT_EQ(3, out[2]);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ByteReader, EmptyBufferLeavesReaderAtItsEnd) {
  ByteBuffer buffer;
  ByteReader reader;
  EXPECT_FALSE(reader.Attach(buffer, true));
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ByteReader, CopyOutlivesTheBuffer) {
  ByteBuffer buffer;
  FillBytes(&buffer, {5, 0, 0, 0});
  ByteReader reader;
  ASSERT_TRUE(reader.Attach(buffer, true));
  buffer.Free();
  EXPECT_EQ(5, reader.ReadInt32());
}

}  // namespace
