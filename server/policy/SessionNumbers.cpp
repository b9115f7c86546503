/*
 * Formats a number zero-padded to six digits in parentheses: 42 gives "(000042)".
 */
#include "server/policy/SessionNumbers.h"

#include <cstdio>

namespace tessel::server::policy {

std::string TSessionNumbers::Format(int number) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "(%.6d)", number);
    return buffer;
}

}  // namespace tessel::server::policy
