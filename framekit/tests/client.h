#pragma once
// What the client tests of the sample classes share: the library registered into a temporary
// hive, objects created by class identifier through it, and small byte helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qx/framekit.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

namespace fktest {

using qxcom::ComPtr;

class Client : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH}), S_OK); }

  template <class I>
  ComPtr<I> Make(REFCLSID clsid) {
    ComPtr<I> p;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &p), S_OK);
    return p;
  }

  qxtest::TempRegistry registry_;
};

// The bytes of a sample's block.
inline std::vector<BYTE> BytesOf(IQXMediaData* s) {
  BYTE* data = nullptr;
  LONG size = 0;
  s->get_Buffer(&data);
  s->get_DataSize(&size);
  return data && size > 0 ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
}

// A WAVEFORMATEX header (18 bytes plus `extra` extension bytes of value 0xEE).
inline std::vector<BYTE> WaveHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t extra = 0) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  const uint32_t avg = rate * align;
  std::vector<BYTE> h(18 + extra, 0xEE);
  auto put16 = [&](size_t at, uint32_t v) {
    h[at] = static_cast<BYTE>(v);
    h[at + 1] = static_cast<BYTE>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put16(0, tag);
  put16(2, channels);
  put32(4, rate);
  put32(8, avg);
  put16(12, align);
  put16(14, bits);
  put16(16, extra);
  return h;
}

// Fills a sample with the given bytes (buffer and DataSize of exactly that size).
inline void Fill(IQXMediaData* s, const std::vector<BYTE>& bytes) {
  ASSERT_EQ(s->AllocateBuffer(static_cast<LONG>(bytes.size())), S_OK);
  BYTE* data = nullptr;
  s->get_Buffer(&data);
  ASSERT_NE(data, nullptr);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
}

// A one-dimensional byte array holding `bytes` (the caller destroys it).
inline SAFEARRAY* ByteArray(const std::vector<BYTE>& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (a && !bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
  return a;
}

inline std::vector<BYTE> ArrayBytes(SAFEARRAY* a) {
  if (!a) return {};
  const auto* p = static_cast<const BYTE*>(a->pvData);
  return std::vector<BYTE>(p, p + a->rgsabound[0].cElements);
}

struct ArrayGuard {
  SAFEARRAY* a = nullptr;
  ~ArrayGuard() { SafeArrayDestroy(a); }
};

}  // namespace fktest
