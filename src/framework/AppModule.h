// Module bases: every module of the program derives from TAppModule; a
// module with its own drawing surface derives from TAppGuiModule.
#pragma once

#include <SDL.h>
#include <string>

namespace velmo {

class TApplication;

// What the shell's wiring makes for a module (adapters to its neighbours):
// owned by the module through std::unique_ptr<TGlue>, released at unload.
struct TGlue {
    virtual ~TGlue() = default;
};

class TAppModule {
public:
    std::string ModuleName;
    TApplication* pApplication;
    int Enabled;

    TAppModule();
    virtual ~TAppModule();

    virtual int Load(void* pInitData) = 0;
    virtual int Unload() = 0;
    virtual int Poll() { return -1; }
    virtual int Open() { return -1; }
    virtual int Close() { return -1; }
    virtual int Write(const unsigned char* pBuffer, int BufferLength);
    virtual int Read(unsigned char* pDestination, int ByteCount);
    // Id 1: Param is the address of the SDL_Event being dispatched; a result
    // of exactly 1 consumes it.
    virtual int Ioctl(unsigned int Id, unsigned long Param);
    virtual void Enable();
    virtual void OnEnable() {}
    virtual void Disable();
    virtual void OnDisable() {}
    virtual std::string GetVersion() { return "0"; }

    // Registers the module under its instance name and, when init data is
    // given, loads it.  -1 without application or name.
    int Init(TApplication* pApp, std::string Name, void* pInitData);
    // Unloads, deregisters and deletes the module; -1 when never initialised.
    int Destroy();
    bool IsEnabled() const { return Enabled != 0; }
    std::string GetModuleName() const { return ModuleName; }
};

class TAppGuiModule : public TAppModule {
public:
    SDL_Surface* pMySurface;
    int Visible;

    TAppGuiModule();

    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void Show();
    virtual void Hide();

    bool IsVisible() const { return Visible != 0; }
    SDL_Surface* GetSurface() const { return pMySurface; }

    // ---- image helpers (every surface returned is new; free it with SDL_FreeSurface) ----
    // In the display's format; a picture without an alpha channel, neither
    // keyed nor blended, in the display's own format (16 bits on the cabinet),
    // one with an alpha channel with the display's colours and alpha.
    static SDL_Surface* LoadImage(const char* file, int alphablend = 0, int TransparentColor = 0, int tR = 0,
                                  int tG = 0, int tB = 0);
    // Any picture with the display's colours and an alpha channel.
    static SDL_Surface* LoadImageWithAlpha(const char* file);
    // What LoadImage does with a picture once read (the picture is freed).
    static SDL_Surface* ConvertLoadedImage(SDL_Surface* loaded, int alphablend, int TransparentColor, int tR, int tG,
                                           int tB);
    // 0, or -7 no surface, -6 no file name, -2 no memory, -3 writer or file
    // could not be created, -4 the PNG library failed while writing.
    static int SavePNG(SDL_Surface* pImage, const char* FileName);
    static SDL_Surface* CreateLayer(SDL_Surface* pFormatReference, int width, int height, int transparent, int tR,
                                    int tG, int tB, int BitDepth);
    static SDL_Surface* GetSlideFromImage(SDL_Surface* pSourceImage, int SlideWidth, int SlideHeight, int SlideIndex);
    static SDL_Surface* SubImage(SDL_Surface* pSrc, int x, int y, int w, int h);
    // Shared rectangles: use the result at once, on the main thread.
    static SDL_Rect* CreateRect(int x, int y, int w, int h);
    static SDL_Rect* CreateRect2(int x, int y, int w, int h);
};

extern SDL_Rect GlobalRect;
extern SDL_Rect GlobalRect2;

}  // namespace velmo
