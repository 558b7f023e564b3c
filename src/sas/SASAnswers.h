// Answer builders of the long polls the stack answers (one per table row).
#pragma once

#include "sas/SASLongPolls.h"

namespace hostsets {
int Shutdown(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int Startup(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SoundOff(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SoundOn(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int EnableBillAcceptor(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int DisableBillAcceptor(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int RealTimeEvents(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SetDateTime(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace hostsets

namespace multipart {
int HandPaidCancelledCredits(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SelectedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int GameMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ExtendedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace multipart
