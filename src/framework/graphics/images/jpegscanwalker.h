#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Walks a JPEG file the way stb_image 2.27 (Debian 12) decodes it, marker by marker and bit by
// bit through every scan, without computing a single pixel. That decoder lets its bit count go
// negative when a scan asks for more bits than its data holds right where a marker ends them, and
// then shifts by 32 or more: such a file is found here first and refused. Where the decoder
// would fail on its own, the walk stops and leaves the failure to it.
class JpegScanWalker
{
public:
    enum class Verdict
    {
        // The decoder either decodes the file or fails cleanly.
        Safe,
        // A scan reads past its data.
        ScanOverrun,
        // A scan uses a Huffman table that no DHT segment defined.
        UndefinedTable,
    };

    JpegScanWalker(const uint8_t* data, size_t size) :
        m_data(data), m_size(size) { }

    Verdict walk();

private:
    static constexpr int FAST_BITS = 9;
    static constexpr int MARKER_NONE = 0xFF;

    struct Huffman
    {
        bool defined{ false };
        std::array<uint8_t, 1 << FAST_BITS> fast{};
        std::array<uint16_t, 256> code{};
        std::array<uint8_t, 256> values{};
        std::array<uint8_t, 257> size{};
        std::array<uint32_t, 18> maxcode{};
        std::array<int, 17> delta{};
        std::array<int16_t, 1 << FAST_BITS> fastAc{};
    };

    struct Component
    {
        int id{ 0 };
        int h{ 0 };
        int v{ 0 };
        int x{ 0 };
        int y{ 0 };
        int coeffW{ 0 };
        int dcTable{ 0 };
        int acTable{ 0 };
        // Progressive files: per 8 × 8 block, which coefficients are non-zero so far.
        std::vector<uint64_t> nonZero;
    };

    // Thrown through the walk: Safe means "the decoder fails here by itself".
    struct Stop
    {
        Verdict verdict;
    };

    uint8_t get8();
    int get16();
    void skip(int count);
    bool atEof() const { return m_pos >= m_size; }
    int getMarker();

    void processMarker(int marker);
    void readHuffmanTables();
    static bool buildHuffman(Huffman& table, const int* counts);
    static void buildFastAc(Huffman& table);
    void readFrameHeader();
    void readScanHeader();
    void walkScan();
    void afterBlock(bool& ended);

    // The decoder's bit reader, with its exact refill behaviour.
    void reset();
    void grow();
    void consume(int bits);
    int huffDecode(const Huffman& table);
    int extendReceive(int bits);
    int getBits(int bits);
    bool getBit();

    void baselineBlock(Component& component);
    void progressiveDcBlock(Component& component, uint64_t& nonZero);
    void progressiveAcBlock(Component& component, uint64_t& nonZero);
    const Huffman& table(const std::array<Huffman, 4>& tables, int index) const;

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos{ 0 };

    std::array<Huffman, 4> m_dc;
    std::array<Huffman, 4> m_ac;
    std::array<Component, 4> m_components;
    int m_componentCount{ 0 };
    int m_width{ 0 };
    int m_height{ 0 };
    int m_mcuX{ 0 };
    int m_mcuY{ 0 };
    bool m_progressive{ false };
    int m_restartInterval{ 0 };

    int m_scanCount{ 0 };
    std::array<int, 4> m_order{};
    int m_specStart{ 0 };
    int m_specEnd{ 0 };
    int m_succHigh{ 0 };
    int m_succLow{ 0 };

    uint32_t m_codeBuffer{ 0 };
    int m_codeBits{ 0 };
    bool m_noMore{ false };
    int m_marker{ MARKER_NONE };
    int m_todo{ 0 };
    int m_eobRun{ 0 };
};
