#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"

// An 8-bit-per-channel bitmap, rows top to bottom, optionally with the frames of an animation.
// Plain data without locks: decoded on any thread, then handed over whole.
class Image
{
public:
    struct Frame
    {
        ImagePtr image;
        uint16_t delay{ 0 }; // milliseconds
    };

    // JPEG and GIF data larger than this (all frames of a GIF together) is not decoded.
    static constexpr uint64_t MAX_STB_PIXELS = 16777216;
    static constexpr uint32_t MAX_GIF_FRAMES = 1024;

    Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);

    // Never throw: an unreadable or undecodable file gives null.
    static ImagePtr load(const std::string& file);
    static ImagePtr loadFromMemory(const uint8_t* data, size_t size);
    static ImagePtr loadJpeg(const uint8_t* data, size_t size);
    static ImagePtr loadGif(const uint8_t* data, size_t size);
    static ImagePtr fromQrCode(const std::string& code, int border);

    // Throws stdext::exception when the file cannot be created or encoded.
    void savePNG(const std::string& fileName) const;

    void addFrame(const ImagePtr& image, uint16_t delay) { m_frames.push_back({ image, delay }); }
    void flipVertically();
    bool nextMipmap();
    void makeColorMask(const Color& color);
    void blit(const Point& dest, const ImagePtr& other);

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const uint8_t* getPixelData() const { return m_pixels.data(); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool hasTransparentPixel() const { return m_transparentPixel; }
    void setTransparentPixel(bool value) { m_transparentPixel = value; }
    const std::vector<Frame>& getFrames() const { return m_frames; }
    bool hasFrames() const { return !m_frames.empty(); }
    uint16_t getLoopCount() const { return m_loopCount; }
    void setLoopCount(uint16_t count) { m_loopCount = count; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparentPixel{ false };
    std::vector<Frame> m_frames;
    uint16_t m_loopCount{ 0 };
};
