// "SystemDevices1" and the terminal's SAS module "SAS1": set-up, bindings,
// the terminal's events as SAS exceptions and the host's requests.
#include "sas/bridge/SystemDevices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketData.h"

using velmo::logman::WriteLog;

namespace {

// The maker lives in a function-local static, so it is built on first use and exists whenever
// SetMoneyPortMaker runs. Load calls it with the money acceptor module to build money_. When no
// maker was set, Load keeps a default TMoneyPort, and every handler that uses one of its hooks
// checks that hook first.
std::function<TMoneyPort(velmo::TAppModule*)>& moneyPortMaker() {
    static std::function<TMoneyPort(velmo::TAppModule*)> maker;
    return maker;
}

// Action payloads carry plain integers in the pointer value itself, and this reads them back
// through intptr_t. For example, a bill of 20 raised as pointer value 20 gives back 20.
long dataLong(void* data) {
    return static_cast<long>(reinterpret_cast<intptr_t>(data));
}

// The station's IP is the key for every per-station database read and booking here. It is empty
// when no application exists yet.
std::string clientIP() {
    if (!velmo::pApp)
        return std::string();
    return velmo::pApp->GetParam("ClientIP")->AsString();
}

// Declarations gives this address to the rows it marks as table rows; every other row gets an
// empty address.
const char* const kTableAddress = "192.168.0.0";

}  // namespace

// ---------------------------------------------------------------- set-up

TlyraSAS::TlyraSAS() = default;

// The qualified call runs this class's Unload, which unregisters the action handlers bound to this
// object, so no action raised later reaches a destroyed bridge.
TlyraSAS::~TlyraSAS() {
    TlyraSAS::Unload();
}

// This takes effect only on the next Load, because Load builds money_ from the maker once; a maker
// set after Load changes nothing for that load.
void TlyraSAS::SetMoneyPortMaker(std::function<TMoneyPort(velmo::TAppModule*)> maker) {
    moneyPortMaker() = std::move(maker);
}

// Each METER_* name is a uint16_t variable that the stack reads. This writes the counter id into
// each one and collects the ids for Load's first meter read. The list is cleared first so a second
// Load does not double it. Two rows share counter 322, so the list holds 322 twice until Load's
// sort and unique step merges them.
void TlyraSAS::bindMeters() {
    struct Row {
        uint16_t* meter;
        uint16_t counter;
    };
    static const Row rows[] = {
        {&METER_TOTAL_IN, 53},
        {&METER_TOTAL_OUT, 54},
        {&METER_TOTAL_DROP, 51},
        {&METER_TOTAL_HAND_PAY_CANCELED_CREDIT, 504},
        {&METER_TOTAL_CREDIT_CANCEL, 52},
        {&METER_GAMES_PLAYED, 300},
        {&METER_JACKPOT, 517},
        {&METER_GAMES_WON, 301},
        {&METER_GAMES_LOST, 302},
        {&METER_COIN_IN, 400},
        {&METER_COIN_OUT, 401},
        {&METER_COINS_TO_CASHBOX, 402},
        {&METER_RESTRICTED_CREDIT, 10},
        {&METER_NONRESTRICTED_CREDIT, 12},
        {&METER_BILL_DROP, 322},
        {&METER_CREDIT, 11},
        {&METER_GAMES_SINCE_LAST_POWER_UP, 303},
        {&METER_GAMES_SINCE_LAST_SLOT_DOOR_CLOSURE, 304},
        {&METER_POWER_RESET, 305},
        {&METER_TOTAL_BILLS_1, 331},
        {&METER_TOTAL_BILLS_2, 332},
        {&METER_TOTAL_BILLS_5, 333},
        {&METER_TOTAL_BILLS_10, 334},
        {&METER_TOTAL_BILLS_20, 335},
        {&METER_TOTAL_BILLS_25, 336},
        {&METER_TOTAL_BILLS_50, 337},
        {&METER_TOTAL_BILLS_100, 338},
        {&METER_TOTAL_BILLS_200, 339},
        {&METER_TOTAL_BILLS_250, 340},
        {&METER_TOTAL_BILLS_500, 341},
        {&METER_TOTAL_BILLS_1000, 342},
        {&METER_TOTAL_BILLS_2000, 343},
        {&METER_TOTAL_BILLS_2500, 344},
        {&METER_TOTAL_BILLS_5000, 345},
        {&METER_TOTAL_BILLS_10000, 346},
        {&METER_TOTAL_BILLS_20000, 347},
        {&METER_TOTAL_BILLS_25000, 348},
        {&METER_TOTAL_BILLS_50000, 349},
        {&METER_TOTAL_BILLS_100000, 350},
        {&METER_TOTAL_BILLS_200000, 351},
        {&METER_TOTAL_BILLS_250000, 352},
        {&METER_TOTAL_BILLS_500000, 353},
        {&METER_TOTAL_BILLS_1000000, 354},
        {&METER_HOPPER_LEVEL, 404},
        {&METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, 505},
        {&METER_IN_HOUSE_CASHABLE_TO_GM_QTY, 507},
        {&METER_IN_HOUSE_RESTRICTED_TO_GM_QTY, 511},
        {&METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS, 509},
        {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, 513},
        {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY, 515},
        {&METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, 506},
        {&METER_IN_HOUSE_CASHABLE_TO_HOST_QTY, 508},
        {&METER_IN_HOUSE_RESTRICTED_TO_HOST_QTY, 512},
        {&METER_IN_HOUSE_RESTRICTED_TO_HOST_CENTS, 510},
        {&METER_IN_HOUSE_NONRESTRICTED_TO_HOST_QTY, 516},
        {&METER_IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS, 514},
        {&METER_BONUS_CASHABLE_TO_GM_QTY, 558},
        {&METER_BONUS_CASHABLE_TO_GM_CENTS, 557},
        {&METER_BONUS_NONRESTRICTED_TO_GM_CENTS, 559},
        {&METER_BONUS_NONRESTRICTED_TO_GM_QTY, 560},
        {&METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM, 500},
        {&METER_TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN, 561},
        {&METER_TOTAL_ELECTONIC_TRANSFERS_TO_HOST, 501},
        {&METER_BILLS_IN_STACKER, 320},
        {&METER_BILLS_IN_STACKER_CREDIT, 321},
        {&METER_DOOR_OPEN, 306},
        {&METER_TOTAL_BILLS_IN_CURRENCY, 323},
        {&METER_TOTAL_BILL_IN_CREDIT, 322},
        {&METER_CASHABLE_TICKET_IN_CENTS, 604},
        {&METER_CASHABLE_TICKET_IN_QTY, 607},
        {&METER_CASHABLE_TICKET_OUT_CENTS, 605},
        {&METER_CASHABLE_TICKET_OUT_QTY, 608},
        {&METER_CASHABLE_TICKET_IN_CREDITS, 609},
        {&METER_CASHABLE_TICKET_OUT_CREDITS, 610},
        {&METER_RESTRICTED_TICKET_IN_CENTS, 611},
        {&METER_RESTRICTED_TICKET_IN_QTY, 613},
        {&METER_RESTRICTED_TICKET_OUT_CENTS, 612},
        {&METER_RESTRICTED_TICKET_OUT_QTY, 614},
        {&METER_RESTRICTED_TICKET_IN_CREDITS, 615},
        {&METER_RESTRICTED_TICKET_OUT_CREDITS, 616},
        {&METER_NONRESTRICTED_TICKET_IN_CENTS, 617},
        {&METER_NONRESTRICTED_TICKET_IN_QTY, 618},
        {&METER_NONRESTRICTED_TICKET_IN_CREDITS, 623},
        {&METER_TICKET_IN_CREDITS, 602},
        {&METER_TICKET_OUT_CREDITS, 603},
        {&METER_RESTRICTED_CREDITS_PLAYED, 55},
        {&METER_NONRESTRICTED_CREDITS_PLAYED, 56},
        {&METER_TICKET_IN_QTY, 600},
        {&METER_TICKET_OUT_QTY, 601},
        {&METER_HANDPAY_RECEIPT_CENTS, 620},
        {&METER_HANDPAY_RECEIPT_QTY, 622},
        {&METER_HANDPAY_FROM_WIN_RECEIPT, 624},
        {&METER_HANDPAY_FROM_WIN_RECEIPT_QTY, 625},
        {&METER_HANDPAY_FROM_CASHOUT_NORECEIPT, 626},
        {&METER_HANDPAY_FROM_CASHOUT_NORECEIPT_QTY, 627},
        {&METER_HANDPAY_FROM_WIN_NORECEIPT, 628},
        {&METER_HANDPAY_FROM_WIN_NORECEIPT_QTY, 629},
    };
    // The list is emptied so each load starts from the table alone.
    meterCounters_.clear();
    // The meter variable and the list both get the same id, so the stack's meter and the counter
    // Load reads stay paired.
    for (const Row& r : rows) {
        *r.meter = r.counter;
        meterCounters_.push_back(r.counter);
    }
}

