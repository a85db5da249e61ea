/*
 * Checks that 128 supplied bits become a version 4 UUID in upper-case text.
 */
#include "sonacore/Uuid.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace sonacore;

TEST(Uuid, Version4TextForm)
{
    // Byte 6 goes from CD to 4D, and byte 8 from FE to BE, keeping its low six bits.
    const Uuid id = Uuid::fromRandomBits(0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL);
    // RFC 4122: version nibble 4 in byte 6, variant bits 10 in byte 8.
    EXPECT_EQ(id.toString(), "01234567-89AB-4DEF-BEDC-BA9876543210");
    EXPECT_EQ(Uuid::fromRandomBits(~0ULL, ~0ULL).toString(), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    EXPECT_EQ(Uuid::fromRandomBits(0, 0).toString(), "00000000-0000-4000-8000-000000000000");

    std::mt19937_64 random(1);
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(Uuid::fromRandomBits(random(), random()));
    EXPECT_EQ(seen.size(), 1000u);
}
