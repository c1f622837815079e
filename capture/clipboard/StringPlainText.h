/*
 * Declares a plain text held as one UTF-8 std::string that the object owns by value and changes in
 * place. string() returns a reference to that member, so callers see later transformations through
 * it, and the reference lives only as long as the object.
 */
#pragma once

#include "capture/clipboard/PlainText.h"

namespace OV {

// A plain text over a UTF-8 string; written as "public.utf8-plain-text".
// Formerly ApplePlainText.
class StringPlainText final : public PlainText {
public:
    explicit StringPlainText(std::string text) : text_(std::move(text)) {}

    const std::string& string() const override { return text_; }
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
    std::string text_;
};

} // namespace OV
