/*
 * Builds the welcome banner text and the stored form of the accounts left out of statistics.
 */
#include "server/admin/ServerConfig.h"

namespace tessel::server::admin {

std::string BuildServerBanner(std::string_view serverName) {
    std::string banner;
    // Example: "Alpha" gives "Alpha by Tessel FTP Server ready ...", and an empty name drops the
    // prefix.
    if (!serverName.empty()) {
        banner += serverName;
        banner += " by ";
    }
    banner += kProductName;
    banner += " ready ...";
    return banner;
}

std::string ExcludedAccountsText(const std::vector<std::string>& accounts) {
    std::string text = ";";
    for (const auto& name : accounts) {
        text += name;
        text += ';';
    }
    return text;
}

}  // namespace tessel::server::admin
