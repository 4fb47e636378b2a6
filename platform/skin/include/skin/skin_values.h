#pragma once
// The value forms of a skin's INI sections, and the key tables that drive every skin-data class.
//
// Forms (reading / writing):
//   Integer, Colour, Picture  the INI file's integer (decimal, "$" or "0x" hexadecimal) / decimal
//   Boolean                   true exactly when the integer is 1 / "1" or "0"
//   Rect, Point               four or two numbers separated by commas, each with an optional
//                             minus sign; blanks are ignored / the numbers joined by "," without
//                             blanks. A value with another count of fields, a field without a
//                             digit or a number beyond 32 bits reads as the key's default.
//   Styles                    "fsbold", "fsitalic", "fsunderline", "fsstrikeout" anywhere in the
//                             text (case-sensitive) / the set words in that order joined by ","
//   String                    unchanged
//
// A class lists its keys once, in reading order, as an X-macro of rows
//   K(Form, Name, ConstructorValue, AbsentValue)
// (the field bears the key's name; 0 stands for the zero rect or point). SKIN_FIELDS declares
// the fields with their constructor values and SKIN_KEY_TABLE the table, which ReadKeys and
// WriteKeys walk.
#include <initializer_list>
#include <variant>
#include <vector>

#include <QString>

#include "vcl/inifiles.h"
#include "vcl/types.h"

namespace skin {

using vcl::TCustomIniFile;
using vcl::TFontStyles;
using vcl::TPoint;
using vcl::TRect;

// ---- Readers and writers of the forms -------------------------------------------------------------
int32_t ReadSkinInteger(const TCustomIniFile& ini, const QString& section, const QString& key, int32_t def);
bool ReadSkinBool(const TCustomIniFile& ini, const QString& section, const QString& key, bool def);
TRect ReadSkinRect(const TCustomIniFile& ini, const QString& section, const QString& key, TRect def = {});
TPoint ReadSkinPoint(const TCustomIniFile& ini, const QString& section, const QString& key, TPoint def = {});
TFontStyles ReadSkinFontStyles(const TCustomIniFile& ini, const QString& section, const QString& key, TFontStyles def);
// The numbers of a rect or point text: a comma ends a field, its digits make the number, a sign
// before them is kept and every other character is dropped. False when the text is outside the
// format (a field without a digit, too few or too many fields, a number beyond 32 bits).
bool ParseSkinNumbers(const QString& text, int count, int32_t* out);

void WriteSkinRect(TCustomIniFile& ini, const QString& section, const QString& key, const TRect& r);
void WriteSkinPoint(TCustomIniFile& ini, const QString& section, const QString& key, const TPoint& p);
void WriteSkinFontStyles(TCustomIniFile& ini, const QString& section, const QString& key, TFontStyles s);
QString FontStylesText(TFontStyles s);
TFontStyles FontStylesOf(const QString& text);

// ---- Key tables --------------------------------------------------------------------------------
enum class Form { Integer, Colour, Picture, Boolean, Rect, Point, Styles, String };

template <Form F> struct FieldOf { using Type = int32_t; };
template <> struct FieldOf<Form::Boolean> { using Type = bool; };
template <> struct FieldOf<Form::Rect> { using Type = TRect; };
template <> struct FieldOf<Form::Point> { using Type = TPoint; };
template <> struct FieldOf<Form::Styles> { using Type = TFontStyles; };
template <> struct FieldOf<Form::String> { using Type = QString; };
template <Form F> using FieldType = typename FieldOf<F>::Type;

// A constructor or absent value: a number (0 is the zero rect or point) or a text.
struct Value {
  Value(int n) : number(n) {}
  Value(unsigned n) : number(static_cast<int32_t>(n)) {}
  Value(const char* t) : text(t) {}
  int32_t number = 0;
  const char* text = nullptr;
};

template <Form F>
FieldType<F> Initial(Value v) {
  if constexpr (F == Form::String)
    return v.text ? QString::fromLatin1(v.text) : QString();
  else if constexpr (F == Form::Rect || F == Form::Point)
    return {};
  else if constexpr (F == Form::Boolean)
    return v.number != 0;
  else
    return static_cast<FieldType<F>>(v.number);
}

template <class C>
struct KeyRow {
  Form form;
  const char* key;
  std::variant<int32_t C::*, bool C::*, TRect C::*, TPoint C::*, TFontStyles C::*, QString C::*> field;
  Value absent;
};

template <class C, class T>
KeyRow<C> MakeRow(Form form, const char* key, T C::*field, Value absent) {
  return {form, key, field, absent};
}

// Which order WriteKeys follows: the table's, or the table's with every "...Style" key written
// after the "...Height" key that follows it.
enum class SaveOrder { Table, HeightBeforeStyle };

template <class C>
void ReadKey(C& obj, const KeyRow<C>& row, const TCustomIniFile& ini, const QString& section) {
  const QString key = QString::fromLatin1(row.key);
  switch (row.form) {
    case Form::Boolean:
      obj.*std::get<bool C::*>(row.field) = ReadSkinBool(ini, section, key, row.absent.number != 0);
      break;
    case Form::Rect: obj.*std::get<TRect C::*>(row.field) = ReadSkinRect(ini, section, key); break;
    case Form::Point: obj.*std::get<TPoint C::*>(row.field) = ReadSkinPoint(ini, section, key); break;
    case Form::Styles:
      obj.*std::get<TFontStyles C::*>(row.field) =
          ReadSkinFontStyles(ini, section, key, static_cast<TFontStyles>(row.absent.number));
      break;
    case Form::String:
      obj.*std::get<QString C::*>(row.field) =
          ini.ReadString(section, key, row.absent.text ? QString::fromLatin1(row.absent.text) : QString());
      break;
    default:
      obj.*std::get<int32_t C::*>(row.field) = ReadSkinInteger(ini, section, key, row.absent.number);
      break;
  }
}

template <class C>
void WriteKey(const C& obj, const KeyRow<C>& row, TCustomIniFile& ini, const QString& section) {
  const QString key = QString::fromLatin1(row.key);
  switch (row.form) {
    case Form::Boolean: ini.WriteInteger(section, key, (obj.*std::get<bool C::*>(row.field)) ? 1 : 0); break;
    case Form::Rect: WriteSkinRect(ini, section, key, obj.*std::get<TRect C::*>(row.field)); break;
    case Form::Point: WriteSkinPoint(ini, section, key, obj.*std::get<TPoint C::*>(row.field)); break;
    case Form::Styles: WriteSkinFontStyles(ini, section, key, obj.*std::get<TFontStyles C::*>(row.field)); break;
    case Form::String: ini.WriteString(section, key, obj.*std::get<QString C::*>(row.field)); break;
    default: ini.WriteInteger(section, key, obj.*std::get<int32_t C::*>(row.field)); break;
  }
}

template <class C>
void ReadKeys(C& obj, const std::vector<KeyRow<C>>& rows, const TCustomIniFile& ini, const QString& section) {
  for (const KeyRow<C>& row : rows) ReadKey(obj, row, ini, section);
}

// The positions of the rows in writing order.
std::vector<int> WriteOrder(const std::vector<const char*>& keys, SaveOrder order);

template <class C>
void WriteKeys(const C& obj, const std::vector<KeyRow<C>>& rows, TCustomIniFile& ini, const QString& section,
               SaveOrder order = SaveOrder::Table) {
  std::vector<const char*> keys;
  for (const KeyRow<C>& row : rows) keys.push_back(row.key);
  for (int i : WriteOrder(keys, order)) WriteKey(obj, rows[i], ini, section);
}

// Writes the rows named, in the order named (a class whose writing order is its own).
template <class C>
void WriteKeysNamed(const C& obj, const std::vector<KeyRow<C>>& rows, TCustomIniFile& ini, const QString& section,
                    std::initializer_list<const char*> order) {
  for (const char* name : order)
    for (const KeyRow<C>& row : rows)
      if (qstrcmp(row.key, name) == 0) WriteKey(obj, row, ini, section);
}

}  // namespace skin

