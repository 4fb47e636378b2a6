#pragma once
// The stored settings of a codec level, driven by one table per class.
//
// A class lists its properties once, in interface order, as an X-macro of rows
// F(Kind, Name, Default):
//
//   #define QX_FOO_FIELDS(F) F(Long, Quality, 100) F(Bool, Fast, VARIANT_FALSE)
//                            F(Text, LogFile, u"c:/foo.log") F(Bytes, ExtraData, nullptr)
//   QX_FORMAT_FIELDS(FooFields, IQXFooVideoFormat, QX_FOO_FIELDS);
//
// (one row per line, the lines joined with backslashes).
//
// FooFields then holds one stored value per row and knows the defaults (SetDefaults), the copy
// into another object through its puts (PutInto) and the copy from another object through its
// gets (GetFrom), each in table order. Inside the class template, QX_FORMAT_ACCESSORS(LIST)
// defines the get and put of every row on a member named values_ of that type (its own, or the
// one of the codec level it builds on, formats/codec_level.h).
//
// The kinds:
//   Long, ULong, Short, UShort, Double: stored and handed out unchanged.
//   Bool: VARIANT_BOOL; any nonzero value is stored as VARIANT_TRUE.
//   Text: a string; the put keeps the text up to its first NUL (a null BSTR is the empty text),
//         the get hands out a new BSTR.
//   Bytes: an owned byte array or none; the get hands out a new one-dimensional VT_UI1 array
//         with lower bound 0 (null when none is held), the put copies the bytes of a
//         one-byte-element array (null holds none; wider elements are refused with
//         E_INVALIDARG and change nothing; S_FALSE and none held when memory runs out).
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "formats/audio_format_rules.h"
#include "qx/formatdesk.h"

