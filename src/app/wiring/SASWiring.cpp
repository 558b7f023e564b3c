// The SAS bridge's way to the money module: acceptor control, ticket
// printing and the printer's state, taken from "MoneyAcceptor1".
#include "app/wiring/Wiring.h"
#include "devices/MoneyAcceptor.h"
#include "sas/bridge/SystemDevices.h"

namespace wiring {

// Each port function keeps the raw module pointer, so a port must not be called once its module is
// gone.
void InstallSASBridge() {
    TlyraSAS::SetMoneyPortMaker([](velmo::TAppModule* module) {
        TMoneyPort port;
        auto* m = dynamic_cast<TMoneyAcceptor*>(module);
        // A module that is not a TMoneyAcceptor, or a null one, gets the default port with none of
        // its functions set.
        if (!m)
            return port;
        // Enable and Disable give no result of their own, so the port always answers 0 for them.
        port.enable = [m] {
            m->Enable();
            return 0;
        };
        port.disable = [m] {
            m->Disable();
            return 0;
        };
        port.printTicket = [m](int layout, const std::vector<std::string>& f) {
            // Any other number of fields answers 0 and prints nothing; fields 0 to 14 go, in
            // order, as the fifteen string arguments.
            if (f.size() != 15)
                return 0;
            return m->PrintTicket(layout, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                  f[12], f[13], f[14]);
        };
        port.returnItem = [m] { return m->ReturnItem(); };
        port.stackItem = [m] { return m->StackItem(); };
        port.isTicketReadyToBeTaken = [m] { return m->IsTicketReadyToBeTaken(); };
        port.isTicketPrinterReady = [m] { return m->IsTicketPrinterReady(); };
        port.isTicketPrintingCompleted = [m] { return m->IsTicketPrintingCompleted(); };
        port.lastPrintedTicketCode = [m] { return m->GetLastSuccessfulyPrintedTicketCode(); };
        return port;
    });
}

}  // namespace wiring