// The rows come out in a fixed order: the head rows, then AFT_HISTORY_1 to AFT_HISTORY_70 with an
// empty address, value, caption and description, then the tail rows. declareParameters reads them
// in this order.
std::vector<TlyraSAS::TDeclared> TlyraSAS::Declarations() {
    struct Row {
        const char* key;
        bool table;
        const char* value;
        const char* caption;
        const char* description;
    };
    // These are the AFT rows; the ones with table set get the table address in add below.
    static const Row head[] = {
        {"AFT_SUPPORTED", true, "1", "AFT Supported", "Enable AFT"},
        {"AFT_INHOUSE_ENABLED", true, "1", "AFT In House Enabled", "AFT In House Enabled"},
        {"AFT_BONUS_ENABLED", true, "0", "AFT Bonus Enabled", "AFT Bonus Enabled"},
        {"AFT_RESTRICTED_ENABLED", true, "1", "AFT Restricted Enabled", "Enable restricted credit"},
        {"AFT_AUTO_CASHOUT", true, "0", "AFT Auto Cashout", "AFT Auto Cashout"},
        {"AFT_IN_LIMIT", true, "100000", "AFT Credit-Limit",
         "Maximum credit limit. If exceded, payin will not be possible. In money, no decimals"},
        {"AFT_MAX_PAY_OUT", true, "0", "AFT Out-Limit", "Maximum payout. In money, no decimals"},
        {"AFT_ASSET_NUMBER", false, "1", "AFT Asset Number", "AFT Asset Number"},
        {"AFT_CURRENT", false, "0", "AFT Current", "AFT Current"},
        {"AFT_CURRENT_TRANSACTION", false, "", "AFT Current Transaction", ""},
        {"AFT_MAX_HISTORY_BUFF_INDEX", false, "70", "AFT MaxHistoryBufferIndex", ""},
        {"AFT_AUTO_CASHOUT_STATE", false, "0", "AFT AutoCashoutState", ""},
        {"AFT_REGISTRATION_KEY", false, "0000000000000000000000000000000000000000", "AFT RegistrationKey", ""},
        {"AFT_REGISTRATION_STATUS", false, "128", "AFT RegistrationStatus", ""},
        {"AFT_TRANSFER_FLAGS", false, "0", "AFT TransferFlags", ""},
        {"AFT_TRANSFER_STATUS", false, "0", "AFT TransferStatus", ""},
        {"PREV_RESTRICTED_EXPIRATION", false, "", "AFT RestrictedExpiration", ""},
        {"PREV_POOL_ID", false, "", "AFT PrevPoolID", ""},
        {"AFT_WIN_CREDITS_TO_PAY", false, "0", "AFTWinCreditsToPay", "staticna spremenljivka za notranjo uporabo"},
    };
    // These are the ticket and validation rows, declared after the 70 history rows.
    static const Row tail[] = {
        {"TICKET_IN_LIMIT", true, "0", "Ticket In Limit", "Ticket In Limit"},
        {"TICKET_OUT_LIMIT", true, "0", "Ticket Out Limit", "Ticket Out Limit"},
        {"TICKET_VALIDATION_TYPE", true, "SYSTEM", "Validation type",
         "Validation type: SYSTEM is currently supported."},
        {"TICKET_VALIDATION", true, "1", "Ticket Validation", "Ticket Validation"},
        {"TICKET_REDEMPTION", true, "1", "Ticket Redemption", "Ticket Redemption"},
        {"TICKET_PROMO_REDEMPTION", true, "1", "Promo Ticket Redemption", "Promo Ticket Redemption"},
        {"TICKET_PROMO_PRINT", true, "1", "Print Promo Tickets", "Print Promo Tickets"},
        {"TICKET_EXPIRATION", true, "15", "Ticket Expiration", "Ticket Expiration"},
        {"TICKET_LOCATION", true, "World", "Ticket Location", "Ticket Location"},
        {"TICKET_ADDRESS_1", true, "Address 1", "Ticket Adress1", "Ticket Adress1"},
        {"TICKET_ADDRESS_2", true, "Address 2", "Ticket Adress2", "Ticket Adress2"},
        {"TICKET_PRINT_HANDPAY_RECEIPT", true, "1", "Print Handpay Receipt",
         "If 1 then a ticket HANDPAY RECEIPT is printed after handpay is done. Applicale only for enhanced "
         "validation"},
        {"TICKET_DATA_STATUS_FLAG", false, "0", "Ticket data status flag", ""},
        {"TICKETS_TO_PRINT", false, "", "Tickets to print", "Queue of tickets that have to be printed"},
        {"TICKET_NUMBER", false, "0", "Ticket number", "Sequential ticket number"},
        {"TICKET_REC_TO_PRINT", false, "", "Ticket record to print",
         "Ticket record from validation records to be printed next"},
        {"TICKET_NUMBER_REFUSALS", false, "", "Refused validation numbers",
         "count#queue item: the validation numbers refused or not sent for the queue item in a row"},
        {"TICKET_CASHOUT_DONE", false, "", "Last finished ticket cash-out",
         "Id of the last ticket cash-out whose tickets were stored in the print queue or whose credit came back"},
        {"EXPIRATION_7B", false, "", "Expiration 7B", "Expiration date sent in 0x7B"},
        {"RESTRICTED_EXPIRATION_7B", false, "30", "Restrictted Expiration 7B",
         "Restricted Expiration date sent in 0x7B"},
        {"EXT_TICKET_DATA_STATUS_FLAG", false, "0", "", ""},
        {"RESTRICTED_TICKET_TXT", false, "PLAYABLE ONLY", "", ""},
        {"VALIDATION_NUMBER_FOR_CASHABLE", false, "", "Validation number for cashable ticket",
         "Validation number for cashable ticket for system validation"},
        {"VALIDATION_NUMBER_FOR_PROMOTIONAL", false, "", "Validation number for promotional ticket",
         "Validation number for promotionl ticket for system validation"},
        {"PRINTED_TICKET_AMOUNT", false, "", "Printed ticket amount", ""},
        {"PRINTED_VALIDATION_NUM", false, "", "Printed validation number", ""},
        {"VALIDATION_SYSTEM_ID", false, "00", "System Validation ID, two digits", ""},
        {"VALIDATION_CONF_SET", false, "0", "ValidationConfigSet",
         "1 if machine validation id and validation seq num received from online"},
        {"MACHINE_VALIDATION_ID", false, "0", "Machine Validation ID", "Seed for generating validation number"},
        {"VALIDATION_SEQ_NUM", false, "0", "Validation Seq Number", "Seed for generating validation number"},
    };
    std::vector<TDeclared> out;
    // A table row gets kTableAddress and any other row gets an empty address; key, value, caption
    // and description are taken as written.
    auto add = [&out](const Row& r) {
        out.push_back({r.key, r.table ? kTableAddress : "", r.value, r.caption, r.description});
    };
    for (const Row& r : head)
        add(r);
    // The count is fixed at 70. It matches AFT_MAX_HISTORY_BUFF_INDEX's default, but changing that
    // default leaves this loop as it is.
    for (int i = 1; i <= 70; i++)
        out.push_back({"AFT_HISTORY_" + std::to_string(i), "", "", "", ""});
    for (const Row& r : tail)
        add(r);
    return out;
}

// With no application this returns true and declares nothing. A stop request returns false at
// once, and Load then reports the load as stopped. Each key whose read reports Failed is collected
// for Load, which refuses to load when any key is collected.
bool TlyraSAS::declareParameters(std::vector<std::string>* unread) {
    if (!pApplication)
        return true;
    for (const TDeclared& d : Declarations()) {
        if (velmo::StopAsked())
            return false;
        // The result starts as Found, so a key counts as unread only when GetOrSetParam reports
        // Failed.
        velmo::TParamRead read = velmo::TParamRead::Found;
        // Each row is read, or created with its default, under its own address.
        pApplication->GetOrSetParam(d.address, d.key, d.value, true, d.caption, d.description, true, &read);
        if (read == velmo::TParamRead::Failed)
            unread->push_back(d.key);
    }
    return true;
}

// This is a linear lookup by exact text. An unknown currency returns 0, and so do several listed
// ones. For example, "GBP" gives 15 and "XYZ" gives 0.
int TlyraSAS::CountryCode(const std::string& currency) {
    static const struct {
        const char* text;
        int code;
    } codes[] = {{"EUR", 39}, {"USD", 37}, {"CSD", 0}, {"GBP", 15}, {"CZK", 10}, {"RUR", 31}, {"RON", 30}, {"BAM", 0},
                 {"BGN", 6},  {"MKD", 0},  {"KZT", 0}, {"PLN", 28}, {"AUD", 2},  {"CHF", 35}, {"BYR", 0},  {"HRK", 0}};
    for (const auto& c : codes)
        if (currency == c.text)
            return c.code;
    return 0;
}

