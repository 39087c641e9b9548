/*
 * Turns text into a black-on-white RGBA image with one pixel per code module and a white margin;
 * an encoding exception is logged and answered with null.
 */
#include <qrcodegen/qrcodegen.hpp>

#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"

ImagePtr Image::fromQrCode(const std::string& code, int border)
{
    try {
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(code.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = qr.getSize();
        // The border counts on both sides: 21 modules with a border of 2 make a 25-pixel square.
        const int side = modules + 2 * border;
        auto image = std::make_shared<Image>(Size(side, side), 4);
        uint8_t* pixels = image->getPixelData();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // getModule answers false outside the code, which is the white border.
                const bool dark = qr.getModule(x - border, y - border);
                uint8_t* p = pixels + (size_t(y) * side + x) * 4;
                p[0] = p[1] = p[2] = dark ? 0 : 255;
                // Alpha is opaque for border and modules alike.
                p[3] = 255;
            }
        }
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to encode qr-code: '{}': {}", code, e.what());
    }
    return nullptr;
}
