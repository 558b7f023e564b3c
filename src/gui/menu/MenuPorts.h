// What the operator pages need of their neighbours: the admin key system's
// rights and attendant money, the money module's printer and acceptor state,
// the central server's commands; installed by the shell, replaced by tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gcn {
class Widget;
}

class TMessageBox;

namespace menu {

// The admin key system as the pages use it: the inserted key, its rights, and
// the pending attendant pay-in (money) and pay-out (credits) it keeps.
class TAttendantKeys {
public:
    virtual ~TAttendantKeys() = default;
    // 1 when the key's rights text holds "y" at that position (0: the inserted key).
    virtual int KeyHasPermissionFor(short position, int keyIndex) = 0;
    virtual long GetCurrentKeyNumber() = 0;
    virtual long GetCurrentKeyCounterID() = 0;
    virtual std::string GetCurrentKeyDescription() = 0;

    virtual long GetPayoutCredit() = 0;
    virtual long GetPayoutCreditC() = 0;  // cashable part as last prepared
    virtual long GetPayoutCreditP() = 0;  // playable part as last prepared
    virtual int ClearPayoutCredit() = 0;
    virtual int IncPayoutCredit(long credits) = 0;  // -1 when the sum would pass the balance
    virtual int PreparePayoutCredit() = 0;
    // 0 booked; negative: not booked, or kPayoutNotKnownYet while a booking
    // that got no answer is not found out (asked again by each call).
    static constexpr int kPayoutNotKnownYet = -4;
    virtual int PayoutCommit() = 0;
    virtual int PayoutCancel() = 0;

    virtual double GetPayinMoneyValue() = 0;
    virtual int ClearPayinMoneyValue() = 0;
    virtual int IncPayinMoneyValue(double money) = 0;
    // 0 booked (or nothing to do while no programmed key is in), -1 refused.
    virtual int PayinCommit() = 0;
};

// The money module as the pages use it: the ticket printer and the acceptor.
class TAttendantMoney {
public:
    virtual ~TAttendantMoney() = default;
    virtual int IsTicketPrinterConnected() = 0;
    virtual int IsTicketPrinterReady() = 0;
    virtual int IsTicketHeadUp() = 0;
    virtual int IsTicketChasisOpen() = 0;
    virtual int IsTicketPaperJam() = 0;
    virtual int IsTicketLow() = 0;
    virtual int IsTicketPaperLoaded() = 0;
    virtual bool IsBillAcceptorConnected() = 0;
    virtual bool IsAcceptorEnabled() = 0;  // false while the acceptor is kept inhibited
    virtual std::string BillStatusText() = 0;
    // 0 queued, -2 not ready or busy, -3 no last ticket, -1 no such printer.
    virtual int PrintLastTicket() = 0;
};

struct TMenuPorts {
    TAttendantKeys* Keys = nullptr;    // replaces the panels' "AdminKeySystem1"
    TAttendantMoney* Money = nullptr;  // replaces the panels' "MoneyAcceptor1"
    // Central-server driver: the command queued (0) or not (-1 without a
    // driver, -2 queue full); the phase -1 without a driver.
    std::function<int(int state)> SetAfterGameFinishState;
    std::function<int()> ContinueGame;
    std::function<int()> GamePhase;
    // Ends the program (the restart of this station); an Escape key press in
    // the event queue unless replaced.
    std::function<void()> Shutdown;
};

TMenuPorts& Ports();
// The key system the pages use: Ports().Keys when set, else the panels'
// "AdminKeySystem1"; null when there is neither.
TAttendantKeys* Keys();
// The money module the pages use: Ports().Money when set, else the panels'
// "MoneyAcceptor1"; null when there is neither.
TAttendantMoney* Money();

// A message of "LangMessages1" in the current language, the default when missing.
std::string Msg(int id, const std::string& fallback);
// An operator log line (area 0xA): type 2563 commands, 2561 cancels and
// continues, 2565 failures.
void Log(uint32_t type, const std::string& text);
const uint32_t kLogCommand = 2563;
const uint32_t kLogCancel = 2561;
const uint32_t kLogFailure = 2565;

// The shared message box's three rows for a time (nothing without the box).
void Show3(const std::string& l1, const std::string& l2, const std::string& l3, int ms);
// The same, the box clear of the keys it asks for (the first one above all).
void Show3ClearOf(const std::vector<gcn::Widget*>& keys, const std::string& l1, const std::string& l2,
                  const std::string& l3, int ms);

// Credits as the pages show them: in virtual credits and in money with the currency.
std::string CreditText(long long credits);
std::string MoneyText(long long credits);

}  // namespace menu

class TMenuPanelBase;
class TStyleButton2;
class TStyleLabel;

namespace menu {

// One key of a page: event name, caption (a message number and its default,
// or a fixed text with number 0), second line, place and click sound; 80 x 54.
struct TKey {
    const char* id;
    int message;
    const char* caption;
    const char* second;
    int x, y;
    const char* sound;
};

// One label of a page: caption (message number or 0 and the text), place,
// size and alignment (0 left, 1 centred, 2 right); white.
struct TLabelRow {
    int message;
    const char* caption;
    int x, y, w, h;
    int align;
};

TStyleButton2* AddKey(TMenuPanelBase* page, const TKey& key);

// The money pages' six amount keys ([3] [6] [9] / [2] [5] [8], captions set
// from their values) and their Exit, OK and Clear keys.
extern const TKey kAmountKeys[6];
extern const TKey kExitKey, kOKKey, kClearKey;
// The amount key (0 to 5) of an event name; -1 for another name.
int AmountIndex(const std::string& eventId);

// A table-wide parameter: read for this station, created under the table's
// address (persistent) with its default, caption and description when missing.
struct TParamRow {
    const char* name;
    const char* def;
    const char* caption;
    const char* description;
};
long ReadTableParam(const TParamRow& row);
// A key whose caption is too wide for it takes a smaller size of the terminal's font.
void FitKey(TStyleButton2* key);
// A label whose caption is too wide (or its font too tall) for it likewise.
void FitLabel(TStyleLabel* label);
// A new caption, fitted; nothing when the caption is unchanged.
void SetText(TStyleLabel* label, const std::string& text);
TStyleLabel* AddLabelRow(TMenuPanelBase* page, const TLabelRow& row);
// The money pages' keys: the six amount keys (kAmountKeys), Exit, OK and Clear; then the amount keys' values from
// their parameters, each kept as the page's value of its index and shown "+value".  With allMessage set, key 6 worth
// 0 shows that message (allCaption while it has no text) instead.
void AddMoneyKeys(TMenuPanelBase* page, const TParamRow (&params)[6], TStyleButton2* (&amounts)[6],
                  TStyleButton2*& exitKey, TStyleButton2*& okKey, TStyleButton2*& clearKey, int allMessage = 0,
                  const char* allCaption = "");
// The page's background picture from the image folder (none when it cannot be read).
void SetBackground(TMenuPanelBase* page, const std::string& file, int x = 0, int y = 0);

}  // namespace menu
