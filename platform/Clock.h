#pragma once
// Wall-clock time as the server stores it: days since 1899-12-30, local time.
namespace tessel::platform {

double NowDateTime();
double UtcNowDateTime();
// Minutes to add to local time to get UTC (negative east of Greenwich), at the given local time.
int UtcBiasMinutes();

}  // namespace tessel::platform
