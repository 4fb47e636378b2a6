#pragma once
// Display names of video codecs by their four-character code.
#include <cstdint>
#include <string>

namespace formatdesk {

// The display name of the codec whose four-character code is fourCC (first character in the
// lowest byte, as in AVI fccHandler values). Letters a-z in the code match their upper-case
// table entries. A code without entry gives its own characters as given, up to the first zero
// byte, decoded as UTF-8 (the port's ANSI code page); bytes that are not valid UTF-8 become
// U+FFFD. Throws std::bad_alloc only when the result cannot be allocated.
std::u16string CodecNameFromFourCC(std::uint32_t fourCC);

}  // namespace formatdesk
