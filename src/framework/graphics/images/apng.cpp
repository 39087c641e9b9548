/*
 * Decodes still and animated PNG streams into full RGBA canvases through libpng, and encodes RGBA
 * pixels as a PNG. decodePng reads the whole stream, ApngSplitter takes it apart, and readFrame
 * decodes each frame from a standalone PNG rebuilt for it. For an animation, composeAnimation then
 * draws each frame over a running canvas, following its blend and dispose modes. An error inside
 * libpng stores its text in the shared context and jumps out, and the caller turns that text into
 * a PngError. decodePng reports failures as -1 with a text, while encodePng lets the exception
 * through.
 */
#include "framework/graphics/images/apng.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include <png.h>

#include "framework/graphics/images/apngsplitter.h"

namespace {

// Four bytes for each of these pixels still fit in 64 bits: (2^62 - 1) * 4 = 2^64 - 4.
constexpr uint64_t MAX_SPEC_PIXELS = (uint64_t(1) << 62) - 1;

// libpng reports errors by longjmp: the handlers only copy the text into this plain buffer,
// and the functions that called setjmp turn it into a PngError once libpng's frames are gone.
struct LibpngContext
{
    // The first three fields serve reading and `out` serves writing. The bytes are borrowed and
    // must outlive the decoding.
    const uint8_t* data{ nullptr };
    size_t size{ 0 };
    size_t pos{ 0 };
    std::ostream* out{ nullptr };
    char message[256]{};

    void setMessage(const char* text)
    {
        // Longer texts are cut at 255 characters. strncpy writes no terminator when it cuts, hence
        // the next line.
        std::strncpy(message, (text && *text) ? text : "libpng error", sizeof(message) - 1);
        message[sizeof(message) - 1] = '\0';
    }
};

// Both create calls register the context as libpng's error pointer, so every callback can reach it
// from there.
LibpngContext* contextOf(png_const_structrp png) { return static_cast<LibpngContext*>(png_get_error_ptr(png)); }

void onError(png_structp png, png_const_charp message)
{
    contextOf(png)->setMessage(message);
    // libpng requires that an error handler does not return.
    png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which prints warnings to stderr.
void onWarning(png_structp, png_const_charp) { }

void onRead(png_structp png, png_bytep out, size_t length)
{
    LibpngContext* context = contextOf(png);
    if (length > size_t(std::numeric_limits<std::streamsize>::max())) {
        context->setMessage("png reader overflow");
        png_longjmp(png, 1);
    }
    // Compared by subtraction: `pos` never passes `size`, so this cannot wrap, whereas `pos +
    // length` could.
    if (context->size - context->pos < length) {
        context->setMessage("png reader failure");
        png_longjmp(png, 1);
    }
    std::memcpy(out, context->data + context->pos, length);
    context->pos += length;
}

void onWrite(png_structp png, png_bytep data, size_t length)
{
    LibpngContext* context = contextOf(png);
    if (length > size_t(std::numeric_limits<std::streamsize>::max()) || !context->out->write(reinterpret_cast<const char*>(data), std::streamsize(length))) {
        context->setMessage("png writer failure");
        png_longjmp(png, 1);
    }
}

void onFlush(png_structp png) { contextOf(png)->out->flush(); }

// The part of readFrame that libpng may leave by a long jump: it holds no object with a
// destructor and nothing read after the jump, so nothing can be clobbered.
bool decodeFrame(png_structp png, png_infop info, png_bytep* rows, uint32_t width, uint32_t height, LibpngContext& context)
{
    // The first pass returns 0 and goes on. An error in any libpng call below comes back here with
    // a non-zero value, its text already in the context.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, &context, onRead);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // The conversions from here on bring every PNG colour type to 8-bit RGBA, the one layout the
    // rest of the code handles.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given as a tRNS chunk becomes an alpha channel; an image with no alpha at all
    // gets an opaque one. A grey image with tRNS thus goes from one channel to two, and the grey
    // conversion below makes them four.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    else if (!(colorType & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Applies the conversions to `info`, so that the channel count and row size checked next
    // describe the output rather than the file.
    png_read_update_info(png, info);

    // The rows were laid out for width * 4 bytes each. This has to be checked before reading, as
    // larger rows would be written past their place.
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) != size_t(width) * 4) {
        context.setMessage("unexpected channel count");
        return false;
    }
    if (w != width || h != height) {
        context.setMessage("invalid frame dimensions");
        return false;
    }

    png_read_image(png, rows);
    // Reads the chunks after the image data too, so an error in them also fails the frame.
    png_read_end(png, nullptr);
    return true;
}

