#pragma once
// Comparison of dotted version texts ("1.2.3", "1,5"), number by number. UTF-8 texts.
#include <string>
#include <string_view>

// Splits the first number off a version text: trims spaces and control characters, cuts at
// the first "." (or, when there is none, the first ","), reads the part before it as a
// decimal integer (0 when it is none) and returns the part after it; without a separator the
// whole text is the number and the rest is empty.
std::string SplitVersionNumber(std::string_view version, int& number);
// 0 when equal number by number (missing numbers count 0); otherwise -n or +n for the
// 1-based position n of the first differing number, negative when a's is the smaller.
int CompareVersions(std::string_view a, std::string_view b);
