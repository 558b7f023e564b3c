// TSASModuleIF: the SAS module interface: the framework's module operations
// and then the operations the terminal and the stack call on the SAS stack.
#pragma once

#include "framework/AppModule.h"
#include "sas/TString.h"

class TSASChannel;

class TSASModuleIF : public velmo::TAppModule {
public:
    // Load and Unload are declared again as pure, so a derived module has to override both even if
    // TAppModule gives them bodies.
    int Load(void* pInitData) override = 0;
    int Unload() override = 0;

    // The byte count is an unsigned short, so one store or load moves at most 65535 bytes.
    virtual int ExceptionsStore(const char* data, unsigned short n) = 0;
    virtual int ExceptionsLoad(char* buffer, unsigned short n) = 0;

    virtual int _PlaystationLockRequest() = 0;
    virtual int _PlaystationUnlockRequest() = 0;
    virtual int _SoundEnable() = 0;
    virtual int _SoundDisable() = 0;
    virtual int _BillAcceptorEnable() = 0;
    virtual int _BillAcceptorDisable() = 0;

    // The data goes in as a TString taken by value, so the callee works on its own object.
    virtual void SASExceptionAdd(unsigned char code, TString data) = 0;
    virtual void SASRemovePriorityException(unsigned char code) = 0;

    // Meters are addressed by a 16-bit id and hold 64-bit values. TSASPoll::AppendCounter treats
    // any non-zero result of MeterGet as a failed read and sends 0 in its place.
    virtual int MeterCacheSet(unsigned short id, unsigned long long value) = 0;
    virtual int MeterAdd(unsigned short id, unsigned long long count) = 0;
    virtual int MeterReset(unsigned short id) = 0;
    virtual int MeterGet(unsigned short id, unsigned long long* value) = 0;
    // Same meter as the numeric overload, handed back as text.
    virtual int MeterGet(unsigned short id, TString* text) = 0;

    virtual void HandPayCreditsSet(unsigned int credits) = 0;
    virtual unsigned int HandPayCreditsGet() = 0;
    virtual void LastAcceptedBillValueSet(unsigned int value) = 0;
    virtual unsigned int LastAcceptedBillValueGet() = 0;
    virtual void CurrencyCountryCodeSet(int code) = 0;
    virtual int CurrencyCountryCodeGet() = 0;
    virtual void MachineSerialNumberSet(const char* text) = 0;
    virtual void MachineSerialNumberGet(char* out) = 0;
    virtual void BaseDenomiCodeSet(unsigned char code) = 0;
    virtual unsigned char BaseDenomiCodeGet() = 0;
    virtual void CurrentDenomiCodeSet(unsigned char code) = 0;
    virtual unsigned char CurrentDenomiCodeGet() = 0;
    // The set side is given an explicit count of codes. The get side writes into the caller's
    // array with no size given.
    virtual void EnabledDenomiSet(const unsigned char* codes, unsigned long n) = 0;
    virtual int EnabledDenomiGet(unsigned char* out) = 0;
    virtual void MaxBetOnStraightupSet(unsigned int credits) = 0;
    virtual unsigned int MaxBetOnStraightupGet() = 0;
    virtual void TheoreticalPaybackSet(unsigned int value) = 0;
    virtual unsigned int TheoreticalPaybackGet() = 0;

    // The state comes back as a pointer to text, not copied into a caller buffer.
    virtual int ChannelStateGet(const char** text) = 0;

    // Parameter access by name, either as text or as an unsigned number. ParamSet carries the same
    // persistent and quiet flags that TSASParamCopy::Write queues for the parameter manager.
    virtual bool ParamGet(TString name, TString* value) = 0;
    virtual bool ParamGet(TString name, unsigned int* value) = 0;
    virtual bool ParamSet(TString name, TString value, bool persistent, bool quiet) = 0;
    virtual bool ParamEqual(TString name, TString value) = 0;

    virtual bool MeterEqual(unsigned short id, TString text) = 0;

    virtual void GetTime(TString* date, TString* time) = 0;
    virtual int SetTime(TString date, TString time) = 0;
    virtual int BaseAccountUnitSet(unsigned int cents) = 0;
    virtual int BaseAccountUnitGet(unsigned int* out) = 0;
    virtual TString FormatToCurrency(unsigned long long cents, bool withCurrency) = 0;

    virtual bool IsLinkDown() = 0;

    virtual void PlaySound(TString name) = 0;
    virtual int SetCurrentBetValue(unsigned int credits) = 0;
    virtual unsigned int GetCurrentBetValue() = 0;
    virtual void ShowMessage(TString text, int value) = 0;
    virtual void HideMessage() = 0;

    // Each failed host-win cashout has two entries here: the underscore form returns a status, and
    // the On form returns nothing.
    virtual int _AFTHostWinCashoutFailed(unsigned int credits) = 0;
    virtual void OnAFTHostWinCashoutFailed(unsigned int credits) = 0;
    virtual int _DoHandpay() = 0;
    // AFT transfers are split into cashable, restricted and nonrestricted amounts. Both directions
    // report the credit before and after through out-pointers and report success as a bool.
    virtual bool _AFTPayIn(unsigned int cashable, unsigned int restricted, unsigned int nonrestricted,
                           unsigned int* creditBefore, unsigned int* creditAfter) = 0;
    virtual bool _AFTPayOut(unsigned int cashable, unsigned int restricted, unsigned int nonrestricted,
                            unsigned int* creditBefore, unsigned int* creditAfter) = 0;
    virtual void _AFTLock() = 0;
    virtual void _AFTUnlock() = 0;

    virtual TString TicketFormatDate(TString date) = 0;
    virtual int AmountToWords(unsigned int cents, TString* out) = 0;

    // A ticket pay-in takes one amount plus a kind. A pay-out takes separate cashable and
    // restricted amounts.
    virtual bool _TicketPayIn(unsigned int credits, unsigned int kind, unsigned int* creditBefore,
                              unsigned int* creditAfter) = 0;
    virtual bool _TicketPayOut(unsigned int cashable, unsigned int restricted, unsigned int* creditBefore,
                               unsigned int* creditAfter) = 0;
    virtual bool _TicketPrint(struct TTicketData* data, TString* result) = 0;
    virtual int _TicketTiltValBufferFull() = 0;
    virtual bool _Ticket_BA_Return() = 0;
    virtual bool _Ticket_BA_Stack() = 0;

    // This is the channel whose address TSASPoll compares against when it classifies polls and
    // builds answers.
    virtual TSASChannel* getChannelHND() = 0;
    virtual void setRXTXLog(bool on) = 0;
};
