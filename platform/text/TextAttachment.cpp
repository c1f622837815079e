#include "platform/text/TextAttachment.h"

#include <cctype>

namespace platform {

std::string_view TextAttachment::pictureType() const {
    const std::size_t dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? "" : fileName.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    return "";
}

} // namespace platform
