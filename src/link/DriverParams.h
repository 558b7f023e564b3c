// The driver's settings that come from the terminal's parameters.
#ifndef LINK_DRIVERPARAMS_H
#define LINK_DRIVERPARAMS_H

#include <string>

#include "link/zqclientdrv.h"

namespace velmo {
class TParamMan;
}

namespace zqclientdrv {

// The access code of the date and script calls: the parameter
// kAccessCodeParam ("RPC_ACCESS_CODE") of the table's address, or
// kDefaultAccessCode when it is missing or empty. The default is not written
// to the database, and the code is never logged.
std::string AccessCodeFromParams(velmo::TParamMan* params, const std::string& tableAddress);

// Options for Init with that access code and the application's log and
// action managers.
TDriverOptions TerminalDriverOptions(velmo::TParamMan* params, const std::string& tableAddress);

}  // namespace zqclientdrv

#endif
