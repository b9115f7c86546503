/*
 * Builds the two scripts: greeting only, or greeting, login, PWD and QUIT, with each step listing
 * the reply codes that let the session go on.
 */
#include "bench/Script.h"

#include <algorithm>

namespace tessel::bench {

// Linear search; an empty accept list rejects every code.
bool Step::Accepts(int code) const { return std::find(accept.begin(), accept.end(), code) != accept.end(); }

Script ConnectScript() { return Script{"connect", {{"greeting", "", {220}}}}; }

Script LoginScript(const std::string& user, const std::string& password) {
    return Script{"login",
                  {{"greeting", "", {220}},
                   {"USER", "USER " + user, {331, 230}},
                   {"PASS", "PASS " + password, {230}},
                   {"PWD", "PWD", {257}},
                   {"QUIT", "QUIT", {221}}}};
}

}  // namespace tessel::bench
