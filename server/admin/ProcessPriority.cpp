/*
 * Maps the Server Priority value onto a platform priority class and returns whether the system
 * accepted it; values outside 0-3 reach no system call.
 */
#include "server/admin/ProcessPriority.h"

#include "platform/SystemInfo.h"

namespace tessel::server::admin {

bool SetPriority(int value) {
    using platform::PriorityClass;
    switch (value) {
        case 0: return platform::SetProcessPriority(PriorityClass::Idle);
        case 1: return platform::SetProcessPriority(PriorityClass::Normal);
        case 2: return platform::SetProcessPriority(PriorityClass::High);
        case 3: return platform::SetProcessPriority(PriorityClass::RealTime);
        default: return false;
    }
}

}  // namespace tessel::server::admin