// Load calls this last, after pApplication, pClient and pDBSrv are all set. It passes the
// machine's currency, serial number, denominations, account unit, maximum bet and payback to the
// SAS stack.
void TlyraSAS::pushMachineFacts() {
    velmo::TApplication* app = pApplication;
    CurrencyCountryCodeSet(CountryCode(app->GetParam("BILL_CURRENCY")->AsString()));
    MachineSerialNumberSet(app->GetParam("SERIAL_NUMBER")->AsString().c_str());
    // The money value of one credit sets the base denomination and the account unit below.
    const double m = pClient->CreditToMoney(1);
    printf("1Credit = %f money\n", m);
    BaseDenomiCodeSet(static_cast<unsigned char>(DenomiToSASCode(m)));
    // The current denomination starts equal to the base one. OnDenominationChange changes it
    // later.
    CurrentDenomiCodeSet(BaseDenomiCodeGet());
    // This is the credit's value in hundredths, rounded to nearest. For example, 0.01 gives 1,
    // 0.25 gives 25, and 0.004 gives lround(0.4) = 0, which is logged and set as unit 0.
    const long unit = std::lround(m * 100.0);
    if (unit <= 0)
        WriteLog(1029, 0, "Credit value %f is below half a cent: no account unit, AFT and tickets refused", m);
    // A unit that rounds to 0 or below is passed on as 0.
    BaseAccountUnitSet(unit > 0 ? static_cast<unsigned int>(unit) : 0);
    const std::string ip = clientIP();
    // All four slots start at 0, but only the first three are filled and passed on.
    unsigned char codes[4] = {0, 0, 0, 0};
    const char* coeffs[] = {"VIRTUAL_CREDIT_COEFF_1", "VIRTUAL_CREDIT_COEFF_2", "VIRTUAL_CREDIT_COEFF_3"};
    // Each coefficient is a per-station number of credits. Its money value becomes one enabled
    // denomination code.
    for (int i = 0; i < 3; i++) {
        const int c = pDBSrv->GetParamIntForIP(ip, coeffs[i]);
        codes[i] = static_cast<unsigned char>(DenomiToSASCode(pClient->CreditToMoney(c)));
    }
    EnabledDenomiSet(codes, 3);
    MaxBetOnStraightupSet(static_cast<unsigned int>(pDBSrv->GetParamIntForIP(ip, "MAX_BET_35_1")));
    // One of the two fixed figures is chosen by whether IS_DOUBLE_ZERO is non-zero.
    TheoreticalPaybackSet(app->GetParam("IS_DOUBLE_ZERO")->AsInteger() != 0 ? 9474 : 9730);
}

