// BSTR: length-prefixed UTF-16 strings, and the UTF-8/UTF-16 text conversions.
#include <cstdlib>
#include <cstring>
#include <string>

#include "oleauto_internal.h"

namespace {

// ---- BSTR storage ------------------------------------------------------------------------
// [uint32 byte length][bytes][zero bytes up to the next char16_t boundary][char16_t zero]
constexpr size_t kBstrPrefix = sizeof(uint32_t);
// The longest string whose byte length still fits the 32-bit prefix.
constexpr UINT kMaxBstrChars = 0x7FFFFFFFu;

// Builds the block every BSTR here lives in and returns a pointer just past the prefix, so the
// result must be released through SysFreeString, not free. Null bytes give a zero-filled string of
// the requested length; null comes back only when malloc fails.
BSTR AllocBstrBytes(const void* bytes, UINT byteLength) {
  // Rounds up to an even count so the terminator is aligned: 5 bytes pad to 6, for a block of 4 +
  // 6 + 2 = 12. Widening to size_t first keeps the addition from wrapping.
  const size_t padded = (static_cast<size_t>(byteLength) + 1) & ~size_t{1};
  const size_t total = kBstrPrefix + padded + sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (!block) return nullptr;
  const uint32_t length = byteLength;
  std::memcpy(block, &length, kBstrPrefix);
  unsigned char* data = block + kBstrPrefix;
  if (bytes)
    std::memcpy(data, bytes, byteLength);
  else
    std::memset(data, 0, byteLength);
  // Clears both the pad byte and the terminator, 3 bytes in the 5-byte case.
  std::memset(data + byteLength, 0, total - kBstrPrefix - byteLength);
  return reinterpret_cast<BSTR>(data);
}

// ---- UTF-8 -------------------------------------------------------------------------------
void AppendUtf8(std::string& out, uint32_t cp) {
  // Expects a code point of at most 0x10FFFF that is no surrogate; both are settled by
  // Utf16ToUtf8. U+20AC takes the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

namespace qxcom::detail {

// Copies by the stored byte length, so embedded zeros and odd lengths survive. A null source is a
// valid value and stays null with S_OK.
HRESULT CopyBstr(BSTR src, BSTR* out) {
  *out = nullptr;
  if (!src) return S_OK;
  *out = AllocBstrBytes(src, SysStringByteLen(src));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qxcom::detail

// ---- BSTR --------------------------------------------------------------------------------
BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(text);
  if (length > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  if (length > kMaxBstrChars) return nullptr;
  // Cannot wrap: the bound above makes the largest product 0xFFFFFFFE.
  return AllocBstrBytes(text, length * 2u);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
  // Accepts up to 0xFFFFFFF7 bytes, which keeps the whole block, with prefix, padding and
  // terminator, under 2^32.
  if (byteLength > 0xFFFFFFFFu - 8) return nullptr;
  return AllocBstrBytes(bytes, byteLength);
}

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return 0;
  // Also covers both being null. Null text with a non-null target frees the old string and still
  // counts as success.
  if (text == *target) return 1;
  BSTR fresh = nullptr;
  if (text) {
    fresh = SysAllocString(text);
    if (!fresh) return 0;
  }
  SysFreeString(*target);  // after the copy: text may lie inside the old string
  *target = fresh;
  return 1;
}

// Null text yields a zero-filled string of the given length, not a null one. The old string is
// freed only after the copy succeeds, so text may point into it and a failure leaves the target
// untouched.
int SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
  if (!target) return 0;
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kBstrPrefix);
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - kBstrPrefix, kBstrPrefix);
  return length;
}

// ---- Text conversions --------------------------------------------------------------------
namespace qxcom {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one UTF-16 unit.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;  // no overlong forms
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each is replaced
      // singly.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A broken sequence becomes one U+FFFD for its longest valid start (the usual practice);
    // the byte that broke it starts the next sequence.
    size_t j = 1;
    for (; j < length && i + j < n; ++j) {
      const auto d = static_cast<unsigned char>(text[i + j]);
      if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Reached on a bad byte or at the end of the text. For E2 82 41, j stops at 2: one U+FFFD is
    // written and 41 is decoded next as a letter.
    if (j < length) {
      out.push_back(0xFFFD);
      i += j;
      continue;
    }
    i += length;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a starting size; one unit can need three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // unpaired surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string ToUtf8(BSTR b) { return Utf16ToUtf8(View(b)); }

BSTR AllocBstr(std::u16string_view text) {
  // Checked before the cast, which would otherwise cut a huge size down to a small one.
  if (text.size() > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Malformed UTF-8 does not fail here; it arrives as U+FFFD.
BSTR AllocBstrUtf8(std::string_view text) { return AllocBstr(Utf8ToUtf16(text)); }

}  // namespace qxcom
