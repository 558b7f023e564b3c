// "MoneyAcceptor1": drivers by type bits, the bank-note road through the game
// client, the once-a-second inhibit, printer status and ticket printing.
#include "devices/MoneyAcceptor.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db/GameDBSrv.h"
#include "devices/DeviceModule.h"
#include "devices/drivers/ebadrv.h"
#include "devices/drivers/gen2drv.h"
#include "devices/drivers/PrinterCommon.h"
#include "devices/drivers/ictdrv.h"
#include "devices/drivers/ithacha950drv.h"
#include "framework/Application.h"
#include "framework/KeptFile.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "game/GameSA.h"

std::function<bool()> TMoneyAcceptor::GameErrorSource;

namespace money {
const unsigned kEventMasks[21] = {0x40040,  0x40008,  0x40400,  0x40010,  0x40020,  0x40802,  0x40804,
                                  0x40880,  0x40002,  0x40004,  0x40080,  0x40100,  0x40200,  0x40001,
                                  0x400002, 0x400004, 0x400001, 0x400020, 0x400080, 0x400010, 0x41000};

std::string MaskTicketCode(const std::string& code) {
    std::string out = code;
    for (size_t i = 0; i + 4 < out.size(); ++i)
        out[i] = '*';
    return out;
}
}  // namespace money

