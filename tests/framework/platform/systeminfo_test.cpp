/*
 * Tests the parsers behind the system readings on fixed text, then the live readings of the
 * machine that runs the test. The parsers take the file content as an argument, so their cases
 * give the same result on any machine; the live checks use wide bounds instead of exact values.
 */
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "framework/platform/systeminfo.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

TEST(SystemInfoTest, ProcessorNameIsTheFirstModelName)
{
    struct Case
    {
        std::string cpuinfo;
        std::string name;
    };
    const Case cases[] = {
        { "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
          "processor\t: 1\nmodel name\t: Second CPU\n",
            "Intel(R) Xeon(R) CPU @ 2.20GHz" },
        // "model" alone is another field.
        { "model\t\t: 85\n", "" },
        { "processor\t: 0\nBogoMIPS\t: 50.00\n", "" },
        { "", "" },
        { "model name\t:\n", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::parseProcessorName(c.cpuinfo), c.name) << c.cpuinfo;
}

TEST(SystemInfoTest, TotalMemoryComesFromMemTotalInKibibytes)
{
    struct Case
    {
        std::string meminfo;
        uint64_t bytes;
    };
    // The number counts only with the unit kB and is multiplied by 1024, so 2048 kB gives 2097152
    // bytes. A missing line, another unit, no unit or a word in place of the number gives 0.
    const Case cases[] = {
        { "MemTotal:       16308856 kB\nMemFree:         1000 kB\n", 16308856ull * 1024 },
        { "MemFree:         1000 kB\nMemTotal:  2048 kB\n", 2048ull * 1024 },
        { "MemFree:         1000 kB\n", 0 },
        { "MemTotal:       16308856 MB\n", 0 },
        { "MemTotal:       lots kB\n", 0 },
        { "MemTotal:       16308856\n", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::parseTotalMemory(c.meminfo), c.bytes) << c.meminfo;
}

TEST(SystemInfoTest, ResidentMemoryIsTheSecondStatmFieldInPages)
{
    // 250 pages of 4096 bytes make 1024000 bytes; text without a second field gives 0.
    EXPECT_EQ(os::parseResidentMemory("10000 250 100 5 0 300 0\n", 4096), 250u * 4096);
    EXPECT_EQ(os::parseResidentMemory("10000\n", 4096), 0u);
    EXPECT_EQ(os::parseResidentMemory("", 4096), 0u);
}

TEST(SystemInfoTest, LiveReadingsArePlausible)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::stringstream text;
    text << cpuinfo.rdbuf();
    // Not every processor reports a "model name", so a name is demanded only where the text has
    // one.
    if (text.str().find("model name") != std::string::npos) {
        EXPECT_FALSE(os::processorName().empty());
    }

    const uint64_t total = os::totalMemory();
    EXPECT_GT(total, 256 * MiB);
    EXPECT_LT(total, uint64_t(1) << 50);

    const uint64_t before = os::processMemory();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, total);

    // Touching fresh pages makes them resident.
    const size_t size = 64 * MiB;
    // The array is left uninitialised, so its pages are first written by the loop below.
    std::unique_ptr<char[]> block(new char[size]);
    const long page = sysconf(_SC_PAGESIZE);
    // One write makes a whole page resident, and volatile keeps the compiler from dropping writes
    // that nobody reads.
    for (size_t i = 0; i < size; i += static_cast<size_t>(page))
        static_cast<volatile char*>(block.get())[i] = 1;
    // Asks for half of the 64 MiB only, as other memory of the process may shrink meanwhile.
    EXPECT_GE(os::processMemory(), before + 32 * MiB);
}

}
