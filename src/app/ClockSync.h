// Setting the terminal's clock from the central server's "GetTimestamp".
#pragma once

#include <string>

#include "framework/Seams.h"

namespace rtapp {
// Asks host:port (path "/RPC2") for "GetTimestamp", bounded by timeoutMs.
// The server's Unix time when the answer is an array whose first element is
// a positive integer (an empty array counts as 0); 0 otherwise.
long RequestServerTime(const std::string& host, int port, int timeoutMs);
// 2100-01-01 00:00 UTC.
const long kYear2100 = velmo::kClockYear2100;
// Midnight UTC of the day this program was built.
long BuildTime();
// A server time the clock may be set from: after the build date, before 2100.
bool IsSaneServerTime(long unixTime);
// For a sane time (see IsSaneServerTime): sets the clock through
// velmo::SetSystemClock with "/bin/date MMDDhhmmYYYY.SS" (UTC breakdown) and
// "hwclock --utc --systohc" (only printed under RT_NO_CLOCK_SET) and prints
// "Setting localtime to ...".  1 when the clock was set (or would have been),
// 0 for any other time (printed when positive).
int SetClockFromTimestamp(long unixTime);
// The date command's argument for a time ("111422132023.20" for 1700000000).
std::string DateArgument(long unixTime);
}  // namespace rtapp
