// Setting the terminal's clock from the central server's time at start-up.
#include "app/ClockSync.h"

#include <xmlrpcpp/XmlRpc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "framework/Seams.h"
#include "link/RpcCommand.h"

namespace rtapp {

long RequestServerTime(const std::string& host, int port, int timeoutMs) {
    if (host.empty() || port <= 0)
        return 0;
    // "GetTimestamp" answers one int: a few hundred bytes, a few levels deep.
    zqclientdrv::TBoundedClient client(host.c_str(), port, "/RPC2", 4096, 16);
    XmlRpc::XmlRpcValue noArgs;
    XmlRpc::XmlRpcValue result;
    long value = 0;
    try {
        if (!zqclientdrv::CallBounded(&client, "GetTimestamp", noArgs, result,
                                      (unsigned)(timeoutMs > 0 ? timeoutMs : 1)))
            value = 0;
        else if (result.getType() != XmlRpc::XmlRpcValue::TypeArray)
            value = 0;
        else if (result.size() == 0)
            value = 0;
        else if (result[0].getType() != XmlRpc::XmlRpcValue::TypeInt)
            value = 0;
        else
            value = (int)result[0];
    } catch (...) {
        value = 0;
    }
    if (!client.Refusal().empty())
        printf("GetTimestamp answer refused: %s\n", client.Refusal().c_str());
    client.close();
    return value > 0 ? value : 0;
}

std::string DateArgument(long unixTime) {
    time_t t = (time_t)unixTime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[64];
    snprintf(buf, sizeof(buf), "%02d%02d%02d%02d%02d.%02d", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
             tmv.tm_year + 1900, tmv.tm_sec);
    return buf;
}

long BuildTime() {
    // __DATE__ is "Mmm dd yyyy"; midnight UTC of that day.
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    struct tm tmv = {};
    const char* m = strstr(kMonths, std::string(date, 3).c_str());
    tmv.tm_mon = m ? (int)(m - kMonths) / 3 : 0;
    tmv.tm_mday = atoi(date + 4);
    tmv.tm_year = atoi(date + 7) - 1900;
    return (long)timegm(&tmv);
}

bool IsSaneServerTime(long unixTime) {
    return unixTime > BuildTime() && unixTime < kYear2100;
}

int SetClockFromTimestamp(long unixTime, bool dryRun) {
    if (unixTime <= 0)
        return 0;
    if (!IsSaneServerTime(unixTime)) {
        printf("Server time %ld not used: not after the build date and before 2100; clock left alone\n", unixTime);
        fflush(stdout);
        return 0;
    }
    time_t t = (time_t)unixTime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    const std::vector<std::string> date = {"/bin/date", DateArgument(unixTime)};
    const std::vector<std::string> hwclock = {"hwclock", "--utc", "--systohc"};
    if (dryRun) {
        printf("Clock not set (RT_NO_CLOCK_SET): %s %s; %s %s %s\n", date[0].c_str(), date[1].c_str(),
               hwclock[0].c_str(), hwclock[1].c_str(), hwclock[2].c_str());
    } else {
        velmo::RunArgv(date, true);
        velmo::RunArgv(hwclock, true);
    }
    printf("Setting localtime to %02d.%02d.%04d %02d:%02d\n", tmv.tm_mday, tmv.tm_mon + 1, tmv.tm_year + 1900,
           tmv.tm_hour, tmv.tm_min);
    fflush(stdout);
    return 1;
}

}  // namespace rtapp
