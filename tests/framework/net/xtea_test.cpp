#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "framework/net/xtea.h"
#include "peerframing.h"

namespace {

// The published XTEA test vector (key 00010203 04050607 08090a0b 0c0d0e0f, plain text
// 41424344 45464748, cipher text 497df3d0 72612cb5), in the wire's little-endian word order.
TEST(Xtea, PublishedVector)
{
    const xtea::Key key{ 0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F };
    std::vector<uint8_t> block{ 0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45 };
    xtea::encrypt(block.data(), block.size(), key);
    EXPECT_EQ(peerframing::hex(block), "d0f37d49b52c6172");
    xtea::decrypt(block.data(), block.size(), key);
    EXPECT_EQ(peerframing::hex(block), "4443424148474645");
}

// Any number of blocks (around the widths processed side by side) gives the bytes of the
// cycle-by-cycle reference, and decrypts back.
TEST(Xtea, MatchesTheReferenceForEveryLength)
{
    std::mt19937 random(7);
    for (const size_t blocks : { 0, 1, 2, 7, 8, 9, 15, 16, 17, 100 }) {
        SCOPED_TRACE(blocks);
        const xtea::Key key{ static_cast<uint32_t>(random()), static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
            static_cast<uint32_t>(random()) };
        std::vector<uint8_t> plain(blocks * 8);
        for (auto& byte : plain)
            byte = static_cast<uint8_t>(random());

        auto ours = plain;
        auto reference = plain;
        xtea::encrypt(ours.data(), ours.size(), key);
        peerframing::xteaEncrypt(reference, key);
        EXPECT_EQ(ours, reference);
        if (blocks > 0) {
            EXPECT_NE(ours, plain);
        }

        xtea::decrypt(ours.data(), ours.size(), key);
        EXPECT_EQ(ours, plain);
    }
}

} // namespace
