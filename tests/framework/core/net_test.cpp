/*
 * Checks the conversions between dotted IPv4 text and 32-bit numbers, and the listing of host
 * addresses in a subnet. The subnet tests lean on the conversions: they parse an address, list its
 * neighbours and turn chosen entries back into text. Bad text and overly wide prefixes are
 * expected to throw, with different exception types.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <system_error>

#include "framework/core/exception.h"
#include "framework/core/net.h"

namespace {

TEST(Ipv4, NumbersKeepTheFirstOctetLowest)
{
    // The first octet sits in the lowest byte: 127 + 1 * 2^24 = 16777343.
    EXPECT_EQ(stdext::iptostring(16777343), "127.0.0.1");
    EXPECT_EQ(stdext::stringtoip("127.0.0.1"), 16777343u);
    EXPECT_EQ(stdext::stringtoip("192.168.1.200"), 0xC801A8C0u);
    EXPECT_EQ(stdext::iptostring(0xC801A8C0u), "192.168.1.200");
    EXPECT_EQ(stdext::iptostring(0), "0.0.0.0");
}

TEST(Ipv4, InvalidTextsThrow)
{
    for (const char* text : { "300.1.1.1", "1.2.3", "", "a.b.c.d", "1.2.3.4 " })
        EXPECT_THROW(stdext::stringtoip(text), std::system_error) << text;
}

TEST(SubnetAddresses, SlashTwentyFourListsTheHosts)
{
    const auto list = stdext::listSubnetAddresses(stdext::stringtoip("192.168.1.77"), 24);
    // 256 addresses less .0 and .255 leave 254.
    ASSERT_EQ(list.size(), 254u);
    EXPECT_EQ(stdext::iptostring(list.front()), "192.168.1.1");
    EXPECT_EQ(stdext::iptostring(list.back()), "192.168.1.254");
}

TEST(SubnetAddresses, NarrowPrefixes)
{
    const uint32_t address = stdext::stringtoip("192.168.1.77");
    // Prefixes above 32 are answered like 32, with the single address.
    for (const uint8_t prefix : { 32, 40, 255 })
        EXPECT_EQ(stdext::listSubnetAddresses(address, prefix), std::vector<uint32_t>{ address });
    // The prefix-32 answer is the address as given, even one ending in 0.
    const uint32_t zeroEnd = stdext::stringtoip("10.0.0.0");
    EXPECT_EQ(stdext::listSubnetAddresses(zeroEnd, 32), std::vector<uint32_t>{ zeroEnd });

    const auto pair = stdext::listSubnetAddresses(address, 31);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(stdext::iptostring(pair[0]), "192.168.1.76");
    EXPECT_EQ(stdext::iptostring(pair[1]), "192.168.1.77");
}

TEST(SubnetAddresses, WideSubnetsSkipEveryZeroAndBroadcastOctet)
{
    const auto list = stdext::listSubnetAddresses(stdext::stringtoip("10.1.2.3"), 22);
    // A /22 spans four blocks of 256, here 10.1.0.x to 10.1.3.x, and each block loses its .0 and
    // .255. Index 253 is therefore the last host of the first block.
    EXPECT_EQ(list.size(), 4u * 254u);
    EXPECT_EQ(stdext::iptostring(list[253]), "10.1.0.254");
    EXPECT_EQ(stdext::iptostring(list[254]), "10.1.1.1");
    EXPECT_EQ(stdext::iptostring(list.back()), "10.1.3.254");
}

TEST(SubnetAddresses, RefusesSubnetsWiderThanTheLimit)
{
    // The widest subnet accepted holds 256 such blocks; one prefix bit less must throw.
    EXPECT_EQ(stdext::listSubnetAddresses(stdext::stringtoip("10.1.2.3"), stdext::MIN_SUBNET_PREFIX).size(), 256u * 254u);
    EXPECT_THROW(stdext::listSubnetAddresses(16777343, stdext::MIN_SUBNET_PREFIX - 1), stdext::exception);
    EXPECT_THROW(stdext::listSubnetAddresses(16777343, 0), stdext::exception);
}

} // namespace
