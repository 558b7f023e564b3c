// The one table of the modules the start-up creates after the database
// service, the console and the central-server driver, in their fixed order.
// A module that is not part of this build has no factory: the start-up
// skips it with a line on standard output.  Adding a module is one line in
// ModuleTable.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/AppModule.h"

namespace rtapp {

struct TModuleSpec {
    const char* Name;                // instance name
    bool LoadAtOnce;                 // registered with a non-null init datum
    velmo::TAppModule* (*Create)();  // null: not in this build
};

// Modules 4 to 21 of the start-up, in creation order.
const std::vector<TModuleSpec>& ModuleTable();
// The modules loaded after all are registered, in that order.
const std::vector<std::string>& DeferredLoads();
// The shut-down order of the modules (the console, the driver and the
// database service follow separately).
const std::vector<std::string>& DestroyOrder();
// The modules without which the main loop does not start.
const std::vector<std::string>& RunRequires();
// The first of them that the table builds and `find` does not know (a module
// that failed to load); empty when all are there. A "missing" row of the table
// (not in this build) is not asked for.
std::string FirstMissingForRun(const std::function<velmo::TAppModule*(const std::string&)>& find);
// The order in which modules become event listeners.
const std::vector<std::string>& ListenerOrder();

// Calls on modules whose classes are only known where they are built; each
// answers -1 when the module (or its class) is not part of this build.
int ShowGuiMessage(velmo::TAppModule* gui, const std::string& line1, const std::string& line2, const std::string& line3,
                   int ms);
// The program's banner at start, shown for `ms` from the first frame that shows it.
int ShowStartBanner(velmo::TAppModule* gui, const std::string& line1, const std::string& line2,
                    const std::string& line3, int ms);
int ToggleAutoPlay(velmo::TAppModule* gameClient);
int StartTouchCalibration(velmo::TAppModule* hid);
int CancelCalibration(velmo::TAppModule* hid);
int SetSasRxTxLog(velmo::TAppModule* sas, bool on);
int DrawBoard(velmo::TAppModule* board, SDL_Surface* surface);
// Whether "GUI1"'s last turn changed its surface only within `parts`
// (rectangles kept apart; none: not at all).
bool GuiSurfaceChangedOnlyIn(velmo::TAppModule* gui, std::vector<SDL_Rect>* parts);
// Wiring that a module needs before it registers (driver handle, neighbours).
void PrepareModule(const std::string& name, velmo::TAppModule* module, void* hClientDriver);
// The init datum a module is registered with: null for the deferred loads,
// the driver handle for "JackpotClient1", else 1.
void* InitDatum(const std::string& name, bool loadAtOnce, void* hClientDriver);
// Wiring once a module has registered (and loaded where it loads at once):
// the meters module's mechanical counters go through the driver.
void AfterRegister(const std::string& name, velmo::TAppModule* module, void* hClientDriver);
// Hands the driver handle to the statics that reach the driver (game client,
// bottom bar) and the program's version text to the bottom bar; null clears
// the handles once the driver is gone.
void WireDriver(void* hClientDriver, const std::string& versionText);
// Tells the panels how to reach the modules of later folders (before the
// first panel is built).
void RegisterLateModuleCasts();

}  // namespace rtapp
