// Not used by the program yet: a "contact support" command in the interface.
#pragma once

#include <string>

namespace OV {

// Starts a message to the support mailbox in the user's mail program, with a subject that
// names the application, its version and the system it runs on:
//
//     CustomerSupport().createEmail();   // "Tovrelle 0.1.0 (for Linux)"
class CustomerSupport {
public:
    // Where support messages go.
    static constexpr const char* supportMailbox = "support@quorventix.com";

    // createEmailWithAppName with appDisplayName() and appVersionString().
    bool createEmail();

    // Opens "mailto:<support mailbox>?subject=<name> <version> (for <system>)" with the
    // desktop; answers whether the mail program could be started.
    bool createEmailWithAppName(const std::string& appName, const std::string& versionString);
};

} // namespace OV
