/*
 * Supplies the process-wide IconTheme through SharedService; its fallback, in use until setShared
 * chooses another, answers every name and size with nothing.
 */
#include "platform/desktop/IconTheme.h"

#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoIconTheme final : public IconTheme {
public:
    std::optional<Data> iconData(const std::string&, int) override { return std::nullopt; }
};

using Shared = SharedService<IconTheme, NoIconTheme>;

} // namespace

std::shared_ptr<IconTheme> IconTheme::shared() {
    return Shared::get();
}

void IconTheme::setShared(std::shared_ptr<IconTheme> theme) {
    Shared::set(std::move(theme));
}

} // namespace platform
