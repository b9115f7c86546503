#pragma once
// Restores the process-wide regional settings and clock after each test.
#include <gtest/gtest.h>

#include "text/Regional.h"

namespace tessel::text {

class RegionalTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetRegional(RegionalSettings{});
        SetClock(nullptr);
    }
    // Day-first dates and a comma decimal separator, as many locales use.
    static void UseEuropeanSettings() {
        RegionalSettings r;
        r.shortDateFormat = "dd/mm/yyyy";
        r.decimalSeparator = ',';
        r.thousandSeparator = '.';
        SetRegional(r);
    }
};

}  // namespace tessel::text
