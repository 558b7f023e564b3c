// TTicketData: the texts of one ticket as the terminal's printer gets them.
#pragma once

#include "sas/TString.h"

struct TTicketData {
    TString Establish, Location, City, Type, ValidationBar, ValidationText, ValIDTxtB, Date, Time, TicketNumber,
        AmountTxt, Pad, Amount, VoidTxt, ExpDays, MachineId, ValIdTxtR;
};
