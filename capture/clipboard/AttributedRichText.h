#pragma once

#include "capture/clipboard/RichText.h"

namespace OV {

// A rich text over an attributed string; written as RTF with its plain text beside it.
// Formerly AppleRichText.
class AttributedRichText final : public RichText {
public:
    explicit AttributedRichText(platform::AttributedString text) : text_(std::move(text)) {}

    const platform::AttributedString& attributedString() const override { return text_; }
    void lowercase() override;
    void uppercase() override;
    void capitalize() override;
    void makeSingleLine() override;
    void removeWhitespace() override;
    void trim() override;
    void prepend(const Text& other) override;
    void append(const Text& other) override;
    std::unique_ptr<PlainText> plainText() const override;
    std::unique_ptr<RichText> richText() const override;
    platform::PasteboardItem nativeObject() const override;

private:
    platform::AttributedString text_;
};

} // namespace OV