// Decodes one standalone PNG stream of exactly width × height pixels into `out` as RGBA.
// Returns false with the reason in `context.message`.
bool readFrame(const std::string& stream, uint32_t width, uint32_t height, uint8_t* out, LibpngContext& context)
{
    context.data = reinterpret_cast<const uint8_t*>(stream.data());
    context.size = stream.size();
    context.pos = 0;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    if (!png) {
        context.setMessage("failed to create png reader");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        context.setMessage("failed to create png info");
        return false;
    }

    std::vector<png_bytep> rows(height);
    // Rows are packed without padding: at a width of 10, row 2 starts at byte 80.
    for (uint32_t row = 0; row < height; ++row)
        rows[row] = out + size_t(row) * width * 4;

    const bool decoded = decodeFrame(png, info, rows.data(), width, height, context);
    // Reached after success and after a jump alike, so libpng's structures are freed either way.
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

// Blend "over" of one straight-alpha pixel onto another, in integer arithmetic.
void blendOver(uint8_t* dst, const uint8_t* src)
{
    const unsigned a = src[3];
    if (a == 0)
        return;
    if (a == 255) {
        std::memcpy(dst, src, 3);
        dst[3] = 255;
        return;
    }
    for (int c = 0; c < 3; ++c)
        dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a)) / 255);
    // What the source leaves uncovered keeps its share of the old alpha: 128 over 128 gives 128 *
    // 127 / 255 + 128 = 63 + 128 = 191.
    dst[3] = uint8_t(std::min(255u, dst[3] * (255 - a) / 255 + a));
}

// The caller must have checked that the frame's rectangle lies inside the canvas. On a canvas 100
// pixels wide, a frame at x 10, y 5 starts at pixel 510, byte 2040.
void compose(uint8_t* canvas, uint32_t canvasWidth, const uint8_t* frame, const ApngFrameControl& control)
{
    const size_t frameStride = size_t(control.width) * 4;
    for (uint32_t row = 0; row < control.height; ++row) {
        const uint8_t* src = frame + row * frameStride;
        uint8_t* dst = canvas + ((size_t(control.y) + row) * canvasWidth + control.x) * 4;
        // Source mode copies alpha as well, so transparent pixels of the frame erase what was
        // there.
        if (control.blend == ApngFrameControl::BlendSource)
            std::memcpy(dst, src, frameStride);
        else
            for (uint32_t x = 0; x < control.width; ++x)
                blendOver(dst + x * 4, src + x * 4);
    }
}

// Makes the frame's rectangle transparent black and leaves the rest of the canvas; it relies on
// the same bounds check as compose.
void clearRect(uint8_t* canvas, uint32_t canvasWidth, const ApngFrameControl& control)
{
    for (uint32_t row = 0; row < control.height; ++row)
        std::memset(canvas + ((size_t(control.y) + row) * canvasWidth + control.x) * 4, 0, size_t(control.width) * 4);
}

// Turns the delay fraction of a second into milliseconds, rounded down and held at 65535. A
// denominator of 0 counts as 100: 5/0 gives 5 * 1000 / 100 = 50 ms, and 1/30 gives 33 ms.
uint16_t frameDelay(const ApngFrameControl& control)
{
    if (control.delayNum == 0)
        return 0;
    const uint32_t den = control.delayDen == 0 ? 100 : control.delayDen;
    return uint16_t(std::min<uint32_t>(65535, uint32_t(control.delayNum) * 1000 / den));
}

std::vector<uint8_t> readWholeStream(std::istream& stream)
{
    // Drops error flags left by earlier reads, which would make the seeks fail. Reading starts at
    // the beginning wherever the stream stood.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, so the size test catches that as well as an empty stream.
    if (!stream || size <= 0)
        throw PngError("empty or unseekable stream");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), size);
    if (stream.gcount() != size)
        throw PngError("png reader failure");
    return bytes;
}

// Decodes every frame of an animation and composes it on the canvas, frame by frame.
void composeAnimation(const ApngSplitter& split, uint32_t hidden, uint32_t total, DecodedPng& result, LibpngContext& context)
{
    const uint32_t width = split.width();
    const uint32_t height = split.height();
    const size_t frameBytes = size_t(width) * height * 4;
    const auto& frames = split.frames();
    // Holds what the next frame is drawn over; it starts out fully transparent.
    std::vector<uint8_t> canvas(frameBytes, 0);
    std::vector<uint8_t> framePixels;
    for (uint32_t v = 0; v < total; ++v) {
        const ApngSplitter::Frame& frame = frames[v];
        ApngFrameControl control;
        // A frame without a control of its own gets the size of the whole canvas.
        control.width = width;
        control.height = height;
        if (frame.hasControl)
            control = frame.control;

        // Summed in 64 bits, since in 32 bits an offset of 4294967295 plus a width of 2 would wrap
        // to 1 and pass. compose and clearRect depend on this check to stay inside the canvas.
        if (control.width == 0 || control.height == 0 || uint64_t(control.x) + control.width > width || uint64_t(control.y) + control.height > height)
            throw PngError("invalid frame dimensions");
        // The default image's data always has the header's size.
        if (v == 0 && (control.width != width || control.height != height))
            throw PngError("invalid frame dimensions");

        if (frame.data.empty())
            throw PngError("Not enough image data");

        // With `hidden` at 1, frame 0 is a default image outside the animation: it is decoded and
        // stored but has no delay.
        const bool output = hidden == 0 || v > 0;
        // The animation's first frame has no earlier one to blend with or return to, so it
        // replaces its pixels, and a return to the previous state becomes a clear.
        if (output && v == hidden) {
            control.blend = ApngFrameControl::BlendSource;
            if (control.dispose == ApngFrameControl::DisposePrevious)
                control.dispose = ApngFrameControl::DisposeBackground;
        }

        framePixels.assign(size_t(control.width) * control.height * 4, 0);
        if (!readFrame(split.buildFramePng(v, control.width, control.height), control.width, control.height,
                framePixels.data(), context))
            throw PngError(std::string_view(context.message));

        // The result holds complete canvases one after another, frame v starting at v *
        // frameBytes. Each begins as a copy of the running canvas, and the frame is drawn on that
        // copy, so the canvas itself still holds the state before the frame.
        uint8_t* composed = result.pixels.data() + size_t(v) * frameBytes;
        std::memcpy(composed, canvas.data(), frameBytes);
        compose(composed, width, framePixels.data(), control);

        // Delays are counted from the first animation frame: with a hidden image, frame 1 fills
        // entry 0.
        if (output)
            result.delays[v - hidden] = frameDelay(control);

        // Prepares the canvas for the next frame. The mode that returns to the previous state
        // needs no branch, because the canvas was not touched.
        if (control.dispose == ApngFrameControl::DisposeNone)
            std::memcpy(canvas.data(), composed, frameBytes);
        else if (control.dispose == ApngFrameControl::DisposeBackground) {
            std::memcpy(canvas.data(), composed, frameBytes);
            clearRect(canvas.data(), width, control);
        }
    }
}

