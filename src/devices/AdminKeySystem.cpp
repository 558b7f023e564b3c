// "AdminKeySystem1": key list, log-in and log-out, rights, lock-out, key
// programming, and the attendant pay-in, pay-out and hand-pay.
#include "devices/AdminKeySystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "db/GameDBSrv.h"
#include "devices/DeviceModule.h"
#include "devices/HumanInputDevices.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/GameClient.h"

// Set by Load only after all its steps succeed, and cleared by Unload and the destructor only when
// it still points at this object, so a second object cannot clear another object's registration.
TAdminKeySystem* TAdminKeySystem::pInstance = nullptr;
// Counts the reading threads started and not yet ended. A thread left behind by StopKeyReader
// still counts until its own Run returns and decrements it.
std::atomic<int> TAdminKeySystemObject::readersRunning_{0};

namespace {

// Six rights presets, chosen by a key's priority 1 to 6 (priority p takes entry p-1). Each
// character is one right, 'y' granted and anything else refused, and it is read by position in
// KeyHasPermissionFor. Entry 4 is given to the owner keys and entry 5 to the master key assigned
// when no keys are programmed.
const char* const kPresetRights[6] = {
    "nyynynnnnnnnnnynnnnnnnnnnnnnnnnnnnyynnnnn", "nyyyynnnnynynnyynyyynnnnnnnynnnnnnyynnnnn",
    "nyyyynynnyyynnyynyyyyynnnnnynnnnnnyyynnnn", "nyyyyyyynyyyyyyyyyyyyyyyyyyyyynyynyyyyyyy",
    "nyyyyyyynyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"};
// Rights with every position refused. Used when a key's priority is out of range and when no key
// object exists.
const char* const kNoRights = "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn";

// Log types: operator area, information and warning.
const unsigned kLogInfo = 0xA03;
const unsigned kLogWarn = 0xA04;

// Codes made only of zero groups, three to seven of them, count as no key at all, so ProgramKey
// and KeyIn both refuse them.
bool IsNullCode(const std::string& code) {
    return code == "0-0-0-0-0-0-0" || code == "0-0-0-0-0-0" || code == "0-0-0-0-0" || code == "0-0-0-0" ||
           code == "0-0-0";
}

// The printf-format attribute lets the compiler check each Format call's arguments against its
// format string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is cut to 511 characters by vsnprintf, because the buffer holds 512 bytes including
// the terminator.
std::string Format(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

}  // namespace

namespace adminkey {

// Hides every character of a key code except its last group before it is logged. "12-34-56-78" has
// its last '-' at index 8, so index 9 onward is kept and the result is "**-**-**-78". A code with
// no '-' keeps its last two characters, so "ABCDEF" becomes "****EF", while a code of two
// characters or fewer is masked whole. "NO_KEY" and the empty text pass through unchanged.
std::string MaskKeyCode(const std::string& code) {
    if (code == "NO_KEY" || code.empty())
        return code;
    const size_t last = code.rfind('-');
    std::string out = code;
    const size_t keepFrom = last == std::string::npos ? (code.size() > 2 ? code.size() - 2 : code.size()) : last + 1;
    for (size_t i = 0; i < keepFrom; ++i)
        if (out[i] != '-')
            out[i] = '*';
    return out;
}

}  // namespace adminkey

TAdminKeySystemObject::TAdminKeySystemObject() {}

// Stops the reading thread first. A std::thread still joinable at destruction calls
// std::terminate, and StopKeyReader always joins or detaches it.
TAdminKeySystemObject::~TAdminKeySystemObject() {
    StopKeyReader();
    if (pInstance == this)
        pInstance = nullptr;
}

std::string TAdminKeySystemObject::ClientIP() {
    return devicemodule::ClientIP(pApplication, clientIP_);
}

// Without an application nothing is logged.
void TAdminKeySystemObject::Log(unsigned type, const std::string& text) {
    if (pApplication)
        pApplication->WriteLog(type, 0, text);
}

// Reads a numeric setting stored for this station, or adds it with the default, caption and
// description when it is absent. The name is copied into a buffer of PARAM_NAME_MAX characters and
// is cut if it is longer.
int TAdminKeySystemObject::ReadParam(const char* name, long def, const char* caption, const char* description) {
    char key[TGameDBSrv::PARAM_NAME_MAX + 1];
    std::snprintf(key, sizeof key, "%s", name);
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
    long number = def;
    pDBSrv->ReadOrAddParamPS(ClientIP(), key, &number, text, def, nullptr, caption, description, 14);
    return static_cast<int>(number);
}

// Order matters here. The three modules must be found before anything else, and -1 is returned if
// any one is missing. pCurrentKey and pLastRemovedKey must exist before LoadKeys, because
// PresentKeyInReader and KeyOut do nothing without them. pClient must be set before
// RestoreHandpay, which locks the client.
int TAdminKeySystemObject::Load(void*) {
    Keys.clear();
    if (!pApplication)
        return -1;
    pDBSrv = dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1"));
    pClient = dynamic_cast<TGameClient*>(pApplication->GetModuleByName("GameClient1"));
    pHID = dynamic_cast<THumanInputDevices*>(pApplication->GetModuleByName("HID1"));
    if (!pDBSrv || !pClient || !pHID)
        return -1;
    tableIP_ = pApplication->GetParam("RouletteIP", false)->AsString();
    stationName_ = pApplication->GetParam("PlaystationName", false)->AsString();

    pCurrentKey.reset(new TAdminKeyDescriptor());
    pCurrentKey->Code = "NO_KEY";
    pLastRemovedKey.reset(new TAdminKeyDescriptor());
    PayoutCredit = PayoutCreditC = PayoutCreditP = 0;
    PayoutBooked = 0;
    PayinMoney = 0;
    LoadKeys();
    Enable();
    // The re-read task is added once. Unload removes it and sets it back to null, so a later Load
    // adds it again and never adds a second one.
    if (!pRereadTask_)
        pRereadTask_ = pApplication->AddTimedTask(new velmo::TtthMember<TAdminKeySystemObject>(
            this, &TAdminKeySystemObject::RereadKeys, KeysRereadMs, velmo::ENDLESS));
    UnknownKeysInRow = 0;
    Handpay = false;
    RestoreHandpay();

    // A value of 0 here turns the lock-out off, as KeyIn checks UnknownKeysAllowed != 0.
    UnknownKeysAllowed = ReadParam("UNSUCCESSFULL_LOGINS_ALLOWED", 8, "Unsuccessfull logins allowed",
                                   "Koliko krat zaporedoma dovolimo napačen ključ. Potem zaklenemo sprejemanje za "
                                   "UNSUCCESSFULL_LOGINS_LOCK_TIME časa");
    LockTimeSec = ReadParam("UNSUCCESSFULL_LOGINS_LOCK_TIME", 100, "Unsuccessfull logins lock time",
                            "Vrednost v sekundah. Za koliko časa blokiramo vstavljanje klučev, ko vstavimo nepoznan "
                            "ključ več kot UNSUCCESSFULL_LOGINS_ALLOWED krat.");
    AttendantMaxPayin = ReadParam("ATTENDANT_MAX_PAYIN", 0, "Attendant Payin Max",
                                  "Največ koliko lahko attendant vplača z eno prijavo.");
    CloseMenuOnKeyOut = ReadParam("CLOSE_ADMIN_MENU_ON_KEY_OUT", 1, "Close Menu On Key Out",
                                  "Ali samodejno zapiramo admin menu, ko kljuc odstranimo.");
    KeyboardServiceKeys = ReadParam("KEYBOARD_SERVICE_KEYS", 0, "Keyboard service keys",
                                    "1: F1 and F8 of an attached PC keyboard present the key codes of "
                                    "ADMIN_SERVICE_KEY_1 and ADMIN_SERVICE_KEY_2. 0: off.");
    // The service key codes are read only when the keyboard shortcut is on. Otherwise
    // ServiceKeyCode keeps what it held, and ServiceKeyIn refuses before ever using it.
    if (KeyboardServiceKeys != 0) {
        for (int i = 0; i < 2; ++i) {
            char key[TGameDBSrv::PARAM_NAME_MAX + 1];
            std::snprintf(key, sizeof key, "ADMIN_SERVICE_KEY_%d", i + 1);
            char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
            long number = 0;
            pDBSrv->ReadOrAddParamPS(ClientIP(), key, &number, text, 0, "", "Service key code",
                                     "Key code presented by F1 (1) or F8 (2) of an attached PC keyboard.", 14);
            ServiceKeyCode[i] = text;
        }
    }

    // The hand-pay handler is registered once per load. Unload unregisters it by this object and
    // resets the flag.
    if (!handlersAdded_) {
        pApplication->AddActionListener(
            "DoHandpay", new velmo::TahMember<TAdminKeySystemObject>(this, &TAdminKeySystemObject::AFTHandPay));
        handlersAdded_ = true;
    }
    pInstance = this;
    return 0;
}

// The reading thread is stopped before anything else is cleared. Each task is removed only while
// the task manager still holds it valid, because the lock-out task is a one-shot task that the
// manager deletes after it runs.
int TAdminKeySystemObject::Unload() {
    StopKeyReader();
    if (pApplication) {
        if (pTakeTask_ && pApplication->IsTimedTaskValid(pTakeTask_))
            pApplication->RemoveTimedTask(pTakeTask_, true);
        if (pLockTask_ && pApplication->IsTimedTaskValid(pLockTask_))
            pApplication->RemoveTimedTask(pLockTask_, true);
        if (pRereadTask_ && pApplication->IsTimedTaskValid(pRereadTask_))
            pApplication->RemoveTimedTask(pRereadTask_, true);
        if (handlersAdded_)
            if (velmo::TAction* a = pApplication->GetAction("DoHandpay"))
                a->UnregisterActionHandlerByRelatedObject(this, true);
    }
    pLockTask_ = nullptr;
    pRereadTask_ = nullptr;
    pTakeTask_ = nullptr;
    waitingCode_.clear();
    handlersAdded_ = false;
    pCurrentKey.reset();
    pLastRemovedKey.reset();
    Keys.clear();
    if (pInstance == this)
        pInstance = nullptr;
    return 0;
}

// ---------------------------------------------------------------- keys

int TAdminKeySystemObject::LoadKeys() {
    // A list not read logs in no key: the key in the reader keeps what it had.
    if (ReadKeyList())
        PresentKeyInReader(false);
    return 0;
}

// Reads key slots 1 to 20 and then owner slots 1 to 3. The result is either the complete list or,
// on any failure or cut, an empty list with ok false and a reason, so a partial list never reaches
// ApplyKeyList. It can run on either thread because it touches only its arguments and shared
// constants.
TAdminKeySystemObject::TKeyListResult TAdminKeySystemObject::ReadKeyRows(TGameDBSrv* db, const std::string& ip,
                                                                         const std::function<bool()>& cut) {
    TKeyListResult out;
    if (!db) {
        out.why = ReadFailure(db);
        return out;
    }
    bool ok = true;
    // A text parameter; false when the database could not answer (an absent
    // row is an empty text) or the read was cut.
    auto readText = [&](const std::string& name, std::string& text) {
        // The cut check before each row lets a stop end a long read between queries. A cut read
        // counts as a failure.
        if (cut && cut())
            return false;
        char buffer[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        // A result of 0 or more means the row was found; -1 means no such row, which is taken as
        // an empty text; anything below -1 is a database failure.
        const int r = db->_GetParamForIP(ip, name, nullptr, buffer, nullptr, nullptr, 0);
        text = r >= 0 ? buffer : "";
        return r >= -1;
    };
    auto readInt = [&](const std::string& name, int& number) {
        if (cut && cut())
            return false;
        long value = 0;
        const int r = db->_GetParamForIP(ip, name, &value, nullptr, nullptr, nullptr, 0);
        number = r >= 0 ? static_cast<int>(value) : 0;
        return r >= -1;
    };
    // A slot with an empty code is skipped, so the slot numbers kept in Number can have gaps.
    for (int n = 1; ok && n <= 20; ++n) {
        const std::string prefix = "KEY_" + std::to_string(n);
        std::string code;
        if (!(ok = readText(prefix + "_CODE", code)))
            break;
        if (code.empty())
            continue;
        TAdminKeyDescriptor k;
        k.Number = n;
        k.Code = code;
        int priority = 0, counter = 0;
        ok = readText(prefix + "_RIGHTS", k.Rights) && readText(prefix + "_DESC", k.Description) &&
             readInt(prefix + "_PRIORITY", priority) && readInt(prefix + "_COUNTER_ID", counter);
        if (!ok)
            break;
        // Stored rights take precedence over priority. Only a key with no rights and a positive
        // priority gets a preset. For example, priority 5 takes kPresetRights[4] with "OWNER
        // KEY(C)", and priority 9 gets no rights at all with "KEY LOAD ERROR".
        if (k.Rights.empty() && priority > 0) {
            if (priority <= 6) {
                k.Rights = kPresetRights[priority - 1];
                k.Description = priority == 5 ? "OWNER KEY(C)" : priority == 6 ? "MASTER KEY(C)" : "USER KEY(C)";
            } else {
                k.Rights = kNoRights;
                k.Description = "KEY LOAD ERROR";
            }
        }
        k.CounterID = counter;
        out.keys.push_back(k);
    }
    // The owner slots become key numbers 8, 9 and 10. The first uses counter 5 and the other two
    // use counter 6.
    for (int j = 1; ok && j <= 3; ++j) {
        std::string code;
        if (!(ok = readText("OWNER_KEY_" + std::to_string(j) + "_CODE", code)))
            break;
        if (code.empty())
            continue;
        TAdminKeyDescriptor k;
        k.Number = j + 7;
        k.Code = code;
        k.Rights = kPresetRights[4];
        k.Description = "OWNER KEY(C)";
        k.CounterID = j == 1 ? 5 : 6;
        out.keys.push_back(k);
    }
    out.ok = ok;
    if (!ok) {
        out.keys.clear();
        out.why = ReadFailure(db);
    }
    return out;
}

bool TAdminKeySystemObject::ReadKeyList() {
    // A read here makes every read asked of the reading thread before it old.
    ++readsMade_;
    // A synchronous read on the calling thread through the main database service, with no cut.
    TKeyListResult r = ReadKeyRows(pDBSrv, ClientIP(), nullptr);
    return ApplyKeyList(r);
}

// Replaces Keys in every case. After a failed read Keys is empty and KeysReadOK is false, so KeyIn
// refuses every key rather than judge it against an old list. The outage warning and the recovery
// warning are each logged once per outage, as keysNotReadLogged_ tracks.
bool TAdminKeySystemObject::ApplyKeyList(TKeyListResult& r) {
    Keys.clear();
    KeysReadOK = r.ok;
    if (!KeysReadOK) {
        // Fail closed: no key logs in on a list that may be incomplete. The
        // list is read again at each key inserted and at a steady pace
        // (RereadKeys), so the keys come back with the database.
        keysNotReadWhy_ = r.why;
        if (!keysNotReadLogged_)
            Log(kLogWarn, "Admin keys could not be read from the database. No key is accepted.");
        keysNotReadLogged_ = true;
        return false;
    }
    // The descriptors are moved out of the result, so r.keys is left with moved-from entries.
    for (TAdminKeyDescriptor& k : r.keys)
        Keys.push_back(std::unique_ptr<TAdminKeyDescriptor>(new TAdminKeyDescriptor(std::move(k))));
    if (keysNotReadLogged_)
        Log(kLogWarn, "Admin keys were read from the database again. Keys are accepted.");
    keysNotReadLogged_ = false;
    if (Keys.empty())
        Log(kLogWarn, "No admin keys are programmed. The first key inserted gets full permission.");
    return true;
}

// fromReader is true only when called from TakeKeyListRead, the asynchronous path. Only then is
// the waiting key's outcome beeped. A key already logged in is presented again through KeyIn, so
// its rights follow the list just read.
void TAdminKeySystemObject::PresentKeyInReader(bool fromReader) {
    if (!pCurrentKey)
        return;
    // The key in the reader: the one logged in (or unknown), presented again
    // with the rights as read now; else a key refused while the list was not
    // read and not taken out since.
    std::string code = pCurrentKey->Code;
    // A waiting code counts only while no key is logged in. It is set by KeyIn when the list was
    // not read, and cleared by KeyOut.
    const bool waiting = pCurrentKey->Number == adminkey::KEY_NONE && !waitingCode_.empty();
    if (waiting)
        code = waitingCode_;
    // Cleared before KeyIn, because KeyIn sets it again if the list is still not read.
    waitingCode_.clear();
    const int r = KeyIn(code);
    // The attendant hears the key refused before taken now, as at the reader.
    if (waiting && fromReader && pHID) {
        if (r == 0) {
            pHID->Beep(3);
        } else if (r == 1) {
            pHID->Beep(2);
            pHID->Beep(0);
        }
    }
}

// ---------------------------------------------------------------- the reading thread

// What the main thread and the reading thread share: the request, the stop
// and the list read. The thread touches nothing else of the module (a stop
// may leave it behind), and uses a database service of its own.
struct TAdminKeySystemObject::TKeyReader {
    std::mutex m;
    std::condition_variable cv;
    // Several requests made before the thread wakes up collapse into a single read.
    bool wanted = false;  // a read is asked for
    bool stop = false;
    bool ended = false;
    // Where and what to read, as the main thread's service has it at the request.
    std::string server, path, user, password, clientIP, tableIP, ip;
    int connectTimeout = rtdb::Database::kDefaultConnectTimeout;
    int callBoundMs = rtdb::Database::kDefaultCallBoundMs;
    // The value of readsMade_ at the request, copied into the result so that TakeKeyListRead can
    // tell whether a synchronous read has happened since.
    unsigned long asked = 0;
    std::atomic<bool> ready{false};  // a list read waits for the main thread
    TKeyListResult result;

    static void Run(std::shared_ptr<TKeyReader> k);
};

// The thread holds its own shared_ptr, so the shared state outlives a detach. Each request is
// copied out under the lock and then read without holding it. Only result and ready are written
// back, also under the lock.
void TAdminKeySystemObject::TKeyReader::Run(std::shared_ptr<TKeyReader> k) {
    std::unique_ptr<TGameDBSrvObject> db;
    for (;;) {
        std::string server, path, user, password, clientIP, tableIP, ip;
        int connectTimeout = 0, callBoundMs = 0;
        unsigned long asked = 0;
        {
            std::unique_lock<std::mutex> l(k->m);
            // Waits until there is a request or a stop. A stop wins over a pending request.
            k->cv.wait(l, [&k] { return k->wanted || k->stop; });
            if (k->stop)
                break;
            k->wanted = false;
            server = k->server;
            path = k->path;
            user = k->user;
            password = k->password;
            clientIP = k->clientIP;
            tableIP = k->tableIP;
            ip = k->ip;
            connectTimeout = k->connectTimeout;
            callBoundMs = k->callBoundMs;
            asked = k->asked;
        }
        // A service of this thread, made again when the main one moved.
        if (db && (db->DBServer != server || db->DBPath != path || db->DBUser != user || db->DBPass != password ||
                   db->CallBoundMs != callBoundMs || db->ConnectTimeout != connectTimeout))
            db.reset();
        if (!db) {
            db.reset(new TGameDBSrvObject());
            db->ModuleName = "AdminKeySystem1 key list reader";
            db->DBServer = server;
            db->DBPath = path;
            db->DBUser = user;
            db->DBPass = password;
            db->ClientIP = clientIP;
            db->RouletteIP = tableIP;
            db->ConnectTimeout = connectTimeout;
            db->CallBoundMs = callBoundMs;
        }
        // A service that took the database as silent fails its calls at once
        // until a connect it makes aside serves, and that connect is only
        // taken by the next read, a re-read's period later (two when the one
        // under way failed). This thread draws no frame: it connects here,
        // waiting within the connect's bound, so the first read after the
        // database answers again reads the list.
        if (db->IsSilent())
            db->DBConnect(server, path, user, password);
        TKeyListResult r;
        try {
            // The cut takes the lock at each row, so that a stop set by StopKeyReader is seen
            // between queries.
            r = ReadKeyRows(db.get(), ip, [&k] {
                std::lock_guard<std::mutex> g(k->m);
                return k->stop;
            });
        } catch (...) {
            r = TKeyListResult();
            r.why = "The database refused the query";
        }
        // The stamp comes from the request this read answers, not from one that may have arrived
        // during the read.
        r.asked = asked;
        {
            std::lock_guard<std::mutex> g(k->m);
            k->result = std::move(r);
            // ready is set only after the result is stored under the lock. A main-thread reader
            // that sees ready true and then takes the lock finds the whole result.
            k->ready = true;
        }
    }
    db.reset();  // its close is bounded by its call bound
    {
        std::lock_guard<std::mutex> g(k->m);
        k->ended = true;
        k->cv.notify_all();
    }
    // Decremented last, after the thread no longer touches anything shared but the counter.
    --readersRunning_;
}

// Starts the reading thread on first use, makes sure the polling task exists, then posts a request
// carrying the main service's connection settings and the current readsMade_ stamp.
void TAdminKeySystemObject::AskKeyListRead() {
    if (!pDBSrv || !pApplication)
        return;
    if (!reader_) {
        auto k = std::make_shared<TKeyReader>();
        ++readersRunning_;
        try {
            // The lambda captures the shared_ptr by value, so the thread keeps the state alive
            // even after reader_ is reset.
            readerThread_ = std::thread([k] { TKeyReader::Run(k); });
        } catch (...) {
            --readersRunning_;
            Log(kLogWarn, "Admin keys: the thread that reads the key list could not be started.");
            return;
        }
        reader_ = k;
    }
    // A polling task that runs endlessly with period 0. It is added once and removed by Unload.
    if (!pTakeTask_)
        pTakeTask_ = pApplication->AddTimedTask(new velmo::TtthMember<TAdminKeySystemObject>(
            this, &TAdminKeySystemObject::TakeKeyListRead, 0, velmo::ENDLESS));
    // When the service is not a TGameDBSrvObject, the address, timeout and bound fields keep their
    // previous or default values. The empty addresses are then filled from this module below.
    const auto* srv = dynamic_cast<const TGameDBSrvObject*>(pDBSrv);
    std::lock_guard<std::mutex> g(reader_->m);
    reader_->server = pDBSrv->DBServer;
    reader_->path = pDBSrv->DBPath;
    reader_->user = pDBSrv->DBUser;
    reader_->password = pDBSrv->DBPass;
    if (srv) {
        reader_->clientIP = srv->ClientIP;
        reader_->tableIP = srv->RouletteIP;
        reader_->connectTimeout = srv->ConnectTimeout;
        reader_->callBoundMs = srv->CallBoundMs;
    }
    if (reader_->clientIP.empty())
        reader_->clientIP = ClientIP();
    if (reader_->tableIP.empty())
        reader_->tableIP = tableIP_;
    reader_->ip = ClientIP();
    reader_->asked = readsMade_;
    reader_->wanted = true;
    reader_->cv.notify_all();
}

bool TAdminKeySystemObject::KeyListReadWaiting() const {
    return reader_ && reader_->ready;
}

// Runs on the main thread from the polling task. It does nothing until a result is ready, and it
// moves the result out under the lock so the thread can store the next one.
int TAdminKeySystemObject::TakeKeyListRead() {
    if (!reader_ || !reader_->ready)
        return 0;
    TKeyListResult r;
    {
        std::lock_guard<std::mutex> g(reader_->m);
        r = std::move(reader_->result);
        reader_->result = TKeyListResult();
        reader_->ready = false;
    }
    ++readsTaken_;
    if (r.asked != readsMade_) {
        // The list was read here since it was asked for: that read counts.
        if (!KeysReadOK && !waitingCode_.empty())
            AskKeyListRead();
        return 0;
    }
    // The thread reads one request after the other and keeps only its last
    // list: one asked after this (while it was read) is newer, and taken too.
    if (ApplyKeyList(r))
        PresentKeyInReader(true);
    return 0;
}

// Asks the thread to stop and waits up to KeyReaderStopMs for it to end. It joins if the thread
// ended, otherwise detaches. Either way reader_ is dropped, so the next AskKeyListRead starts a
// fresh thread.
void TAdminKeySystemObject::StopKeyReader() {
    if (!reader_)
        return;
    bool ended;
    {
        std::unique_lock<std::mutex> l(reader_->m);
        reader_->stop = true;
        reader_->cv.notify_all();
        // The predicate reads ended under the lock that Run takes before setting it, so the
        // notification cannot be missed.
        ended = reader_->cv.wait_for(l, std::chrono::milliseconds(KeyReaderStopMs), [this] { return reader_->ended; });
    }
    if (ended) {
        readerThread_.join();
    } else {
        // Still in a call to a database that does not answer: it ends by
        // itself within the call's bound, with its own service.
        readerThread_.detach();
        Log(kLogWarn, "Admin keys: the read of the key list under way did not end at the stop; it is left behind.");
    }
    reader_.reset();
}

// A list that was read is never re-read on this timer. Only a failed list is retried at each
// period, through the reading thread.
int TAdminKeySystemObject::RereadKeys() {
    if (!KeysReadOK && pDBSrv)
        AskKeyListRead();
    return 0;
}

// Returns 0 with the slot's stored values, or -4 with the failure text in why, or -1 when there is
// no service or output. A missing row reads as empty text, and a missing counter as 0.
int TAdminKeySystemObject::ReadStoredKey(int n, TAdminKeyDescriptor* out, std::string* why) {
    if (!pDBSrv || !out)
        return -1;
    // Read under the table's address, where ProgramKey writes: the station's
    // own rows of the key, which its list reads in their place, do not count.
    const std::string prefix = "KEY_" + std::to_string(n);
    auto readText = [&](const char* ending, std::string& text) {
        char buffer[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        const int r = pDBSrv->_GetParamForIP(tableIP_, prefix + ending, nullptr, buffer, nullptr, nullptr, 0);
        text = r >= 0 ? buffer : "";
        return r >= -1;  // -1: no such row
    };
    TAdminKeyDescriptor key;
    long counter = 0;
    // The counter is read first, but its result is checked together with the text reads, so any
    // failure among the four rows gives -4.
    const int r = pDBSrv->_GetParamForIP(tableIP_, prefix + "_COUNTER_ID", &counter, nullptr, nullptr, nullptr, 0);
    if (!(readText("_CODE", key.Code) && readText("_RIGHTS", key.Rights) && readText("_DESC", key.Description) &&
          r >= -1)) {
        if (why)
            *why = ReadFailure(pDBSrv);
        return -4;
    }
    key.Number = n;
    key.CounterID = r >= 0 ? static_cast<int>(counter) : 0;
    *out = key;
    return 0;
}

// The checks run in order. A null service or an out-of-service connection that is not silent means
// no connection. A silent one means no answer. Anything else is reported as a refused query.
std::string TAdminKeySystemObject::ReadFailure(TGameDBSrv* db) {
    const auto* srv = dynamic_cast<const TGameDBSrvObject*>(db);
    if (!db || (srv && srv->OutOfService() && !srv->IsSilent()))
        return "No connection to the database";
    if (srv && srv->IsSilent())
        return "The database does not answer";
    return "The database refused the query";
}

// Returns -1 when refused, 0 when logged in, 1 for an unknown key, and 2 when the lock-out starts.
// A code of 8 characters or fewer is refused, so "1-2-3-4" is refused by length. A zero code long
// enough to pass, such as "0-0-0-0-0-0-0" at 13 characters, is caught by IsNullCode.
int TAdminKeySystemObject::KeyIn(std::string code) {
    if (!Enabled || !pCurrentKey || code.size() <= 8 || IsNullCode(code))
        return -1;
    const std::string shown = adminkey::MaskKeyCode(code);
    // A list not read is read again for the key at hand, on the reading
    // thread: the key, while it stays in the reader, logs in once the list
    // reads (the first key after an outage, as soon as the database answers).
    if (!KeysReadOK) {
        Log(kLogWarn, Format("Key (%s) refused: the admin keys could not be read from the database (%s).",
                             shown.c_str(), keysNotReadWhy_.c_str()));
        waitingCode_ = code;
        AskKeyListRead();
        return -1;
    }
    waitingCode_.clear();
    // A logged-in key is logged out first, so the previous key's rights never carry over to the
    // new one.
    if (pCurrentKey->Number >= 1)
        KeyOut();
    // With an empty list, any key becomes key 1 with every right. This happens only after a
    // successful read, since a failed read returns above.
    if (Keys.empty()) {
        pCurrentKey->Number = 1;
        pCurrentKey->Code = code;
        pCurrentKey->Rights = kPresetRights[5];
        pCurrentKey->Description = "Master Key";
        pCurrentKey->CounterID = 2;
        Log(kLogWarn, Format("No keys are programmed. Key (%s) was assigned full permission.", shown.c_str()));
        pApplication->GenerateAction("OnAdminKeyIn", this);
        UnknownKeysInRow = 0;
        return 0;
    }
    // The first key in the list whose code matches is taken, and its descriptor is copied into
    // pCurrentKey.
    for (const auto& k : Keys) {
        if (k->Code != code)
            continue;
        *pCurrentKey = *k;
        Log(kLogInfo, Format("Key %d (%s) was inserted.", k->Number, shown.c_str()));
        pApplication->GenerateAction("OnAdminKeyIn", this);
        UnknownKeysInRow = 0;
        return 0;
    }
    // An unknown key has no rights.
    pCurrentKey->Number = adminkey::KEY_UNKNOWN;
    pCurrentKey->Code = code;
    pCurrentKey->Rights.clear();
    pCurrentKey->Description = "User Key";
    pCurrentKey->CounterID = -2;
    ++UnknownKeysInRow;
    // Counts unknown keys in a row. With the limit at 8, the eighth unknown key in a row disables
    // detection for LockTimeSec seconds, and a negative time is clamped to 0. The count restarts
    // at 0 after a lock-out and after any successful log-in.
    if (UnknownKeysAllowed != 0 && UnknownKeysInRow >= UnknownKeysAllowed) {
        Disable();
        // Any earlier lock-out task is removed first, so only one EndLockOut is ever pending.
        if (pLockTask_ && pApplication->IsTimedTaskValid(pLockTask_))
            pApplication->RemoveTimedTask(pLockTask_, true);
        pLockTask_ = pApplication->AddTimedTask(new velmo::TtthMember<TAdminKeySystemObject>(
            this, &TAdminKeySystemObject::EndLockOut, static_cast<Uint32>(std::max(0, LockTimeSec)) * 1000u,
            velmo::EXECUTE_ONCE));
        Log(kLogWarn, Format("Too many unknown administrator keys were detected. Key detection is disabled for %d "
                             "seconds.",
                             LockTimeSec));
        UnknownKeysInRow = 0;
        return 2;
    }
    Log(kLogWarn, Format("Unknown key inserted(%s).", shown.c_str()));
    return 1;
}

int TAdminKeySystemObject::EndLockOut() {
    pLockTask_ = nullptr;  // the manager deletes this one-shot task
    Enable();
    return 0;
}

// Joins n+1 bytes as decimal groups with '-', reading bytes[0] to bytes[n]. For bytes {1, 22, 3}
// with n 2 the code is "1-22-3". Returns 0 for a null buffer or n below 1.
int TAdminKeySystemObject::KeyIn(unsigned char* bytes, short n) {
    if (!bytes || n < 1)
        return 0;
    if (pCurrentKey && pCurrentKey->Number >= 1)
        KeyOut();
    std::string code;
    for (int i = 0; i < n; ++i)
        code += std::to_string(static_cast<unsigned>(bytes[i])) + "-";
    code += std::to_string(static_cast<unsigned>(bytes[n]));
    return KeyIn(code);
}

// Copies the key into pLastRemovedKey and resets pCurrentKey to "NO_KEY" with no rights and
// CounterID -1. Returns 1 when the removed key's number was 0, else 0. It runs even when no key is
// present, and logs that case as an unknown key.
int TAdminKeySystemObject::KeyOut() {
    if (!pCurrentKey || !pLastRemovedKey)
        return 0;
    if (pCurrentKey->Number >= 1)
        Log(kLogInfo,
            Format("Key %d(%s) removed.", pCurrentKey->Number, adminkey::MaskKeyCode(pCurrentKey->Code).c_str()));
    else
        Log(kLogInfo, Format("Unknown key removed(%s).", adminkey::MaskKeyCode(pCurrentKey->Code).c_str()));
    *pLastRemovedKey = *pCurrentKey;
    waitingCode_.clear();  // a key refused for a list not read is out too
    // The removed key's rights leave with it.
    pCurrentKey->Number = adminkey::KEY_NONE;
    pCurrentKey->CounterID = -1;
    pCurrentKey->Code = "NO_KEY";
    pCurrentKey->Description = "";
    pCurrentKey->Rights.clear();
    if (pApplication) {
        pApplication->GenerateAction("OnAdminKeyOut", this);
        if (CloseMenuOnKeyOut != 0)
            pApplication->GenerateAction("HideAdminMenu", this);
    }
    // Compared against the copy, because pCurrentKey was reset above.
    return pLastRemovedKey->Number == 0 ? 1 : 0;
}

TAdminKeyDescriptor TAdminKeySystemObject::GetLastRemovedKey() {
    return pLastRemovedKey ? *pLastRemovedKey : TAdminKeyDescriptor();
}

// Returns 0 when stored, -1 for a zero code or no service, -2 when a value was refused (its name
// is kept in refusedValue_), and PROGRAM_NOT_KNOWN_YET when the commit's outcome is not known. The
// list is reloaded on every outcome that reached the database, so Keys follows the stored rows.
int TAdminKeySystemObject::ProgramKey(int n, std::string code, std::string rights, int counterId,
                                      std::string description) {
    refusedValue_.clear();
    if (IsNullCode(code) || !pDBSrv)
        return -1;
    const std::string prefix = "KEY_" + std::to_string(n);
    // The four rows of slot n. Only the counter row carries a number, and the other three carry
    // text.
    std::vector<TGameDBSrv::TParamRow> rows(4);
    rows[0].Name = prefix + "_CODE";
    rows[1].Name = prefix + "_RIGHTS";
    rows[2].Name = prefix + "_DESC";
    rows[3].Name = prefix + "_COUNTER_ID";
    rows[0].HasText = rows[1].HasText = rows[2].HasText = true;
    rows[0].Text = code;
    rows[1].Text = rights;
    rows[2].Text = description;
    rows[3].HasNumber = true;
    rows[3].Number = counterId;
    // The key's values are one write: a value the database refuses leaves the
    // slot as it was (never a code stored without its rights).
    std::string refused;
    const int r = pDBSrv->SetParams(tableIP_, stationName_, rows, 11, true, &refused);
    if (r != 0 && pDBSrv->CommitUnknown()) {
        // Stored or not: the key is taken as the rows give it, once they tell.
        Log(kLogWarn, Format("Key %d: the database did not answer the store; whether it is programmed is not known "
                             "yet.",
                             n));
        LoadKeys();
        return PROGRAM_NOT_KNOWN_YET;
    }
    if (r != 0) {
        // When the database does not name the refused row, the code row's name is reported.
        refusedValue_ = refused.empty() ? rows.front().Name : refused;
        Log(kLogWarn, Format("Key %d not programmed: %s was not stored (%d).", n, refusedValue_.c_str(), r));
        LoadKeys();
        return -2;
    }
    LoadKeys();
    return 0;
}

// With n 0 it settles the writes of every key prefix. Otherwise it settles the four rows of slot
// n. A nonzero result from the service is returned as it stands. After that the list is reloaded,
// and -4 is returned when it could not be read.
int TAdminKeySystemObject::SettleKeys(int n) {
    if (!pDBSrv)
        return -1;
    std::vector<std::string> prefixes, names;
    if (n == 0) {
        prefixes = {"KEY_", "OWNER_KEY_", "MASTER_KEY_"};
    } else {
        const std::string prefix = "KEY_" + std::to_string(n) + "_";
        prefixes = {prefix};
        for (const char* value : {"CODE", "RIGHTS", "DESC", "COUNTER_ID"})
            names.push_back(prefix + value);
    }
    const int r = pDBSrv->SettleParamWrites(prefixes, tableIP_, names);
    if (r != 0)
        return r;
    LoadKeys();
    return KeysReadOK ? 0 : -4;
}

int TAdminKeySystemObject::ProgramCurrentKey(int n, std::string rights, int counterId, std::string description) {
    if (!pCurrentKey)
        return -1;
    // The code is passed by value, so it is fixed at the call. The reload inside ProgramKey may
    // present the key again, and pCurrentKey is then set to the values just stored.
    const int r = ProgramKey(n, pCurrentKey->Code, rights, counterId, description);
    // A refused value leaves the key in the reader with the rights it had.
    if (r != 0)
        return r;
    pCurrentKey->Number = n;
    pCurrentKey->Rights = rights;
    pCurrentKey->CounterID = counterId;
    pCurrentKey->Description = description;
    return 0;
}

// Returns -2 when no listed key has the code.
int TAdminKeySystemObject::GetKeyNumberByCode(std::string code) {
    for (const auto& k : Keys)
        if (k->Code == code)
            return k->Number;
    return -2;
}

int TAdminKeySystemObject::GetCurrentKeyNumber() {
    return pCurrentKey ? pCurrentKey->Number : 0;
}

int TAdminKeySystemObject::GetCurrentKeyCounterID() {
    return pCurrentKey ? pCurrentKey->CounterID : 0;
}

std::string TAdminKeySystemObject::GetCurrentKeyCode() {
    return pCurrentKey ? pCurrentKey->Code : "NO_KEY";
}

std::string TAdminKeySystemObject::GetCurrentKeyRights() {
    return pCurrentKey ? pCurrentKey->Rights : kNoRights;
}

std::string TAdminKeySystemObject::GetCurrentKeyDescription() {
    return pCurrentKey ? pCurrentKey->Description : "NO KEY PRESENT";
}

std::string TAdminKeySystemObject::GetRightsByKeyNumber(int n) {
    for (const auto& k : Keys)
        if (k->Number == n)
            return k->Rights;
    return "";
}

// Changes rights in memory only; nothing is stored. When no listed key has number n, the key in
// the reader gets the rights instead.
void TAdminKeySystemObject::_SetRightsByKeyNumber(int n, std::string rights) {
    for (const auto& k : Keys)
        if (k->Number == n) {
            k->Rights = rights;
            return;
        }
    if (pCurrentKey)
        pCurrentKey->Rights = rights;
}

int TAdminKeySystemObject::GetCounterIDByKeyNumber(int n) {
    for (const auto& k : Keys)
        if (k->Number == n)
            return k->CounterID;
    return 0;
}

std::string TAdminKeySystemObject::GetCodeByKeyNumber(int n) {
    for (const auto& k : Keys)
        if (k->Number == n)
            return k->Code;
    // An unknown key is never in Keys, so KEY_UNKNOWN is answered from the key in the reader.
    if (n == adminkey::KEY_UNKNOWN && pCurrentKey && pCurrentKey->Number == adminkey::KEY_UNKNOWN)
        return pCurrentKey->Code;
    return "";
}

std::string TAdminKeySystemObject::GetDescriptionByKeyNumber(int n) {
    for (const auto& k : Keys)
        if (k->Number == n)
            return k->Description;
    if (n == adminkey::KEY_UNKNOWN && pCurrentKey && pCurrentKey->Number == adminkey::KEY_UNKNOWN)
        return pCurrentKey->Description;
    return "";
}

// Index 0 asks about the key in the reader. Other indexes address Keys by position in the list,
// not by key number, and an index outside the list has no rights.
bool TAdminKeySystemObject::KeyHasPermissionFor(short position, int index) {
    if (index == 0)
        return pCurrentKey && KeyHasPermissionFor(pCurrentKey->Rights, position);
    if (index < 0 || static_cast<size_t>(index) >= Keys.size())
        return false;
    return KeyHasPermissionFor(Keys[static_cast<size_t>(index)]->Rights, position);
}

// A right is granted only by a 'y' at the given position. With rights "nyy", position 1 is
// granted, while positions 0 and 5 are refused, the latter because it lies beyond the string.
bool TAdminKeySystemObject::KeyHasPermissionFor(std::string rights, short position) {
    return position >= 0 && static_cast<size_t>(position) < rights.size() && rights[position] == 'y';
}

// ---------------------------------------------------------------- input

int TAdminKeySystemObject::ServiceKeyIn(int which) {
    // Returns 1 and beeps only when the service key's code logs in. Otherwise it returns 0, as it
    // also does when the shortcut is off.
    if (KeyboardServiceKeys == 0)
        return 0;
    if (KeyIn(ServiceKeyCode[which]) != 0)
        return 0;
    pHID->Beep(3);
    return 1;
}

// Only Id 1 with a non-null SDL_Event pointer in Param is handled. A return of 1 means the event
// was consumed.
int TAdminKeySystemObject::Ioctl(unsigned int Id, unsigned long Param) {
    if (Id != 1 || Param == 0 || !pCurrentKey)
        return 0;
    SDL_Event* e = reinterpret_cast<SDL_Event*>(Param);
    if (e->type == SDL_KEYDOWN) {
        switch (e->key.keysym.sym) {
            case SDLK_F1:
                return ServiceKeyIn(0);
            case SDLK_F8:
                return ServiceKeyIn(1);
            case SDLK_F2:
                // F2 logs out and beeps only when KeyOut returns 0. A removed key numbered 0
                // leaves the event unconsumed.
                if (KeyOut() != 0)
                    return 0;
                pHID->Beep(4);
                return 1;
            default:
                return 0;
        }
    }
    if (e->type != SDL_USEREVENT)
        return 0;
    const unsigned code = static_cast<unsigned>(e->user.code);
    // The key-in bit is tested before the key-out bit, so an event carrying both counts as a key
    // inserted.
    if ((code & adminkey::EVENT_KEY_IN) == adminkey::EVENT_KEY_IN) {
        short index = -1;
        unsigned char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        // The reader's code is used only if it is read without error and its index matches the one
        // the event carries in data1. Otherwise -1 is returned.
        if (pHID->GetKeyCode(&index, buffer) != 0 ||
            index != static_cast<short>(reinterpret_cast<intptr_t>(e->user.data1)))
            return -1;
        // With n 6, seven bytes form the code.
        const int r = KeyIn(buffer, 6);
        // Beep 3 means accepted, and beeps 2 then 0 mean an unknown key. A refused key or a
        // lock-out gets no beep.
        if (r == 0) {
            pHID->Beep(3);
        } else if (r == 1) {
            pHID->Beep(2);
            pHID->Beep(0);
        }
        return 1;
    }
    if ((code & adminkey::EVENT_KEY_OUT) == adminkey::EVENT_KEY_OUT) {
        KeyOut();
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- attendant money

int TAdminKeySystemObject::ClearPayoutCredit() {
    if (PayoutUndecided != 0)
        return PAYOUT_NOT_KNOWN_YET;  // kept until its outcome is known
    // Credits already booked but not yet reported are dropped here, so the warning is the only
    // trace of them.
    if (PayoutBooked != 0)
        Log(kLogWarn, Format("Attendant payout cleared with %d credits booked and not reported.", PayoutBooked));
    PayoutCredit = PayoutCreditC = PayoutCreditP = 0;
    PayoutBooked = 0;
    return 0;
}

// -1 sets the payout to the whole play credit. Any other amount is added only if the sum stays
// within that credit. With credit 100 and 60 already set, adding 50 makes 110, which is refused
// with -1.
int TAdminKeySystemObject::IncPayoutCredit(long credits) {
    const long credit = pClient ? pClient->GetClientPlayCredit() : 0;
    if (credits == -1) {
        PayoutCredit = static_cast<int>(credit);
        return 0;
    }
    const long sum = static_cast<long>(PayoutCredit) + credits;
    if (credit - sum < 0)
        return -1;
    PayoutCredit = static_cast<int>(sum);
    return 0;
}

// Splits the payout, playable part first. With payout 100, play credit 120, playable 30 and
// cashable 90, the budget is 100, the playable part 30 and the cashable part min(70, 90) = 70.
int TAdminKeySystemObject::PreparePayoutCredit() {
    if (PayoutCredit < 1 || !pClient)
        return 0;
    const int budget = std::min(PayoutCredit, pClient->GetClientPlayCredit());
    PayoutCreditP = std::max(0, std::min(budget, pClient->GetClientPlayableCredit()));
    PayoutCreditC = std::max(0, std::min(budget - PayoutCreditP, pClient->GetClientCashableCredit()));
    return 0;
}

int TAdminKeySystemObject::PayoutCancel() {
    if (PayoutUndecided != 0)
        return PAYOUT_NOT_KNOWN_YET;  // money may have left: only its outcome ends it
    // Acts only on a payout with a cashable part and no playable part. Any other payout returns 0
    // unchanged.
    if (PayoutCredit == 0 || PayoutCreditC == 0 || PayoutCreditP != 0)
        return 0;
    pApplication->GenerateAction(Handpay ? "OnAttendantHandpayCanceled" : "OnAttendantCancelPayout",
                                 reinterpret_cast<void*>(static_cast<intptr_t>(PayoutCreditC)));
    if (Handpay)
        ClearHandpayRecord("cancelled", true);
    Handpay = false;
    if (pClient)
        pClient->UnlockClient();
    ClearPayoutCredit();
    return 0;
}

// Returns -3 while disabled with a payout pending. While a booking's outcome is unknown, it
// settles that outcome first. A failed part returns -1 (cashable) or -2 (playable), and parts
// already booked stay booked.
int TAdminKeySystemObject::PayoutCommit() {
    if (!Enabled)
        return PayoutCredit >= 1 ? -3 : 0;
    if (PayoutUndecided != 0)
        return PayoutUndecidedOutcome();
    if (PayoutCredit >= 1 && pClient) {
        // Each part is cleared once booked, so that a retry after a failure
        // books only what is still owed.  A hand-pay's kept record is
        // rewritten by each booking itself, in its transaction: to what is
        // owed after it, and cleared by the last one.  A stop between a
        // booking and the code after it cannot leave a record of money that
        // has already left.
        if (PayoutCreditC > 0) {
            // The kept row after the cashable booking records only the playable part still owed.
            // For C 70 and P 30 in a hand-pay of 100, the row becomes "100;0;30" followed by the
            // kind and time.
            const int r = Handpay ? pClient->PayOUTKeeping(adminkey::MCID_CASHABLE, PayoutCreditC,
                                                           HandpayRowAfter(0, PayoutCreditP))
                                  : pClient->PayOUT(adminkey::MCID_CASHABLE, PayoutCreditC);
            if (r != 0)
                return PayoutPartFailed(true, PayoutCreditC, r, -1);
            PayoutBooked += PayoutCreditC;
            PayoutCreditC = 0;
        }
        if (PayoutCreditP > 0) {
            const int r = Handpay
                              ? pClient->PayOUTKeeping(adminkey::MCID_PLAYABLE, PayoutCreditP, HandpayRowAfter(0, 0))
                              : pClient->PayOUT(adminkey::MCID_PLAYABLE, PayoutCreditP);
            if (r != 0)
                return PayoutPartFailed(false, PayoutCreditP, r, -2);
            PayoutBooked += PayoutCreditP;
            PayoutCreditP = 0;
        }
        // The action carries every credit booked, including parts booked before a failure or a
        // restart.
        pApplication->GenerateAction(Handpay ? "OnAttendantHandpayDone" : "OnAttendantPayout",
                                     reinterpret_cast<void*>(static_cast<intptr_t>(PayoutBooked)));
        if (Handpay)
            ClearHandpayRecord("paid", false);  // the last booking cleared the row
        Handpay = false;
        pClient->UnlockClient();
    }
    PayoutCredit = PayoutCreditC = PayoutCreditP = 0;
    PayoutBooked = 0;
    return 0;
}

// When the client names a booking whose outcome is unknown, which part it was is recorded and
// PAYOUT_NOT_KNOWN_YET is returned. Otherwise the plain failure code is returned, and the unbooked
// part stays in place for a retry.
int TAdminKeySystemObject::PayoutPartFailed(bool cashable, int credits, int result, int failure) {
    const char* kind = cashable ? "cashable" : "playable";
    PayoutUndecided = pClient->UndecidedMoneyID();
    if (PayoutUndecided != 0) {
        PayoutUndecidedCashable = cashable;
        Log(kLogWarn, Format("Attendant payout of %d %s credits got no answer (money record %ld); its outcome is not "
                             "known yet.",
                             credits, kind, PayoutUndecided));
        return PAYOUT_NOT_KNOWN_YET;
    }
    Log(kLogWarn, Format("Attendant payout of %d %s credits failed (%d); %d credits were booked before.", credits, kind,
                         result, PayoutBooked));
    return failure;
}

// A negative outcome means it is still unknown. 0 means not booked, so the part stays owed and -1
// or -2 is returned. Any other value means booked: the part is added to PayoutBooked and
// PayoutCommit carries on with the rest.
int TAdminKeySystemObject::PayoutUndecidedOutcome() {
    const int stored = pClient ? pClient->MoneyBookingOutcome(PayoutUndecided) : -1;
    if (stored < 0)
        return PAYOUT_NOT_KNOWN_YET;
    const bool cashable = PayoutUndecidedCashable;
    int& part = cashable ? PayoutCreditC : PayoutCreditP;
    Log(kLogWarn, Format("Attendant payout of %d %s credits (money record %ld) %s, as the database's rows say.", part,
                         cashable ? "cashable" : "playable", PayoutUndecided, stored ? "is booked" : "was not booked"));
    PayoutUndecided = 0;
    if (!stored)
        return cashable ? -1 : -2;
    PayoutBooked += part;
    part = 0;
    return PayoutCommit();  // the rest, and the report of the whole
}

int TAdminKeySystemObject::ClearPayinMoneyValue() {
    PayinMoney = 0;
    return 0;
}

// The sum is capped at the maximum. With the maximum at 500, 400 already held plus 200 gives 500.
// A maximum of 0 or less means no cap.
int TAdminKeySystemObject::IncPayinMoneyValue(double money) {
    if (AttendantMaxPayin <= 0 || PayinMoney + money <= AttendantMaxPayin)
        PayinMoney += money;
    else
        PayinMoney = AttendantMaxPayin;
    return 0;
}

// Needs a known key (number 1 or more) logged in. It returns 0 and does nothing otherwise.
// PayinMoney is not cleared here.
int TAdminKeySystemObject::PayinCommit() {
    if (!Enabled || !pCurrentKey || pCurrentKey->Number < 1 || !pClient)
        return 0;
    // The negated test also refuses a NaN amount.
    if (!(PayinMoney > 0))
        return -1;
    if (pClient->PayIN(adminkey::MCID_CASHABLE, PayinMoney, 1) != 0)
        return -1;
    // The action reports the money as credits, as the client converts it.
    pApplication->GenerateAction("OnAttendantPayin",
                                 reinterpret_cast<void*>(static_cast<intptr_t>(pClient->MoneyToCredit(PayinMoney))));
    return 0;
}

// The action's number: 0 the whole credit; otherwise the hand-pay of one
// cash-out only, cashable credits (positive) or playable credits (negative).
void TAdminKeySystemObject::AFTHandPay(std::string, void* data) {
    if (!pClient)
        return;
    // Only one hand-pay at a time. A second request is logged and dropped, leaving the first
    // untouched.
    if (Handpay) {
        Log(kLogWarn, Format("A hand-pay of %d credits is already pending: no second hand-pay is started.",
                             PayoutCredit));
        return;
    }
    // The signed count arrives packed in the pointer. For example, -30 asks for 30 playable
    // credits, and 0 asks for the whole credit.
    const long asked = static_cast<long>(reinterpret_cast<intptr_t>(data));
    const int credit = pClient->GetClientPlayCredit();
    if (credit == 0)
        return;
    ClearPayoutCredit();
    if (asked == 0) {
        IncPayoutCredit(credit);
        PreparePayoutCredit();
    } else {
        const bool playable = asked < 0;
        const int credits = static_cast<int>(playable ? -asked : asked);
        const int have = playable ? pClient->GetClientPlayableCredit() : pClient->GetClientCashableCredit();
        // A request larger than the station holds of that kind starts nothing and is left for the
        // attendant.
        if (credits > have) {
            Log(kLogWarn, Format("Hand-pay of %d %s credits asked for, the station has %d: the attendant must check it.",
                                 credits, playable ? "playable" : "cashable", have));
            return;
        }
        PayoutCredit = credits;
        PayoutCreditP = playable ? credits : 0;
        PayoutCreditC = playable ? 0 : credits;
    }
    // The client is locked and the record stored only after the parts are set, so the stored
    // record holds the split being paid.
    pClient->LockClient(CLIENT_HANDPAY_LOCK);
    Handpay = true;
    SaveHandpay("CANCELLED CREDIT");
}

// Stores the pending hand-pay under this station's address. If storing fails, it is only logged
// and the hand-pay still goes ahead in memory.
void TAdminKeySystemObject::SaveHandpay(const std::string& kind) {
    char when[32] = "";
    const time_t now = velmo::Now();
    struct tm t;
    // If the local time cannot be formed, the time stays empty.
    if (localtime_r(&now, &t) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
    handpayKind_ = kind;
    handpayTime_ = when;
    const std::string record = HandpayRecord(PayoutCreditC, PayoutCreditP);
    Log(kLogWarn, Format("Hand-pay pending: %d credits (cashable %d, playable %d), %s, since %s.", PayoutCredit,
                         PayoutCreditC, PayoutCreditP, kind.c_str(), when));
    // The number is the hand-pay's credits (0: none pending), the text the whole record.
    long number = PayoutCredit;
    const int r = pDBSrv ? pDBSrv->_SetParam(ClientIP(), stationName_, kHandpayParam, &number, record.c_str(),
                                             "Pending hand-pay",
                                             "credits;cashable;playable;kind;time of the hand-pay waiting for the "
                                             "attendant; restored after a restart",
                                             14, false)
                         : -1;
    if (r < 0)
        Log(kLogWarn, Format("Pending hand-pay could not be stored (%d): it is not kept over a restart.", r));
}

// The record's fields are credits, cashable, playable, kind and time, joined by ';'.
// RestoreHandpay parses exactly this layout.
std::string TAdminKeySystemObject::HandpayRecord(int cashable, int playable) const {
    return std::to_string(PayoutCredit) + ";" + std::to_string(cashable) + ";" + std::to_string(playable) + ";" +
           handpayKind_ + ";" + handpayTime_;
}

// When nothing is owed after a booking, the row keeps only its name, which is how the last booking
// clears the stored record.
TGameClient::TKeptRow TAdminKeySystemObject::HandpayRowAfter(int cashable, int playable) const {
    TGameClient::TKeptRow row;
    row.Name = kHandpayParam;
    if (cashable + playable > 0) {
        row.Number = PayoutCredit;
        row.Text = HandpayRecord(cashable, playable);
    }
    return row;
}

// clearRow is false after a paid hand-pay, because its last booking already cleared the row in its
// own transaction.
void TAdminKeySystemObject::ClearHandpayRecord(const char* how, bool clearRow) {
    Log(kLogInfo, Format("Hand-pay %s: %d credits, %s, since %s.", how, PayoutCredit, handpayKind_.c_str(),
                         handpayTime_.c_str()));
    long none = 0;
    if (pDBSrv && clearRow)
        pDBSrv->_SetParam(ClientIP(), stationName_, kHandpayParam, &none, "", nullptr, nullptr, 14, false);
    handpayKind_.clear();
    handpayTime_.clear();
}

// Runs at Load. A missing row, a failed read or a number of 0 or less means no hand-pay is
// pending.
bool TAdminKeySystemObject::RestoreHandpay() {
    if (!pDBSrv)
        return false;
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
    long number = 0;
    if (pDBSrv->_GetParamForIP(ClientIP(), kHandpayParam, &number, text, nullptr, nullptr, 0) < 0 || number <= 0)
        return false;
    int credits = 0, cashable = 0, playable = 0, used = 0;
    // %n stays 0 unless the third ';' was matched. A record is rejected when the parts are
    // negative or together exceed the credits.
    if (std::sscanf(text, "%d;%d;%d;%n", &credits, &cashable, &playable, &used) != 3 || used == 0 || credits < 1 ||
        cashable < 0 || playable < 0 || cashable + playable > credits) {
        Log(kLogWarn, Format("Pending hand-pay record \"%s\" cannot be read: the operator must check it.", text));
        return false;
    }
    // What follows the three numbers splits at its first ';' into the kind and the time, and the
    // time may itself contain ';'.
    const std::string rest = text + used;
    const size_t semi = rest.find(';');
    handpayKind_ = rest.substr(0, semi);
    handpayTime_ = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
    PayoutCredit = credits;
    PayoutCreditC = cashable;
    PayoutCreditP = playable;
    // Parts already booked before the stop are derived from the record. "100;0;30" gives 70 booked
    // and 30 still owed.
    PayoutBooked = credits - cashable - playable;  // parts booked before the stop
    Handpay = true;
    if (pClient)
        pClient->LockClient(CLIENT_HANDPAY_LOCK);
    Log(kLogWarn, Format("Hand-pay restored after a restart: %d credits (cashable %d, playable %d), %s, since %s.",
                         credits, cashable, playable, handpayKind_.c_str(), handpayTime_.c_str()));
    if (PayoutBooked > 0)
        Log(kLogWarn, Format("Hand-pay: %d of its credits were paid before the restart; %d are still owed.",
                             PayoutBooked, cashable + playable));
    return true;
}
