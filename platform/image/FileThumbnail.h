#pragma once

#include "platform/base/Geometry.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/Image.h"

#include <optional>
#include <string>

namespace platform {

// Pictures of files for rows and previews, made without a file manager:
//
//   - images and PDF documents are drawn by us (under DecodeLimits);
//   - anything else shows the thumbnail the desktop already made for it, from the
//     freedesktop.org thumbnail cache ($XDG_CACHE_HOME/thumbnails, named by the MD5 of the
//     file's URI, in the normal/large/x-large/xx-large folders) when its Thumb::MTime says
//     it was made from the file as it is now;
//   - else the icon of the file's MIME type from the icon theme, and when the theme has none
//     (or there is no Qt GUI application to ask it), an icon drawn here.
//
// Videos get no frame of our own (no frame extractor is linked in): they show the desktop's
// cached thumbnail or their icon. Everything may run on any thread; icon-theme lookups are
// taken one at a time.

// The file's MIME type by its contents and name ("application/octet-stream" when unknown;
// "inode/directory" for a folder).
std::string mimeTypeOfFile(const std::string& path);

// The desktop's cached thumbnail of the file, fitting within `maxSize`; the null image when
// there is none, it is stale, or it is larger than the limits allow.
Image cachedDesktopThumbnail(const std::string& path, Size maxSize,
                             const DecodeLimits& limits = {});

// The icon of a MIME type, `side` pixels square: the theme's, else one drawn here. Never
// the null image for a positive side.
Image iconForMIMEType(const std::string& mimeType, int side);

// The picture of a file fitting within `maxSize`, by the order above; the null image for a
// path that does not exist.
Image fileThumbnail(const std::string& path, Size maxSize, const DecodeLimits& limits = {});

} // namespace platform
