// Fuzz target of the GEN2 wire: status answers of any length, and print commands built from any texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/wire/Gen2Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gen2::TStatus s;
    gen2::ParseStatus(data, static_cast<int>(size), s);
    std::vector<std::string> strings(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && strings.size() < 16)
            strings.emplace_back();
        else
            strings.back() += static_cast<char>(data[i]);
    }
    std::string cmd = gen2::PrintCommand(strings);
    if (cmd.empty())
        return 0;
    if (cmd.size() > static_cast<size_t>(gen2::kMaxCommand) || cmd.compare(0, 3, "^P|") != 0 ||
        cmd.compare(cmd.size() - 2, 2, "|^") != 0 || std::count(cmd.begin(), cmd.end(), '|') != 19 ||
        std::count(cmd.begin(), cmd.end(), '^') != 2 ||
        std::any_of(cmd.begin(), cmd.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        __builtin_trap();  // a text added a field, ended the command or carried a control byte
    return 0;
}
