// The byte store, its blocks and the bit reader on their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "stream/bit_stream.h"
#include "stream/pool.h"

namespace {

using namespace packetyard;
using Bytes = std::vector<uint8_t>;

// A store holding `bytes` split into blocks of the given sizes (the rest in one last block).
Ref<CStreamStorage> StoreOf(const Bytes& bytes, std::vector<size_t> sizes = {}) {
  // The 1 passed to AddBuffer makes the store copy the bytes. Callers rely on it: some pass a
  // temporary such as Iota(8), and others write into the store and then compare with the unchanged
  // source.
  auto store = MakeRef<CStreamStorage>();
  size_t at = 0;
  for (size_t n : sizes) {
    // Sizes that add up to more than the data are cut to what is left, down to 0, so a random
    // layout may overrun the data.
    n = std::min(n, bytes.size() - at);
    store->AddBuffer(const_cast<uint8_t*>(bytes.data() + at), static_cast<int32_t>(n), 1, nullptr);
    at += n;
  }
  // Sizes {10, 10} over 30 bytes leave a third block of 10; an empty list gives a single block.
  if (at < bytes.size())
    store->AddBuffer(const_cast<uint8_t*>(bytes.data() + at), static_cast<int32_t>(bytes.size() - at), 1, nullptr);
  return store;
}
Ref<CBitStreamFind> ReaderOf(CStreamStorage* store) { return MakeRef<CBitStreamFind>(store); }

Bytes Content(CStreamStorage* s) {
  // Counts from first() rather than 0, because positions survive a discard and the bytes before
  // first() can no longer be read.
  Bytes out(static_cast<size_t>(s->size() - s->first()));
  if (!out.empty()) s->Read(out.data(), s->first(), static_cast<int32_t>(out.size()));
  return out;
}

Bytes Iota(size_t n) {
  Bytes b(n);
  // Gives 1, 8, 15, 22 and so on, modulo 256. Neighbouring bytes differ, so a read that is off by
  // one shows up.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// ---- store ------------------------------------------------------------------------------------------
TEST(StreamStorage, ReadsInsideTheContentOnly) {
  const Bytes data = Iota(30);
  auto s = StoreOf(data, {10, 10});
  // An empty append succeeds and leaves the size at 30.
  EXPECT_EQ(s->AddBuffer(nullptr, 0, 1, nullptr), 0u);
  EXPECT_EQ(s->size(), 30);
  uint8_t out[31] = {};
  // A read of no bytes is accepted at position 30, the end itself, but not at 31.
  EXPECT_EQ(s->Read(out, 30, 0), 0u);
  EXPECT_EQ(s->Read(out, 31, 0), 1u);
  EXPECT_EQ(s->Read(out, 5, 25), 0u);  // tail of the first, all of the second, head of the third
  EXPECT_EQ(0, std::memcmp(out, data.data() + 5, 25));
  // The filler makes a partial copy visible: a read of 31 bytes must fail before it stores the 30
  // that exist.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(s->Read(out, 0, 31), 1u);
  EXPECT_EQ(out[0], 0xEE) << "nothing copied";
  EXPECT_EQ(s->Read(out, -1, 1), 1u);
}

TEST(StreamStorage, DiscardKeepsPositionsAndTellsReaders) {
  const Bytes data = Iota(30);
  auto s = StoreOf(data, {10, 10});
  auto r = ReaderOf(s.get());
  // Seek takes the bit first and the byte second. Byte 25 lies in block 2, which becomes block 0
  // after the discard below, so the reader can't rely on a remembered block index.
  r->Seek(0, 25);
  EXPECT_EQ(s->DiscardBefore(5), 0u);
  EXPECT_EQ(s->block_count(), 3) << "a position inside block 0 removes nothing";
  EXPECT_EQ(s->DiscardBefore(20), 0u);
  EXPECT_EQ(s->block_count(), 1) << "the end of block 1 removes blocks 0 and 1";
  // Discarding moves first() and not the end: the size stays 30 while only bytes 20 to 29 remain.
  EXPECT_EQ(s->size(), 30);
  uint8_t b = 0;
  EXPECT_EQ(s->Read(&b, 19, 1), 1u);
  EXPECT_EQ(s->Read(&b, 20, 1), 0u);
  EXPECT_EQ(b, data[20]);
  EXPECT_EQ(r->ReadByte(&b), 0u) << "the reader finds its block again";
  EXPECT_EQ(b, data[25]);
  s->Empty();
  // Emptying restarts the numbering at 0, unlike a discard, so the reader goes back from 26 to 0
  // and then reads the newly added bytes.
  EXPECT_EQ(r->GetPosition64(), 0);
  s->AddBuffer(const_cast<uint8_t*>(data.data()), 3, 1, nullptr);
  EXPECT_EQ(s->first(), 0);
  EXPECT_EQ(r->ReadByte(&b), 0u);
  EXPECT_EQ(b, data[0]);
}

TEST(StreamStorage, BlockQueriesOutsideTheListAnswerNothing) {
  auto s = StoreOf(Iota(8));
  // The out arguments start with junk values, so the checks prove that a failing GetBlock clears
  // them instead of leaving them alone.
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  int32_t n = 5;
  EXPECT_EQ(s->GetBlock(1, &p, &n), 0u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s->GetPointer(&p, 8, &n), 1u);
  uint8_t all[8];
  auto empty = MakeRef<CStreamStorage>();
  // For ReadAll a 1 means that the last block was reached, not that the read failed; an empty
  // store has no block to reach and answers 0.
  EXPECT_EQ(empty->ReadAll(all), 0u);
  EXPECT_EQ(s->ReadAll(all), 1u) << "1 after the last block";
}

// Locking block 0 twice leaves one entry, and unlocking block 1 doesn't take it out. Locking block
// 2 then pushes out the oldest entry, 0, and the list runs from older to newer.
TEST(StreamStorage, CacheKeepsTheTwoLatestBlocks) {
  auto s = StoreOf(Iota(9), {3, 3});
  s->LockBlock(0);
  s->LockBlock(0);
  EXPECT_EQ(s->cached(), (std::vector<int32_t>{0}));
  s->LockBlock(1);
  s->UnlockBlock(1);
  s->LockBlock(2);
  EXPECT_EQ(s->cached(), (std::vector<int32_t>{1, 2}));
}

TEST(StreamStorage, RangesShareMemoryButCopyBorrowedBytes) {
  Bytes borrowed = Iota(10);
  auto a = MakeRef<CStreamStorage>();
  // The attached block stays in the caller's memory, while the next one is the store's own copy.
  // Positions 0 to 9 are therefore borrowed and 10 to 19 stored.
  a->AttachBuffer(borrowed.data(), 10);
  a->AddBuffer(borrowed.data(), 10, 1, nullptr);
  auto b = MakeRef<CStreamStorage>();
  // Bytes 5 to 14 cross both kinds of block: 5 to 9 become a copied block of b, and 10 to 14 a
  // block that points into a's memory.
  EXPECT_EQ(b->AddStorageRange(a.get(), 5, 10), 0u);
  EXPECT_EQ(b->size(), 10);
  EXPECT_EQ(b->block_count(), 2);
  EXPECT_NE(b->block(0)->address(), borrowed.data() + 5) << "borrowed memory is copied";
  EXPECT_EQ(b->block(1)->address(), a->block(1)->address()) << "stored memory is shared";
  const uint8_t x = 0x5A;
  // Position 7 of b is 5 copied bytes plus 2, which is position 10 + 2 = 12 of a.
  b->Write(&x, 7, 1);  // byte 2 of a's second block
  uint8_t seen = 0;
  a->Read(&seen, 12, 1);
  EXPECT_EQ(seen, 0x5A);
  // 15 + 6 = 21 passes the 20 bytes of the source, and the whole range is refused.
  EXPECT_EQ(b->AddStorageRange(a.get(), 15, 6), 1u) << "past the source's end";
  EXPECT_EQ(b->AddStorageRange(a.get(), -1, 1), 1u);
  // The shared bytes outlive the store that appended them.
  a.Reset();
  EXPECT_EQ(Content(b.get())[7], 0x5A);
}

// A block appended from another store is the same memory, not a copy; an index outside the
// other store's list appends nothing.
TEST(StreamStorage, AddStorageBlockSharesOneBlock) {
  const Bytes data = Iota(12);
  auto a = StoreOf(data, {4, 4});
  auto b = MakeRef<CStreamStorage>();
  // The source has blocks 0 to 2, so 3 is the first index past its list.
  for (int32_t bad : {-1, 3}) EXPECT_EQ(b->AddStorageBlock(a.get(), bad), 1u) << bad;
  EXPECT_EQ(b->block_count(), 0);
  // Blocks are appended in the order of the calls, not of the source: b holds bytes 4 to 7 and
  // then 0 to 3.
  EXPECT_EQ(b->AddStorageBlock(a.get(), 1), 0u);
  EXPECT_EQ(b->AddStorageBlock(a.get(), 0), 0u);
  EXPECT_EQ(b->size(), 8);
  EXPECT_EQ(b->block(0)->address(), a->block(1)->address());
  Bytes expect(data.begin() + 4, data.begin() + 8);
  expect.insert(expect.end(), data.begin(), data.begin() + 4);
  EXPECT_EQ(Content(b.get()), expect);
  const uint8_t x = 0xA5;
  // Position 1 of b is the second byte of a's block 1. It is read back after a is gone, which only
  // works if the block keeps its memory alive by itself.
  b->Write(&x, 1, 1);
  a.Reset();
  EXPECT_EQ(Content(b.get())[1], 0xA5) << "the shared block outlives its first store";
}

// Saving to a file: a range across blocks and the whole content land at the file's position;
// a write that comes short (a full device) answers 3.
TEST(StreamStorage, SaveRangeAndSaveAllWriteAtTheFilePosition) {
  const Bytes data = Iota(20);
  auto s = StoreOf(data, {7, 6});
  char path[] = "/tmp/packetyard-save-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // This byte moves the file position to 1, so a save that started at offset 0 would overwrite it.
  ASSERT_EQ(write(fd, "@", 1), 1);
  // Takes 2 bytes of block 0, the 6 of block 1 and 2 of block 2.
  EXPECT_EQ(s->SaveRange(fd, 5, 10), 0u);  // end of block 0, all of block 1, head of block 2
  EXPECT_EQ(s->SaveRange(fd, 15, 6), 1u) << "past the end";
  EXPECT_EQ(s->SaveRange(fd, -1, 2), 1u);
  EXPECT_EQ(s->SaveAll(fd), 1u) << "every block written";
  auto empty = MakeRef<CStreamStorage>();
  EXPECT_EQ(empty->SaveAll(fd), 0u);
  Bytes file(64);
  // pread ignores the file position that the saves have moved. The buffer is larger than the
  // expected 31 bytes (1 + 10 + 20), so anything written by the refused ranges or the empty store
  // would show.
  const ssize_t got = pread(fd, file.data(), file.size(), 0);
  close(fd);
  unlink(path);
  ASSERT_EQ(got, 31);
  file.resize(31);
  Bytes expect{'@'};
  expect.insert(expect.end(), data.begin() + 5, data.begin() + 15);
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(file, expect);

  // Every write to /dev/full fails for lack of space, which sets the answer 3 apart from the 1 of
  // a bad range.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(s->SaveRange(full, 0, 20), 3u);
  EXPECT_EQ(s->SaveAll(full), 3u);
  close(full);
}

// Counts references without deleting itself, so it can live on the stack and be inspected after
// the stores are gone. The initial 1 stands for the test's own reference.
struct CountingHolder final : IUnknown {
  int refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

TEST(StreamStorage, HeldAndAdoptedMemoryIsReleasedOnce) {
  CountingHolder holder;
  uint8_t bytes[4] = {1, 2, 3, 4};
  {
    auto s = MakeRef<CStreamStorage>();
    // With 0 and a holder the store uses the bytes where they are and takes one reference on the
    // holder, from 1 to 2.
    s->AddBuffer(bytes, 4, 0, &holder);
    auto* adopted = static_cast<uint8_t*>(std::malloc(16));
    // With 0 and no holder the store takes over the memory, so the pointer must come from malloc.
    s->AddBuffer(adopted, 16, 0, nullptr);  // freed by the store (the leak checker watches)
    s->AddBufferAsSafeArray(bytes, 4);
    EXPECT_EQ(holder.refs, 2);
    auto other = MakeRef<CStreamStorage>();
    // Sharing the blocks adds no reference on the holder: it belongs to the block, and the count
    // stays at 2 until the last store using that block goes.
    other->AddStorage(s.get());
    s.Reset();
    EXPECT_EQ(holder.refs, 2) << "the other store still shares the block";
  }
  EXPECT_EQ(holder.refs, 1);
}

// ---- bit reader ---------------------------------------------------------------------------------------
TEST(BitStream, EndOfDataCases) {
  const Bytes data = Iota(8);
  auto s = StoreOf(data, {4});
  auto r = ReaderOf(s.get());
  // This is the last bit of the data. Reading it moves to byte 8, bit 0, where the next read
  // answers 1.
  r->Seek(7, 7);
  uint32_t bit = 9;
  EXPECT_EQ(r->ReadBit(&bit), 0u);
  EXPECT_EQ(r->GetPosition64(), 8);
  EXPECT_EQ(r->ReadBit(&bit), 1u);

  // Only 3 bytes are left for a 4-byte value, so neither the output nor the position may change.
  // From byte 4 the value fits exactly and the reader ends at 8.
  r->Seek(0, 5);
  uint32_t v = 0xDEAD;
  EXPECT_EQ(r->ReadUInt32(&v), 1u);
  EXPECT_EQ(v, 0xDEADu);
  EXPECT_EQ(r->GetPosition64(), 5);
  r->Seek(0, 4);
  EXPECT_EQ(r->ReadUInt32(&v), 0u);
  EXPECT_EQ(r->GetPosition64(), 8);

  uint8_t buf[10];
  int32_t copied = -1;
  // A byte read may come up short: 6 of 10 bytes still answer 0, and the count tells how many
  // arrived. Only a read that gets nothing answers 1.
  r->Seek(0, 2);
  EXPECT_EQ(r->ReadBytes(buf, 10, &copied), 0u);
  EXPECT_EQ(copied, 6);
  EXPECT_EQ(r->ReadBytes(buf, 10, &copied), 1u);
  EXPECT_EQ(copied, 0);

  // An answer of 1 from Seek has two meanings. At 8, the end, the reader has moved there; at 9,
  // past it, the reader stays at 3. Only the position tells them apart.
  EXPECT_EQ(r->Seek(0, 8), 1u);
  EXPECT_EQ(r->GetPosition64(), 8);
  r->Seek(0, 3);
  EXPECT_EQ(r->Seek(0, 9), 1u);
  EXPECT_EQ(r->GetPosition64(), 3);
  EXPECT_EQ(r->SeekToEnd(), 1u);

  // One byte further would be byte 8, bit 3, which is past the end because of the bit. The skip is
  // refused and both parts of the position are kept.
  r->Seek(3, 7);
  EXPECT_EQ(r->SkipBytes(1), 1u);
  EXPECT_EQ(r->GetPosition64(), 7);
  EXPECT_EQ(r->GetBitOffset(), 3);

  // With 5 bytes left, an 8-byte write must be refused whole; the comparison with the source shows
  // that no part of it was stored.
  r->Seek(0, 3);
  uint64_t w = 7;
  EXPECT_EQ(r->PeekUInt64(&w), 1u);
  EXPECT_EQ(r->WriteUInt64(0), 1u);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(Content(s.get()), data);

  r->Seek(0, 7);
  EXPECT_EQ(r->WriteByte(0x99), 1u) << "writing the last byte lands on the end";
  EXPECT_EQ(Content(s.get())[7], 0x99);
}

// The reader through its interfaces: every getter writes its out argument, the 32-bit ones
// the low half of the 64-bit values, and the reserved operations do nothing.
TEST(BitStream, InterfaceGettersAndReservedOperations) {
  const Bytes data = Iota(16);
  auto s = StoreOf(data, {5});
  auto r = ReaderOf(s.get());
  IStreamReader* reader = r.get();
  IBitStream* bits = reader;
  // The junk pointer shows that a refused query sets its output to null.
  void* got = reinterpret_cast<void*>(1);
  EXPECT_EQ(bits->QueryInterface(IID_IUnknown, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  // `r` holds the first reference, so AddRef returns 2 and Release returns to 1 without destroying
  // the reader.
  EXPECT_EQ(bits->AddRef(), 2u);
  EXPECT_EQ(bits->Release(), 1u);
  CStreamStorage* store = nullptr;
  EXPECT_EQ(bits->GetStorage(&store), 0u);
  EXPECT_EQ(store, s.get());
  EXPECT_EQ(bits->Seek(3, 6), 0u);
  uint32_t size = 0, remaining = 0, position = 0;
  int64_t size64 = 0, remaining64 = 0, position64 = 0, both = 0;
  int32_t bit = -1, bitOf = -1;
  uint8_t bit8 = 0;
  // The results are combined with OR, so a nonzero answer from either call fails the check.
  EXPECT_EQ(bits->GetSize(&size) | bits->GetSize64(&size64), 0u);
  EXPECT_EQ(bits->GetRemaining(&remaining) | bits->GetRemaining64(&remaining64), 0u);
  EXPECT_EQ(bits->GetPosition(&position) | bits->GetPosition64(&position64), 0u);
  EXPECT_EQ(bits->GetPositionAndBit(&both, &bit) | bits->GetBitOffset8(&bit8) | bits->GetBitOffset(&bitOf), 0u);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(size64, 16);
  // What remains is counted in whole bytes, 16 - 6 = 10; the 3 bits already passed are not taken
  // off.
  EXPECT_EQ(remaining, 10u);
  EXPECT_EQ(remaining64, 10);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(position64, 6);
  EXPECT_EQ(both, 6);
  EXPECT_EQ(bit, 3);
  EXPECT_EQ(bit8, 3);
  EXPECT_EQ(bitOf, 3);
  EXPECT_EQ(bits->ReservedOperation1(1, 2), 0u);
  EXPECT_EQ(bits->ReservedOperation2(-1, 0), 0u);
  EXPECT_EQ(bits->GetPosition64(&position64), 0u);
  EXPECT_EQ(position64, 6);
  // A read through the interface: from bit 3 of byte 6 (0x2B = 0010 1011) through byte 7
  // (0x32), the low five bits of the one and all of the other, most significant first.
  uint32_t field = 0;
  EXPECT_EQ(bits->ReadBits(13, &field), 0u);
  EXPECT_EQ(field, 0x0B32u);
  EXPECT_EQ(bits->GetPositionAndBit(&both, &bit), 0u);
  EXPECT_EQ(both, 8);
  EXPECT_EQ(bit, 0);
  // The store's calls reach the reader: emptying returns it to position 0.
  EXPECT_EQ(reader->OnStorageEmptied(), 0u);
  EXPECT_EQ(r->GetPosition64(), 0);
  EXPECT_EQ(r->GetBitOffset(), 0);
}

// From position 4, a count of 4 ends exactly at the end of the data. In a single block of 8 those
// bytes all lie in the current block and IsEndWithin answers 0; split at 6, only 2 of them do and
// it answers 1. IsEndWithin64 gives 1 for both layouts.
TEST(BitStream, IsEndWithinDependsOnTheBlockOnlyWhereSaid) {
  auto one = StoreOf(Iota(8));
  auto two = StoreOf(Iota(8), {6});
  for (auto* s : {one.get(), two.get()}) {
    auto r = ReaderOf(s);
    r->Seek(0, 4);
    EXPECT_EQ(r->IsEndWithin(4), s == one.get() ? 0u : 1u);
    EXPECT_EQ(r->IsEndWithin64(4), 1u);
    // Counts far beyond any data still answer, without the sum with the position overflowing.
    EXPECT_EQ(r->IsEndWithin64(INT64_MAX), 1u);
    EXPECT_EQ(r->IsEndWithin64(INT64_MIN), 0u);
    EXPECT_EQ(r->IsEndWithin(INT32_MAX), 1u);
  }
}

TEST(BitStream, AlignmentAndBackwardSkips) {
  auto s = StoreOf(Iota(16), {6});
  auto r = ReaderOf(s.get());
  r->Seek(3, 5);
  // Byte 5, bit 3 goes up to byte 8, across the block boundary at 6, and the bit offset is
  // cleared. A position that is already aligned stays where it is.
  EXPECT_EQ(r->AlignTo4Bytes(), 0u);
  EXPECT_EQ(r->GetPosition64(), 8);
  EXPECT_EQ(r->GetBitOffset(), 0);
  EXPECT_EQ(r->AlignTo4Bytes(), 0u);
  EXPECT_EQ(r->GetPosition64(), 8);
  r->Seek(0, 7);
  r->AlignTo2Bytes();
  EXPECT_EQ(r->GetPosition64(), 8);
  r->Seek(5, 2);
  EXPECT_EQ(r->SkipBits(-2), 0u);
  EXPECT_EQ(r->GetBitOffset(), 3);
  r->Seek(5, 2);
  // A backward skip may not leave the current byte: 5 - 6 is below bit 0, so it answers 1 even
  // though there are earlier bytes.
  EXPECT_EQ(r->SkipBits(-6), 1u);
  // After dropping consumed blocks the byte before the position stays readable.
  r->Seek(0, 7);
  // The blocks hold 6 and 10 bytes. Position 7 lies in the second one, whose first byte is 6, so
  // stepping back by one stays inside a block that is still in use.
  r->DiscardConsumed();
  EXPECT_EQ(r->MoveBytes(-1), 0u);
  uint8_t b = 0;
  EXPECT_EQ(r->ReadByte(&b), 0u);
  EXPECT_EQ(b, Iota(16)[6]);
}

TEST(BitStream, ByteValuesAcrossBlocks) {
  const Bytes data = Iota(16);
  auto s = StoreOf(data, {3, 10});
  auto r = ReaderOf(s.get());
  // Blocks end at 3 and 13, so the two bytes at 2 and 3 come from different blocks and are joined
  // with the first as the high byte.
  r->Seek(0, 2);
  uint16_t peek = 0, read = 0;
  EXPECT_EQ(r->PeekUInt16(&peek), 0u);
  EXPECT_EQ(r->GetPosition64(), 2);
  EXPECT_EQ(r->ReadUInt16(&read), 0u);
  EXPECT_EQ(peek, read);
  EXPECT_EQ(read, data[2] << 8 | data[3]);
  // A 24-bit write at the end of a block and in the middle of one.
  for (int64_t at : {10, 4}) {
    r->Seek(0, at);
    EXPECT_EQ(r->WriteUInt24(0x123456), 0u);
    const Bytes now = Content(s.get());
    EXPECT_EQ(now[at], 0x12);
    EXPECT_EQ(now[at + 1], 0x34);
    EXPECT_EQ(now[at + 2], 0x56);
    EXPECT_EQ(now[at + 3], data[at + 3]);
  }
}

// The n bits at bit position `bit` of the data, as a reference.
uint64_t Reference(const Bytes& d, int64_t bit, int n) {
  uint64_t v = 0;
  // Bit 0 of a byte is its highest, 0x80, and earlier bits end up higher in the result. In AB CD,
  // 12 bits from bit 4 give 0xBCD.
  for (int i = 0; i < n; ++i) v = (v << 1) | ((d[(bit + i) / 8] >> (7 - (bit + i) % 8)) & 1);
  return v;
}

TEST(BitFields, TableCases) {
  const Bytes abcd{0xAB, 0xCD};
  auto s = StoreOf(abcd);
  auto r = ReaderOf(s.get());
  r->Seek(4, 0);
  uint32_t v = 0;
  EXPECT_EQ(r->ReadBits(12, &v), 0u);
  EXPECT_EQ(v, 0xBCDu);
  EXPECT_EQ(r->GetPosition64(), 2);
  EXPECT_EQ(r->GetBitOffset(), 0);
  v = 5;
  // A field of no bits succeeds even at the end of the data and still sets its output to 0.
  EXPECT_EQ(r->ReadBits(0, &v), 0u) << "a zero-width field at the end";
  EXPECT_EQ(v, 0u);
  // From bit 1 only 15 of the 16 bits asked for exist.
  r->Seek(1, 0);
  v = 77;
  EXPECT_EQ(r->ReadBits(16, &v), 1u);
  EXPECT_EQ(v, 77u) << "untouched";
  r->Seek(0, 0);
  uint8_t low = 0;
  auto wide = StoreOf(Iota(8));
  auto w = ReaderOf(wide.get());
  // The output is narrower than the field and keeps the low 8 bits: the first 20 bits of 01 08 0F
  // are 0x01080, which leaves 0x80. The position still moves by all 20 bits, to byte 2, bit 4.
  EXPECT_EQ(w->ReadBits(20, &low), 0u);
  EXPECT_EQ(low, static_cast<uint8_t>(Reference(Iota(8), 0, 20)));
  EXPECT_EQ(w->GetPosition64(), 2);
  EXPECT_EQ(w->GetBitOffset(), 4);
}

TEST(BitFields, ReadsAgreeWithAReferenceWhateverTheBlocks) {
  // The fixed seed makes a failing trial repeatable.
  std::mt19937 rng(5);
  Bytes data(64);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // One block, 64 blocks of a single byte, and uneven blocks with a last one of 25. With single
  // bytes, a 64-bit field that starts inside a byte spans 9 blocks.
  std::vector<std::vector<size_t>> layouts = {{}, std::vector<size_t>(64, 1), {3, 5, 7, 11, 13}};
  for (const auto& layout : layouts) {
    auto s = StoreOf(data, layout);
    auto r = ReaderOf(s.get());
    for (int trial = 0; trial < 400; ++trial) {
      const int n = std::uniform_int_distribution<int>(0, 64)(rng);
      const int64_t bit = std::uniform_int_distribution<int64_t>(0, 64 * 8 - n)(rng);
      // The result of Seek isn't checked, since a field of 0 bits may start at bit 512, the end,
      // where Seek answers 1 although it moves there.
      r->Seek(static_cast<int32_t>(bit % 8), bit / 8);
      uint64_t peek = 0, read = 0;
      ASSERT_EQ(r->PeekBits(n, &peek), 0u);
      ASSERT_EQ(r->GetPosition64() * 8 + r->GetBitOffset(), bit);
      ASSERT_EQ(r->ReadBits(n, &read), 0u);
      ASSERT_EQ(read, peek);
      ASSERT_EQ(read, Reference(data, bit, n)) << "n " << n << " at bit " << bit;
      ASSERT_EQ(r->GetPosition64() * 8 + r->GetBitOffset(), bit + n);
    }
  }
}

TEST(BitFields, WritesTouchOnlyTheirField) {
  // The example of the layout: 3 bits of 5 at bit 6 over 00 00.
  auto s = StoreOf(Bytes{0, 0});
  auto r = ReaderOf(s.get());
  r->Seek(6, 0);
  // 5 is 101: its first two bits fill bits 6 and 7 of byte 0, giving 0x02, and the last one
  // becomes the top bit of byte 1, giving 0x80.
  EXPECT_EQ(r->WriteBits(3, 5), 0u);
  EXPECT_EQ(Content(s.get()), (Bytes{0x02, 0x80}));
  EXPECT_EQ(r->GetPosition64(), 1);
  EXPECT_EQ(r->GetBitOffset(), 1);

  // Bits of the value above the field's width never reach the neighbours.
  auto m = StoreOf(Bytes{0, 0});
  auto mr = ReaderOf(m.get());
  mr->Seek(2, 0);
  // Only the low 3 bits of 0xFF are used; at bits 2 to 4 they give 0x38.
  EXPECT_EQ(mr->WriteBits(3, 0xFF), 0u);
  EXPECT_EQ(Content(m.get()), (Bytes{0x38, 0x00}));

  // At bit 2 of a block's last byte: bits 2-5 only, the next byte untouched.
  auto b = StoreOf(Bytes{0xFF, 0xFF, 0xFF}, {2});
  auto br = ReaderOf(b.get());
  br->Seek(2, 1);
  // Clearing bits 2 to 5 (mask 0x3C) turns 0xFF into 0xC3. The field ends inside the byte, so the
  // reader stays on byte 1.
  EXPECT_EQ(br->WriteBits(4, 0), 0u);
  EXPECT_EQ(Content(b.get()), (Bytes{0xFF, 0xC3, 0xFF}));
  EXPECT_EQ(br->GetPosition64(), 1);
  EXPECT_EQ(br->GetBitOffset(), 6);

  std::mt19937 rng(9);
  Bytes data(40);
  for (auto& x : data) x = static_cast<uint8_t>(rng());
  for (const std::vector<size_t>& layout : {std::vector<size_t>{}, std::vector<size_t>(40, 1)}) {
    // The expected bytes carry over from trial to trial and are compared whole, so a stray change
    // anywhere in the 40 bytes is caught.
    Bytes expect = data;
    auto st = StoreOf(data, layout);
    auto w = ReaderOf(st.get());
    for (int trial = 0; trial < 200; ++trial) {
      const int n = std::uniform_int_distribution<int>(1, 64)(rng);
      const int64_t bit = std::uniform_int_distribution<int64_t>(0, 40 * 8 - n)(rng);
      // A full 64-bit value, so that narrow fields usually come with set bits above their width,
      // which the write has to drop.
      const uint64_t value = (uint64_t{rng()} << 32) | rng();
      w->Seek(static_cast<int32_t>(bit % 8), bit / 8);
      ASSERT_EQ(w->WriteBits(n, value), 0u);
      for (int i = 0; i < n; ++i) {
        const int64_t at = bit + i;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
        // Bit n - 1 of the value goes to the first position of the field, and bit 0 to the last.
        const bool on = (value >> (n - 1 - i)) & 1;
        expect[at / 8] = static_cast<uint8_t>(on ? expect[at / 8] | mask : expect[at / 8] & ~mask);
      }
      ASSERT_EQ(Content(st.get()), expect) << "n " << n << " at bit " << bit;
    }
  }
}

TEST(StartCodeSearch, FindsPrefixesAcrossBlocksAndKeepsAPartialOne) {
  const Bytes data{0x12, 0x00, 0x00, 0x01, 0xE0, 0x34, 0x00, 0x00, 0x01, 0xBA, 0x00, 0x00};
  // The prefixes start at 1 and 6 with their codes at 4 and 9. Moving the split from 1 to 11 puts
  // the block boundary at every place within them.
  for (size_t split = 1; split < data.size(); ++split) {
    auto s = StoreOf(data, {split});
    auto r = ReaderOf(s.get());
    uint8_t code = 0;
    ASSERT_EQ(r->FindStartCode(&code), 0u);
    EXPECT_EQ(code, 0xE0);
    EXPECT_EQ(r->GetPosition64(), 5);
    ASSERT_EQ(r->FindStartCode(&code), 0u);
    EXPECT_EQ(code, 0xBA);
    EXPECT_EQ(r->FindStartCode(&code), 1u);
    // The search stops on the trailing 00 00 rather than after it. Otherwise the 01 B9 appended
    // next could not complete the prefix.
    EXPECT_EQ(r->GetPosition64(), 10) << "the last bytes wait for more data";
    const uint8_t more[2] = {0x01, 0xB9};
    s->AddBuffer(const_cast<uint8_t*>(more), 2, 1, nullptr);
    ASSERT_EQ(r->FindStartCode(&code), 0u) << "a prefix split across appends";
    EXPECT_EQ(code, 0xB9);
  }
}

// Long data with many zero bytes, so that prefixes fall at every offset of the search's wide
// steps and across block boundaries: the codes and positions of a plain byte-by-byte scan.
TEST(StartCodeSearch, AgreesWithAPlainScanWhateverTheBlocks) {
  std::mt19937 rng(13);
  Bytes data(4000);
  for (auto& b : data) {
    // About half the bytes are 0 and an eighth are 1, which makes prefixes frequent; the count
    // check below guards against data too sparse to test much.
    const uint32_t r = rng() % 8;
    b = r < 4 ? 0 : r == 4 ? 1 : static_cast<uint8_t>(rng());
  }
  std::vector<std::pair<int64_t, uint8_t>> expect;  // position after the code byte, code
  // A prefix counts only when its code byte is there too. A match moves on by 4, so a code of 00
  // can't also begin the next prefix.
  for (size_t j = 0; j + 4 <= data.size();) {
    if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1) {
      expect.emplace_back(static_cast<int64_t>(j + 4), data[j + 3]);
      j += 4;
    } else {
      ++j;
    }
  }
  ASSERT_GT(expect.size(), 100u);
  std::vector<size_t> random(200);
  for (auto& n : random) n = 1 + rng() % 40;
  for (const auto& layout : {std::vector<size_t>{}, std::vector<size_t>(4000, 1), random}) {
    auto s = StoreOf(data, layout);
    auto r = ReaderOf(s.get());
    for (const auto& [position, code] : expect) {
      uint8_t got = 0;
      ASSERT_EQ(r->FindStartCode(&got), 0u);
      ASSERT_EQ(r->GetPosition64(), position);
      ASSERT_EQ(got, code);
    }
    uint8_t got = 0;
    EXPECT_EQ(r->FindStartCode(&got), 1u);
    // The last 3 bytes could be a whole prefix still waiting for its code, so a failed search
    // stops at size - 3, here 3997, unless the last match ended later than that.
    EXPECT_EQ(r->GetPosition64(), std::max<int64_t>(expect.back().first, static_cast<int64_t>(data.size()) - 3));

    // A search for some codes only passes over the others as repeated searches would.
    const StartCodeSet some{0x00, 0x01, 0x02, 0xB3, 0xB8};
    auto f = ReaderOf(s.get());
    size_t k = 0;
    while (f->FindStartCodeIn(some, &got) == 0) {
      while (k < expect.size() && !some.has(expect[k].second)) ++k;
      // Running out of expected entries here would mean that the search reported a code the plain
      // scan did not find.
      ASSERT_LT(k, expect.size());
      ASSERT_EQ(f->GetPosition64(), expect[k].first);
      ASSERT_EQ(got, expect[k].second);
      ++k;
    }
    while (k < expect.size() && !some.has(expect[k].second)) ++k;
    // After the remaining unwanted codes are passed over nothing may be left; a leftover entry
    // would be a wanted code that the search missed.
    EXPECT_EQ(k, expect.size());
    EXPECT_EQ(f->GetPosition64(), std::max<int64_t>(expect.back().first, static_cast<int64_t>(data.size()) - 3));
  }
}

// The wide scans beneath the search against the byte-by-byte one, at every length and offset.
TEST(StartCodeSearch, WideScansAgreeWithThePlainOne) {
  // Rare prefixes among many 00 01 pairs that are none, and many zero bytes.
  std::mt19937 rng(17);
  Bytes data;
  while (data.size() < 3000) {
    const uint32_t r = rng() % 100;
    // Of 100 draws, 1 adds a prefix, 7 a pair, 12 a lone zero and the rest a byte from 2 to 255. A
    // 01 therefore only occurs right after a 00.
    if (r == 0) data.insert(data.end(), {0, 0, 1});
    else if (r < 8) data.insert(data.end(), {0, 1});
    else data.push_back(r < 20 ? 0 : static_cast<uint8_t>(2 + rng() % 254));
  }
  for (int32_t from = 0; from < 70; ++from) {
    // Each length up to 16 is tried, then the step widens with the length: 160 is followed by 171.
    // This keeps the run short for 70 starting offsets.
    for (int32_t n = 0; from + n <= static_cast<int32_t>(data.size()); n += 1 + n / 16) {
      const uint8_t* p = data.data() + from;
      const int32_t plain = detail::FindPrefixPlain(p, n);
      ASSERT_EQ(detail::FindPrefixSse2(p, n), plain) << from << " " << n;
      // Running the AVX2 scan on a processor without those instructions would crash the test, so
      // it is asked for at run time.
      if (detail::HasAvx2()) {
        ASSERT_EQ(detail::FindPrefixAvx2(p, n), plain) << from << " " << n;
      }
    }
  }
}

// ---- the pool and its lists ------------------------------------------------------------------------
TEST(Pool, MemoryOfEverySizeIsAlignedAndUsable) {
  for (size_t n : {size_t{1}, size_t{16}, size_t{17}, size_t{1024}, size_t{1025}, size_t{2048}, size_t{100000},
                   size_t{1} << 20, (size_t{16} << 20) + 1}) {
    for (int round = 0; round < 2; ++round) {  // the second time from memory kept by the first
      auto* p = static_cast<uint8_t*>(pool::Allocate(n));
      ASSERT_NE(p, nullptr) << n;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
      // Writes the whole block, so that memory shorter than requested can show up as damage.
      std::memset(p, 0xA5, n);
      EXPECT_EQ(p[n - 1], 0xA5);
      pool::Free(p);
    }
  }
  pool::Free(nullptr);
}

TEST(SmallList, GrowsPastItsInlineRoomLikeAVector) {
  SmallList<int32_t, 3> list;
  std::vector<int32_t> expect;
  for (int32_t i = 0; i < 100; ++i) {
    list.push_back(i);
    expect.push_back(i);
  }
  // Removes the values 0 to 9. The next erase, at index 40, then takes out the value 50 and leaves
  // 89 items.
  list.erase(list.begin(), list.begin() + 10);
  expect.erase(expect.begin(), expect.begin() + 10);
  list.erase(list.begin() + 40);
  expect.erase(expect.begin() + 40);
  // The copy is made after the list has outgrown its inline room of 3, so it has to carry over all
  // the items.
  const SmallList<int32_t, 3> copy = list;
  EXPECT_EQ(std::vector<int32_t>(copy.begin(), copy.end()), expect);
  EXPECT_EQ(copy.size(), expect.size());
  EXPECT_EQ(copy.front(), 10);
  EXPECT_EQ(copy.back(), 99);
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
