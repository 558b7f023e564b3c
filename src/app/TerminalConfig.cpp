// Configuration of the terminal from the environment and the database, and
// the parameter and log hooks that make the central database the store
// behind the framework's parameters and log.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "app/Console.h"
#include "app/RouletteClient.h"
#include "db/GameDBSrv.h"
#include "framework/MyUtils.h"
#include "gui/setup/PlayBoardConfig.h"
#include "framework/Seams.h"

namespace {

struct TEnvRow {
    const char* Env;
    const char* Param;
    bool Required;
};

const TEnvRow kEnvironment[] = {
    {"CLIENT_IP", "realClientIP", true},
    {"MASTER_IP", "MasterIP", true},
    {"ROULETTE_IP", "RouletteIP", true},
    {"WORKING_DIR", "WorkingDir", true},
    {"OLD_GAMES_DIR", "OldGamesDir", true},
    {"DB_SRV", "DBServer", true},
    {"DB_PATH", "DBPath", true},
    {"DB_UNAME", "DBUser", true},
    {"DB_PASS", "DBPass", true},
    {"LOG_FILENAME", "LogFilename", true},
    {"FIRMWARE_FINGERPRINT", "FirmwareFingerprint", false},
    {"DB_CONNECT_TIMEOUT", "DBConnectTimeout", false},  // seconds; 5 when not set
    {"DB_CALL_TIMEOUT", "DBCallTimeout", false},        // seconds one call may wait; 3 when not set
    {"DB_START_TIMEOUT", "DBStartTimeout", false},      // seconds the start-up's reads may wait; 30 when not set
};

}  // namespace

namespace rtapp {

bool IsStationNumber(const std::string& text) {
    if (text.empty() || text.size() > 3)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const int n = std::atoi(text.c_str());
    return n >= 1 && n <= 254;
}

int PortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5)
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    const int n = std::atoi(text.c_str());
    return n >= 1024 && n <= 65535 ? n : -1;
}

}  // namespace rtapp

int TRouletteClientObject::LoadEnvironmentVariables() {
    for (const TEnvRow& row : kEnvironment) {
        if (!row.Required && !getenv(row.Env))
            continue;
        if (LoadParamFromEnvironment(row.Env, row.Param) != 0)
            return -1;
    }
    const std::string real = GetParam("realClientIP")->AsString();
    const size_t dot = real.rfind('.');
    const std::string number = MyUtils::trim(dot == std::string::npos ? real.substr(0, 5) : real.substr(dot + 1, 5));
    const std::string network = MyUtils::trim(dot == std::string::npos ? std::string() : real.substr(0, dot + 1));
    // The station's number makes its addresses ("192.168.0." + number): a number from 1 to 254.
    if (!rtapp::IsStationNumber(number)) {
        printf("PARAMS ERROR: CLIENT_IP '%s' does not end in a station number from 1 to 254\n", real.c_str());
        fflush(stdout);
        return -1;
    }
    SetParam("", "PLAYSTATION_NUMBER", number, false, "", "");
    SetParam("", "NETWORK_ADDR_WITHOUT_NUMBER", network, false, "", "");
    SetParam("", "PlaystationName", "Playboard " + number, false, "", "");
    SetParam("", "ClientIP", "192.168.0." + number, false, "", "");
    ClientIP = GetParam("ClientIP")->AsString();
    MasterIP = GetParam("MasterIP")->AsString();
    RouletteIP = GetParam("RouletteIP")->AsString();
    SetParam<int>("ScreenW", 1280, false);
    SetParam<int>("ScreenH", 1024, false);
    return 0;
}

