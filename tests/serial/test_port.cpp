// Serial port on a pseudo-terminal: settings, reading and writing with deadlines, restoring on close.
#include "serial/SerialPort.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <cerrno>
#include <cstring>

#include "framework/Seams.h"
#include "sim/devices/Pty.h"

using namespace serial;

// Each failing Open must return -1 and leave the port closed: a path that does not exist, a baud
// value of 12345 the port does not accept, and a data-bit count of 9. Read and Write on the
// still-closed port then return -1.
TEST(SerialPort, OpenFailsForMissingPathAndUnknownSettings) {
    TSerialPort port;
    EXPECT_EQ(port.Open("/nonexistent/tty", TPortSettings{}), -1);
    EXPECT_FALSE(port.IsOpen());
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    TPortSettings bad;
    bad.baud = 12345;
    EXPECT_EQ(port.Open(pty.SlavePath(), bad), -1);
    bad = TPortSettings{};
    bad.dataBits = 9;
    EXPECT_EQ(port.Open(pty.SlavePath(), bad), -1);
    // One byte is enough, since both calls must fail before any byte is moved.
    uint8_t b[1];
    EXPECT_EQ(port.Read(b, 1), -1);
    EXPECT_EQ(port.Write(b, 1), -1);
}

// Each case gives MakeTermios a parity, a data-bit count and a stop-bit count. It checks the
// resulting c_cflag bits and that the other flag words describe a raw line.
TEST(SerialPort, SettingsBecomeRawTermiosFlags) {
    struct Case {
        TParity parity;
        int dataBits;
        int stopBits;
        tcflag_t expected;
    } cases[] = {
        {TParity::None, 8, 1, CS8},
        {TParity::Even, 8, 1, CS8 | PARENB},
        {TParity::Odd, 7, 2, CS7 | PARENB | PARODD | CSTOPB},
        {TParity::Mark, 8, 1, CS8 | PARENB | PARODD | CMSPAR},  // wake-up bit 1
        {TParity::Space, 8, 1, CS8 | PARENB | CMSPAR},          // wake-up bit 0
    };
    for (const auto& c : cases) {
        TPortSettings s;
        s.parity = c.parity;
        s.dataBits = c.dataBits;
        s.stopBits = c.stopBits;
        termios t;
        ASSERT_EQ(MakeTermios(s, t), 0);
        // The speed is also stored in c_cflag, so the CBAUD bits are masked out. CREAD and CLOCAL
        // are expected in every case on top of the case's own bits.
        EXPECT_EQ(t.c_cflag & ~CBAUD, c.expected | CREAD | CLOCAL) << static_cast<int>(c.parity);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
        // IGNPAR is the only input flag set, so bytes with parity errors are dropped and no other
        // input translation happens.
        EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNPAR));
        // With both VMIN and VTIME at 0, a read returns at once with whatever is waiting, even
        // nothing. Read relies on this to return 0 on a silent line.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

// The slave's attributes are saved before Open, so they can be compared once the port's destructor
// has run.
TEST(SerialPort, AppliesSettingsAndRestoresThemOnClose) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    termios before;
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    {
        TSerialPort port;
        TPortSettings s;
        s.baud = 19200;
        ASSERT_EQ(port.Open(pty.SlavePath(), s), 0);
        termios t;
        ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        // A pseudo-terminal drops PARENB but keeps the stick-parity flags: the
        // switch between the two wake-up settings reaches the line.
        ASSERT_EQ(port.SetParity(TParity::Mark), 0);
        ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
        // After Mark parity both PARODD and CMSPAR are set; after Space only CMSPAR is set. PARODD
        // alone picks between the two stick values.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), static_cast<tcflag_t>(PARODD | CMSPAR));
        ASSERT_EQ(port.SetParity(TParity::Space), 0);
        ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), static_cast<tcflag_t>(CMSPAR));
        // Settings() reflects the last SetParity call, not the parity that was given to Open.
        EXPECT_EQ(port.Settings().parity, TParity::Space);
    }  // destructor closes
    termios after;
    ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
    // The flags and output speed equal the values saved before Open, so closing puts the saved
    // attributes back.
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(SerialPort, APortLeftSetByAKilledProgramOpensAgain) {
    // A program killed while it had the port leaves its settings on it; the
    // same settings asked again are refused by the system ("Invalid
    // argument") unless the port is reset first.
    for (TParity parity : {TParity::None, TParity::Even, TParity::Odd, TParity::Mark, TParity::Space}) {
        SCOPED_TRACE(static_cast<int>(parity));
        simdev::TPty pty;
        ASSERT_TRUE(pty.Ok());
        TPortSettings s;
        s.parity = parity;
        termios left;
        ASSERT_EQ(MakeTermios(s, left), 0);
        // Writing the same termios straight to the slave reproduces the state a killed run leaves
        // behind.
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &left), 0);  // what the killed run left
        TSerialPort port;
        // errno is printed so that a refusal shows the system's reason in the failure message.
        EXPECT_EQ(port.Open(pty.SlavePath(), s), 0) << strerror(errno);
        EXPECT_TRUE(port.IsOpen());
    }
}

