#pragma once

#include "model/WebRes.h"
#include "platform/base/Data.h"
#include "platform/base/Value.h"

#include <memory>
#include <optional>

// A web archive (pasteboard type "com.apple.webarchive"), read for the address of its main
// resource, which is the address of a clipping that holds one:
//
//     if (auto resource = WebArch::create(data)->mainResource())
//         if (auto url = resource->url()) ...
//
// The archive is a property list whose top dictionary holds the main resource's dictionary
// under "WebMainResource"; nothing else of it is read.
class WebArch {
public:
    // Always an archive; `dict` is set only when the data is a property list with a
    // dictionary at its top.
    static std::shared_ptr<WebArch> create(const platform::Data& data);

    const std::optional<platform::Value::Dictionary>& dict() const { return dict_; }

    // Null when there is no dictionary under "WebMainResource".
    std::shared_ptr<WebRes> mainResource() const;

private:
    explicit WebArch(std::optional<platform::Value::Dictionary> dict) : dict_(std::move(dict)) {}

    std::optional<platform::Value::Dictionary> dict_;
};
