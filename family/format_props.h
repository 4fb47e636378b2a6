#pragma once
// Properties of Formatdesk objects by name, through IDispatch. The converter and the reader
// reach the audio properties and the codec classes' own encoder settings this way, so that any
// format class that carries a setting is honoured and one that does not keeps the default.
#include <string>

#include "qxcom/com.h"

namespace family {

// The value of property `name`, converted to the type asked for; false when the object has
// no such property or it cannot be read as that type.
bool GetNamedLong(IUnknown* object, const char16_t* name, LONG* value);
bool GetNamedDouble(IUnknown* object, const char16_t* name, double* value);
bool GetNamedText(IUnknown* object, const char16_t* name, std::string* value);
LONG NamedLongOr(IUnknown* object, const char16_t* name, LONG fallback);

// Writes property `name`; false when the object has no such property or refuses the value.
bool PutNamed(IUnknown* object, const char16_t* name, const VARIANT& value);
bool PutNamedLong(IUnknown* object, const char16_t* name, LONG value);

}  // namespace family
