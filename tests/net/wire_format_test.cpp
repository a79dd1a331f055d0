// The wire writer and reader: golden bytes, round trips, framed records and
// reads past the end.
#include "net/wire_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/session_messages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies as many bytes as the capacity says, so it shows exactly the message only once Finish has
// been called on the writer.
Bytes Written(const ByteBuffer& buffer) { return {buffer.data, buffer.data + buffer.capacity}; }

// The dispatcher's login: a known message for the writer into a package.
void BuildLoginDispatcher(NetPackage& package, std::u16string_view nickname) {
  // The package is set up with its address and type before a writer is attached to it, and Finish
  // comes last, after the whole body is in.
  NetPackageInit(&package, AddrSocket, 0, MsgLoginDispatcher);
  WireWriter writer(package);
  WriteDispatcherLogin(writer, nickname);
  writer.Finish();
}

TEST(WireFormat, DispatcherLoginGoldenBytes) {
  NetPackage package;
  BuildLoginDispatcher(package, u"abc");
  // Read in order: type 0x4500, length 0x12, a 16-bit 0x64, a count of 3, the three units and a
  // zero unit. That is 6 + 2 + 2 + 6 + 2 = 18 bytes, so the length counts its own header too.
  EXPECT_EQ(Written(package.payload), (Bytes{0x00, 0x45, 0x12, 0x00, 0x00, 0x00, 0x64, 0x00, 0x03, 0x00, 0x61, 0x00,
                                             0x62, 0x00, 0x63, 0x00, 0x00, 0x00}));
  // The capacity says the message length even though the storage is a 128-byte step.
  EXPECT_EQ(package.payload.capacity, 18u);
}

TEST(WireFormat, NumbersAreLittleEndianAndRoundTrip) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  writer.PutU8(0xAB);
  writer.PutU16(0x1234);
  writer.PutU32(0x89ABCDEF);
  writer.PutI16(-2);
  writer.PutI32(-3);
  writer.PutF32(1.0f);
  writer.PutF64(-2.5);
  writer.Finish();
  // The fields take 1 + 2 + 4 + 2 + 4 + 4 + 8 = 25 bytes with no padding between them. Signed
  // values are two's complement, so -2 in 16 bits is FE FF, and the floats are their IEEE bits
  // with the low byte first.
  EXPECT_EQ(Written(buffer), (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF,
                                    0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}));

  WireReader reader(buffer);
  EXPECT_EQ(reader.GetU8(), 0xAB);
  EXPECT_EQ(reader.GetU16(), 0x1234);
  EXPECT_EQ(reader.GetU32(), 0x89ABCDEFu);
  EXPECT_EQ(reader.GetI16(), -2);
  EXPECT_EQ(reader.GetI32(), -3);
  EXPECT_EQ(reader.GetF32(), 1.0f);
  EXPECT_EQ(reader.GetF64(), -2.5);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Failed());
}

