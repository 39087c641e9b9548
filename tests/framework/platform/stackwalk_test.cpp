/*
 * Captures the stack of the test program and turns raw addresses into module, symbol and offset.
 * captureStack fills a buffer with addresses and describeAddress names them one at a time; each
 * test calls prepareStackWalk before either. The probe functions stay outside the unnamed
 * namespace, since names with internal linkage would not be exported.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include "framework/platform/directories.h"
#include "framework/platform/stackwalk.h"

// Exported, so that the dynamic symbol table names them.
__attribute__((noinline)) int stackwalkProbe(int value) { return value * 3 + 1; }

// Must not be inlined, or it would have no frame of its own. The buffer takes up to 64 addresses
// and is then cut to the number captured.
__attribute__((noinline)) std::vector<uintptr_t> stackwalkInner()
{
    std::vector<uintptr_t> frames(64);
    frames.resize(static_cast<size_t>(os::captureStack(frames.data(), static_cast<int>(frames.size()))));
    asm volatile("" ::
                     : "memory");
    return frames;
}

__attribute__((noinline)) std::vector<uintptr_t> stackwalkOuter()
{
    std::vector<uintptr_t> frames = stackwalkInner();
    // Work left after the call keeps it from becoming a tail call, which would replace this frame
    // and drop the function from the captured stack.
    asm volatile("" ::
                     : "memory");
    return frames;
}

namespace {

TEST(StackWalkTest, AddressInAnExportedFunctionIsNamedWithItsOffset)
{
    os::prepareStackWalk();
    // Points inside the function instead of at its start, so the lookup has to find the enclosing
    // symbol and report the remaining 4 bytes as the offset.
    const auto address = reinterpret_cast<uintptr_t>(&stackwalkProbe) + 4;
    const os::FrameSymbol frame = os::describeAddress(address);
    ASSERT_NE(frame.module, nullptr);
    EXPECT_EQ(std::string(frame.module), os::executablePath());
    ASSERT_NE(frame.symbol, nullptr);
    EXPECT_EQ(std::string(frame.symbol), "stackwalkProbe(int)");
    EXPECT_EQ(frame.offset, 4u);
}

TEST(StackWalkTest, LibraryAndUnknownAddresses)
{
    os::prepareStackWalk();
    const os::FrameSymbol libc = os::describeAddress(reinterpret_cast<uintptr_t>(&gnu_get_libc_version));
    ASSERT_NE(libc.module, nullptr);
    EXPECT_NE(std::string(libc.module).find("libc.so"), std::string::npos) << libc.module;
    ASSERT_NE(libc.symbol, nullptr);
    EXPECT_EQ(std::string(libc.symbol), "gnu_get_libc_version");
    EXPECT_EQ(libc.offset, 0u);

    const os::FrameSymbol nowhere = os::describeAddress(0x10);
    EXPECT_EQ(nowhere.module, nullptr);
    EXPECT_EQ(nowhere.symbol, nullptr);
}

TEST(StackWalkTest, CapturedStackHoldsTheCallersInOrder)
{
    os::prepareStackWalk();
    const std::vector<uintptr_t> frames = stackwalkOuter();
    std::vector<std::string> names;
    for (uintptr_t address : frames) {
        const os::FrameSymbol frame = os::describeAddress(address);
        names.push_back(frame.symbol ? frame.symbol : "");
    }
    // The size of the list means "not found"; the searches below keep the first match only.
    std::size_t inner = names.size();
    std::size_t outer = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "stackwalkInner()" && inner == names.size())
            inner = i;
        if (names[i] == "stackwalkOuter()" && outer == names.size())
            outer = i;
    }
    ASSERT_LT(inner, names.size());
    ASSERT_LT(outer, names.size());
    // Frames run from the innermost outwards, so the caller sits at the very next index.
    EXPECT_EQ(outer, inner + 1);
}

}
