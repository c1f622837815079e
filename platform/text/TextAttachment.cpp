/*
 * Derives a picture MIME type from the file name's last extension, compared without case:
 * "Photo.JPEG" gives "image/jpeg", and a name with no dot gives "".
 */
#include "platform/text/TextAttachment.h"

#include "platform/base/ASCII.h"

namespace platform {

std::string_view TextAttachment::pictureType() const {
    const std::size_t dot = fileName.rfind('.');
    const std::string extension =
        dot == std::string::npos ? "" : asciiLowercased(std::string_view(fileName).substr(dot + 1));
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    return "";
}

} // namespace platform