TEST(WireFormat, StringFormsGoldenAndRoundTrip) {
  enum Form { kStr16, kStr16Opt, kStr32Opt, kStr32 };
  struct Case {
    Form form;
    std::u16string text;
    Bytes expected;
  };
  // The number in a form's name is the width of its count in bits. The plain forms write a zero
  // unit even after empty text, so an empty kStr32 takes 4 + 2 bytes. The Opt forms stop after a
  // zero count. With text in them, both kinds of one width give the same bytes.
  const Case cases[] = {
      {kStr16, u"", {0, 0, 0, 0}},
      {kStr16, u"a\u0416", {2, 0, 0x61, 0, 0x16, 0x04, 0, 0}},
      {kStr16Opt, u"", {0, 0}},
      {kStr16Opt, u"a", {1, 0, 0x61, 0, 0, 0}},
      {kStr32Opt, u"", {0, 0, 0, 0}},
      {kStr32Opt, u"a", {1, 0, 0, 0, 0x61, 0, 0, 0}},
      {kStr32, u"", {0, 0, 0, 0, 0, 0}},
      {kStr32, u"a", {1, 0, 0, 0, 0x61, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    WireWriter writer(buffer);
    if (c.form == kStr16) writer.PutStr16(c.text);
    if (c.form == kStr16Opt) writer.PutStr16Opt(c.text);
    if (c.form == kStr32Opt) writer.PutStr32Opt(c.text);
    if (c.form == kStr32) writer.PutStr32(c.text);
    writer.PutU8(0x5A);  // what follows is found where the form ends
    writer.Finish();
    Bytes expected = c.expected;
    expected.push_back(0x5A);
    EXPECT_EQ(Written(buffer), expected) << c.form << " " << c.text.size();

    WireReader reader(buffer);
    std::u16string read;
    if (c.form == kStr16) read = reader.GetStr16();
    if (c.form == kStr16Opt) read = reader.GetStr16Opt();
    if (c.form == kStr32Opt) read = reader.GetStr32Opt();
    if (c.form == kStr32) read = reader.GetStr32();
    EXPECT_EQ(read, c.text);
    // Getting the marker back shows that the reader used up exactly the form's bytes. Reading an
    // empty text with the wrong form would go wrong here, as the two differ by the two bytes of
    // the terminator.
    EXPECT_EQ(reader.GetU8(), 0x5A);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Failed());
  }
}

TEST(WireFormat, TextEndsAtItsFirstZeroUnit) {
  // The count says 3 units: 'a', a zero and 'b', followed by the terminator. The text is cut at
  // the inner zero, but the reader still moves on by 2 + 6 + 2 = 10 bytes, so the next read finds
  // 0x7F.
  const Bytes bytes{3, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0, 0x7F};
  WireReader reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(reader.GetStr16(), u"a");
  EXPECT_EQ(reader.GetU8(), 0x7F);  // the whole form was consumed
  EXPECT_FALSE(reader.Failed());
}

TEST(WireFormat, Name32IsCutAndPadded) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  writer.PutName32(u"abcdefghijklmnopqrst");  // 20 units
  writer.PutName32(u"\u0416x");
  writer.Finish();
  // A name field is 32 bytes whatever its text, that is 15 units and a zero. The 20 units are cut
  // to 'a' to 'o', and the second name takes 4 bytes followed by 28 zeros.
  ASSERT_EQ(buffer.capacity, 64u);
  const Bytes bytes = Written(buffer);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bytes[2 * i], 'a' + i);
  EXPECT_EQ(bytes[30], 0);
  EXPECT_EQ(bytes[31], 0);
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 36), (Bytes{0x16, 0x04, 0x78, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.end()), Bytes(28, 0));

  WireReader reader(buffer);
  EXPECT_EQ(reader.GetName32(), u"abcdefghijklmno");
  EXPECT_EQ(reader.GetName32(), u"\u0416x");
  EXPECT_TRUE(reader.AtEnd());

  // A peer's field with no terminator keeps 15 units; a 12-byte field of an old save reads as such.
  Bytes full(32, 0);
  // Fills all 16 units with 'A' to 'P'. The last one sits in the terminator's place, so 'P' is
  // dropped although the reader still consumes the full field.
  for (int i = 0; i < 16; ++i) full[2 * i] = static_cast<std::uint8_t>('A' + i);
  WireReader unterminated(full.data(), 32);
  EXPECT_EQ(unterminated.GetName32(), u"ABCDEFGHIJKLMNO");
  EXPECT_TRUE(unterminated.AtEnd());
  const Bytes old{'B', 0, 'o', 0, 'b', 0, 0, 0, 0, 0, 0, 0};
  WireReader oldName(old.data(), 12);
  EXPECT_EQ(oldName.GetNameField(12), u"Bob");
  EXPECT_TRUE(oldName.AtEnd());
}

