#pragma once
// Properties read and written by name through an object's automation interface. The audio
// values of the format objects are reached this way, so the profiles depend only on the
// names of the properties, not on the slots of the audio interfaces.
#include <string>

#include "qxcom/com.h"

namespace orb_profiles {

// False, and value untouched, when the object lacks the property or the call fails.
bool GetProperty(IDispatch* object, const char16_t* name, VARIANT* value);
bool PutProperty(IDispatch* object, const char16_t* name, const VARIANT& value);

// The property as a 32-bit integer or as text; 0 or empty on any failure. A failing read of an
// object goes to the program's report of failed COM accesses.
LONG GetLong(IDispatch* object, const char16_t* name);
std::string GetText(IDispatch* object, const char16_t* name);
bool PutLong(IDispatch* object, const char16_t* name, LONG value);

}  // namespace orb_profiles
