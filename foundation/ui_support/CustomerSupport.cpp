/*
 * Builds a mailto address to the support mailbox with a URL-encoded subject of name, version and
 * "(for Linux)", then opens it; false when it can't.
 */
#include "foundation/ui_support/CustomerSupport.h"

#include "foundation/text/StringExtras.h"
#include "foundation/ui_support/AppHelpers.h"

namespace OV {

bool CustomerSupport::createEmail() {
    return createEmailWithAppName(appDisplayName(), appVersionString());
}

bool CustomerSupport::createEmailWithAppName(const std::string& appName,
                                             const std::string& versionString) {
    const std::string subject = appName + " " + versionString + " (for Linux)";
    return openURLString(std::string("mailto:") + supportMailbox +
                         "?subject=" + URLEncoded(subject));
}

} // namespace OV