// The load runs in this order: find the application and the four modules (-2 if any is missing),
// build the money port, bind the meters, then declare the parameters. A missing row gives
// kRowsNotRead. Only after that do the base load, the action bindings, the first meter read and
// the machine facts run. A stop request between reads gives -3 through loadStopped.
int TlyraSAS::Load(void* pInitData) {
    // pApplication is preferred and velmo::pApp is the fallback. The choice is stored, so every
    // later method uses the same application.
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -2;
    pApplication = app;
    // Each module is found by name and must have the expected type; the dynamic_cast turns a wrong
    // type into a failed load.
    if (!(pClient = dynamic_cast<TGameClient*>(app->GetModuleByName("GameClient1"))))
        return -2;
    if (!(pDBSrv = dynamic_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"))))
        return -2;
    if (!(pCounterSys = dynamic_cast<TCounterSystem*>(app->GetModuleByName("CounterSystem1"))))
        return -2;
    if (!(pMoneyAcceptor = app->GetModuleByName("MoneyAcceptor1")))
        return -2;
    // Without a maker, money_ is default-built, and the handlers then fall back to the module or
    // to fixed answers.
    money_ = moneyPortMaker() ? moneyPortMaker()(pMoneyAcceptor) : TMoneyPort();
    // The meter variables must hold their counter ids before the meter cache is read below.
    bindMeters();
    // A stop asked for during the load (a signal in the start-up) ends it
    // between two reads: the module is then not loaded, and nothing read so
    // far is taken as its settings or meters.
    std::vector<std::string> unread;
    if (!declareParameters(&unread))
        return loadStopped("its parameters");
    if (!unread.empty()) {
        // A default in place of the link's state would write over it: the
        // newest AFT entry taken as 0 puts the next transfer over entry 1 and
        // the history's order with it, a ticket number taken as 0 prints
        // numbers again.
        std::string names;
        // More than six names show five, followed by "and N more". Six or fewer are all shown, so
        // the log never says "and 1 more". For example, nine names show five plus "and 4 more".
        const size_t shown = unread.size() > 6 ? 5 : unread.size();
        for (size_t i = 0; i < shown; i++)
            names += (i ? ", " : "") + unread[i];
        if (shown < unread.size())
            names += " and " + std::to_string(unread.size() - shown) + " more";
        WriteLog(3328 | 5, 0,
                 "SAS link not loaded: its rows could not be read (%s: the database refused the read or did not "
                 "answer).",
                 names.c_str());
        // The base module was never loaded at this point; Unload finds bound_ empty and only runs
        // the base Unload.
        Unload();
        // TSystemDevices::Load treats this code on its own: it destroys the bridge and lets the
        // station play on.
        return kRowsNotRead;
    }
    // The base module loads only after every row was read, so it never starts from defaults that
    // stand in for unread state.
    TSASModule::Load(pInitData);
    // Handlers are bound after the base load, so no action reaches a stack that is not loaded.
    bindActions();
    // The meter cache from the counters the stack's meters read (one
    // database read each, in ascending order as the counters' updates
    // would come): not every counter id, which held the start-up for the
    // time of a thousand reads.
    unread_.clear();
    // The retry time is set to now, so the first Poll may already retry any counter that fails
    // below.
    unreadRetryAt_ = velmo::GetTicks();
    // The ids are the bridge's bound counters, the stack's own meter ids, and 10, 11, 609 and 623.
    // OnCounterUpdate handles those four specially: the credit meters and the ticket-in sum.
    std::vector<int> ids = meterCounters_;
    for (const TSASMeterID& m : stMeterIDs)
        if (m.meter)
            ids.push_back(*m.meter);
    ids.insert(ids.end(), {10, 11, 609, 623});
    // Sorting and unique keep each id once; for example, the two 322 rows give one read.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int id : ids) {
        if (velmo::StopAsked())
            return loadStopped("the counters of its meters");
        // Only ids from 1 to 1009 are read; an id outside that range, such as 0, is skipped.
        if (id >= 1 && id <= 1009)
            OnCounterUpdate(std::string(), reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr);
    }
    if (velmo::StopAsked())
        return loadStopped("the machine's settings");
    pushMachineFacts();
    // With GameInProgress false, a game end seen before any game start sends no game-end
    // exception.
    GameInProgress = false;
    return 0;
}

// This logs what was being read when the stop came, unloads, and returns -3. TSystemDevices::Load
// maps -3 to -1.
int TlyraSAS::loadStopped(const char* reading) {
    WriteLog(1029, 0, "SAS module not loaded: the start-up was stopped while it read %s.", reading);
    Unload();
    return -3;
}

// ---------------------------------------------------------------- bindings

void TlyraSAS::bindActions() {
    // Large wraps a member handler that takes the action's name, its data and a fixed user
    // pointer.
    typedef velmo::TahMemberLarge<TlyraSAS> Large;
    // In a row, a non-zero code wins, then the handler with arguments, then the plain handler.
    struct Row {
        const char* action;
        unsigned char code;                                  // exception binding when not 0
        void (TlyraSAS::*large)(std::string, void*, void*);  // handler with arguments
        void (TlyraSAS::*plain)();                           // handler without
    };
    // An action may appear in more than one row, for example BillStackerOpen with two codes and
    // OnAttendantHandpayDone with two handlers. Each row adds its own listener.
    static const Row rows[] = {
        {"BillStackerFull", 0x27, nullptr, nullptr},
        {"BillStackerOpen", 0x1B, nullptr, nullptr},
        {"BillStackerClosed", 0x1C, nullptr, nullptr},
        {"BillStackerJam", 0x28, nullptr, nullptr},
        {"BillAcceptorJam", 0x28, nullptr, nullptr},
        {"BillReturned", 0x2B, nullptr, nullptr},
        {"BillStacked", 0, &TlyraSAS::OnBillIn, nullptr},
        {"OnVirtualCreditCoefficientSet", 0, &TlyraSAS::OnDenominationChange, nullptr},
        {"ONLINE_CashoutButtonPressed", 0, &TlyraSAS::OnCashOutRequest, nullptr},
        {"OnAttendantHandpayDone", 0, &TlyraSAS::OnAttendantHandpayDone, nullptr},
        {"OnAttendantHandpayCanceled", 0, &TlyraSAS::OnAttendantHandpayCanceled, nullptr},
        {"SACalculateWinsExit", 0, &TlyraSAS::AfterWinsCalculate, nullptr},
        {"TicketAcceptedNotConfirmed", 0, &TlyraSAS::OnTicketAccepted, nullptr},
        {"TicketReturned", 0, &TlyraSAS::OnTicketReturned, nullptr},
        {"TicketStacked", 0, &TlyraSAS::OnTicketStacked, nullptr},
        {"TicketCommunicationError", 0x60, nullptr, nullptr},
        {"TicketPrinterError_PaperNotLoaded", 0x61, nullptr, nullptr},
        {"TicketTicketIsLow", 0x74, nullptr, nullptr},
        {"OnAttendantHandpayDone", 0, nullptr, &TlyraSAS::OnAFTHandpayFinished},
        {"DoHandpay", 0x51, nullptr, nullptr},
        {"DigitalCountersShow", 0x82, nullptr, nullptr},
        {"DigitalCountersHide", 0x83, nullptr, nullptr},
        {"GameHistoryShow", 0x8A, nullptr, nullptr},
        {"ClientAfterBet", 0, nullptr, &TlyraSAS::OnGameStart},
        {"SAUnregisterFromGameExit", 0, nullptr, &TlyraSAS::OnGameEnd},
        {"SACalculateWinsCreate", 0, &TlyraSAS::OnWinNumberKnown, nullptr},
        {"SAEnterGamePaused", 0x20, nullptr, nullptr},
        {"SAEnterErrorGameError", 0x20, nullptr, nullptr},
        {"SAEnterErrorClientRegistration", 0x20, nullptr, nullptr},
        {"SAEnterErrorClientUnregister", 0x20, nullptr, nullptr},
        {"OnClientOutOfOrderLock", 0x86, nullptr, nullptr},
        {"SAPowerPowerSave2Enter", 0x18, nullptr, nullptr},
        {"SAPowerPowerSave2Exit", 0x17, nullptr, nullptr},
        {"zqdrvOpenCoupola", 0x11, nullptr, nullptr},
        {"zqdrvCloseCoupola", 0x12, nullptr, nullptr},
        {"zqdrvOpenBigDoor", 0x11, nullptr, nullptr},
        {"zqdrvCloseBigDoor", 0x12, nullptr, nullptr},
        {"zqdrvOpenSmallDoor", 0x15, nullptr, nullptr},
        {"zqdrvCloseSmallDoor", 0x16, nullptr, nullptr},
        {"zqdrvOpenCashBox", 0x13, nullptr, nullptr},
        {"zqdrvCloseCashBox", 0x14, nullptr, nullptr},
        {"BillStackerOpen", 0x19, nullptr, nullptr},
        {"BillStackerClosed", 0x1A, nullptr, nullptr},
        {"DBParameterChanged", 0x3C, nullptr, nullptr},
        {"CounterUpdated", 0, &TlyraSAS::OnCounterUpdate, nullptr},
    };
    // bound_ records each action name as it is bound, so Unload can reach every action this load
    // touched.
    bound_.clear();
    for (const Row& r : rows) {
        velmo::TActionHandler* h;
        // The exception code travels as the user pointer, and ExceptionAdd reads it back from the
        // low byte.
        if (r.code)
            h = new Large(this, &TlyraSAS::ExceptionAdd, reinterpret_cast<void*>(static_cast<intptr_t>(r.code)));
        else if (r.large)
            h = new Large(this, r.large, nullptr);
        else
            h = new velmo::TahFunction([this, r](const std::string&, void*) { (this->*r.plain)(); },
                                       velmo::ahtExecuteEndless, this);
        pApplication->AddActionListener(r.action, h);
        // A name appears once for each row that binds it.
        bound_.push_back(r.action);
    }
}

// The handlers go with the bridge: an action raised after it is destroyed
// must find none of them.
int TlyraSAS::Unload() {
    // Every handler tied to this object is unregistered on each bound action. A name listed twice
    // is simply handled twice. Without an application nothing is unregistered, but the list is
    // still cleared.
    if (pApplication) {
        for (const std::string& name : bound_)
            if (velmo::TAction* a = pApplication->GetAction(name))
                a->UnregisterActionHandlerByRelatedObject(this, true);
    }
    bound_.clear();
    return TSASModule::Unload();
}

// Only the low byte of the user pointer is used. For example, user pointer 0x1B gives code 0x1B,
// always with the text "0".
void TlyraSAS::ExceptionAdd(std::string, void*, void* user) {
    SASExceptionAdd(static_cast<unsigned char>(reinterpret_cast<intptr_t>(user) & 0xFF), TString("0"));
}

// ---------------------------------------------------------------- terminal events

unsigned char TlyraSAS::BillException(long value) {
    // The bill's face value picks its exception code. For example, 20 gives 0x4A. Any value not
    // listed, such as 1000, gives 0x4F.
    switch (value) {
        case 1:
            return 0x47;
        case 2:
            return 0x4D;
        case 5:
            return 0x48;
        case 10:
            return 0x49;
        case 20:
            return 0x4A;
        case 50:
            return 0x4B;
        case 100:
            return 0x4C;
        case 200:
            return 0x50;
        case 500:
            return 0x4E;
        default:
            return 0x4F;
    }
}

// The bill's value comes in the action data; it is stored as the last accepted bill before its
// exception is queued with empty text.
void TlyraSAS::OnBillIn(std::string, void* data, void*) {
    const long value = dataLong(data);
    LastAcceptedBillValueSet(static_cast<unsigned int>(value));
    SASExceptionAdd(BillException(value), TString());
}

// AFT is disabled for the length of the game, and OnGameEnd enables it again. The exception text
// is "wager#coinIn#wagerType". The wager type sets 0x40 when more than one denomination is enabled
// and keeps the current denomination code's low six bits. For example, three enabled denominations
// with code 0x01 and a 5-credit wager at coin-in 12000 give "5#12000#65".
void TlyraSAS::OnGameStart() {
    DisableAFTTransactions();
    unsigned char codes[32] = {0};
    const int n = EnabledDenomiGet(codes);
    const unsigned int wagerType = (n > 1 ? 0x40 : 0) | (CurrentDenomiCodeGet() & 0x3F);
    // Without a client the wager is 0. Otherwise the bet credits are turned into virtual credits.
    const int wager = pClient ? pClient->CreditToVirtualCredit(pClient->GetClientBetCredit()) : 0;
    // The counter's value is cut to 32 bits and read as signed.
    const int coinIn = static_cast<int32_t>(counter(METER_TOTAL_IN));
    TString text;
    text.Format("%d#%d#%u", wager, coinIn, wagerType);
    SASExceptionAdd(0x7E, text);
    // This lets OnGameEnd send one game-end exception for this game.
    GameInProgress = true;
}

// AFT is enabled again even when no game was started. The game-end exception is sent only once for
// each game start, because the flag is cleared after it.
void TlyraSAS::OnGameEnd() {
    EnableAFTTransactions();
    if (!GameInProgress)
        return;
    TString text;
    // The last win, or 0 without a client, is the exception's only text.
    text.Format("%d", pClient ? pClient->GetClientLastWin() : 0);
    SASExceptionAdd(0x7F, text);
    GameInProgress = false;
}

// The number from the action data follows the fixed "01#". For example, data 17 gives "01#17".
void TlyraSAS::OnWinNumberKnown(std::string, void* data, void*) {
    TString text;
    text.Format("01#%ld", dataLong(data));
    SASExceptionAdd(0x88, text);
}

// The win arrives in virtual credits; the cash-out limits count credits.
void TlyraSAS::AfterWinsCalculate(std::string, void* data, void*) {
    unsigned int limit = 0;
    ParamGet(TString("AFT_MAX_PAY_OUT"), &limit);
    if (static_cast<int>(limit) < 1 || !pClient)
        return;
    // The limit is compared with the whole credit's money value, not with the win.
    if (!(pClient->CreditToMoney(pClient->GetClientPlayCredit()) > static_cast<double>(limit)))
        return;
    const long win = dataLong(data);
    const int credits = pClient->VirtualCreditToCredit(win);
    if (credits < 0)
        return;
    if (AFTIsCashoutPossible(static_cast<unsigned int>(credits)))
        AFTHostWinCashoutCreditsSet(static_cast<unsigned int>(credits));
}

// This returns 0 without a counter system, so a missing system cannot be told apart from a counter
// at 0.
long long TlyraSAS::counter(int id) {
    return pCounterSys ? pCounterSys->GetCounter(id, nullptr, false) : 0;
}

// This is true only when a counter system exists and GetCounter returns 0; only then is *value
// meant to be used.
bool TlyraSAS::counter(int id, long long* value) {
    return pCounterSys && pCounterSys->GetCounter(id, value, nullptr, false) == 0;
}

// A meter whose counter could not be read keeps the value it had: the id is
// kept and read again by the poll (retryUnreadMeters) until it answers.
void TlyraSAS::OnCounterUpdate(std::string, void* data, void*) {
    // Ids 10 and 11 take their credit meters from the client, not from the database. The ticket-in
    // ids rebuild their sum. Any other id reads its own counter.
    const long id = dataLong(data);
    // Id 10 sets both the credit meter and the restricted credit meter from the client.
    if (id == 10) {
        MeterCacheSet(METER_CREDIT, static_cast<unsigned long long>(
                                        static_cast<long long>(pClient ? pClient->GetClientPlayCredit() : 0)));
        MeterCacheSet(
            METER_RESTRICTED_CREDIT,
            static_cast<unsigned long long>(static_cast<long long>(pClient ? pClient->GetClientPlayableCredit() : 0)));
    } else if (id == 11) {
        MeterCacheSet(METER_CREDIT, static_cast<unsigned long long>(
                                        static_cast<long long>(pClient ? pClient->GetClientPlayCredit() : 0)));
    } else if (id == 609 || id == 623 || id == METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS) {
        // The sum has no counter of its own: it is made from its two counters,
        // at start as at each change of either, and only from two values
        // read.  The two are meters the host reads too (0x29, 0x2B): each
        // keeps its own counter's value as well.
        long long cashable = 0, nonrestricted = 0;
        // Both counters are read on every call, even when only one of them changed.
        const bool cashableRead = counter(METER_CASHABLE_TICKET_IN_CREDITS, &cashable),
                   nonrestrictedRead = counter(METER_NONRESTRICTED_TICKET_IN_CREDITS, &nonrestricted);
        // Only the counter that changed writes its own meter. The other one, if it fails, is only
        // marked unread and keeps its cached value.
        if (id == METER_CASHABLE_TICKET_IN_CREDITS)
            meterRead(METER_CASHABLE_TICKET_IN_CREDITS, cashableRead, cashable);
        else if (!cashableRead)
            noteUnread(METER_CASHABLE_TICKET_IN_CREDITS);
        if (id == METER_NONRESTRICTED_TICKET_IN_CREDITS)
            meterRead(METER_NONRESTRICTED_TICKET_IN_CREDITS, nonrestrictedRead, nonrestricted);
        else if (!nonrestrictedRead)
            noteUnread(METER_NONRESTRICTED_TICKET_IN_CREDITS);
        // Without both values the sum keeps its last cached value. For example, 300 cashable and
        // 200 nonrestricted give 500.
        if (cashableRead && nonrestrictedRead)
            MeterCacheSet(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS,
                          static_cast<unsigned long long>(cashable + nonrestricted));
    } else {
        long long value = 0;
        const bool read = counter(static_cast<int>(id), &value);
        meterRead(static_cast<int>(id), read, value);
    }
}

// A successful read caches the value under the id's low 16 bits and takes the id off the unread
// set. The one log line comes when that leaves the set empty. A failed read marks the id unread.
void TlyraSAS::meterRead(int id, bool read, long long value) {
    if (read) {
        MeterCacheSet(static_cast<unsigned short>(id & 0xFFFF), static_cast<unsigned long long>(value));
        if (unread_.erase(id) && unread_.empty())
            WriteLog(1029, 0, "SAS meters: every counter read again, the meters read the books");
        return;
    }
    noteUnread(id);
}

// A log line is written only when the set goes from empty to non-empty, so a database outage logs
// once, not once per counter. The set ignores an id added twice.
void TlyraSAS::noteUnread(int id) {
    if (unread_.empty())
        WriteLog(1029, 0,
                 "SAS meters: counter %d could not be read; its meter keeps its last value until the database "
                 "answers",
                 id);
    unread_.insert(id);
}

// Once a pause has passed, the meters not read yet, in order, until one
// still fails (the database not answering: one call's bound per pause at
// most) or a turn's share is done.
void TlyraSAS::retryUnreadMeters() {
    // Nothing happens with no unread ids or before the retry time. The wait is compared as a
    // signed 32-bit difference, so a retry time just past a wrap of a 32-bit tick count still
    // counts as reached.
    if (unread_.empty() || static_cast<int32_t>(velmo::GetTicks() - unreadRetryAt_) < 0)
        return;
    // The ids are copied first because OnCounterUpdate removes ids from unread_ while this loop
    // runs.
    const std::vector<int> ids(unread_.begin(), unread_.end());
    size_t done = 0;
    for (int id : ids) {
        // At most kUnreadPerTurn ids are tried for each poll. For example, with 4, ids 0 to 3 run
        // and the fifth check breaks out.
        if (done++ == kUnreadPerTurn)
            break;
        OnCounterUpdate(std::string(), reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr);
        // An id still unread means the database is still failing. The next try waits
        // kUnreadRetryMs. When every id in the share succeeds, the retry time is left alone and
        // the next Poll goes on at once.
        if (unread_.count(id)) {
            unreadRetryAt_ = velmo::GetTicks() + kUnreadRetryMs;
            return;
        }
    }
}

// The money value of one virtual credit, taken through credits, becomes the current denomination
// code.
void TlyraSAS::OnDenominationChange(std::string, void*, void*) {
    if (!pClient)
        return;
    const double money = pClient->CreditToMoney(pClient->VirtualCreditToCredit(1));
    CurrentDenomiCodeSet(static_cast<unsigned char>(DenomiToSASCode(money) & 0xFF));
}

// While the client has a hand-pay lock, nothing is queued or started. Otherwise the exception is
// queued before the cash-out of the amount in the action data starts.
void TlyraSAS::OnCashOutRequest(std::string, void* data, void*) {
    if (pClient && pClient->GetClientLock() == CLIENT_HANDPAY_LOCK) {
        WriteLog(1029, 0, "Cash-out refused: a hand-pay is pending for this station.");
        return;
    }
    SASExceptionAdd(0x66, TString());
    StartCashout(static_cast<unsigned int>(dataLong(data)));
}

void TlyraSAS::OnAttendantHandpayDone(std::string, void*, void*) {
    SASExceptionAdd(0x52, TString());
}

void TlyraSAS::OnAFTHandpayFinished() {
    HandpayFinished();
}

// The stack's hand-pay credits are cleared along with the cancel exception.
void TlyraSAS::OnAttendantHandpayCanceled(std::string, void*, void*) {
    SASExceptionAdd(0x55, TString());
    HandPayCreditsSet(0);
}

// The waiting state is 1 for accepted, 2 for stacked and 3 for returned. An accepted ticket's code
// comes as text in the action data, and it is empty when the data is null.
void TlyraSAS::OnTicketAccepted(std::string, void* data, void*) {
    SetTicketWaitingInBA(1);
    TString code(data ? static_cast<const char*>(data) : "");
    Ticket_BA_Inserted(code);
}

void TlyraSAS::OnTicketStacked(std::string, void*, void*) {
    SetTicketWaitingInBA(2);
}

void TlyraSAS::OnTicketReturned(std::string, void*, void*) {
    SetTicketWaitingInBA(3);
}

// ---------------------------------------------------------------- host requests

int TlyraSAS::OnPlaystationLockRequest() {
    if (pClient)
        pClient->LockClient(1);
    WriteLog(1027, 0, "SAS Lock Client request executed.");
    return 0;
}

int TlyraSAS::OnPlaystationUnlockRequest() {
    if (pClient)
        pClient->UnlockClient();
    WriteLog(1027, 0, "SAS Unlock Client request executed.");
    return 0;
}

// These do nothing and report success.
int TlyraSAS::OnSoundEnable() {
    return 0;
}

int TlyraSAS::OnSoundDisable() {
    return 0;
}

// The port's hook comes first. Without it, the module's Enable is called and 0 returned. Without
// either, the result is -1.
int TlyraSAS::OnBillAcceptorEnable() {
    if (money_.enable)
        return money_.enable();
    return pMoneyAcceptor ? (pMoneyAcceptor->Enable(), 0) : -1;
}

int TlyraSAS::OnBillAcceptorDisable() {
    if (money_.disable)
        return money_.disable();
    return pMoneyAcceptor ? (pMoneyAcceptor->Disable(), 0) : -1;
}

// The count is passed as signed, and the counter system's result is returned; it is -1 without
// one.
int TlyraSAS::OnMeterAdd(unsigned short id, unsigned long long count) {
    return pCounterSys ? pCounterSys->IncrementCounter(id, static_cast<long long>(count)) : -1;
}

int TlyraSAS::OnMeterReset(unsigned short id) {
    return pCounterSys ? pCounterSys->ResetCounter(id) : -1;
}

// A hand-pay asked for a given amount (a cash-out whose ticket could not be
// issued) is for that amount and kind only; the action carries it as a
// number: cashable credits, or playable credits as a negative number (0:
// the whole credit).
void TlyraSAS::DoHandpay() {
    bool playable = false;
    const unsigned int credits = TakeHandpayRequest(&playable);
    // A non-zero request is used as given. Otherwise the client's play credit is used, or 0
    // without a client.
    HandPayCreditsSet(credits != 0 ? credits : pClient ? static_cast<unsigned int>(pClient->GetClientPlayCredit()) : 0);
    const long data = credits == 0 ? 0 : playable ? -static_cast<long>(credits) : static_cast<long>(credits);
    if (pApplication)
        pApplication->GenerateAction("DoHandpay", reinterpret_cast<void*>(static_cast<intptr_t>(data)));
}

// The shape of every payment: the credit before, the bookings in order (the
// first refused one ends it with false, after the parts already booked are
// taken back so that the credit is as it was), the credit after and the log
// line when both were asked for.
bool TlyraSAS::payment(unsigned int* before, unsigned int* after, const std::function<bool()>& book,
                       const std::function<void(unsigned int, unsigned int)>& log) {
    if (!pClient || !pCounterSys)
        return false;
    if (before)
        *before = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    booked_.clear();
    // The parts that were booked before the refusal are reversed, so the credit goes back to what
    // it was.
    if (!book()) {
        takeBack();
        return false;
    }
    booked_.clear();
    if (!after)
        return true;
    *after = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (before)
        log(*before, *after);
    return true;
}

// Reverses the parts of a refused payment (or of an AFT transfer a stop cut
// between its parts), newest first.
bool TlyraSAS::takeBack(const std::string* aftKey, const char* why) {
    bool all = true;
    // The loop counts down from size-1 to 0, and an empty list runs no pass without wrapping the
    // unsigned count.
    for (size_t left = booked_.size(); left-- > 0;) {
        const TBooked& b = booked_[left];
        // left is both the part's index and the number of parts still booked once it is reversed.
        // For example, reversing the third of three writes 2.
        const bool ok = aftKey ? paid(bookAftPart(!b.in, b.id, b.credits, *aftKey, static_cast<long>(left)))
                        : b.in ? paid(pClient->PayOUT(b.id, b.credits))
                               : paid(pClient->PayIN(b.id, pClient->CreditToMoney(b.credits), 1));
        WriteLog(ok ? 1027 : 1029, 0,
                 ok ? "%s; %u credits %s under %d taken back" : "%s; %u credits %s under %d could not be taken back",
                 why, b.credits, b.in ? "paid in" : "paid out", b.id);
        all = all && ok;
        if (!ok && aftKey)
            break;
    }
    // The list is cleared even when a reversal failed, so a later call cannot reverse those parts
    // again.
    booked_.clear();
    return all;
}

// The booking carries a row named TAftBookedRow::kName, with stored as its number and the transfer
// key as its text. Pay-in is passed as money and pay-out as credits.
int TlyraSAS::bookAftPart(bool in, int id, unsigned int credits, const std::string& key, long stored) {
    TGameClient::TKeptRow row;
    row.Name = TAftBookedRow::kName;
    row.Number = stored;
    row.Text = key;
    return in ? pClient->PayINKeeping(id, pClient->CreditToMoney(credits), row)
              : pClient->PayOUTKeeping(id, credits, row);
}

// Zero credits book nothing and add no part, so takeBack has nothing to reverse for it.
bool TlyraSAS::payIn(int id, unsigned int credits) {
    if (credits == 0)
        return true;
    if (!paid(pClient->PayIN(id, pClient->CreditToMoney(credits), 1)))
        return false;
    // The part is recorded only after the booking succeeded; a refused booking is never reversed.
    booked_.push_back({true, id, credits});
    return true;
}

bool TlyraSAS::payOut(int id, unsigned int credits) {
    if (credits == 0)
        return true;
    if (!paid(pClient->PayOUT(id, credits)))
        return false;
    booked_.push_back({false, id, credits});
    return true;
}

// Nonrestricted credits are also counted as played and won.
bool TlyraSAS::payInNonrestricted(int id, unsigned int credits) {
    return credits == 0 || (payIn(id, credits) && paid(pCounterSys->IncrementCounter(56, credits)) &&
                            paid(pCounterSys->IncrementWinsCounters(credits)));
}

bool TlyraSAS::OnAFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) {
    return aftPayment(true, c, r, n, before, after);
}

