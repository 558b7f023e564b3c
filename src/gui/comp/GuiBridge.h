// The widgets' one way to the rest of the terminal: modules, texts, parameters, sounds, actions.
#pragma once
// The one place where the widgets reach the rest of the terminal (framework,
// language texts, database service, sound). Tests replace any of these through
// Hooks(); an empty hook means the real service.
#include <cstdint>
#include <functional>
#include <guichan.hpp>
#include <string>

class TLangMessages;
class TGameDBSrv;

namespace guicomp {

struct TBridgeHooks {
    // Module by instance name, already converted to the interface the caller
    // stores under that name (see LookUpModules in PanelBase.cpp); null when missing.
    std::function<void*(const std::string& name)> FindModule;
    std::function<gcn::Image*(int id, int language)> LangImage;
    std::function<std::string(int id, const std::string& text, int language)> LangText;
    std::function<std::string(const std::string& name)> DBParam;   // this station's row
    std::function<std::string(const std::string& name)> AppParam;  // application parameter
    std::function<void(const std::string& file)> PlaySound;
    std::function<void(const std::string& name, void* data)> RaiseAction;
    std::function<uint32_t()> Ticks;
};

TBridgeHooks& Hooks();

// Modules whose interface header this library is not built with can still be
// handed to the panels: the owner registers how its module converts to the
// interface the panel statics hold (for example "MoneyAcceptor1" to
// TMoneyAcceptor*). Call before the first panel is built.
void RegisterModuleCast(const std::string& name, std::function<void*(void* module)> cast);

void* FindModule(const std::string& name);
gcn::Image* LangImage(TLangMessages* lang, int id, int language);
std::string LangText(TLangMessages* lang, int id, const std::string& text, int language);
// Text of a configuration row of this station from the game DB service.
std::string StationParamFromDB(TGameDBSrv* db, const std::string& name);
// Text of this station's application parameter (the parameter manager).
std::string AppParam(const std::string& name);
void PlaySound(const std::string& file);
void RaiseAction(const std::string& name, void* data);
uint32_t Ticks();
std::string ToUpper(const std::string& text);

// A caption given as a text and a message number of "LangMessages1", as
// labels and buttons take it: below 0 nothing, 0 the text unchanged, above 0
// the message's picture text when there is one (the text caption is then left
// as it was), else its translated text with the given text as default.
// *picture becomes the picture or null; *caption is changed only when the
// caption is a text.
void ResolveCaption(TLangMessages* lang, const std::string& text, int id, int language, gcn::Image** picture,
                    std::string* caption);

}  // namespace guicomp
