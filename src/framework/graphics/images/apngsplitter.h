#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frame control chunk (fcTL) of an animated PNG; the defaults describe a still image.
struct ApngFrameControl
{
    enum DisposeOp : uint8_t
    {
        DisposeNone = 0,
        DisposeBackground = 1,
        DisposePrevious = 2
    };
    enum BlendOp : uint8_t
    {
        BlendSource = 0,
        BlendOver = 1
    };

    uint32_t width{ 0 };
    uint32_t height{ 0 };
    uint32_t x{ 0 };
    uint32_t y{ 0 };
    uint16_t delayNum{ 0 };
    uint16_t delayDen{ 100 };
    uint8_t dispose{ DisposeNone };
    uint8_t blend{ BlendSource };
};

// Debian's libpng reads no APNG chunks, so the animation is taken apart here: the chunk
// structure is walked (lengths, CRCs, chunk order, sequence numbers), and every frame is rebuilt
// as a standalone PNG stream (the file's IHDR with the frame's size, PLTE, tRNS, the frame's
// image data as IDAT, IEND) that plain libpng decodes. Throws PngError on malformed structure.
class ApngSplitter
{
public:
    struct Frame
    {
        bool hasControl{ false };
        ApngFrameControl control;
        std::vector<std::pair<const uint8_t*, uint32_t>> data; // zlib pieces, in file order
    };

    // `data` must outlive the splitter.
    ApngSplitter(const uint8_t* data, size_t size);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // An animation control chunk before the image data with a usable frame count.
    bool isAnimated() const { return m_animated; }
    uint32_t animationFrames() const { return m_animationFrames; }
    uint32_t plays() const { return m_plays; }
    // Frame 0 is the default image (IDAT); the others come from fcTL/fdAT.
    const std::vector<Frame>& frames() const { return m_frames; }

    // The frame as a PNG stream of its own, `width` × `height` pixels.
    std::string buildFramePng(size_t index, uint32_t width, uint32_t height) const;

private:
    void parse(const uint8_t* data, size_t size);

    std::vector<uint8_t> m_header; // IHDR payload
    std::string m_palette;         // PLTE and tRNS chunks, ready to copy
    std::vector<Frame> m_frames;
    uint32_t m_width{ 0 };
    uint32_t m_height{ 0 };
    uint32_t m_animationFrames{ 0 };
    uint32_t m_plays{ 0 };
    bool m_animated{ false };
};
