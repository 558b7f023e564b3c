// Pseudo-terminal pair for device simulators and tests: the simulator speaks on the master, a driver opens the slave
// path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simdev {

class TPty {
public:
    // Opens a master, unlocks its slave and holds the slave open in raw mode
    // (so the master keeps working while a driver closes and reopens the slave).
    TPty();
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    bool Ok() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

    // Writes all bytes to the master (what the device sends).  Count, -1 on failure.
    int Write(const uint8_t* data, int n);
    int Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), static_cast<int>(bytes.size())); }
    // Reads what the driver sent, waiting up to waitMs (real time) for the first byte
    // and then while bytes keep coming within gapMs.  At most cap bytes.
    std::vector<uint8_t> Read(unsigned waitMs, unsigned gapMs = 5, size_t cap = 65536);
    // Reads exactly n bytes or fewer when waitMs passes.
    std::vector<uint8_t> ReadN(size_t n, unsigned waitMs);
    // Waits until the master has input, up to waitMs.  True when it has.
    bool WaitInput(unsigned waitMs);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Hex text of bytes, "FC 05 11 27 56".
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FromHex(const std::string& text);

}  // namespace simdev
