/*
 * Checks that the guest has the uhid device node, without opening it.
 */
#include <gtest/gtest.h>
#include <unistd.h>
TEST(KernelSmoke, UhidThere) { EXPECT_EQ(0, access("/dev/uhid", F_OK)); }
