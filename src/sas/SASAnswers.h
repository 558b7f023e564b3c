// Answer builders of the long polls the stack answers (one per table row).
#pragma once

#include "sas/SASLongPolls.h"

namespace hostsets {
// Every builder has the signature a TLongPollDesc row calls. The answer is cleared beforehand, the
// poll carries the address at data[0] and the command at data[1], and realTime is non-null only on
// the BuildSLongPollResponse path. Each shown builder returns 1 once it has been reached, whether
// or not it built a reply.
int Shutdown(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int Startup(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SoundOff(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SoundOn(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int EnableBillAcceptor(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int DisableBillAcceptor(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
// The only shown builder that writes through realTime; when realTime is null, it answers Build(1)
// and changes nothing.
int RealTimeEvents(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
// A broadcast poll sets the clock at once and gets no answer; an addressed one is acknowledged and
// its date and time are held on the channel as pending.
int SetDateTime(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SetValidationId(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ValidationMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ReceiveValidationNumber(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ExtendedValidationStatus(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SetExtendedTicketData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SetTicketData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ValidationInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int RedeemTicket(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace hostsets

namespace hostreads {
int Meters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int HandpayInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int MachineId(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int CashoutTicketInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int LastBill(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int GamesImplemented(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int VersionAndSerial(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int PendingCashout(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int TicketValidationData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int DateTime(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int ReelStops(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int CurrentDenomination(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int EnabledDenominations(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace hostreads

namespace aftpolls {
int TransferFunds(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int Register(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int LockAndStatus(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace aftpolls

namespace multipart {
// Each shown multi-part builder answers only for game 0000 and otherwise leaves the answer empty,
// so the host gets no reply.
int HandPaidCancelledCredits(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int SelectedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int GameMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
// Takes its command byte from the poll, so one builder can serve more than one table row.
int ExtendedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
int EnabledFeatures(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime);
}  // namespace multipart