bool TlyraSAS::OnAFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) {
    return aftPayment(false, c, r, n, before, after);
}

// A payment refused while one is undecided books nothing (the game client
// refuses every booking until the rows have told).
bool TlyraSAS::aftPayment(bool in, unsigned int c, unsigned int r, unsigned int n, unsigned int* before,
                          unsigned int* after) {
    // This flag makes OnAFTPaymentOutcome answer 0 once for this refused transfer.
    aftRefused_ = !pClient || !pCounterSys || aft_.active;
    if (aftRefused_)
        return false;  // nothing of it booked (its outcome is 0, not the undecided one's)
    TAftPayment p;
    p.in = in;
    p.c = c;
    p.r = r;
    p.n = n;
    p.before = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    // For example, c=100, r=0, n=50 give the parts 1004:100, 1003:0, which is skipped, and
    // 1004:50.
    p.parts = {{in, 1004, c, false}, {in, 1003, r, false}, {in, 1004, n, in}};
    p.key = AFTTransferKey();
    aft_ = p;
    if (before)
        *before = p.before;
    const int done = aftParts();
    // A failed reversal is kept, so the next outcome query reports -2 once.
    aftPartsLeft_ = done == -2;
    // aft_ stays active, with next on the unanswered part, until OnAFTPaymentOutcome learns its
    // fate.
    if (done == -1) {
        WriteLog(1029, 0, "AFT %s: the booking of %u credits under %d got no answer; its outcome is not known yet",
                 in ? "Payin" : "Payout", aft_.parts[aft_.next].credits, aft_.parts[aft_.next].id);
        return false;
    }
    aft_.active = false;
    if (done <= 0)
        return false;
    aftLog(before, after);
    return true;
}

