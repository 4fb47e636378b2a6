// The platform functions have C linkage: a translation unit compiled as C calls them.
#include <gtest/gtest.h>

extern "C" int QxcomCallFromC(void);

TEST(CLinkage, PlatformFunctionsAreCallableFromC) {
  EXPECT_EQ(QxcomCallFromC(), 0) << "the number is the line of c_api.c whose check fails";
}
