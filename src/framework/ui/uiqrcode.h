#pragma once

#include <memory>
#include <string>

#include "framework/ui/uiwidget.h"

// A widget whose image texture is the QR code of a text, one texel per module, black on white.
class UIQrCode : public UIWidget
{
public:
    UIQrCode() = default;

    // The border is used for this image only; the stored border stays as it is.
    void setCode(const std::string& code, int border);
    const std::string& getCode() const { return m_qrCode; }
    void setCodeBorder(int border);
    int getCodeBorder() const { return m_qrCodeBorder; }

protected:
    void parseCustomStyle(const ZTMLNodePtr& styleNode) override;

private:
    std::string m_qrCode;
    int m_qrCodeBorder{ 1 };
};

using UIQrCodePtr = std::shared_ptr<UIQrCode>;
