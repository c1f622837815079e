/*
 * Opens a support email draft through a mailto URL. The subject names the app and its version,
 * percent-encoded so that spaces and symbols survive in the URL.
 */
#include "foundation/CustomerSupport.h"

#include "foundation/AppHelpers.h"
#include "foundation/StringExtras.h"

namespace OV {

bool CustomerSupport::createEmail() {
    return createEmailWithAppName(appDisplayName(), appVersionString());
}

bool CustomerSupport::createEmailWithAppName(const std::string& appName,
                                             const std::string& versionString) {
    // For example, "App" and "1.0" give the subject "App 1.0 (for Linux)".
    const std::string subject = appName + " " + versionString + " (for Linux)";
    return openURLString(std::string("mailto:") + supportMailbox +
                         "?subject=" + URLEncoded(subject));
}

} // namespace OV
