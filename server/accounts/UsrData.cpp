/*
 * Stores and reads a session's ratio credit and updates its account's used quota. The credit lives
 * on the account for methods 2 and 3 and on the session otherwise; the quota always lives on the
 * account.
 */
#include "server/accounts/UsrData.h"

#include <algorithm>

namespace tessel::server::accounts {

namespace {

// Methods 2 and 3 count over all sessions, so their credit is the account's.
bool CreditOnAccount(std::uint8_t method) { return method == 2 || method == 3; }

}  // namespace

void TUsrData::SetRatioCredit(double value) {
    if (!RatioEnabled) return;
    if (CreditOnAccount(RatioMethod)) {
        if (Account) Account->RatioCredit = value;
    } else {
        SessionCredit = value;
    }
}

double TUsrData::GetRatioCredit() const {
    // Without an account this returns 0 even for the per-session methods, although SetRatioCredit
    // still stores the session's credit then.
    if (!RatioEnabled || !Account) return 0;
    return CreditOnAccount(RatioMethod) ? Account->RatioCredit : SessionCredit;
}

void TUsrData::AddToQuota(double bytes) {
    if (!Account) return;
    const double sum = Account->QuotaCurrent + bytes;
    // Clamped to the session's QuotaMax: with current 100 and max 150, adding 80 gives 150 and
    // adding -300 gives 0; a QuotaMax of 0 always gives 0.
    Account->QuotaCurrent = std::max(0.0, std::min(sum, QuotaMax));
}

}  // namespace tessel::server::accounts
