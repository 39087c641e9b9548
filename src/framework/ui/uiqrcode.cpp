/*
 * Turns a text into a QR code image and uses it as the widget's image texture. Setting the border
 * builds the image again from the stored text.
 */
#include "framework/ui/uiqrcode.h"

#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/ztml/ztmlnode.h"

void UIQrCode::setCode(const std::string& code, int border)
{
    resetImageCache();

    if (code.empty()) {
        m_imageTexture = nullptr;
        m_qrCode.clear();
        return;
    }

    // Stored before encoding, so getCode returns the new text even when no image could be made.
    m_qrCode = code;

    // The encoder logs why a text does not fit; the widget then shows nothing for the new text.
    const ImagePtr image = Image::fromQrCode(code, border);
    if (!image) {
        m_imageTexture = nullptr;
        return;
    }

    m_imageTexture = std::make_shared<Texture>(image);

    adoptImageTextureSize();
}

void UIQrCode::setCodeBorder(int border)
{
    // Kept even while the text is empty, so a "code-border" written before "code" still counts.
    m_qrCodeBorder = border;
    setCode(m_qrCode, border);
}

void UIQrCode::parseCustomStyle(const ZTMLNodePtr& styleNode)
{
    for (const ZTMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "code")
            setCode(node->value(), m_qrCodeBorder);
        else if (tag == "code-border")
            setCodeBorder(node->value<int>());
    }
}
