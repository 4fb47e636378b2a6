#pragma once
// Attribute reading shared by the profile file's readers: the named attribute's text, or the
// caller's default when the element has no such attribute.
#include <string>
#include <string_view>

#include "orb/xml_wrapper.h"

namespace orb_profiles {

std::string ReadAttribute(const XML::XMLNodeWrapper& node, std::string_view name, std::string_view def);
// The attribute read as a decimal integer the way "%d" reads one: leading white space
// skipped, an optional sign, then digits up to the first other character. The default when
// the attribute is absent or holds no number; a number beyond the 32-bit range gives the
// nearest limit.
int ReadAttribute(const XML::XMLNodeWrapper& node, std::string_view name, int def);

}  // namespace orb_profiles