// Rows K(Form, Name, ConstructorValue, AbsentValue).
#define SKIN_FIELD_MEMBER_(FORM, NAME, INIT, ABSENT) \
  ::skin::FieldType<::skin::Form::FORM> NAME = ::skin::Initial<::skin::Form::FORM>(INIT);
#define SKIN_FIELD_ROW_(FORM, NAME, INIT, ABSENT) ::skin::MakeRow<Self>(::skin::Form::FORM, #NAME, &Self::NAME, ABSENT),
#define SKIN_FIELDS(LIST) LIST(SKIN_FIELD_MEMBER_)
#define SKIN_KEY_TABLE(CLASS, LIST)                                              \
  const std::vector<::skin::KeyRow<CLASS>>& CLASS::Keys() {                      \
    using Self = CLASS;                                                          \
    static const std::vector<::skin::KeyRow<CLASS>> rows{LIST(SKIN_FIELD_ROW_)}; \
    return rows;                                                                 \
  }

// Rows P(Form, FieldName, "key", ConstructorValue, AbsentValue) of the platform's classes, whose
// keys are spelled apart from their fields.
#define SKIN_PFIELD_MEMBER_(FORM, NAME, KEY, INIT, ABSENT) \
  ::skin::FieldType<::skin::Form::FORM> NAME = ::skin::Initial<::skin::Form::FORM>(INIT);
#define SKIN_PFIELD_ROW_(FORM, NAME, KEY, INIT, ABSENT) ::skin::MakeRow<Self>(::skin::Form::FORM, KEY, &Self::NAME, ABSENT),
#define SKIN_PFIELDS(LIST) LIST(SKIN_PFIELD_MEMBER_)
#define SKIN_PKEY_TABLE(CLASS, LIST)                                              \
  const std::vector<::skin::KeyRow<CLASS>>& CLASS::Keys() {                       \
    using Self [[maybe_unused]] = CLASS;                                          \
    static const std::vector<::skin::KeyRow<CLASS>> rows{LIST(SKIN_PFIELD_ROW_)}; \
    return rows;                                                                  \
  }