TEST(WireFormat, WorldPositionIsSixteenBytes) {
  WorldPosition position;
  position.tileX = -1;
  position.tileZ = 2;
  position.x = 1.0f;
  position.y = -2.0f;
  position.z = 0.5f;
  ByteBuffer buffer;
  WireWriter writer(buffer);
  writer.PutWorldPosition(position);
  writer.Finish();
  // Two 16-bit tiles and three 32-bit floats: 2 * 2 + 3 * 4 = 16 bytes, in the order tileX, tileZ,
  // x, y, z.
  EXPECT_EQ(Written(buffer),
            (Bytes{0xFF, 0xFF, 2, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}));
  WireReader reader(buffer);
  const WorldPosition read = reader.GetWorldPosition();
  EXPECT_EQ(read.tileX, -1);
  EXPECT_EQ(read.tileZ, 2);
  EXPECT_EQ(read.x, 1.0f);
  EXPECT_EQ(read.y, -2.0f);
  EXPECT_EQ(read.z, 0.5f);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(WireFormat, NestedRecordsHaveTheirLengthsWrittenLast) {
  // A container after an 8-byte file header, as in a saved session.
  ByteBuffer buffer;
  WireWriter writer(buffer, 8);
  // BeginRecord returns a handle that EndRecord needs to fill in the length. The inner records
  // have to be closed before the container, whose length covers them: each is 6 + 4 + 4 + 1 = 15
  // bytes and the container 6 + 2 * 15 = 36.
  const std::uint32_t container = writer.BeginRecord(0x4609);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t record = writer.BeginRecord(0x460A);
    writer.PutU32(i);
    writer.PutU32(1);
    writer.PutU8(0);
    writer.EndRecord(record);
  }
  writer.EndRecord(container);
  writer.Finish();
  ASSERT_TRUE(writer.Ok());
  ASSERT_EQ(buffer.capacity, 8u + 6 + 2 * 15);
  const Bytes bytes = Written(buffer);
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 14), (Bytes{0x09, 0x46, 36, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.begin() + 29),
            (Bytes{0x0A, 0x46, 15, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

  WireReader reader(buffer, 8);
  WireRecord outer;
  ASSERT_TRUE(reader.GetRecord(outer));
  EXPECT_EQ(outer.type, 0x4609);
  EXPECT_EQ(outer.start, 8u);
  // A record starts at its header and its length includes it, so the end is 8 + 36 = 44, counted
  // from the start of the buffer and not from the reader's first position.
  EXPECT_EQ(outer.End(), 44u);
  WireReader body = reader.RecordBody(outer);
  std::uint32_t count = 0;
  while (!body.AtEnd()) {
    WireRecord inner;
    ASSERT_TRUE(body.GetRecord(inner));
    EXPECT_EQ(inner.type, 0x460A);
    WireReader fields = body.RecordBody(inner);
    EXPECT_EQ(fields.GetU32(), count);
    EXPECT_EQ(fields.GetU32(), 1u);
    EXPECT_EQ(fields.GetU8(), 0);
    EXPECT_TRUE(fields.AtEnd());
    // The fields were read through a reader of their own, so the outer body is taken to the
    // record's end explicitly. This also holds for a record with more fields than its reader
    // knows.
    body.SkipTo(inner.End());
    ++count;
  }
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(body.Failed());
  reader.SkipTo(outer.End());
  EXPECT_TRUE(reader.AtEnd());
}

TEST(WireFormat, BadRecordHeadersFailTheReader) {
  const Bytes cases[] = {
      {0x0A, 0x46, 5, 0, 0, 0},            // shorter than its header
      {0x0A, 0x46, 16, 0, 0, 0, 1, 2, 3},  // ends beyond the block
      {0x0A, 0x46, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x0A, 0x46, 6, 0},  // not even a header
  };
  for (const Bytes& bytes : cases) {
    WireReader reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    WireRecord record;
    EXPECT_FALSE(reader.GetRecord(record));
    EXPECT_TRUE(reader.Failed());
    // The body of a rejected record is a reader that has failed already, so a caller who carries
    // on gets zeros and no stray bytes.
    EXPECT_TRUE(reader.RecordBody(record).Failed());
  }
}

TEST(WireFormat, ReadingPastTheEndReturnsZeroAndFailsOnce) {
  const Bytes bytes{1, 2, 3, 4, 5};
  WireReader reader(bytes.data(), 5);
  EXPECT_EQ(reader.GetU32(), 0x04030201u);
  // Four bytes are wanted and one is left. The read gives zero as a whole, not a number made from
  // the part that was there.
  EXPECT_EQ(reader.GetU32(), 0u);  // only one byte left
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.GetU8(), 0);  // a failed reader reads nothing more, even what is there
  EXPECT_EQ(reader.GetF64(), 0.0);
  EXPECT_EQ(reader.GetStr16(), u"");
  std::uint8_t block[3] = {9, 9, 9};
  EXPECT_FALSE(reader.GetBytes(block, 3));
  // A failed block read clears the caller's buffer, so the 9 put there beforehand is gone and old
  // contents cannot pass for data.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(reader.GetWorldPosition().tileX, 0);
}

TEST(WireFormat, CountsAreCheckedBeforeAnythingGrows) {
  {
    const Bytes bytes{0xFF, 0xFF, 0x61, 0};  // claims 65535 units
    WireReader reader(bytes.data(), 4);
    // 65535 units would need 131070 bytes and two are left, so the count is refused before any
    // text is built.
    EXPECT_EQ(reader.GetStr16(), u"");
    EXPECT_TRUE(reader.Failed());
  }
  {
    const Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    WireReader reader(bytes.data(), 6);
    EXPECT_EQ(reader.GetStr32Opt(), u"");
    EXPECT_TRUE(reader.Failed());
  }
  {
    const Bytes bytes(44, 0);
    WireReader reader(bytes.data(), 44);
    // Two items of 22 bytes fill the 44 exactly, which is allowed; three would need 66.
    EXPECT_TRUE(reader.CheckCount(2, 22));
    EXPECT_FALSE(reader.CheckCount(3, 22));
    EXPECT_TRUE(reader.Failed());
  }
  {
    const Bytes bytes(8, 0);
    WireReader reader(bytes.data(), 8);
    // The product has to be formed in 64 bits. In 32 bits 0xFFFFFFFF * 0xFFFFFFFF wraps round to
    // 1, which would seem to fit into the 8 bytes.
    EXPECT_FALSE(reader.CheckCount(0xFFFFFFFFull, 0xFFFFFFFFu));
  }
}

TEST(WireFormat, FiniteFloatCheck) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  writer.PutF32(3.5f);
  writer.PutF32(std::numeric_limits<float>::quiet_NaN());
  writer.PutF64(std::numeric_limits<double>::infinity());
  writer.Finish();
  {
    WireReader reader(buffer);
    EXPECT_EQ(reader.GetFiniteF32(), 3.5f);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.GetFiniteF32(), 0.0f);
    EXPECT_TRUE(reader.Failed());
  }
  {
    // A fresh reader is needed because the one above has failed and would return zero for
    // anything. It starts at 8, behind the two 4-byte floats, where the infinity lies.
    WireReader reader(buffer, 8);
    EXPECT_EQ(reader.GetFiniteF64(), 0.0);
    EXPECT_TRUE(reader.Failed());
  }
}

