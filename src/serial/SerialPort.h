// Serial port: opened non-blocking, raw settings applied, the old settings restored on close.
#pragma once

#include <termios.h>
#include <cstdint>
#include <string>

namespace serial {

enum class TParity { None, Even, Odd, Mark, Space };

// Line settings.  Mark and space parity send the parity bit always 1 or always 0
// (a ninth "wake-up" bit); they need the CMSPAR flag of the line discipline.
struct TPortSettings {
    unsigned baud = 9600;
    int dataBits = 8;  // 5 to 8
    TParity parity = TParity::None;
    int stopBits = 1;           // 1 or 2
    bool checkParity = false;   // INPCK: drop bytes with a parity error (off: the parity bit is not tested)
    bool softwareFlow = false;  // IXON and IXOFF
};

// Builds the raw termios record for the settings: no processing, VMIN and
// VTIME 0, receiver on, modem lines ignored.  -1 for a speed or size it does not know.
int MakeTermios(const TPortSettings& s, termios& out);
// The settings a new terminal line has (what Open resets a port to before it
// applies its own).
void StandardTermios(termios& out);

class TSerialPort {
public:
    static constexpr int kPendingCap = 4096;

    TSerialPort() = default;
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Opens the path read-write, without controlling terminal, non-blocking;
    // saves the terminal settings, resets the port to StandardTermios,
    // discards pending input and applies the settings.  0, or -1 (the port stays closed; errno tells why).
    int Open(const std::string& path, const TPortSettings& settings);
    // Restores the saved settings and closes.  Does nothing when closed.
    void Close();
    // Closes and opens the same path again with the same settings (a cable pulled).
    int Reopen();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    const TPortSettings& Settings() const { return settings_; }

    // Applies other settings at once on the open port (e.g. a parity change). 0, -1.
    int Apply(const TPortSettings& settings);
    int SetParity(TParity parity);

    // Writes all n bytes, waiting (through the Delay seam) while the line is
    // busy, at most deadlineMs by the tick seam.  n, -1 closed or bad
    // argument, -2 write error or not out within the deadline.
    int Write(const uint8_t* data, int n, unsigned deadlineMs = 1000);
    // Reads what has arrived, without waiting: first the bytes put back with
    // Unread, then the port.  Count (0 none), -1 closed or bad argument, -2 read error.
    int Read(uint8_t* out, int cap);
    // Reads until at least one byte came or the deadline passed.  Count, 0 on
    // time-out, -1 or -2 as Read.
    int ReadFor(uint8_t* out, int cap, unsigned deadlineMs);
    // Waits about a millisecond for input: on the port itself when the tick
    // seam is the real clock (wakes at once when a byte comes), else through
    // the Delay seam, which moves a test's fake clock.  `fake` starts false and
    // is set once the clock is seen not to move across a real wait.
    void WaitInput(bool& fake);
    // Puts bytes back in front of the input (bytes read past a frame's end).
    void Unread(const uint8_t* data, int n);
    // Discards input (also the bytes put back) and/or output not yet sent.
    int Flush(bool input = true, bool output = false);
    // Waits until everything written has left (tcdrain).
    int Drain();

private:
    int fd_ = -1;
    std::string path_;
    TPortSettings settings_;
    termios saved_{};
    bool haveSaved_ = false;
    uint8_t pending_[kPendingCap];
    int pendingLen_ = 0;
};

}  // namespace serial
