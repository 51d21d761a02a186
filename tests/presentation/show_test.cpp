/*
 * Checks that a default-constructed Show reports its intro as active.
 */
#include <gtest/gtest.h>
#include "presentation/show.h"
TEST(ShowPlaceholder, Builds) { presentation::Show s; EXPECT_TRUE(s.IntroActive()); }
