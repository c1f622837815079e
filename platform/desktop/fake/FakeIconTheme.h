#pragma once

#include "platform/desktop/IconTheme.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

// Icons a test gives by name and size. A name asked for at a size it has no icon of answers
// the icon of the nearest size, as the desktop's theme does. Counts the questions.
class FakeIconTheme final : public IconTheme {
public:
    void addIcon(const std::string& name, int size, Data bytes);
    std::optional<Data> iconData(const std::string& name, int size) override;
    int questionCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::map<int, Data>> icons_;
    int questions_ = 0;
};

} // namespace platform
