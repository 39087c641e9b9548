#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/graphics/images/image.h"

struct DecodedPng;

// The decoders behind Image's loaders. Each returns null for data that is not of its format,
// and throws stdext::exception with the reason for data of its format that cannot be decoded,
// so that callers who know the file name can report it. Any thread.
namespace imagedecoders {

bool isPng(const uint8_t* data, size_t size);
bool isJpeg(const uint8_t* data, size_t size);
bool isGif(const uint8_t* data, size_t size);

// The shown frames of a decoded PNG as an image with frames (one image when still).
ImagePtr imageFromPng(const DecodedPng& png);

ImagePtr decodePngImage(const uint8_t* data, size_t size);
ImagePtr decodeJpeg(const uint8_t* data, size_t size);
ImagePtr decodeGif(const uint8_t* data, size_t size);
// PNG/APNG, then JPEG, then GIF.
ImagePtr decodeAny(const uint8_t* data, size_t size);

// The width and height the headers of a PNG, JPEG or GIF declare, read without decoding; the
// default size (-1 x -1) for other data or headers that do not read (the decoder says why).
Size declaredSize(const uint8_t* data, size_t size);
Size jpegDeclaredSize(const uint8_t* data, size_t size);

}