// booked_ is swapped with the transfer's own list, so its parts survive between this call and a
// resumed one while the shared booked_ serves takeBack. Booking resumes at aft_.next. The row
// number is the part count including the part being booked. booked_ is left empty at the end.
int TlyraSAS::aftParts() {
    booked_.swap(aft_.booked);
    int result = 1;
    for (; aft_.next < aft_.parts.size(); aft_.next++) {
        const TAftPart& part = aft_.parts[aft_.next];
        if (part.credits == 0)
            continue;
        const int r = bookAftPart(part.in, part.id, part.credits, aft_.key, static_cast<long>(booked_.size()) + 1);
        if (paid(r)) {
            // A part that booked but whose counters failed falls through to the reversal, and the
            // reversal includes that part.
            if (aftPartBooked(part))
                continue;
        } else if ((aft_.moneyId = pClient->UndecidedMoneyID()) != 0) {
            aft_.active = true;
            result = -1;
            break;
        }
        result = takeBack(&aft_.key) ? 0 : -2;
        break;
    }
    // Swapping back saves the transfer's parts in aft_.booked. The clear drops whatever booked_
    // held before this call.
    booked_.swap(aft_.booked);
    booked_.clear();
    return result;
}

// The part is recorded before the counters move, so a counter failure still gets it reversed.
bool TlyraSAS::aftPartBooked(const TAftPart& part) {
    booked_.push_back({part.in, part.id, part.credits});
    return !part.nonrestricted || (paid(pCounterSys->IncrementCounter(56, part.credits)) &&
                                   paid(pCounterSys->IncrementWinsCounters(part.credits)));
}

// The credit after is read only when asked for. The log line also needs before, and it uses the
// credit saved when the transfer began.
void TlyraSAS::aftLog(unsigned int* before, unsigned int* after) {
    if (!after)
        return;
    *after = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (before)
        WriteLog(1027, 0, "AFT %s: Amount=%dc+%dr+%dnr, Credit before = %d, Credit After = %d",
                 aft_.in ? "Payin" : "Payout", aft_.c, aft_.r, aft_.n, aft_.before, *after);
}

// A refused transfer reports 0 once, and a failed reversal reports -2 once. A transfer that is not
// waiting reports 0. A booking whose outcome is still unknown reports -1 and stays active. A
// stored part resumes the remaining parts, while a part that was not stored reverses the earlier
// ones. The final result matches aftParts.
int TlyraSAS::OnAFTPaymentOutcome(unsigned int* before, unsigned int* after) {
    if (aftRefused_) {
        aftRefused_ = false;  // asked once for the refused payment
        return 0;
    }
    if (aftPartsLeft_) {
        aftPartsLeft_ = false;
        return -2;
    }
    if (!aft_.active)
        return 0;
    if (!pClient)
        return -1;
    const int stored = pClient->MoneyBookingOutcome(aft_.moneyId);
    if (stored < 0)
        return -1;
    // The part is copied because aftParts below advances next and works over the parts list.
    const TAftPart part = aft_.parts[aft_.next];
    WriteLog(1027, 0, "AFT %s: the booking of %u credits under %d that got no answer is %s, as the rows say",
             aft_.in ? "Payin" : "Payout", part.credits, part.id, stored ? "stored" : "not stored");
    aft_.active = false;
    int done;
    // aftPartBooked needs the transfer's own list in booked_. The second swap puts it back before
    // aftParts swaps again.
    booked_.swap(aft_.booked);
    if (stored && aftPartBooked(part)) {
        booked_.swap(aft_.booked);
        aft_.next++;
        done = aftParts();
    } else {
        // the parts booked before it (and it, when its counters failed)
        done = takeBack(&aft_.key) ? 0 : -2;
    }
    // The transfer stays active only while a booking is still unanswered (-1); -2 ends it.
    if (done < 0) {
        aft_.active = done == -1;
        return done;
    }
    aft_.active = false;
    if (before)
        *before = aft_.before;
    if (done > 0)
        aftLog(before, after);
    return done;
}

int TlyraSAS::OnAFTLockRequest() {
    if (pClient)
        pClient->LockClient(2);
    return 0;
}

// Only lock 2, the one OnAFTLockRequest sets, is lifted, so a lock of another kind stays.
int TlyraSAS::OnAFTUnlockRequest() {
    if (pClient && pClient->GetClientLock() == 2)
        pClient->UnlockClient();
    return 0;
}

// Kind 1 pays cashable under 1006, kind 5 pays under 1005, and kind 6 pays nonrestricted under
// 1006 with the play and win counters. Any other kind books nothing and still returns true and
// logs.
bool TlyraSAS::OnTicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after) {
    return payment(
        before, after,
        [&] {
            if (kind == 1)
                return payIn(1006, credits);
            if (kind == 5)
                return payIn(1005, credits);
            if (kind == 6)
                return payInNonrestricted(1006, credits);
            return true;
        },
        [&](unsigned int b, unsigned int a) {
            WriteLog(1027, 0, "TICKET Payin: Type=%d. Credit before = %d, Credit After = %d", kind, b, a);
        });
}

// Cashable goes first, then restricted. If restricted is refused, payment reverses the cashable
// part.
bool TlyraSAS::OnTicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after) {
    return payment(
        before, after, [&] { return payOut(1006, c) && payOut(1005, r); },
        [&](unsigned int b, unsigned int a) {
            WriteLog(1027, 0, "TICKET Payout: Amount=%dc+%dr, Credit before = %d, Credit After = %d", c, r, b, a);
        });
}

