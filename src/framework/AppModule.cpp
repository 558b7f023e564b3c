// Module bases: registration, load and unload, the listener interface.
#include "framework/AppModule.h"

#include "framework/Application.h"

namespace velmo {

TAppModule::TAppModule() : pApplication(nullptr), Enabled(0) {}

TAppModule::~TAppModule() {}

int TAppModule::Write(const unsigned char* pBuffer, int BufferLength) {
    (void)pBuffer;
    (void)BufferLength;
    // Write, Read and Ioctl all answer -1 by default, so a module that does not override Ioctl
    // never consumes an event.
    return -1;
}

int TAppModule::Read(unsigned char* pDestination, int ByteCount) {
    (void)pDestination;
    (void)ByteCount;
    return -1;
}

int TAppModule::Ioctl(unsigned int Id, unsigned long Param) {
    (void)Id;
    (void)Param;
    return -1;
}

void TAppModule::Enable() {
    // The hook runs only on a change of state and before Enabled is set, so IsEnabled is still
    // false inside OnEnable.
    if (!Enabled)
        OnEnable();
    Enabled = 1;
}

void TAppModule::Disable() {
    if (Enabled)
        OnDisable();
    Enabled = 0;
}

int TAppModule::Init(TApplication* pApp, std::string Name, void* pInitData) {
    if (!pApp || Name.empty())
        return -1;
    pApplication = pApp;
    ModuleName = Name;
    // Enabled is set directly, without calling OnEnable.
    Enabled = 1;
    pApp->AddModule(this);  // a refused duplicate is not reported here
    if (pInitData)
        return Load(pInitData);
    return 0;
}

int TAppModule::Destroy() {
    if (!pApplication)
        return -1;
    Unload();
    pApplication->DropModule(this);
    // The module must have been made with new, and nothing may touch it after Destroy returns;
    // Unload's result is not checked.
    delete this;
    return 0;
}

TAppGuiModule::TAppGuiModule() : pMySurface(nullptr), Visible(0) {}

void TAppGuiModule::Show() {
    if (!Visible)
        OnShow();
    Visible = 1;
}

void TAppGuiModule::Hide() {
    if (Visible)
        OnHide();
    Visible = 0;
}

}  // namespace velmo
