// The master network settings page: network, tunnel, mail, SMS-modem and
// mobile-link settings kept in files on the game master, edited through the
// central server, and six keys that test and restart the master's network.
#pragma once

#include <string>
#include <vector>

#include "gui/dbwidgets/FileParamEdit.h"
#include "gui/setup/SetupBase.h"

class TGPRSConfig : public TSetupBase {
public:
    // Editors by member number (1 to 19); the order is the order of reading.
    enum {
        kGPRSUser = 1,
        kGPRSPass,
        kGPRSSerialPort,
        kGPRSSerialSpeed,
        kGPRSParameters,
        kGPRSPhoneNumber,
        kGPRSAPN,
        kSMSSerialPort,
        kSMSSerialSpeed,
        kSIMPin,
        kSMSInit,
        kIPAddr,
        kNetmask,
        kBootProto,
        kGateway,
        kServerPort,
        kSMTPHost,
        kSMTPUser,
        kSMTPPassword,
        kMembers = 20
    };
    TFileParamEdit* pEdits[kMembers] = {nullptr};  // [0] unused
    // The last reload of the editor answered (an editor whose read failed is
    // never written).
    bool Loaded[kMembers] = {false};
    TDBEdit* pRouletteNameEdit = nullptr;

    static const char* const kPingHost;
    // The folder that holds the master's files as the lines name them: empty
    // (its root) on the master; tests give a folder of their own, before
    // the page is made.
    static std::string MasterRoot;

    TGPRSConfig(gcn::Container* parent, int x, int y, int w, int h);

    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    // Leaving with the port not stored says so.
    int OnHide() override;
    std::string BeforeSaveData() override;
    void AfterSaveData() override;

    // The refusal for one member's text ("" when it may be written).
    static std::string Check(int member, const std::string& text);
    // The exact command lines of the check keys.
    static std::string PingLine();
    // The tunnel's firewall rule: its words, the master's files that hold it,
    // and the line that moves it from port `current` to `port` in both.
    static const char* const kFirewallKey;
    static std::vector<std::string> FirewallFiles();
    static std::string FirewallLine(const std::string& current, const std::string& port);

private:
    std::string Run(const std::string& line);
    void Detach(const std::string& line);
    // Saves one editor; one whose write failed joins NotSaved.
    void SaveMember(int member, bool* wrote = nullptr);
    void ReportNotSaved();
    std::vector<std::string> NotSaved;  // captions, in the order of saving
    bool Shown = false;                 // shown, not left since
    bool PortNotSaved = false;          // the port's save failed and said why
    bool FirewallMaybeMoved = false;    // ... and the firewall may be at the new port
    std::string PortReason;             // ... in one row
    std::string Settled;                // a move cut off before, settled by this save
    void SaveServerPort();
    void PortFailed(const std::string& reason, const std::string& row2, const std::string& row3, bool firewallMoved);
};