TEST(WireFormat, ReaderStartsAtItsPositionAndSkipsOnlyForward) {
  const Bytes bytes{1, 2, 3, 4};
  WireReader beyond(bytes.data(), 4, 5);
  EXPECT_TRUE(beyond.Failed());
  WireReader reader(bytes.data(), 4, 2);
  EXPECT_EQ(reader.GetU8(), 3);
  // Skipping to the very end is allowed and leaves a good reader. Going back to 1 afterwards is an
  // error and fails it.
  reader.SkipTo(4);
  EXPECT_TRUE(reader.AtEnd());
  reader.SkipTo(1);
  EXPECT_TRUE(reader.Failed());

  const ByteBuffer empty;  // an empty body: no block at all
  WireReader nothing(empty);
  // Being at the end is not a failure in itself; only the read that follows makes it one.
  EXPECT_TRUE(nothing.AtEnd());
  EXPECT_EQ(nothing.GetU8(), 0);
  EXPECT_TRUE(nothing.Failed());
}

TEST(MessageRegister, RelayedTypes) {
  const std::uint32_t nearTrain[] = {0x4617, 0x4639, 0x463A, 0x463C, 0x463D};
  for (std::uint32_t type : nearTrain) {
    EXPECT_TRUE(IsOpaqueRelayed(type)) << std::hex << type;
    EXPECT_TRUE(IsRelayedNearTrain(type)) << std::hex << type;
  }
  for (std::uint32_t type : {0x461Bu, 0x461Du}) {
    EXPECT_TRUE(IsOpaqueRelayed(type)) << std::hex << type;
    EXPECT_FALSE(IsRelayedNearTrain(type)) << std::hex << type;
  }
  // Several of these lie right beside relayed types, such as 0x461C between 0x461B and 0x461D, or
  // 0x463B between 0x463A and 0x463C. The register therefore has to name single types and cannot
  // test a range.
  for (std::uint32_t type : {0x4618u, 0x461Cu, 0x463Bu, 0x4638u, 0x462Du, 0u}) {
    EXPECT_FALSE(IsOpaqueRelayed(type)) << std::hex << type;
    EXPECT_FALSE(IsRelayedNearTrain(type)) << std::hex << type;
  }
}

}  // namespace