int TRouletteClientObject::LoadDBConfiguration() {
    // "Defaults" of the playboard page that the last run could not finish:
    // the station's own rows go before any of its settings is read.
    TPlayBoardConfig::DropRecordedDefaults(pGameDBSrv);
    std::string table = GetParam("", MasterIP, true)->AsString();
    if (table.empty())
        table = GetParam("ROULETTE_NAME")->AsString();
    const std::string number = GetParam("PLAYSTATION_NUMBER")->AsString();
    GetOrSetParam("", "SERIAL_NUMBER", table + "-" + number, true, "Serial Number",
                  "Machine serial number to use for SAS,...");
    GetParam("IMAGE_DIR_SUFFIX");  // read; the image folder is fixed below
    SetParam("", "IS_DOUBLE_ZERO", "0", false, "", "");
    SetParam("", "ImageDir", GetParam("WorkingDir")->AsString() + "/OEM_SKIN2/", false, "", "");
    FlipScreen = GetParam("SCREEN_ROTATE")->AsInteger() != 0;
    // An idle terminal in a closed cabinet should not burn a core redrawing
    // an unchanged screen: frames are paced to the display.
    const long limit = GetOrSetParam(ClientIP, "FRAME_RATE_LIMIT", "60", true, "Frame rate limit",
                                     "Most frames drawn a second; 0 draws as fast as the machine can.")
                           ->AsInteger();
    FrameRateLimit = limit >= 0 && limit <= 1000 ? static_cast<int>(limit) : 60;
    // A flood of log lines (a device sending garbage) is written over several
    // turns: one turn's lines never take more than half a frame.
    LogLinesPerTurn = 16;
    LogBudgetMsPerTurn = 8;
    if (pGameDBSrv) {
        char name[TGameDBSrv::PARAM_NAME_MAX + 1];
        strncpy(name, "IS_DOUBLE_ZERO", sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        pGameDBSrv->ReadOrAddParamPS(ClientIP, name, nullptr, nullptr, 0, nullptr, "Is Double Zero Game",
                                     "Izbira igre: 0 - single zero roulette, 1-double zero roulette", 14);
        const std::string version = std::string(rtapp::kVersionText) + " build " + rtapp::kBuildDate;
        pGameDBSrv->_SetParam(ClientIP, PlaystationName, "CLIENT_SOFTWARE_VERSION", (long*)nullptr, version.c_str(),
                              nullptr, nullptr, 11, true);
    }
    return 0;
}

bool TRouletteClientObject::OnRequestValue(std::string UserAddress, std::string ParamName, std::string& StrValue,
                                           std::string& Caption, std::string& Description) {
    if (!pGameDBSrv)
        return false;
    const std::string address = UserAddress.empty() ? ClientIP : UserAddress;
    // Buffers as large as the service fills them (it cuts longer texts).
    char value[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
    char caption[TGameDBSrv::PARAM_CAPTION_SIZE] = {0};
    char description[TGameDBSrv::PARAM_DESCRIPTION_SIZE] = {0};
    long number = 2147483647;
    const int result = pGameDBSrv->_GetParamForIP(address, ParamName, &number, value, caption, description, 11);
    if (result < -1)
        RequestFailed();  // refused or no answer: not a missing row
    if (result < 0)
        return false;
    value[sizeof(value) - 1] = 0;
    caption[sizeof(caption) - 1] = 0;
    description[sizeof(description) - 1] = 0;
    StrValue = value;
    Caption = caption;
    Description = description;
    return true;
}

void TRouletteClientObject::OnStoreValue(std::string UserAddress, std::string ParamName, std::string StrValue,
                                         std::string Caption, std::string Description, bool QuietSave) {
    if (!pGameDBSrv)
        return;
    const std::string address = UserAddress.empty() ? ClientIP : UserAddress;
    const int result = pGameDBSrv->_SetParam(address, PlaystationName, ParamName, (long*)nullptr, StrValue.c_str(),
                                             Caption.c_str(), Description.c_str(), 11, !QuietSave);
    // -1 and -2 are refusals (name too long, no address): trying again
    // changes nothing.  Below that the database gave no answer: kept queued.
    if (result < -2)
        StoreFailed();
}

void TRouletteClientObject::OnStoreValues(std::vector<velmo::TParamMan::TStore>& values) {
    typedef velmo::TParamMan::TStore TStore;
    if (!pGameDBSrv) {
        for (TStore& v : values)
            v.outcome = TStore::Dropped;  // no database service: nothing to store into
        return;
    }
    std::vector<TGameDBSrv::TStoreRow> rows;
    std::vector<size_t> of;  // the value of each row
    for (size_t i = 0; i < values.size(); ++i) {
        TStore& v = values[i];
        if (v.name.size() > TGameDBSrv::PARAM_NAME_MAX) {
            v.outcome = TStore::Dropped;  // refused: trying again changes nothing
            continue;
        }
        TGameDBSrv::TStoreRow row;
        row.Address = v.address.empty() ? ClientIP : v.address;
        row.Name = v.name;
        row.Text = v.value;
        row.Caption = v.caption;
        row.Description = v.description;
        row.LogChange = !v.quiet;
        rows.push_back(row);
        of.push_back(i);
    }
    // The stop's time is not spent on connecting again.
    std::unique_ptr<TGameDBSrvObject::TOneAttempt> once;
    if (Stopping())
        once.reset(new TGameDBSrvObject::TOneAttempt(dynamic_cast<TGameDBSrvObject*>(pGameDBSrv)));
    const std::function<bool()> cut = [this] { return StoreCut(); };
    if (pGameDBSrv->StoreParams(PlaystationName, rows, 11, cut) == -2) {
        // The database refused a statement of several rows: each row alone,
        // so that the one it refuses holds no other back.
        pGameDBSrv->TGameDBSrv::StoreParams(PlaystationName, rows, 11, cut);
    }
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k].Result;
        values[of[k]].outcome = r == TGameDBSrv::kNotWritten ? TStore::Waiting : r >= 0 ? TStore::Stored : TStore::Dropped;
    }
}

void TRouletteClientObject::OnWriteLog(velmo::TLogEntry* pLogEntry) {
    if (!pLogEntry)
        return;
    if (pConsole)
        pConsole->WriteToConsole(pLogEntry->Message);
    if ((pLogEntry->LogType & 0xFF) == 0)
        return;
    if (!pGameDBSrv)
        return;
    if (centralLogEnds_ != 0 && static_cast<int32_t>(velmo::GetTicks() - centralLogEnds_) >= 0) {
        fileOnlyLines_++;  // the stop's time for the central log is over
        return;
    }
    // In the stop one attempt: no new connection is made on its time.
    std::unique_ptr<TGameDBSrvObject::TOneAttempt> once;
    if (Stopping())
        once.reset(new TGameDBSrvObject::TOneAttempt(dynamic_cast<TGameDBSrvObject*>(pGameDBSrv)));
    const std::string text = pLogEntry->Message.size() > 25 ? pLogEntry->Message.substr(25) : std::string();
    pGameDBSrv->WriteLog(ClientIP, pLogEntry->GameId, pLogEntry->LogType, text);
}