// The parts of a cash-out by ticket, each booked with the cash-out's record
// as it stands after it; a refused part ends it and nothing is taken back:
// the record says what left, and the ticketing finishes the cash-out from it.
bool TlyraSAS::OnTicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after) {
    if (!pClient || !pCounterSys)
        return false;
    const unsigned int b = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (before)
        *before = b;
    TTicketCashoutRow record = asked;
    record.paidCashable = record.paidRestricted = 0;
    bool ok = true;
    if (asked.cashable > 0) {
        record.paidCashable = asked.cashable;
        ok = bookTicketOut(1006, asked.cashable, record) == 0;
    }
    if (ok && asked.restricted > 0) {
        record.paidRestricted = asked.restricted;
        ok = bookTicketOut(1005, asked.restricted, record) == 0;
    }
    const unsigned int a = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (after)
        *after = a;
    // A part whose booking got no answer is neither refused nor paid, and the
    // credit held now does not tell what left: the record tells later.
    const long undecided = ok ? 0 : pClient->UndecidedMoneyID();
    if (undecided != 0)
        WriteLog(1027, 0,
                 "TICKET Payout: Amount=%dc+%dr, Credit before = %d: the booking of money record %ld got no answer; "
                 "what left is not known yet",
                 asked.cashable, asked.restricted, b, undecided);
    else
        WriteLog(1027, 0, "TICKET Payout%s: Amount=%dc+%dr, Credit before = %d, Credit After = %d",
                 ok ? "" : " refused", asked.cashable, asked.restricted, b, a);
    return ok;
}

// The row's number is the total paid so far, cashable plus restricted, and its text is the
// record's own text.
int TlyraSAS::bookTicketOut(int kind, unsigned int credits, const TTicketCashoutRow& record) {
    TGameClient::TKeptRow row;
    row.Name = TTicketCashoutRow::kName;
    row.Number = static_cast<long>(record.paidCashable) + record.paidRestricted;
    row.Text = record.Text();
    return pClient->PayOUTKeeping(kind, credits, row);
}

// Only kinds 1 and 5 are taken: 5 books under 1005 and 1 under 1006. Zero credits book nothing and
// log a refusal. The row's number is the record's cashable plus restricted.
bool TlyraSAS::OnTicketPayBack(const TTicketBackRow& back, unsigned int credits, unsigned int kind,
                               unsigned int* before, unsigned int* after) {
    if (!pClient || !pCounterSys || (kind != 1 && kind != 5))
        return false;
    const unsigned int b = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (before)
        *before = b;
    TGameClient::TKeptRow row;
    row.Name = TTicketBackRow::kName;
    row.Number = static_cast<long>(back.cashable) + back.restricted;
    row.Text = back.Text();
    const bool ok =
        credits > 0 && paid(pClient->PayINKeeping(kind == 5 ? 1005 : 1006, pClient->CreditToMoney(credits), row));
    const unsigned int a = static_cast<unsigned int>(pClient->GetClientPlayCredit());
    if (after)
        *after = a;
    WriteLog(1027, 0, "TICKET Payin%s: Type=%d. Credit before = %d, Credit After = %d", ok ? "" : " refused", kind, b,
             a);
    return ok;
}

// Both records straight from the database (never from a copy): a row that
// was never written is no record; one that does not read as a record, or a
// database that does not answer, is no answer. They are read once no booking
// of the station is still on its way (one whose commit got no answer may
// still land): until then they could tell of a cash-out as it was before it.
bool TlyraSAS::OnTicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back) {
    if (!pDBSrv)
        return false;
    const std::string ip = clientIP();
    // Any result other than 0 from settling means bookings may still land, so nothing is read yet.
    if (pDBSrv->SettleBookings(ip) != 0)
        return false;
    auto read = [&](const char* name, std::string* text) {
        char t[TGameDBSrv::PARAM_TEXT_SIZE] = "";
        const int r = pDBSrv->_GetParamForIP(ip, name, nullptr, t, nullptr, nullptr, 0);
        // Results below -1 are a failed read. -1 (no row) and 1 (only a table row) both give empty
        // text, and only 0 gives the station's text.
        if (r < -1)
            return false;
        *text = r == 0 ? t : "";  // -1: none; 1: only a table's row, not this station's
        return true;
    };
    std::string a, b;
    // Both rows must be read before either one is parsed.
    if (!read(TTicketCashoutRow::kName, &a) || !read(TTicketBackRow::kName, &b))
        return false;
    if (!out->Parse(a) || !back->Parse(b)) {
        WriteLog(1029, 0, "ERROR: the cash-out records in the database do not read as records (%s: '%s', %s: '%s')",
                 TTicketCashoutRow::kName, a.c_str(), TTicketBackRow::kName, b.c_str());
        return false;
    }
    return true;
}

// The row of the AFT transfer's parts straight from the database, once no
// booking of the station is still on its way (one whose commit got no
// answer may still land); a read that fails is no row.
bool TlyraSAS::OnAFTBookedRead(TAftBookedRow* row) {
    if (!pDBSrv)
        return false;
    const std::string ip = clientIP();
    if (pDBSrv->SettleBookings(ip) != 0)
        return false;
    long number = 0;
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = "";
    const int r = pDBSrv->_GetParamForIP(ip, TAftBookedRow::kName, &number, text, nullptr, nullptr, 0);
    // Only results below -1 fail. found, key and parts are set only for this station's own row.
    if (r < -1)
        return false;
    // -1: none; 1: only a table's row, not this station's
    row->found = r == 0;
    row->key = r == 0 ? text : "";
    row->parts = r == 0 ? number : 0;
    return true;
}

// The first `stored` non-zero parts of a payment, taken back as a refused
// payment's are.
bool TlyraSAS::OnAFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored) {
    if (!pClient)
        return false;
    booked_.clear();
    const int ids[3] = {1004, 1003, 1004};
    const unsigned int credits[3] = {c, r, n};
    for (int i = 0; i < 3 && static_cast<long>(booked_.size()) < stored; i++)
        if (credits[i] != 0)
            booked_.push_back({in, ids[i], credits[i]});
    const std::string key = AFTTransferKey();
    return takeBack(&key, "AFT transfer cut by a stop");
}

// The credit as the database holds it (playable and cashable balance); a
// read that fails is no credit.
bool TlyraSAS::OnCreditRead(unsigned int* credit) {
    if (!pDBSrv)
        return false;
    const std::string ip = clientIP();
    long long playable = -1, cashable = -1;
    // Both counters must read with result 0 and not be negative, and their sum must fit in 32
    // bits. For example, 4294967295 is the largest credit this returns.
    if (pDBSrv->GetCounter(ip, 10, &playable, nullptr) != 0 || pDBSrv->GetCounter(ip, 11, &cashable, nullptr) != 0 ||
        playable < 0 || cashable < 0 || playable + cashable > 0xFFFFFFFFll)
        return false;
    *credit = static_cast<unsigned int>(playable + cashable);
    return true;
}

// The operator's lock (OUT_OF_ORDER, kept over a restart and lifted from the
// operator's menu), with the text on the screen.
void TlyraSAS::OnAttendantLock(const std::string& text) {
    if (pApplication)
        pApplication->SetParam("", "OUT_OF_ORDER", "1", true);
    if (pClient)
        pClient->UnlockClient();  // with OUT_OF_ORDER set: the out-of-order lock
    WriteLog(1027, 0, "Station locked for the attendant: %s", text.c_str());
    ShowMessage(TString(text.c_str()), 0);
}

// A missing module, print hook or ticket data returns false with the no-driver text. The hand-pay
// receipt uses layout 0 and every other type uses 1. The hook gets the fields by position, so
// their order here decides where each field goes.
bool TlyraSAS::OnPrintTicket(TTicketData* data, TString* result) {
    if (!pMoneyAcceptor || !money_.printTicket || !data) {
        if (result)
            result->SetValue("PRINTER DRIVER NOT PRESENT!");
        return false;
    }
    const int layout = data->Type == "HANDPAY RECEIPT" ? 0 : 1;
    const std::vector<std::string> fields = {
        data->ValIDTxtB.c_str(),     data->Establish.c_str(),    data->Location.c_str(),      data->City.c_str(),
        data->Type.c_str(),          data->Amount.c_str(),       data->AmountTxt.c_str(),     data->Date.c_str(),
        data->Time.c_str(),          data->TicketNumber.c_str(), data->ExpDays.c_str(),       data->MachineId.c_str(),
        data->ValidationBar.c_str(), data->VoidTxt.c_str(),      data->ValidationText.c_str()};
    const bool ok = money_.printTicket(layout, fields) != 0;
    if (result)
        result->SetValue(ok ? "OK" : "ERROR BARCODE NOT PRINTED!");
    return ok;
}

// Without the hook the request is answered false.
bool TlyraSAS::OnTicket_BA_ReturnRequest() {
    return money_.returnItem ? money_.returnItem() != 0 : false;
}

bool TlyraSAS::OnTicket_BA_StackRequest() {
    return money_.stackItem ? money_.stackItem() != 0 : false;
}