void decode(const std::vector<uint8_t>& bytes, DecodedPng& result)
{
    const ApngSplitter split(bytes.data(), bytes.size());
    const uint32_t width = split.width();
    const uint32_t height = split.height();
    if (width == 0 || height == 0)
        throw PngError("invalid image dimensions");
    const uint64_t canvasPixels = uint64_t(width) * height;
    if (canvasPixels > MAX_SPEC_PIXELS || canvasPixels > png::MAX_DECODED_PIXELS)
        throw PngError("image too large");

    const bool animated = split.isAnimated();
    const auto& frames = split.frames();
    const uint32_t animationFrames = animated ? split.animationFrames() : 1;
    // A first frame without a control is not part of the animation. Three animation frames then
    // make a total of 4, with the animation at indices 1 to 3.
    const uint32_t hidden = (animated && !frames.front().hasControl) ? 1 : 0;
    const uint64_t total = uint64_t(animationFrames) + hidden;
    // Checked before any allocation: a count of frames the file does not hold never sizes a buffer.
    if (total > frames.size())
        throw PngError("missing animation frames");
    // The limit covers all the canvases together, as they share one buffer.
    if (canvasPixels * total > png::MAX_DECODED_PIXELS)
        throw PngError("image too large");

    const size_t frameBytes = size_t(canvasPixels) * 4;
    result.pixels.assign(frameBytes * total, 0);
    LibpngContext context;

    if (animated) {
        result.delays.assign(animationFrames, 0);
        composeAnimation(split, hidden, uint32_t(total), result, context);
    } else {
        // A still image is its own canvas: decoded in place, without the copies composition needs.
        if (frames.front().data.empty())
            throw PngError("Not enough image data");
        if (!readFrame(split.buildFramePng(0, width, height), width, height, result.pixels.data(), context))
            throw PngError(std::string_view(context.message));
    }

    result.width = width;
    result.height = height;
    result.firstFrame = hidden;
    result.frameTotal = uint32_t(total);
    // Describes the decoded pixels, whatever format the file itself used.
    result.channels = 4;
    result.colorType = 6;
    result.animationFrames = animationFrames;
    result.plays = animated ? split.plays() : 0;
}

}

int decodePng(std::istream& stream, DecodedPng& result, std::string* error)
{
    // Cleared here and again on failure, so the caller never sees old or half-decoded pixels.
    result.clear();
    std::string message;
    try {
        decode(readWholeStream(stream), result);
        return 0;
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    }
    result.clear();
    if (error)
        *error = std::move(message);
    return -1;
}

// Expects tightly packed RGBA, width * height * 4 bytes, and throws PngError on failure. By then
// part of the PNG may already be in the stream.
void encodePng(std::ostream& stream, int width, int height, const uint8_t* pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
        throw PngError("invalid image");

    LibpngContext context;
    context.out = &stream;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    if (!png)
        throw PngError("failed to create png writer");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngError("failed to create png info");
    }

    // Filled before setjmp and left unchanged after it, so the vector is still intact when an
    // error jumps back and is destroyed normally by the throw.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng's row type is not const, but writing only reads the pixels.
    for (int row = 0; row < height; ++row)
        rows[row] = const_cast<png_bytep>(pixels) + size_t(row) * size_t(width) * 4;

    // Errors in the writing calls below land here. The exception is thrown only now, when no
    // libpng frame is left for it to pass through.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw PngError(std::string_view(context.message));
    }

    png_set_write_fn(png, &context, onWrite, onFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}
