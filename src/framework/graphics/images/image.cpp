/*
 * Holds pixel data in a byte vector and loads, saves and edits it. The loaders pass their bytes to
 * the functions in imagedecoders and turn exceptions from there into a log entry and a null
 * result, while savePNG reports failure by throwing. The editing methods work on this image's own
 * pixels and leave its animation frames alone. Flipping, mipmaps, masks and blitting step through
 * the pixels four bytes at a time.
 */
#include "framework/graphics/images/image.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "framework/core/logger.h"
#include "framework/graphics/images/apng.h"
#include "framework/graphics/images/imagedecoders.h"
#include "framework/resources/resourcemanager.h"

Image::Image(const Size& size, int bpp, const uint8_t* pixels) :
    m_size(size), m_bpp(bpp)
{
    // Negative dimensions count as zero, so a default Size of -1 x -1 gives an empty buffer. The
    // factors are widened before multiplying, so the product is not computed in int.
    const size_t bytes = size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())) * size_t(std::max(0, bpp));
    // Without source pixels the image starts as all zero bytes, which is fully transparent at 4
    // bytes per pixel. Otherwise the source must hold at least `bytes` bytes; they are copied, so
    // the caller keeps its buffer.
    m_pixels.assign(bytes, 0);
    if (pixels && bytes > 0)
        std::memcpy(m_pixels.data(), pixels, bytes);
}

ImagePtr Image::load(const std::string& file)
{
    const std::string path = ResourceManager::guessFilePath(file, "png");
    try {
        const std::string contents = g_resources.readFileContents(path);
        // Data that no decoder recognizes returns null without a log entry; only a decoder that
        // throws gets one.
        return imagedecoders::decodeAny(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    } catch (const std::exception& e) {
        g_logger.error("Unable to load image '{}': {}", path, e.what());
    }
    return nullptr;
}

ImagePtr Image::loadFromMemory(const uint8_t* data, size_t size)
{
    try {
        return imagedecoders::decodeAny(data, size);
    } catch (const std::exception& e) {
        g_logger.error("Unable to decode image: {}", e.what());
    }
    return nullptr;
}

// Tries JPEG alone, so data of another format gives null even where loadFromMemory would decode
// it.
ImagePtr Image::loadJpeg(const uint8_t* data, size_t size)
{
    try {
        return imagedecoders::decodeJpeg(data, size);
    } catch (const std::exception& e) {
        g_logger.error("Unable to decode image: {}", e.what());
    }
    return nullptr;
}

ImagePtr Image::loadGif(const uint8_t* data, size_t size)
{
    try {
        return imagedecoders::decodeGif(data, size);
    } catch (const std::exception& e) {
        g_logger.error("Unable to decode image: {}", e.what());
    }
    return nullptr;
}

void Image::savePNG(const std::string& fileName) const
{
    if (m_bpp != 4)
        throw stdext::exception("failed to save PNG: {}", "the image must have 4 bytes per pixel");
    const auto file = g_resources.createFile(fileName);
    // The PNG is encoded in memory first, so an encoder error leaves before any byte is written to
    // the file.
    std::ostringstream data;
    try {
        encodePng(data, m_size.width(), m_size.height(), m_pixels.empty() ? nullptr : m_pixels.data());
    } catch (const PngError& e) {
        // PngError is rethrown as a plain stdext::exception, so callers meet one exception type
        // with one message prefix.
        throw stdext::exception("failed to save PNG: {}", e.what());
    }
    const std::string bytes = std::move(data).str();
    file->write(bytes.data(), uint32_t(bytes.size()));
    file->flush();
    file->close();
}

void Image::flipVertically()
{
    const size_t stride = size_t(std::max(0, m_size.width())) * 4;
    const int height = m_size.height();
    // A buffer too small for 4 bytes per pixel is left unchanged, which also covers images with
    // fewer bytes per pixel.
    if (stride == 0 || m_pixels.size() < stride * size_t(std::max(0, height)))
        return;
    // Swaps rows from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and row 2
    // stays.
    for (int i = 0; i < height / 2; ++i)
        std::swap_ranges(m_pixels.begin() + i * stride, m_pixels.begin() + (i + 1) * stride,
            m_pixels.begin() + (height - 1 - i) * stride);
}

// Replaces the image with one of half the size, each side rounded down but at least 1. It returns
// false and changes nothing at 1 x 1 or for an empty image, so a caller can repeat it until it
// fails.
bool Image::nextMipmap()
{
    const int width = m_size.width();
    const int height = m_size.height();
    if ((width == 1 && height == 1) || m_pixels.empty() || width < 1 || height < 1)
        return false;

    // Odd sides lose their last column or row: 5 x 3 becomes 2 x 1, and column 4 and row 2 are not
    // read.
    const int newWidth = std::max(1, width / 2);
    const int newHeight = std::max(1, height / 2);
    std::vector<uint8_t> pixels(size_t(newWidth) * newHeight * 4, 0);
    for (int j = 0; j < newHeight; ++j) {
        for (int i = 0; i < newWidth; ++i) {
            // A one-pixel-wide (or high) image has no second column (row): its edge pixel
            // stands in for it, so the step halves the other side only.
            const int x0 = std::min(2 * i, width - 1), x1 = std::min(2 * i + 1, width - 1);
            const int y0 = std::min(2 * j, height - 1), y1 = std::min(2 * j + 1, height - 1);
            const int xs[4] = { x0, x1, x0, x1 };
            const int ys[4] = { y0, y0, y1, y1 };
            unsigned r = 0, g = 0, b = 0, a = 0, counted = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = &m_pixels[(size_t(ys[k]) * width + xs[k]) * 4];
                // Nearly transparent pixels are left out, so their color, often black, does not
                // darken the edges of visible shapes.
                if (p[3] <= 15)
                    continue;
                r += p[0];
                g += p[1];
                b += p[2];
                a += p[3];
                ++counted;
            }
            uint8_t* out = &pixels[(size_t(j) * newWidth + i) * 4];
            if (counted > 0) {
                out[0] = uint8_t(r / counted);
                out[1] = uint8_t(g / counted);
                out[2] = uint8_t(b / counted);
            }
            // Color is averaged over the counted pixels but alpha over all four. Two opaque and
            // two clear pixels keep the opaque color and get alpha 510 / 4 = 127.
            out[3] = uint8_t(a / 4);
        }
    }
    m_pixels = std::move(pixels);
    m_size = Size(newWidth, newHeight);
    return true;
}