TEST(SerialPort, WritesAndReadsBothWays) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath(), TPortSettings{}), 0);
    const uint8_t out[] = {0xFC, 0x05, 0x11, 0x27, 0x56};
    // Write returns the number of bytes it wrote. ReadN on the master side waits up to 1000 ms for
    // all five.
    EXPECT_EQ(port.Write(out, 5), 5);
    EXPECT_EQ(simdev::Hex(pty.ReadN(5, 1000)), "FC 05 11 27 56");

    uint8_t in[16];
    EXPECT_EQ(port.Read(in, sizeof in), 0);  // nothing waiting: at once
    pty.Write(simdev::FromHex("01 02 03"));
    // ReadFor can return after only part of the three bytes. The loop reads into the rest of the
    // buffer until n reaches 3, and each call must bring at least one byte within 1000 ms.
    int n = port.ReadFor(in, sizeof in, 1000);
    ASSERT_GE(n, 1);
    while (n < 3) {
        int r = port.ReadFor(in + n, sizeof in - n, 1000);
        ASSERT_GT(r, 0);
        n += r;
    }
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[2], 3);
}

// The fake clock starts at 1000. A ReadFor of 1000 ms on a silent line returns 0 and leaves that
// clock between 2000 and 2009, so the wait is counted on the installed clock.
TEST(SerialPort, ReadForEndsAtTheDeadlineOnTheFakeClock) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath(), TPortSettings{}), 0);
    velmo::FakeClock clock(1000);
    clock.Install();
    uint8_t in[4];
    EXPECT_EQ(port.ReadFor(in, sizeof in, 1000), 0);
    EXPECT_GE(clock.Now(), 2000u);
    EXPECT_LT(clock.Now(), 2010u);
}

TEST(SerialPort, UnreadBytesComeFirstAndFlushDropsThem) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath(), TPortSettings{}), 0);
    pty.Write(simdev::FromHex("03 04"));
    ASSERT_TRUE(pty.Ok());
    const uint8_t back[] = {1, 2};
    // The bytes given back with Unread are delivered before the 03 04 still waiting on the line,
    // giving 1, 2, 3, 4. The loop allows up to 100 reads of 50 ms because the line bytes may
    // arrive in pieces.
    port.Unread(back, 2);
    uint8_t in[8] = {};
    int n = 0;
    for (int i = 0; i < 100 && n < 4; ++i) {
        int r = port.ReadFor(in + n, 8 - n, 50);
        ASSERT_GE(r, 0);
        n += r;
    }
    ASSERT_EQ(n, 4);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[1], 2);
    EXPECT_EQ(in[2], 3);
    EXPECT_EQ(in[3], 4);
    port.Unread(back, 2);
    // Flush drops both the pushed-back bytes and any pending line input, so the following Read
    // gets 0.
    EXPECT_EQ(port.Flush(), 0);
    EXPECT_EQ(port.Read(in, 8), 0);
}

TEST(SerialPort, ReopenKeepsPathAndSettings) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    TSerialPort port;
    TPortSettings s;
    s.baud = 38400;
    ASSERT_EQ(port.Open(pty.SlavePath(), s), 0);
    // Reopen reuses the path and settings kept from Open: the speed is 38400 again and Path() is
    // unchanged.
    ASSERT_EQ(port.Reopen(), 0);
    termios t;
    ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
    EXPECT_EQ(port.Path(), pty.SlavePath());
}
