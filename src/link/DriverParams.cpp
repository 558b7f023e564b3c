// The central-server driver's settings from the terminal's parameters.
#include "link/DriverParams.h"

#include "framework/ParamMan.h"

namespace zqclientdrv {

std::string AccessCodeFromParams(velmo::TParamMan* params, const std::string& tableAddress) {
    if (!params)
        return kDefaultAccessCode;
    // The parameter is looked up under the table's own address.
    velmo::TAppParam* p = params->GetParam(tableAddress, kAccessCodeParam, true);
    // A missing, void or empty parameter all fall back to the same default.
    if (!p || params->IsVoid(p) || p->AsString().empty())
        return kDefaultAccessCode;
    return p->AsString();
}

TDriverOptions TerminalDriverOptions(velmo::TParamMan* params, const std::string& tableAddress) {
    TDriverOptions o;
    // Only the access code is set. Every other option keeps the default of TDriverOptions.
    o.accessCode = AccessCodeFromParams(params, tableAddress);
    return o;
}

}  // namespace zqclientdrv