namespace formatdesk::fields {

// Keeps the first failure among several calls.
inline void Merge(HRESULT& total, HRESULT hr) {
  if (SUCCEEDED(total) && FAILED(hr)) total = hr;
}

template <class T>
struct Plain {
  using Stored = T;
  using Arg = T;
  static HRESULT Get(const T& stored, T* out) {
    if (!out) return E_POINTER;
    *out = stored;
    return S_OK;
  }
  static HRESULT Put(T& stored, T value) {
    stored = value;
    return S_OK;
  }
  static void SetDefault(T& stored, T value) { stored = value; }
  template <class I>
  static HRESULT PutInto(I* target, HRESULT (I::*put)(T), const T& stored) {
    (target->*put)(stored);
    return S_OK;
  }
  template <class I>
  static void GetFrom(I* source, HRESULT (I::*get)(T*), T& stored) {
    (source->*get)(&stored);
  }
};

using Long = Plain<LONG>;
using ULong = Plain<ULONG>;
using Short = Plain<SHORT>;
using UShort = Plain<USHORT>;
using Double = Plain<double>;

struct Bool {
  using Stored = VARIANT_BOOL;
  using Arg = VARIANT_BOOL;
  static VARIANT_BOOL Normal(VARIANT_BOOL v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }
  static HRESULT Get(VARIANT_BOOL stored, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = Normal(stored);
    return S_OK;
  }
  static HRESULT Put(VARIANT_BOOL& stored, VARIANT_BOOL value) {
    stored = Normal(value);
    return S_OK;
  }
  static void SetDefault(VARIANT_BOOL& stored, VARIANT_BOOL value) { stored = value; }
  template <class I>
  static HRESULT PutInto(I* target, HRESULT (I::*put)(VARIANT_BOOL), VARIANT_BOOL stored) {
    (target->*put)(Normal(stored));
    return S_OK;
  }
  // Another implementation may hand out any 16-bit value: only true or false is kept.
  template <class I>
  static void GetFrom(I* source, HRESULT (I::*get)(VARIANT_BOOL*), VARIANT_BOOL& stored) {
    VARIANT_BOOL v = stored;
    (source->*get)(&v);
    stored = Normal(v);
  }
};

struct Text {
  using Stored = std::u16string;
  using Arg = BSTR;
  // The text of a BSTR up to its first NUL.
  static std::u16string_view UpToNul(BSTR b) {
    const std::u16string_view all = qxcom::View(b);
    return all.substr(0, all.find(u'\0'));
  }
  static HRESULT Get(const std::u16string& stored, BSTR* out) {
    if (!out) return E_POINTER;
    *out = qxcom::AllocBstr(stored);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Put(std::u16string& stored, BSTR value) {
    try {
      stored.assign(UpToNul(value));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  static void SetDefault(std::u16string& stored, const char16_t* value) { stored = value; }
  template <class I>
  static HRESULT PutInto(I* target, HRESULT (I::*put)(BSTR), const std::u16string& stored) {
    qxcom::Bstr copy(stored);
    if (!copy.get()) return E_OUTOFMEMORY;
    (target->*put)(copy.get());
    return S_OK;
  }
  template <class I>
  static void GetFrom(I* source, HRESULT (I::*get)(BSTR*), std::u16string& stored) {
    qxcom::Bstr text;
    (source->*get)(text.out());
    Put(stored, text.get());
  }
};

// An owned byte array, or none.
using ByteBlock = std::optional<std::vector<BYTE>>;

struct Bytes {
  using Stored = ByteBlock;
  using Arg = SAFEARRAY*;
  // A new array with a copy of the bytes; null for none or when memory runs out.
  static SAFEARRAY* NewArray(const ByteBlock& stored) { return stored ? ByteArrayOf(*stored) : nullptr; }
  static HRESULT Get(const ByteBlock& stored, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = NewArray(stored);
    return *out || !stored ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Put(ByteBlock& stored, SAFEARRAY* value) {
    if (!value) {
      stored.reset();
      return S_OK;
    }
    try {
      std::vector<BYTE> bytes;
      if (!BytesOfArray(value, &bytes)) return E_INVALIDARG;
      stored = std::move(bytes);
    } catch (const std::bad_alloc&) {
      stored.reset();
      return S_FALSE;
    }
    return S_OK;
  }
  // A put given a pointer to the caller's array pointer: a null pointer changes nothing,
  // otherwise as Put of the array it points to.
  static HRESULT PutByRef(ByteBlock& stored, SAFEARRAY** value) { return value ? Put(stored, *value) : S_OK; }
  static void SetDefault(ByteBlock& stored, std::nullptr_t) { stored.reset(); }
  template <class I>
  static HRESULT PutInto(I* target, HRESULT (I::*put)(SAFEARRAY*), const ByteBlock& stored) {
    SAFEARRAY* copy = NewArray(stored);
    if (stored && !copy) return E_OUTOFMEMORY;
    (target->*put)(copy);
    SafeArrayDestroy(copy);
    return S_OK;
  }
  // The source's copy replaces what is held (none when the source holds none).
  template <class I>
  static void GetFrom(I* source, HRESULT (I::*get)(SAFEARRAY**), ByteBlock& stored) {
    stored.reset();
    SAFEARRAY* copy = nullptr;
    (source->*get)(&copy);
    if (copy) Put(stored, copy);
    SafeArrayDestroy(copy);
  }
};

// The steps of a codec level's CreateDuplicate after the level below made *result: the level's
// values go into the new object through its interface I. A new object without I is released;
// a failed copy (no memory for a string) releases it too and is reported.
template <class I, class Fields>
HRESULT ContinueDuplicate(IQXMediaFormat** result, const Fields& values) {
  if (!result || !*result) return S_OK;
  qxcom::ComPtr<I> typed;
  (*result)->QueryInterface(qxcom::IidOf<I>(), typed.put_void());
  HRESULT hr = typed ? values.PutInto(typed.get()) : S_OK;
  if (!typed || FAILED(hr)) {
    (*result)->Release();
    *result = nullptr;
  }
  return FAILED(hr) ? hr : S_OK;
}

// Takes the level's values from a source that has interface I; false (nothing changed) for a
// null source or one without I.
template <class I, class Fields>
bool CopyFrom(IQXMediaFormat* source, Fields& values) {
  if (!source) return false;
  qxcom::ComPtr<I> typed;
  source->QueryInterface(qxcom::IidOf<I>(), typed.put_void());
  if (!typed) return false;
  values.GetFrom(typed.get());
  return true;
}

}  // namespace formatdesk::fields

#define QX_FORMAT_FIELD_MEMBER_(KIND, NAME, DEFAULT) ::formatdesk::fields::KIND::Stored NAME{};
#define QX_FORMAT_FIELD_DEFAULT_(KIND, NAME, DEFAULT) ::formatdesk::fields::KIND::SetDefault(NAME, DEFAULT);
#define QX_FORMAT_FIELD_PUT_(KIND, NAME, DEFAULT) \
  ::formatdesk::fields::Merge(hr, ::formatdesk::fields::KIND::PutInto(target, &Iface::put_##NAME, NAME));
#define QX_FORMAT_FIELD_GET_(KIND, NAME, DEFAULT) ::formatdesk::fields::KIND::GetFrom(source, &Iface::get_##NAME, NAME);

// The stored values of one table, with its defaults and its two copies through interface I.
#define QX_FORMAT_FIELDS(TYPE, I, LIST)      \
  struct TYPE {                              \
    using Iface = I;                         \
    LIST(QX_FORMAT_FIELD_MEMBER_)            \
    void SetDefaults() {                     \
      LIST(QX_FORMAT_FIELD_DEFAULT_)         \
    }                                        \
    HRESULT PutInto(Iface* target) const {   \
      HRESULT hr = S_OK;                     \
      LIST(QX_FORMAT_FIELD_PUT_)             \
      return hr;                             \
    }                                        \
    void GetFrom(Iface* source) {            \
      LIST(QX_FORMAT_FIELD_GET_)             \
    }                                        \
  }

#define QX_FORMAT_FIELD_ACCESSORS_(KIND, NAME, DEFAULT)                 \
  HRESULT get_##NAME(::formatdesk::fields::KIND::Arg* value) override { \
    return ::formatdesk::fields::KIND::Get(this->values_.NAME, value);  \
  }                                                                     \
  HRESULT put_##NAME(::formatdesk::fields::KIND::Arg value) override {  \
    return ::formatdesk::fields::KIND::Put(this->values_.NAME, value);  \
  }

// The get and put of every row of LIST, on the class's member values_.
#define QX_FORMAT_ACCESSORS(LIST) LIST(QX_FORMAT_FIELD_ACCESSORS_)