// Pixels equal to the color in all four bytes, alpha included, become opaque white; the others
// become fully transparent.
void Image::makeColorMask(const Color& color)
{
    const auto rgba = uint32_t(color.rgba());
    // The lowest byte of the color value is compared with the first byte of the pixel.
    const uint8_t target[4] = { uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24) };
    for (size_t i = 0; i + 3 < m_pixels.size(); i += 4) {
        const bool match = std::memcmp(&m_pixels[i], target, 4) == 0;
        std::memset(&m_pixels[i], match ? 255 : 0, 4);
    }
}

// Copies rather than blends: a source pixel with any alpha above 0 replaces the target completely,
// and one with alpha 0 leaves it as it was.
void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || other->m_bpp != 4 || m_bpp != 4)
        return;
    const int width = m_size.width(), height = m_size.height();
    for (int y = 0; y < other->getHeight(); ++y) {
        // 64-bit sums keep a large offset from overflowing. Parts outside the target are clipped:
        // at dest.x = -1, source column 0 is dropped and column 1 lands in column 0.
        const int64_t ty = int64_t(dest.y) + y;
        if (ty < 0 || ty >= height)
            continue;
        for (int x = 0; x < other->getWidth(); ++x) {
            const int64_t tx = int64_t(dest.x) + x;
            const uint8_t* src = &other->m_pixels[(size_t(y) * other->getWidth() + x) * 4];
            if (src[3] == 0 || tx < 0 || tx >= width)
                continue;
            std::memcpy(&m_pixels[(size_t(ty) * width + size_t(tx)) * 4], src, 4);
        }
    }
}
