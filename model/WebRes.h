#pragma once

#include "platform/base/URL.h"
#include "platform/base/Value.h"

#include <memory>
#include <optional>

// One resource of a web archive (see WebArch): its dictionary, of which only the address is
// read.
class WebRes {
public:
    static std::shared_ptr<WebRes> create(platform::Value::Dictionary dict);

    const platform::Value::Dictionary& dict() const { return dict_; }

    // The URL made from the text under "WebResourceURL"; nullopt when there is no such text
    // or it is no URL.
    std::optional<platform::URL> url() const;

private:
    explicit WebRes(platform::Value::Dictionary dict) : dict_(std::move(dict)) {}

    platform::Value::Dictionary dict_;
};