// After logging the failure, the same check as AfterWinsCalculate runs: a limit of at least 1 and
// a credit whose money value is above it. Only then does the station go to a hand-pay of its whole
// credit through DoHandpay.
void TlyraSAS::OnAFTHostWinCashoutFailed(unsigned int credits) {
    if (credits == 0)
        WriteLog(1027, 0, "AFTHostWINCashout FAILED! No WIN amount available to transfer.");
    else
        WriteLog(1027, 0, "AFTHostWINCashout FAILED! Amount that failed %d credits", credits);
    unsigned int limit = 0;
    ParamGet(TString("AFT_MAX_PAY_OUT"), &limit);
    if (static_cast<int>(limit) < 1 || !pClient)
        return;
    const int credit = pClient->GetClientPlayCredit();
    if (!(pClient->CreditToMoney(credit) > static_cast<double>(limit)))
        return;
    WriteLog(1027, 0, "AFTHostWINCashout FAILED! CURRENT CREDIT=%d; AFT LIMIT=%d", credit, static_cast<int>(limit));
    WriteLog(1027, 0, "AFTHostWINCashout FAILED! Going to handpay mode.");
    DoHandpay();
}

// Called on SAS threads: the message goes to the main thread, which shows it
// on its next pass through Poll.
void TlyraSAS::ShowMessage(TString text, int value) {
    std::lock_guard<std::mutex> lock(messageLock_);
    messages_.push_back({text.c_str(), value});
}

void TlyraSAS::HideMessage() {
    if (pApplication)
        pApplication->GenerateAction("HideAFTMessage");
}

// Only the newest queued message is shown, and older ones are dropped. The lock is released before
// the action is raised, so a SAS thread calling ShowMessage does not wait on the action's
// handlers.
void TlyraSAS::showPendingMessages() {
    TSASPlayerMessage m;
    {
        std::lock_guard<std::mutex> lock(messageLock_);
        if (messages_.empty())
            return;
        m = messages_.back();
        messages_.clear();
    }
    AFTMessageText = m.Text;
    AFTMessageValue = m.Value;
    if (pApplication)
        pApplication->GenerateAction("ShowAFTMessage", &AFTMessage);
}

// Each pass shows queued messages, retries unread meters and gives the stack the bet and printer
// state, then runs the base Poll. A missing ready hook counts as ready. A missing completion hook
// marks a ticket as printed on every pass.
int TlyraSAS::Poll() {
    showPendingMessages();
    retryUnreadMeters();
    if (pClient)
        SetCurrentBetValue(static_cast<unsigned int>(pClient->GetClientBetCredit()));
    const bool mouth = money_.isTicketReadyToBeTaken ? money_.isTicketReadyToBeTaken() : false;
    SetTicketPrintedAndReadyToPull(mouth);
    const bool ready = money_.isTicketPrinterReady ? money_.isTicketPrinterReady() : true;
    // Printing is allowed only when the printer is ready and no printed ticket is still waiting to
    // be taken.
    SetTicketCanPrint(ready && !(money_.isTicketReadyToBeTaken ? money_.isTicketReadyToBeTaken() : false));
    SetLastPrintedTicketNumber(
        TString(money_.lastPrintedTicketCode ? money_.lastPrintedTicketCode().c_str() : "NO_LAST_TICKET"));
    if (money_.isTicketPrintingCompleted ? money_.isTicketPrintingCompleted() : true)
        SetFlagTicketPrinted();
    return TSASModule::Poll();
}

// ---------------------------------------------------------------- SystemDevices1

bool TSystemDevices::IsSASType(long type) {
    // Either bit pair must be fully set. For example, 0x201000 is true and 0x1000 alone is false.
    return (type & 0x201000) == 0x201000 || (type & 0x101000) == 0x101000;
}

// This returns -1 only when there is no database module, a stop was requested, or the SAS module
// failed to initialise. A setting not read, a type other than SAS, or a port name that is too long
// all return 0 and load no link, so the station still plays.
int TSystemDevices::Load(void*) {
    pOnlineSystem = nullptr;
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app || !(pDBSrv = dynamic_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"))))
        return -1;
    char port[TGameDBSrv::PARAM_TEXT_SIZE] = "";
    long address = 1;
    struct Row {
        const char* key;
        long* number;
        char* text;
        long def;
        const char* defText;
        const char* caption;
        const char* description;
    } rows[] = {
        {"ONLINE_SYSTEM_TYPE", &OnlineSystemType, nullptr, 0, "0", "Online System Type",
         "Defines which online system to use"},
        {"ONLINE_SYSTEM_PORT", nullptr, port, 0, "/dev/ttyS0", "Online System Port",
         "Serial port to use for OnlineSystem - SAS communication"},
        {"ONLINE_SYSTEM_ADDRESS", &address, nullptr, 1, nullptr, "Online System Address",
         "Station address for ex.SAS network."},
        {"ONLINE_SYSTEM_PORT_SPEED", &PortSpeed, nullptr, 19200, nullptr, "Online System PortSpeed",
         "Usualy this is set to 19200(can be also 9600,115200..). If unsure leave to 19200."},
    };
    std::string unread;  // the settings the database refused or did not answer for
    bool refused = false;
    for (Row& r : rows) {
        // The key is copied into a buffer of PARAM_NAME_MAX+1 chars, and snprintf cuts a longer
        // key.
        char name[TGameDBSrv::PARAM_NAME_MAX + 1];
        snprintf(name, sizeof name, "%s", r.key);
        long number = r.def;
        char text[TGameDBSrv::PARAM_TEXT_SIZE] = "";
        const int read = pDBSrv->ReadOrAddParamPS(app->GetParam("ClientIP")->AsString(), name, &number, text, r.def,
                                                  r.defText, r.caption, r.description, 11);
        // A result below 0 is a failed read, and -1 is marked as refused in the log.
        if (read < 0) {
            unread += std::string(unread.empty() ? "" : ", ") + r.key + (read == -1 ? " (refused)" : "");
            refused = refused || read == -1;
        }
        // A failed read resets both the number and the text to the row's defaults, so no part of a
        // failed read is kept.
        if (read < 0) {
            number = r.def;
            snprintf(text, sizeof text, "%s", r.defText ? r.defText : "");
        }
        if (r.number)
            *r.number = number;
        // The only text target is port itself, so sizeof port is the destination's size.
        if (r.text)
            snprintf(r.text, sizeof port, "%s", text);
    }
    if (!unread.empty()) {
        // No default stands in for a setting not read: the link is not loaded.
        OnlineSystemType = 0;
        WriteLog(3328 | 5, 0, "SAS link not loaded: its settings could not be read (%s: the database %s).",
                 unread.c_str(), refused ? "refused the read or did not answer" : "did not answer");
        return 0;
    }
    if (!IsSASType(OnlineSystemType)) {
        WriteLog(3328, 0, "Not loading Online system. Type=%d, Port=%s", static_cast<int>(OnlineSystemType), port);
        return 0;
    }
    TSASModuleConfig config{};
    // The name must fit with its terminating NUL; a length equal to the buffer size is refused.
    if (strlen(port) >= sizeof config.portName) {
        WriteLog(3328, 0, "Not loading Online system: port name longer than %d characters",
                 static_cast<int>(sizeof config.portName - 1));
        return 0;
    }
    if (velmo::StopAsked()) {
        WriteLog(3328, 0, "SAS link not loaded: the start-up was stopped.");
        return -1;
    }
    WriteLog(3328, 0, "Loading SAS_6.0.2 driver on \"%s\"", port);
    // The terminating NUL is copied too, and the length check above keeps it inside portName.
    memcpy(config.portName, port, strlen(port) + 1);
    config.speed = static_cast<int32_t>(PortSpeed);
    // Only the low byte of the address is kept.
    config.address = static_cast<int8_t>(address & 0xFF);
    pOnlineSystem = new TlyraSAS;
    // The module is registered as "SAS1", the name Unload looks up.
    const int loaded = pOnlineSystem->Init(app, "SAS1", &config);
    if (loaded == TlyraSAS::kRowsNotRead) {
        // Logged; the station plays without the link.
        pOnlineSystem->Destroy();
        pOnlineSystem = nullptr;
        return 0;
    }
    // Any other non-zero result, including -2 and -3 from TlyraSAS::Load, gives -1.
    return loaded == 0 ? 0 : -1;
}

int TSystemDevices::Open() {
    if (pOnlineSystem)
        pOnlineSystem->Open();
    return 0;
}

int TSystemDevices::Poll() {
    return pOnlineSystem ? pOnlineSystem->Poll() : 0;
}

// The module is found by name, not through pOnlineSystem, which is cleared first. If one of its
// threads was left behind, the module is dropped from the application and kept, not destroyed.
// Otherwise its Destroy result is returned.
int TSystemDevices::Unload() {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    velmo::TAppModule* sas = app ? app->GetModuleByName("SAS1") : nullptr;
    pOnlineSystem = nullptr;
    if (!sas)
        return 0;
    // A stop that left one of the SAS threads behind: that thread may still
    // reach the module, which is then kept for the process's life.
    auto* module = dynamic_cast<TSASModule*>(sas);
    if (module) {
        module->Unload();
        if (module->AnyLeftBehind()) {
            if (app)
                app->DropModule(sas);
            return 0;
        }
    }
    return sas->Destroy();
}
