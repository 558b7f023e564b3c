// The in-screen service console "GUIConsole1": shows every log line as it
// is written and runs a few typed commands (parameters, the SAS link's
// traffic log, quit, help).
#pragma once

#include <deque>
#include <string>

#include "framework/AppModule.h"

struct console_information_td;

class TConsole : public velmo::TAppGuiModule {
public:
    console_information_td* pConsoleInfo = nullptr;
    // Drawn over the display this turn (shown, or still rolling up after Hide).
    bool Drawn() const;
    // The display the console draws on (the application's screen when null).
    SDL_Surface* pDisplay = nullptr;

    // Longest parameter name or value a command takes (100-byte buffers).
    static constexpr size_t kMaxField = 99;
    // Lines kept for History().
    static constexpr size_t kHistoryLines = 100;

    TConsole();
    ~TConsole() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnShow() override;
    void OnHide() override;

    // The screen is going (the stop): the console is hidden and draws
    // nothing more, also when shown again; lines still reach History().
    // Every console of the display library shares one font list, and the
    // first of them destroyed frees every font: a line drawn after the
    // screens' own console is gone would draw with no font.
    void Retire();

    // Prints one line (printed as it stands, never used as a format; only
    // kept in History() once retired).
    void WriteToConsole(const std::string& text);
    // Runs one command line as if it had been typed.
    void ExecuteCommand(const std::string& line);
    // The last lines printed into the console, oldest first.
    const std::deque<std::string>& History() const { return history_; }

    // Splits "cmd NAME=VALUE": first the text after the first blank up to
    // "=", second the text after the last "=".  0, or -1 when the line is
    // empty or holds no blank.  Outputs longer than kMaxField are cut and
    // *tooLong (when given) is set.
    static int ParseMessage(const std::string& line, std::string* first, std::string* second, bool* tooLong = nullptr);
    // True for parameters whose value is never shown (passwords, access and
    // key codes).
    static bool IsSecretParam(const std::string& name);

private:
    std::deque<std::string> history_;
    bool retired_ = false;
};