namespace {

bool HasAll(int type, int bits) {
    return (type & bits) == bits;
}

// Log types of the printer and the acceptor.
enum : unsigned {
    kPrinterProgress = 1281,
    kPrinterReprint = 1283,
    kPrinterWarning = 1284,
    kPrinterError = 1285,
    kBillRoad = 1536,
    kBillProgress = 1537,
    kBillInfo = 1539,
    kBillWarning = 1540,
    kBillError = 1541,
    kDeviceLoad = 3328,
    kDeviceEnable = 3331,  // device area, INFO: enabling and inhibiting are normal events, not warnings
};

// Polls (of a second) between reads of the earlier run's pending notes
// while the database does not answer them.
constexpr int kStartupReadEveryPolls = 5;

long LeadingNumber(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// A line of a kept file as the log shows it: printable characters as they
// are, a backslash and a quote escaped, any other byte as \xNN; at most
// kShownLineBytes of it, the rest counted.
constexpr size_t kShownLineBytes = 40;
std::string ShownLine(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size() && i < kShownLineBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (line.size() > kShownLineBytes)
        out += "... (" + std::to_string(line.size()) + " bytes)";
    return out;
}

// Lines of a kept file that are not money ids, logged one by one up to this
// many; the rest are counted in one line.
constexpr int kBadLinesLogged = 10;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

TMoneyAcceptor::TMoneyAcceptor() {}

TMoneyAcceptor::~TMoneyAcceptor() {
    Unload();
}

std::string TMoneyAcceptor::ClientIP() {
    return devicemodule::ClientIP(pApplication, clientIP_);
}

void TMoneyAcceptor::Log(unsigned type, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    devicemodule::WriteLogV(pApplication, type, 0, fmt, ap);
    va_end(ap);
}

void TMoneyAcceptor::LogGame(unsigned type, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    devicemodule::WriteLogV(pApplication, type, pClient ? static_cast<unsigned long>(pClient->RegisteredGameID) : 0,
                            fmt, ap);
    va_end(ap);
}

void TMoneyAcceptor::Action(const char* name, void* data) {
    if (pApplication)
        pApplication->GenerateAction(name, data);
}

bool TMoneyAcceptor::SettingOn(const char* name, const char* def, const char* caption, const char* description) {
    return SettingInt(name, def, caption, description) != 0;
}

int TMoneyAcceptor::SettingInt(const char* name, const char* def, const char* caption, const char* description) {
    velmo::TAppParam* p = pApplication->GetOrSetParam(tableIP_, name, def, true, caption, description);
    return static_cast<int>(LeadingNumber(p ? p->AsString() : std::string()));
}

long TMoneyAcceptor::DbParam(const char* name, long def, const char* caption, const char* description, int group) {
    char key[TGameDBSrv::PARAM_NAME_MAX + 1];
    std::snprintf(key, sizeof key, "%s", name);
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
    long number = def;
    pDBSrv->ReadOrAddParamPS(ClientIP(), key, &number, text, def, "", caption, description, group);
    return number;
}

// ---------------------------------------------------------------- load

int TMoneyAcceptor::Load(void*) {
    if (!pApplication)
        return -1;
    pDBSrv = dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1"));
    pClient = dynamic_cast<TGameClient*>(pApplication->GetModuleByName("GameClient1"));
    pGameSA = dynamic_cast<TGameSA*>(pApplication->GetModuleByName("GameSA1"));
    if (!pDBSrv || !pClient || !pGameSA)
        return -1;
    tableIP_ = pApplication->GetParam("RouletteIP", false)->AsString();
    const std::string ip = ClientIP();

    hBillAcceptor = nullptr;
    // A type that could not be read is not "no acceptor": the load says so,
    // and the notes an earlier run left pending stay pending.
    long billType = 0;
    const int typeRead = pDBSrv->ReadParamInt(ip, "BILL_ACC_TYPE", &billType);
    acceptorTypeUnread_ = typeRead < 0;
    BillAcceptorType = typeRead == 0 ? static_cast<int>(billType) : 0;
    if (acceptorTypeUnread_)
        Log(kBillError, "BA: Bill acceptor not loaded: its settings could not be read (BILL_ACC_TYPE: %s).",
            typeRead == -1 ? "the database refused the read" : "the database did not answer");
    const std::string billPort = pDBSrv->GetParamStrForIP(ip, "BILL_ACC_PORT");
    BillStatusText = "Not ready";
    StartAcceptor(billPort);

    CoinSystemType = pDBSrv->GetParamIntForIP(ip, "COIN_SYS_TYPE");
    pDBSrv->GetParamStrForIP(ip, "COIN_SYS_PORT");  // no coin acceptor is driven
    hCoinSystem = nullptr;

    TicketStatusText = "Not ready";
    hTicketPrinter = nullptr;
    TicketPrinterType = pDBSrv->GetParamIntForIP(ip, "TICKET_TYPE");
    const std::string ticketPort = pDBSrv->GetParamStrForIP(ip, "TICKET_PORT");
    const int baud = SettingInt("TICKET_BAUDRATE", "0", "Ticket Baudrate",
                                "Serial port speed for ticket printer. If 0 will use ticket printer driver default "
                                "value.");
    const bool update =
        SettingOn("TICKET_UPDATE_TEMPLATES", "0", "Ticket update templates",
                  "Let printer driver to update printer templates do default values. Use only if sure!");
    StartPrinter(ticketPort, baud, update);

    PendingMoneyID = -1;
    pendingItem_ = 0;
    bookedThisRun_.clear();
    // Outcomes an earlier run knew and could not write come first: their
    // bookings are not left for the power-up status to settle.
    startupKept_.clear();
    ReadKeptNotes(returned_);
    ReadKeptNotes(stacked_);
    SettleKeptNotes();
    startupReadFailed_ = false;
    FindStartupNotes();
    if (!pPollTask_)
        pPollTask_ = pApplication->AddTimedTask(
            new velmo::TtthMember<TMoneyAcceptor>(this, &TMoneyAcceptor::PollTask, 1000, velmo::ENDLESS));
    if (!handlersAdded_) {
        using H = velmo::TahMember<TMoneyAcceptor>;
        pApplication->AddActionListener("SAEnterError", new H(this, &TMoneyAcceptor::OnSAEnterError));
        pApplication->AddActionListener("SAExitError", new H(this, &TMoneyAcceptor::OnSAExitError));
        handlersAdded_ = true;
    }
    return 0;
}

void TMoneyAcceptor::StartAcceptor(const std::string& port) {
    if (HasAll(BillAcceptorType, money::ACCEPTOR_JCM)) {
        Log(kDeviceLoad, "Loading JCM ID0003 driver on \"%s\"", port.c_str());
        std::unique_ptr<ebadrv::TInitData> init(new ebadrv::TInitData());
        std::snprintf(init->PortName, sizeof init->PortName, "%s", port.c_str());
        init->EscrowTimeoutMs = 30000;
        init->BarcodeLength = SettingInt("BILL_TICKET_BARCODE_LENGTH", "18", "Ticket Barcode Length",
                                         "Kaksne barcode sprejemamo v billacceptorju.");
        bool tickets =
            SettingOn("BILL_ACCEPT_TICKETS", "1", "Accept Tickets on BILL", "Ali naj bill acceptor sprejema ticket-e.");
        if (!tickets)
            tickets = SettingOn("TITO_ENABLE", "0", "Enable TITO",
                                "Ali omogočimo TITO. Potrebujemo tudi ONLINE_SYSTEM_TYPE=SAS");
        init->AcceptTickets = tickets ? 1 : 0;
        init->AcceptBanknotes = SettingOn("BILL_ACCEPT_BANKNOTES", "1", "Accept Banknotes on BILL",
                                          "Ali naj bill acceptor sprejema bankovce. Globalna nastavitev, za posamezne "
                                          "kanale glej BILL_1_VALUE")
                                    ? 1
                                    : 0;
        for (int n = 1; n <= 9; ++n) {
            const std::string key = "BILL_" + std::to_string(n) + "_VALUE";
            const std::string caption = "Bill" + std::to_string(n) + "Value";
            const std::string desc = "Money value for bill programmed in bill acceptor channel " + std::to_string(n);
            BillValue[n - 1] = static_cast<int32_t>(DbParam(key.c_str(), 0, caption.c_str(), desc.c_str(), 11));
        }
        init->DenominationMask = static_cast<uint8_t>(
            DbParam("BILL_DENOMI_MASK", 255, "Maska za sprejem",
                    "Katere bankovce sprejemamo. upošteva prvih 8 bitov. Vsak bit za posamezen bankovec.", 14) &
            0xFF);
        init->SecurityMask = static_cast<uint8_t>(
            DbParam("BILL_SECURITY_MASK", 240, "Maska za varnost",
                    "Kateri bankovci imajo vklopljen HIGH Security. Privih 8 bitov, vsak bit za posamezen bankovec.",
                    14) &
            0xFF);
        init->BarcodeType = 1;
        hBillAcceptor = ebadrv::Init(init.get());
        Log(kDeviceLoad, "%s", hBillAcceptor ? "load OK" : "load ERROR");
        BillStatusText = hBillAcceptor ? "Driver loaded" : "Can not load driver";
    }
    if (HasAll(BillAcceptorType, money::ACCEPTOR_ICT)) {
        Log(kDeviceLoad, "Loading ICT Protocol driver on \"%s\"", port.c_str());
        std::unique_ptr<ictdrv::TInitData> init(new ictdrv::TInitData());
        std::snprintf(init->PortName, sizeof init->PortName, "%s", port.c_str());
        for (int n = 1; n <= 8; ++n) {
            const std::string key = "BILL_" + std::to_string(n) + "_VALUE";
            const std::string caption = "Bill" + std::to_string(n) + "Value";
            const std::string desc = "Money value for bill programmed in bill acceptor channel " + std::to_string(n);
            BillValue[n - 1] = static_cast<int32_t>(DbParam(key.c_str(), 0, caption.c_str(), desc.c_str(), 11));
        }
        hBillAcceptor = ictdrv::Init(init.get());
        Log(kDeviceLoad, "%s", hBillAcceptor ? "load OK" : "load ERROR");
        BillStatusText = hBillAcceptor ? "Driver loaded" : "Can not load driver";
    }
}

void TMoneyAcceptor::StartPrinter(const std::string& port, int baud, bool updateTemplates) {
    using namespace money;
    if (HasAll(TicketPrinterType, PRINTER_ITHACA)) {
        Log(kDeviceLoad, "Loading ITHACA 950 Ticket driver on \"%s\" with %d bps", port.c_str(), baud);
        hTicketPrinter = ithacha950drv::Init(port.c_str(), baud, PRINTER_OPERATING, PRINTER_RESETTING,
                                             PRINTER_COMM_ERROR, PRINTER_ERROR, PRINTER_PRINTING, PRINTER_TICKET_LOW);
        TicketStatusText = hTicketPrinter ? "Driver loaded" : "Can not load ITHACA driver";
    }
    if (HasAll(TicketPrinterType, PRINTER_GEN2)) {
        Log(kDeviceLoad, "Loading FUTURE LOGIC GEN2 Ticket driver on \"%s\" with %d bps", port.c_str(), baud);
        hTicketPrinter = gen2drv::Init(port.c_str(), baud, updateTemplates, PRINTER_OPERATING, PRINTER_RESETTING,
                                       PRINTER_COMM_ERROR, PRINTER_ERROR, PRINTER_PRINTING, PRINTER_TICKET_LOW);
        TicketStatusText = hTicketPrinter ? "Driver loaded" : "Can not load GEN2";
    }
}

int TMoneyAcceptor::Unload() {
    if (hBillAcceptor) {
        if (HasAll(BillAcceptorType, money::ACCEPTOR_JCM))
            ebadrv::Destroy(hBillAcceptor);
        else if (HasAll(BillAcceptorType, money::ACCEPTOR_ICT))
            ictdrv::Destroy(hBillAcceptor);
        hBillAcceptor = nullptr;
    }
    if (hTicketPrinter) {
        if (HasAll(TicketPrinterType, money::PRINTER_ITHACA))
            ithacha950drv::Destroy(hTicketPrinter);
        else if (HasAll(TicketPrinterType, money::PRINTER_GEN2))
            gen2drv::Destroy(hTicketPrinter);
        hTicketPrinter = nullptr;
    }
    if (pApplication) {
        if (pPollTask_ && pApplication->IsTimedTaskValid(pPollTask_))
            pApplication->RemoveTimedTask(pPollTask_, true);
        if (handlersAdded_) {
            for (const char* name : {"SAEnterError", "SAExitError"})
                if (velmo::TAction* a = pApplication->GetAction(name))
                    a->UnregisterActionHandlerByRelatedObject(this, true);
        }
    }
    pPollTask_ = nullptr;
    handlersAdded_ = false;
    return 0;
}

// ---------------------------------------------------------------- enable and inhibit

void TMoneyAcceptor::OnEnable() {
    if (HasAll(BillAcceptorType, money::ACCEPTOR_JCM)) {
        BillStatusText = "Ready";
        ebadrv::EnableDevice(hBillAcceptor);
        Log(kDeviceEnable, "BillAcceptor JCM_ID0003 Enabled");
    } else if (HasAll(BillAcceptorType, money::ACCEPTOR_ICT)) {
        BillStatusText = "Ready";
        ictdrv::EnableDevice(hBillAcceptor);
        Log(kDeviceEnable, "BillAcceptor ICTProtocol Enabled");
    }
}

void TMoneyAcceptor::OnDisable() {
    if (HasAll(BillAcceptorType, money::ACCEPTOR_JCM)) {
        BillStatusText = "Inhibit";
        ebadrv::DisableDevice(hBillAcceptor);
        Log(kDeviceEnable, "BillAcceptor JCM_ID0003 Disabled");
    } else if (HasAll(BillAcceptorType, money::ACCEPTOR_ICT)) {
        BillStatusText = "Inhibit";
        ictdrv::DisableDevice(hBillAcceptor);
        Log(kDeviceEnable, "BillAcceptor ICTProtocol Disabled");
    }
}

void TMoneyAcceptor::OnSAEnterError(std::string, void*) {
    Disable();
}

void TMoneyAcceptor::OnSAExitError(std::string, void*) {
    Enable();
}

bool TMoneyAcceptor::ShouldInhibit() {
    bool gameError;
    if (GameErrorSource)
        gameError = GameErrorSource();
    else if (pGameSA && pGameSA->Link())
        gameError = pGameSA->IsGameError(pGameSA->Link()->GamePhase());
    else
        gameError = true;  // no central server to ask
    if (gameError)
        return true;
    if (IsTicketPrinterConnected() && (!IsTicketPrinterReady() || IsTicketReadyToBeTaken()))
        return true;
    return pClient && pClient->GetClientLock() != 0;
}

int TMoneyAcceptor::PollTask() {
    Poll();
    return 0;
}

int TMoneyAcceptor::Poll() {
    if (!returned_.ids.empty() || !stacked_.ids.empty())
        SettleKeptNotes();
    // A failed read of the earlier run's pending notes is not "none": it is
    // read again every few seconds until the database answers.
    if (startupReadFailed_ && ++startupReadPolls_ >= kStartupReadEveryPolls)
        FindStartupNotes();
    if (!startupNotes_.empty()) {
        // The acceptor's power-up status settles them; an acceptor that never
        // answers leaves them to the operator after a minute.
        const int item = AcceptorPowerUpItem();
        if (item >= 0)
            ResolveStartupNotes(item, "power-up status");
        else if (++startupPolls_ >= 60)
            ResolveStartupNotes(0, "no power-up status within a minute");
    }
    SettlePendingAtPowerUp();
    if (IsBillAcceptorConnected()) {
        if (BillStatusText == "JAM IN STACKER" || BillStatusText == "STACKER OPEN" ||
            BillStatusText == "JAM IN ACCEPTOR" || BillStatusText == "Can not load driver") {
            BillMessage.Text = BillStatusText;
            BillMessage.ShowTimeMs = 1100;
            Action("ShowBillMessage", &BillMessage);
        }
        if (ShouldInhibit())
            Disable();
        else
            Enable();
    }
    if (IsTicketPrinterConnected()) {
        const std::string& s = TicketStatusText;
        const bool waiting = IsTicketReadyToBeTaken();
        if (s.empty() || s == "Driver loaded" || s == "Printing..." || s == "Reseting.." || (s == "Ready" && !waiting))
            return 0;
        std::string text;
        if (s == "Ready" && IsTicketLow())
            text = "Ticket low";
        else if (waiting)
            text = "Take ticket";
        else
            text = s;
        TicketMessage.Text = Upper(text);
        TicketMessage.ShowTimeMs = 1100;
        Action("ShowTicketMessage", &TicketMessage);
    }
    return 0;
}

bool TMoneyAcceptor::IsBillAcceptorConnected() {
    return BillAcceptorType != 0;
}

bool TMoneyAcceptor::IsTicketPrinterConnected() {
    return TicketPrinterType != 0;
}

// ---------------------------------------------------------------- events

int TMoneyAcceptor::Ioctl(unsigned int Id, unsigned long Param) {
    if (Id != 1 || Param == 0)
        return 0;
    const SDL_Event* e = reinterpret_cast<const SDL_Event*>(Param);
    if (e->type != SDL_USEREVENT)
        return 0;
    const unsigned code = static_cast<unsigned>(e->user.code);
    const intptr_t data1 = reinterpret_cast<intptr_t>(e->user.data1);
    // The note events carry the driver's number of the note (0: none given).
    const uint32_t item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->user.data2));
    void* barcodeAddr = e->user.data1;
    // Only the ticket events carry a bar-code address (a validation number:
    // masked in the log); the note events carry an MCID.
    std::string shown;
    auto barcodeText = [&]() {
        shown = money::MaskTicketCode(barcodeAddr ? static_cast<const char*>(barcodeAddr) : "");
        return shown.c_str();
    };
    int row = -1;
    for (int i = 0; i < 21; ++i)
        if ((code & money::kEventMasks[i]) == money::kEventMasks[i]) {
            row = i + 1;
            break;
        }
    switch (row) {
        case 1:
            BillStatusText = "JAM IN STACKER";
            LogGame(kBillError, "BA: %s", BillStatusText.c_str());
            Action("BillStackerJam");
            break;
        case 2:
            BillStatusText = "STACKER OPEN";
            LogGame(kBillProgress, "BA: %s %d", BillStatusText.c_str(), static_cast<int>(code));
            Action("BillStackerOpen");
            break;
        case 3:
            BillStatusText = "STACKER CLOSED";
            LogGame(kBillProgress, "BA: %s %d", BillStatusText.c_str(), static_cast<int>(code));
            Action("BillStackerClosed");
            break;
        case 4:
            BillStatusText = "STACKER FULL";
            LogGame(kBillProgress, "BA: %s %d", BillStatusText.c_str(), static_cast<int>(code));
            Action("BillStackerFull");
            break;
        case 5:
            BillStatusText = "JAM IN ACCEPTOR";
            LogGame(kBillError, "BA: %s %d", BillStatusText.c_str(), static_cast<int>(code));
            Action("BillAcceptorJam");
            break;
        case 6:
            BillStatusText = "GOT TICKET";
            LogGame(kBillProgress, "BA:GOT TICKET %s.", barcodeText());
            Action("TicketAcceptedNotConfirmed", barcodeAddr);
            break;
        case 7:
            BillStatusText = "Ready";
            LogGame(kBillProgress, "BA:TICKET %s STACKED(VEND VALID).", barcodeText());
            Action("TicketStacked", barcodeAddr);
            break;
        case 8:
            BillStatusText = "TICKET RETURNED";
            LogGame(kBillWarning, "BA: TICKET %s RETURNED or TIMEOUT.", barcodeText());
            Action("TicketReturned");
            break;
        case 9:
            NoteInEscrow(static_cast<int>(data1), item);
            break;
        case 10:
            NoteStacked(static_cast<int>(data1), item);
            break;
        case 11:
            BillStatusText = "BILL RETURNED";
            LogGame(kBillProgress, "BA: BILL RETURNED or TIMEOUT");
            NoteReturned(item);
            Action("BillReturned");
            break;
        case 12:
            BillStatusText = "UNKNOWN BILL";
            LogGame(kBillError, "BA: POWER UP WITH BILL IN ACCEPTOR");
            Action("BillPowerWithBillInAcceptor");
            ResolveStartupNotes(1, "power-up with a bill in the acceptor");
            break;
        case 13:
            BillStatusText = "UNKNOWN BILL";
            LogGame(kBillError, "BA: POWER UP WITH BILL IN STACKER");
            Action("BillPowerWithBillInStacker");
            ResolveStartupNotes(2, "power-up with a bill in the stacker");
            break;
        case 14:
            BillStatusText = "COM ERROR";
            LogGame(kBillError, "BA: Bill acceptor COMMUNICATION ERROR: %d", static_cast<int>(code));
            Action("BillCommunicationError");
            break;
        case 15:
            TicketStatusText = "Ready";
            LogGame(kPrinterProgress, "TICKET: OPERATING...");
            Action("TicketOperating");
            break;
        case 16:
            TicketStatusText = "Reseting..";
            LogGame(kPrinterProgress, "TICKET: RESETING DEVICE...");
            Action("TicketResetingDevice");
            break;
        case 17:
            TicketStatusText = "COM ERROR";
            LogGame(kPrinterError, "TICKET: COMMUNICATION ERROR!");
            Action("TicketCommunicationError");
            break;
        case 18:
            TicketStatusText = "TICKET LOW";
            LogGame(kPrinterWarning, "TICKET: TICKET LOW.");
            Action("TicketTicketIsLow");
            break;
        case 19:
            PrinterError();
            break;
        case 20:
            TicketStatusText = "Printing...";
            LogGame(kPrinterProgress, "TICKET: PRINTING TICKET...");
            Action("TicketNowPrinting");
            break;
        case 21:
            BillStatusText = "Ready";
            LogGame(kBillInfo, "BA: Bill acceptor COMMUNICATION OK");
            Action("BillCommunicationOk");
            break;
        default:
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- pending notes of an earlier run

// A stop between a note's booking and its confirmation leaves the booking
// pending.  At start-up every such record of the station is listed and
// logged; the acceptor's power-up status then settles it (see
// ResolveStartupNotes), so that none is silently left.
void TMoneyAcceptor::FindStartupNotes() {
    startupNotes_.clear();
    startupPolls_ = 0;
    startupReadPolls_ = 0;
    if (!pDBSrv)
        return;
    std::vector<TGameDBSrv::TPendingMoney> rows;
    const int r = pDBSrv->PendingMoneyIN(ClientIP(), &rows);
    if (r < 0) {
        if (!startupReadFailed_)
            Log(kBillError,
                "BA: Pending notes of this station could not be read at start-up (%d): read again until the "
                "database answers.",
                r);
        startupReadFailed_ = true;
        return;
    }
    if (startupReadFailed_)
        LogGame(kBillProgress, "BA: Pending notes of this station read now that the database answers.");
    startupReadFailed_ = false;
    std::vector<long> ownBookings;
    ownBookings.swap(bookedThisRun_);
    const long keptMax = startupKept_.empty() ? 0 : *std::max_element(startupKept_.begin(), startupKept_.end());
    for (const auto& m : rows) {
        if (IsKept(m.MoneyID))
            continue;  // its way is known: kept until the database takes it
        if (std::find(ownBookings.begin(), ownBookings.end(), m.MoneyID) != ownBookings.end())
            continue;  // booked in this run, settled by its own reports
        TStartupNote n{m.MoneyID, m.MonConvID, m.Credits, m.Time};
        n.MayBeHeld = m.MoneyID > keptMax;
        startupNotes_.push_back(n);
        LogGame(kBillWarning,
                "BA: Pending note of an earlier run: Monetary ID=%ld, MCID=%d, %ld credits, booked %s. Waiting for "
                "the acceptor's power-up status.",
                m.MoneyID, m.MonConvID, m.Credits, m.Time.c_str());
    }
    if (!startupNotes_.empty() && acceptorTypeUnread_) {
        // Whether an acceptor holds or stacked their notes is not known:
        // they are left as they are for a start that reads the acceptor.
        LogGame(kBillWarning,
                "BA: %u pending note(s) of an earlier run left pending: the bill acceptor's settings could not be "
                "read, so nothing tells where their notes are. They are settled at a start that reads them.",
                static_cast<unsigned>(startupNotes_.size()));
        startupNotes_.clear();
    } else if (!startupNotes_.empty() && !IsBillAcceptorConnected()) {
        ResolveStartupNotes(0, "no bill acceptor");
    }
}

int TMoneyAcceptor::AcceptorPowerUpItem() {
    if (!IsBillAcceptorConnected())
        return 0;
    if (!hBillAcceptor)
        return -1;  // its driver did not start (yet): nothing known
    if (IsJcm())
        return ebadrv::GetPowerUpItem(hBillAcceptor);
    if (IsIct())
        return ictdrv::GetPowerUpItem(hBillAcceptor);
    return 0;
}

// item 2: the note the acceptor held is in the stacker: the newest pending
// booking is credited (once: only a pending record can be confirmed).  1: the
// note is in the acceptor and goes back: not credited.  0: the acceptor knows
// of no note: unresolved, for the operator to check against the stacker.
// Older pending bookings than the newest cannot be the note the acceptor
// held and are unresolved in every case.  A power-up report while a note of
// this run is pending settles that note the same way.
void TMoneyAcceptor::ResolveStartupNotes(int item, const char* why) {
    if (startupNotes_.empty() && PendingMoneyID >= 1 && item > 0) {
        startupNotes_.push_back({PendingMoneyID, pendingMCID_, 0, "in this run"});
        settledItem_ = pendingItem_;
        PendingMoneyID = -1;
        pendingItem_ = 0;
    }
    if (startupNotes_.empty() || !pDBSrv)
        return;
    std::vector<TStartupNote> notes;
    notes.swap(startupNotes_);
    for (size_t i = 0; i < notes.size(); ++i) {
        const TStartupNote& n = notes[i];
        const bool newest = i + 1 == notes.size() && n.MayBeHeld;
        if (newest && item == 2 && pClient) {
            // In the stacker: credited once, now or when the database answers.
            SettleStacked(n.MoneyID, why);
            if (n.MCID >= money::kFirstBillMCID && n.MCID <= money::kLastBillMCID && n.MCID % 2 == 0)
                Action("BillStacked", reinterpret_cast<void*>(static_cast<intptr_t>(
                                          BillValue[(n.MCID - money::kFirstBillMCID) / 2])));
            continue;
        } else if (newest && item == 1) {
            SettleReturned(n.MoneyID, why);
            continue;
        }
        long credits = 0;
        const int r = pDBSrv->ResolveMoneyIN(n.MoneyID, 3, &credits);
        if (r == 0)
            LogGame(kBillError,
                    "BA: UNRESOLVED NOTE: Monetary ID=%ld, MCID=%d, %ld credits, booked %s; not credited (%s). Check "
                    "the stacker.",
                    n.MoneyID, n.MCID, credits, n.Time.c_str(), why);
        else
            LogGame(kBillError, "BA: Pending note Monetary ID=%ld could not be marked unresolved (%d).", n.MoneyID, r);
    }
}

int TMoneyAcceptor::MidRunPowerUps() {
    if (!hBillAcceptor)
        return 0;
    if (IsJcm())
        return ebadrv::GetMidRunPowerUps(hBillAcceptor);
    if (IsIct())
        return ictdrv::GetMidRunPowerUps(hBillAcceptor);
    return 0;
}

// The acceptor powered up in the middle of the run after the pending note
// was booked: once it has said where the note it held went, the booking is
// settled as at start-up (a note at the stacker credited, one handed back
// not credited, otherwise unresolved for the operator).  The power-up
// events settle the first two as they are handled; this takes the third,
// which no event reports, and any the events have not reached yet.
void TMoneyAcceptor::SettlePendingAtPowerUp() {
    if (PendingMoneyID < 1 || MidRunPowerUps() <= pendingPowerUps_)
        return;
    const int item = AcceptorPowerUpItem();
    if (item < 0)
        return;  // not known yet
    if (!startupNotes_.empty())
        return;  // the start-up's settling runs first
    startupNotes_.push_back({PendingMoneyID, pendingMCID_, 0, "in this run"});
    settledItem_ = pendingItem_;
    PendingMoneyID = -1;
    pendingItem_ = 0;
    ResolveStartupNotes(item, "power-up in the middle of the run");
}

int TMoneyAcceptor::EscrowHeld(uint32_t item) {
    if (IsJcm())
        return ebadrv::IsEscrowHeld(hBillAcceptor, item);
    if (IsIct())
        return ictdrv::IsEscrowHeld(hBillAcceptor, item);
    return -1;
}

void TMoneyAcceptor::StackItemFor(uint32_t item) {
    if (IsJcm())
        ebadrv::BillStack1For(hBillAcceptor, item);
    else if (IsIct())
        ictdrv::BillStack1For(hBillAcceptor, item);
}

void TMoneyAcceptor::ReturnItemFor(uint32_t item) {
    if (IsJcm())
        ebadrv::BillReturnFor(hBillAcceptor, item);
    else if (IsIct())
        ictdrv::BillReturnFor(hBillAcceptor, item);
}

void TMoneyAcceptor::NoteInEscrow(int mcid, uint32_t item) {
    // A report that waited in the main loop's queue longer than the acceptor
    // holds a note may come after the note went back to the player: nothing
    // is booked for it and no decision is sent (the next note inserted would
    // take it).  The acceptor's count of lost items is read first: one lost
    // after the check below then settles the booking made here.
    const int lostBefore = MidRunPowerUps();
    if (item != 0 && EscrowHeld(item) == 0) {
        LogGame(kBillWarning,
                "BA: Escrow report of note %u (MCID=%d) dropped: the acceptor has already handed it back.", item, mcid);
        return;
    }
    if (!pClient || pClient->GetClientLock() != 0) {
        BillStatusText = "BILL RETURNED";
        ReturnItemFor(item);
        LogGame(kBillRoad, "Returning bill(MCID=%d) - reason:PLAYSTATION IS LOCKED.", mcid);
        Action("BillReturned");
        return;
    }
    PendingMoneyID = pClient->PayIN(mcid, 1.0, 0);
    // A booking whose commit got no answer may be stored: the rows tell only
    // later.  Its note goes back now, so the booking is kept as handed back
    // before the note is returned, and marked not credited once the database
    // answers (in this run, or by the next start after a stop).
    const long undecided = PendingMoneyID < 1 ? pClient->UndecidedMoneyID() : 0;
    if (undecided > 0) {
        Keep(returned_, undecided);
        if (startupReadFailed_)
            bookedThisRun_.push_back(undecided);  // the game client finds it out
    }
    if (PendingMoneyID < 1) {
        BillStatusText = "BILL RETURNED";
        // The cause as the booking answered: an unknown kind, no answer
        // from the database, or another refusal.
        if (PendingMoneyID == -2)
            LogGame(kBillError, "BA: Got bill with MCID=%d. Can not PayIN this MCID(not configured?).", mcid);
        else if (PendingMoneyID == -4)
            LogGame(kBillError,
                    "BA: Got bill with MCID=%d. Can not PayIN: the database failed or did not answer (Result -4).",
                    mcid);
        else
            LogGame(kBillError, "BA: Got bill with MCID=%d. Can not PayIN: the booking was refused (Result %d).", mcid,
                    static_cast<int>(PendingMoneyID));
        if (undecided > 0)
            LogGame(kBillError,
                    "BA: Booking Monetary ID=%ld of the bill got no answer: kept as handed back, marked not credited "
                    "once the database answers.",
                    undecided);
        ReturnItemFor(item);
        LogGame(kBillRoad, "Returning bill with MCID=%d.", mcid);
        Action("BillReturned");
        return;
    }
    pendingItem_ = item;
    pendingMCID_ = mcid;
    pendingPowerUps_ = lostBefore;
    if (startupReadFailed_)
        bookedThisRun_.push_back(PendingMoneyID);
    BillStatusText = "GOT BILL";
    LogGame(kBillRoad, "BA: Got bill with MCID=%d. Monetary ID=%d. Pending, not yet confirmed.", mcid,
            static_cast<int>(PendingMoneyID));
    StackItemFor(item);
    LogGame(kBillRoad, "Stacking bill with MCID=%d...", mcid);
    Action("BillAcceptedNotConfirmed");
}

void TMoneyAcceptor::NoteStacked(int mcid, uint32_t item) {
    BillStatusText = "Ready";
    if (item != 0 && item == settledItem_) {
        // Its booking was settled when the acceptor lost it (a power-up or a
        // fault): settled once, the operator has its line.
        LogGame(kBillError, "BA: Stacked note %u (MCID=%d): its booking was already settled when the acceptor lost it.",
                item, mcid);
    } else if (item != 0 && pendingItem_ != 0 && item != pendingItem_) {
        // Not the note the pending booking is for: that booking stays for
        // its own report.
        LogGame(kBillError, "BA: Stacked note %u (MCID=%d) is not the pending note %u: nothing confirmed.", item, mcid,
                pendingItem_);
        StackedWithNothingBooked(mcid, item);
    } else if (PendingMoneyID < 1) {
        StackedWithNothingBooked(mcid, item);
    } else {
        // A booking of this run whose note is in the stacker is kept as
        // credited until its confirmation is known written.
        const int r = SettleStacked(PendingMoneyID, nullptr);
        if (r >= 1)
            LogGame(kBillRoad, "BA:Bill confirmed. MCID was assigned %d credits.", r);
        else if (PendingMoneyID >= 1)
            LogGame(kBillError, "BA:Can not confirm bill with MCID=%d, Monetary ID=%d.", mcid,
                    static_cast<int>(PendingMoneyID));
        else
            LogGame(kBillError, "BA:Can not confirm bill with MCID=%d: no booking is pending for it.", mcid);
        PendingMoneyID = -1;
        pendingItem_ = 0;
    }
    // The note is in the stacker whether or not the booking was confirmed.
    if (mcid >= money::kFirstBillMCID && mcid <= money::kLastBillMCID && mcid % 2 == 0) {
        const int32_t value = BillValue[(mcid - money::kFirstBillMCID) / 2];
        Action("BillStacked", reinterpret_cast<void*>(static_cast<intptr_t>(value)));
    }
}

// A note in the stacker that no booking stands for (its escrow report was
// dropped or refused, or never came): booked at its value and marked
// unresolved at once, not credited, so that the money log shows it to the
// operator as an unresolved note, to be checked against the stacker.
void TMoneyAcceptor::StackedWithNothingBooked(int mcid, uint32_t item) {
    if (mcid < money::kFirstBillMCID || mcid > money::kLastBillMCID || mcid % 2 != 0 || !pClient || !pDBSrv) {
        LogGame(kBillError,
                "BA: UNRESOLVED NOTE: note %u of unknown value (MCID=%d) stacked with nothing booked; not credited. "
                "Check the stacker.",
                item, mcid);
        return;
    }
    const int value = BillValue[(mcid - money::kFirstBillMCID) / 2];
    const int moneyId = pClient->PayIN(mcid, 1.0, 0);
    long credits = 0;
    const int r = moneyId >= 1 ? pDBSrv->ResolveMoneyIN(moneyId, 3, &credits) : moneyId;
    if (r == 0)
        LogGame(kBillError,
                "BA: UNRESOLVED NOTE: Monetary ID=%d, MCID=%d, value %d (%ld credits): note %u stacked with nothing "
                "booked; not credited. Check the stacker.",
                moneyId, mcid, value, credits, item);
    else
        LogGame(kBillError,
                "BA: UNRESOLVED NOTE: note %u (MCID=%d, value %d) stacked with nothing booked; not credited, its "
                "record could not be written (Monetary ID=%d, result %d). Check the stacker.",
                item, mcid, value, moneyId, r);
}

// The acceptor handed a note back (the module's return, or its own escrow
// time-out): the booking made for that note is settled as not credited.
void TMoneyAcceptor::NoteReturned(uint32_t item) {
    if (PendingMoneyID < 1 || (item != 0 && pendingItem_ != 0 && item != pendingItem_) || !pDBSrv)
        return;
    const long moneyId = PendingMoneyID;
    PendingMoneyID = -1;
    pendingItem_ = 0;
    SettleReturned(moneyId, nullptr);
}

// ---------------------------------------------------------------- notes of a known way, kept until written

bool TMoneyAcceptor::TKeptNotes::Has(long moneyId) const {
    return std::find(ids.begin(), ids.end(), moneyId) != ids.end();
}

std::string TMoneyAcceptor::KeptNotesPath(const TKeptNotes& k) {
    return velmo::HistoryFile(pApplication, k.file);
}

// File: one money id a line, as printed.  A start reads it before anything
// is settled.  A file that is there and cannot be read is not taken as none:
// it is logged, and left in place for the operator.
void TMoneyAcceptor::ReadKeptNotes(TKeptNotes& k) {
    k.ids.clear();
    const std::string path = KeptNotesPath(k);
    std::string text, why;
    const int got = velmo::ReadKeptFile(path, &text, &why);
    if (got < 0)
        Log(kBillError, "BA: The notes %s in an earlier run could not be read from %s.", k.what, why.c_str());
    if (got <= 0)
        return;
    size_t from = 0;
    int badLines = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        char* rest = nullptr;
        errno = 0;
        const long id = std::strtol(line.c_str(), &rest, 10);
        if (line.empty() || errno != 0 || id < 1 || *rest != 0) {
            if (++badLines <= kBadLinesLogged)
                Log(kBillError, "BA: A line of %s is not a money id: \"%s\".", path.c_str(), ShownLine(line).c_str());
            continue;
        }
        if (IsKept(id))
            continue;
        k.ids.push_back(id);
        startupKept_.push_back(id);
    }
    if (badLines > kBadLinesLogged)
        Log(kBillError, "BA: %d more lines of %s are not money ids.", badLines - kBadLinesLogged, path.c_str());
    // Nothing is said of each id yet: one that is not this station's pending
    // note is neither handed back nor stacked here (its settle or its drop
    // says what became of it).
    if (!k.ids.empty())
        LogGame(kBillWarning,
                "BA: %u money id(s) kept as %s by an earlier run in %s: each is settled once the database tells "
                "that its booking is a pending note of this station.",
                static_cast<unsigned>(k.ids.size()), k.what, k.file);
}

void TMoneyAcceptor::ForgetStartupKept(long moneyId) {
    startupKept_.erase(std::remove(startupKept_.begin(), startupKept_.end(), moneyId), startupKept_.end());
}

bool TMoneyAcceptor::KeptByEarlierRun(long moneyId) const {
    return std::find(startupKept_.begin(), startupKept_.end(), moneyId) != startupKept_.end();
}

// The list is kept whole (see KeptFile); an empty list is no file.
void TMoneyAcceptor::WriteKeptNotes(TKeptNotes& k) {
    const std::string path = KeptNotesPath(k);
    if (path.empty()) {
        if (!k.noFileLogged)
            Log(kBillError, "BA: No history folder: a note %s is kept as %s in this run only.", k.what,
                &k == &returned_ ? "not credited" : "credited");
        k.noFileLogged = true;
        return;
    }
    std::string body, why;
    for (long id : k.ids)
        body += std::to_string(id) + "\n";
    const bool ok = k.ids.empty() ? velmo::RemoveKeptFile(path, &why) : velmo::WriteKeptFile(path, body, &why);
    if (!ok)
        Log(kBillError, "BA: The notes %s could not be kept: %s.", k.what, why.c_str());
}

void TMoneyAcceptor::Keep(TKeptNotes& k, long moneyId) {
    if (k.Has(moneyId))
        return;
    k.ids.push_back(moneyId);
    WriteKeptNotes(k);
}

void TMoneyAcceptor::Unkeep(TKeptNotes& k, long moneyId) {
    k.ids.erase(std::remove(k.ids.begin(), k.ids.end(), moneyId), k.ids.end());
    WriteKeptNotes(k);
}

// The note of this booking is back with the player: its outcome is known
// whatever the database answers.  It is kept before the database is asked
// and stays kept until the database has taken it.
void TMoneyAcceptor::SettleReturned(long moneyId, const char* why) {
    Keep(returned_, moneyId);
    WriteReturned(moneyId, why, true, false);
}

// A kept id (read from the file, or kept for a booking that got no answer) is
// settled only when the database says it is this station's pending note; any
// other is logged and dropped, nothing changed.
bool TMoneyAcceptor::WriteReturned(long moneyId, const char* why, bool logFailure, bool checkRow) {
    if (checkRow) {
        const int state = pDBSrv ? pDBSrv->MoneyRecordState(ClientIP(), moneyId) : -4;
        if (state < -1)
            return false;  // not known yet: tried again
        if (state != 0) {
            if (state == -1) {
                LogGame(kBillWarning,
                        "BA: Note Monetary ID=%ld kept as handed back: no booking of this station is stored under "
                        "this id (never stored, or another station's). Dropped, nothing settled.",
                        moneyId);
                ForgetStartupKept(moneyId);
            } else if (state == 2 && KeptByEarlierRun(moneyId)) {
                LogGame(kBillWarning,
                        "BA: Note Monetary ID=%ld was handed back in an earlier run: its booking is already not "
                        "credited.",
                        moneyId);
            } else if (state == 2) {
                LogGame(kBillRoad, "BA: Note Monetary ID=%ld handed back: its booking is already not credited.",
                        moneyId);
            } else {
                const char* settled = state == 1 ? "credited" : "settled otherwise";
                LogGame(kBillError,
                        "BA: Note Monetary ID=%ld kept as handed back: its booking is %s (state %d), not pending. "
                        "Left as it is for the operator, dropped.",
                        moneyId, state == 3 ? "unresolved" : settled, state);
            }
            Unkeep(returned_, moneyId);
            return true;
        }
    }
    long credits = 0;
    const int r = pDBSrv ? pDBSrv->ResolveMoneyIN(moneyId, 2, &credits) : -4;
    if (r == 0) {
        if (KeptByEarlierRun(moneyId))
            LogGame(kBillWarning, "BA: Note Monetary ID=%ld was handed back in an earlier run: not credited.", moneyId);
        else if (why)
            LogGame(kBillRoad, "BA: Pending note Monetary ID=%ld not credited, the note is handed back: %s.", moneyId,
                    why);
        else
            LogGame(kBillRoad, "BA: Pending note Monetary ID=%ld not credited: the acceptor handed it back.", moneyId);
    } else if (r == -1) {
        // Not pending any more: an earlier try whose answer never came was
        // stored, or the booking was settled otherwise.
        LogGame(kBillWarning, "BA: Note Monetary ID=%ld handed back: its booking is not pending any more.", moneyId);
    } else {
        if (logFailure)
            LogGame(kBillError,
                    "BA: Pending note Monetary ID=%ld could not be marked not credited: the database failed or did "
                    "not answer (%d). Kept as handed back until the database answers.",
                    moneyId, r);
        return false;
    }
    Unkeep(returned_, moneyId);
    return true;
}

// The note of this booking is in the stacker: the player is owed its credit
// once, whatever the database answers now.  It is kept before the booking
// is confirmed and stays kept until the confirmation is known written.
int TMoneyAcceptor::SettleStacked(long moneyId, const char* why) {
    Keep(stacked_, moneyId);
    const int credits = pClient ? pClient->ConfirmPayIN(moneyId) : -1;
    if (credits >= 0) {
        if (why)
            LogGame(kBillRoad, "BA: Pending note Monetary ID=%ld credited (%d credits): %s.", moneyId, credits, why);
        Unkeep(stacked_, moneyId);
        return credits;
    }
    if (pClient && pClient->UndecidedMoneyID() == moneyId)
        LogGame(kBillError,
                "BA: Pending note Monetary ID=%ld could not be credited: the database failed or did not answer (-4). "
                "Kept as stacked until the database answers.",
                moneyId);
    else
        LogGame(kBillError,
                "BA: Pending note Monetary ID=%ld could not be credited: the confirmation was refused (%d). Kept as "
                "stacked until the database tells its booking's state.",
                moneyId, credits);
    return -1;
}

// A confirmation that got no answer is the game client's to find out and
// finish (it credits it once, when the database answers): until it knows,
// nothing is done here.  Then the booking's own record tells: still pending
// is confirmed now; credited needs nothing more; settled otherwise is left
// as it is, for the operator.
bool TMoneyAcceptor::RetryStacked(long moneyId) {
    if (!pClient || !pDBSrv || pClient->MoneyBookingOutcome(moneyId) < 0)
        return false;
    const int state = pDBSrv->MoneyRecordState(ClientIP(), moneyId);
    if (state < -1)
        return false;
    if (state == 0) {
        const int credits = pClient->ConfirmPayIN(moneyId);
        if (credits < 0)
            return false;
        if (KeptByEarlierRun(moneyId))
            LogGame(kBillWarning, "BA: Note Monetary ID=%ld was stacked in an earlier run: credited (%d credits).",
                    moneyId, credits);
        else
            LogGame(kBillRoad,
                    "BA: Pending note Monetary ID=%ld credited (%d credits): kept until the database answered.",
                    moneyId, credits);
    } else if (state == 1 && KeptByEarlierRun(moneyId)) {
        LogGame(kBillWarning,
                "BA: Note Monetary ID=%ld was stacked in an earlier run: its booking is already credited.", moneyId);
    } else if (state == 1) {
        LogGame(kBillRoad, "BA: Note Monetary ID=%ld stacked: its booking is credited.", moneyId);
    } else if (state == -1) {
        LogGame(kBillError,
                "BA: Note Monetary ID=%ld kept as stacked: no booking of this station is stored under this id "
                "(another station's, or never stored). Dropped, nothing credited.",
                moneyId);
        ForgetStartupKept(moneyId);
    } else {
        LogGame(kBillError, "BA: Note Monetary ID=%ld stacked: its booking was settled otherwise (%d), not credited.",
                moneyId, state);
    }
    Unkeep(stacked_, moneyId);
    return true;
}

// Kept outcomes are tried again; the first that the database does not take
// ends the round (the next poll goes on).
void TMoneyAcceptor::SettleKeptNotes() {
    const std::vector<long> returned = returned_.ids;
    for (long id : returned)
        if (!WriteReturned(id, "kept until the database answered", false, true))
            return;
    const std::vector<long> stacked = stacked_.ids;
    for (long id : stacked)
        if (!RetryStacked(id))
            return;
}

void TMoneyAcceptor::PrinterError() {
    TicketStatusText.clear();
    if (IsTicketHeadUp()) {
        Action("TicketPrinterError_HeadIsUp");
        TicketStatusText += " Head is up.";
    }
    if (IsTicketChasisOpen()) {
        Action("TicketPrinterError_ChasisOpen");
        TicketStatusText += " Chasis open.";
    }
    if (!IsTicketPaperLoaded()) {
        Action("TicketPrinterError_PaperNotLoaded");
        TicketStatusText += " Paper not loaded.";
    }
    if (IsTicketPaperJam()) {
        Action("TicketPrinterError_PaperJam");
        TicketStatusText += " Paper JAM.";
    }
    if (TicketStatusText.empty()) {
        Action("TicketPrinterError");
        TicketStatusText = " Not ready.";
    }
    LogGame(kPrinterError, "TICKET: Printer ERROR:%s", TicketStatusText.c_str());
}

// ---------------------------------------------------------------- acceptor commands

int TMoneyAcceptor::GetLastBillValue() {
    if (IsJcm())
        return ebadrv::GetLastEscrowData(hBillAcceptor);
    if (IsIct())
        return ictdrv::GetLastEscrowData(hBillAcceptor);
    return 0;
}

std::string TMoneyAcceptor::GetLastAcceptedTicketCode() {
    if (IsJcm() && hBillAcceptor) {
        char code[32] = {0};
        if (ebadrv::GetLastTicketData(hBillAcceptor, code) >= 0)
            return code;
    }
    return "000000000000000000";
}

int TMoneyAcceptor::StackItem() {
    if (IsJcm()) {
        ebadrv::BillStack1(hBillAcceptor);
        return 1;
    }
    if (IsIct()) {
        ictdrv::BillStack1(hBillAcceptor);
        return 1;
    }
    return 0;
}

int TMoneyAcceptor::ReturnItem() {
    if (IsJcm()) {
        ebadrv::BillReturn(hBillAcceptor);
        return 1;
    }
    if (IsIct()) {
        ictdrv::BillReturn(hBillAcceptor);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- printer

#define RT_PRINTER_QUERY(fn, ith, gen, none)               \
    bool TMoneyAcceptor::fn() {                            \
        if (!hTicketPrinter)                               \
            return none;                                   \
        if (IsIthaca())                                    \
            return ithacha950drv::ith(hTicketPrinter) > 0; \
        if (IsGen2())                                      \
            return gen2drv::gen(hTicketPrinter) > 0;       \
        return none;                                       \
    }

RT_PRINTER_QUERY(IsTicketPaperJam, IsPaperJam, IsPaperJam, false)
RT_PRINTER_QUERY(IsTicketReadyToBeTaken, IsTicketReadyToBeTaken, IsTicketReadyToBeTaken, false)
RT_PRINTER_QUERY(IsTicketPrintingCompleted, IsTicketPrintingCompleted, IsTicketPrintingCompleted, true)
RT_PRINTER_QUERY(IsTicketPaperLoaded, IsTicketPaperLoaded, IsTicketPaperLoaded, true)
RT_PRINTER_QUERY(IsTicketLow, IsTicketLow, IsTicketLow, false)
RT_PRINTER_QUERY(IsTicketChasisOpen, IsChasisOpen, IsChasisOpen, false)
RT_PRINTER_QUERY(IsTicketHeadUp, IsHeadUp, IsHeadUp, false)
#undef RT_PRINTER_QUERY

bool TMoneyAcceptor::IsTicketPrinterReady() {
    // Asked whenever the type names a printer: a printer whose driver did not
    // start is never ready.
    if (IsIthaca())
        return ithacha950drv::IsPrinterReady(hTicketPrinter) > 0;
    if (IsGen2())
        return gen2drv::IsPrinterReady(hTicketPrinter) > 0;
    return true;
}

int TMoneyAcceptor::PrintTicket(int layout, std::string s1, std::string s2, std::string s3, std::string s4,
                                std::string s5, std::string s6, std::string s7, std::string s8, std::string s9,
                                std::string s10, std::string s11, std::string s12, std::string s13, std::string s14,
                                std::string s15) {
    int r;
    if (HasAll(TicketPrinterType, money::PRINTER_ITHACA)) {
        Log(kPrinterProgress, "Printing with ITHACA950 for Ticket: %s", money::MaskTicketCode(s1).c_str());
        IsTicketPrintingCompleted();  // clears the mark, so the next one is this job's
        r = ithacha950drv::PrintTicket(hTicketPrinter, layout,
                                       {s1, s2, s3, s4, s6, s7, s5, s8, s9, s10, s1, s11, s12, s13});
    } else if (HasAll(TicketPrinterType, money::PRINTER_GEN2)) {
        std::printf("Printing with GEN2!!!!!\n");
        Log(kPrinterProgress, "Printing with GEN2 for Ticket: %s", money::MaskTicketCode(s1).c_str());
        IsTicketPrintingCompleted();
        r = gen2drv::PrintTicket(hTicketPrinter,
                                 {s1, s2, s3, s4, s6, s7, s5, s8, s9, s10, s1, s11, s12, s13, s14, s15});
    } else {
        return 0;
    }
    // TICKET_PRINT_TRY is the driver's to write: it names the ticket whose
    // bytes went to the printer, stored before they go.  A ticket handed over
    // and stopped before that is not printed, and the start-up check must not
    // take an earlier ticket's printed mark for it.
    return r == 0 ? 1 : 0;
}

int TMoneyAcceptor::PrintLastTicket() {
    if (!hTicketPrinter)
        return -1;
    const char* printer = IsIthaca() ? "ITHACA950" : IsGen2() ? "GEN2" : nullptr;
    if (!printer)
        return -1;
    const int r =
        IsIthaca() ? ithacha950drv::PrintLastTicket(hTicketPrinter) : gen2drv::PrintLastTicket(hTicketPrinter);
    if (r == -3)
        Log(kPrinterReprint, "Print LAST_TICKET with %s: there is no last ticket to print", printer);
    else if (r == 0)
        Log(kPrinterReprint, "Printing LAST_TICKET again with %s", printer);
    else
        Log(kPrinterWarning, "Print LAST_TICKET with %s: %s (%d)", printer,
            r == -2 ? "the printer is not ready" : "not taken", r);
    return r;
}

int TMoneyAcceptor::TicketPrintOutcome() {
    if (!hTicketPrinter)
        return printercommon::kJobNone;
    if (IsIthaca())
        return ithacha950drv::PrintOutcome(hTicketPrinter);
    if (IsGen2())
        return gen2drv::PrintOutcome(hTicketPrinter);
    return printercommon::kJobNone;
}

std::string TMoneyAcceptor::GetLastSuccessfulyPrintedTicketCode() {
    if (!hTicketPrinter)
        return "NO_LAST_TICKET";
    if (IsIthaca())
        return ithacha950drv::GetLastSuccessfulyPrintedTicketCode(hTicketPrinter);
    if (IsGen2())
        return gen2drv::GetLastSuccessfulyPrintedTicketCode(hTicketPrinter);
    return "NO_LAST_TICKET";
}
