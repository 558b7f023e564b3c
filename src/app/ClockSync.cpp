// Setting the terminal's clock from the central server's time at start-up.
#include "app/ClockSync.h"

#include <xmlrpcpp/XmlRpc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "framework/Application.h"
#include "framework/Seams.h"
#include "link/RpcCommand.h"

namespace rtapp {

// Returns 0 without any call when there is no host or the port is not positive.
long RequestServerTime(const std::string& host, int port, int timeoutMs) {
    if (host.empty() || port <= 0)
        return 0;
    // "GetTimestamp" answers one int: a few hundred bytes, a few levels deep.
    zqclientdrv::TBoundedClient client(host.c_str(), port, "/RPC2", 4096, 16);
    XmlRpc::XmlRpcValue noArgs;
    XmlRpc::XmlRpcValue result;
    long value = 0;
    // Every failure gives 0: a timeout or stop (timeoutMs of 0 or less is raised to 1 ms), a
    // result that is not an array, an empty array, a first element that is not an int, or an
    // exception.
    try {
        // A stop asked meanwhile ends the wait for the answer.
        if (!zqclientdrv::CallBounded(&client, "GetTimestamp", noArgs, result,
                                      (unsigned)(timeoutMs > 0 ? timeoutMs : 1), [] { return velmo::Terminate != 0; }))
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
    // Printed whenever the client recorded a refusal, even when value already fell to 0.
    if (!client.Refusal().empty())
        printf("GetTimestamp answer refused: %s\n", client.Refusal().c_str());
    client.close();
    // A negative server integer is also reported as 0.
    return value > 0 ? value : 0;
}

std::string DateArgument(long unixTime) {
    time_t t = (time_t)unixTime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[64];
    // tm_mon counts from 0 and tm_year from 1900, and the year comes after the minutes. Time 0
    // gives "010100001970.00".
    snprintf(buf, sizeof(buf), "%02d%02d%02d%02d%02d.%02d", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
             tmv.tm_year + 1900, tmv.tm_sec);
    return buf;
}

long BuildTime() {
    return velmo::ClockBuildTime();
}

bool IsSaneServerTime(long unixTime) {
    return velmo::IsSaneClockTime(unixTime);
}

int SetClockFromTimestamp(long unixTime) {
    // Zero or negative times return 0 without touching the clock. A 0 from SetSystemClock also
    // returns 0, with nothing printed here.
    if (unixTime <= 0)
        return 0;
    if (velmo::SetSystemClock(unixTime, DateArgument(unixTime), true) == 0)
        return 0;
    time_t t = (time_t)unixTime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    // The fields printed are the UTC breakdown, day first.
    printf("Setting localtime to %02d.%02d.%04d %02d:%02d\n", tmv.tm_mday, tmv.tm_mon + 1, tmv.tm_year + 1900,
           tmv.tm_hour, tmv.tm_min);
    fflush(stdout);
    return 1;
}

}  // namespace rtapp
