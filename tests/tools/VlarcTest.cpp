#include <gtest/gtest.h>

TEST(Vlarc, Placeholder) { SUCCEED(); }
