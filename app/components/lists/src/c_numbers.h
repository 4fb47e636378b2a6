#pragma once
// Numbers in files and scripts are written and read with a decimal point, whatever the user's
// locale: the program takes its locale from the environment (Qt sets it at start), and a
// plain printf or scanf would then write and read "0,5".
#include <locale.h>

namespace orb {

inline locale_t CNumericLocale() {
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  return c;
}

}  // namespace orb
