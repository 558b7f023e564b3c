// Stand-ins for a test program that loads the game client without the
// terminal around it: an application whose settings are a plain map, and a
// module that is only looked up, never used.
#pragma once

#include <map>
#include <string>

#include "framework/Application.h"

namespace rttest {

// Answers a request for a setting from `values`; unknown names are refused.
class ValuesApp : public velmo::TApplication {
public:
    std::map<std::string, std::string> values;
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
    bool OnRequestValue(std::string, std::string name, std::string& value, std::string&, std::string&) override {
        auto it = values.find(name);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
};

class StubModule : public velmo::TAppModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

}  // namespace rttest
