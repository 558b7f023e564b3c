// The widgets' one way to the rest of the terminal: modules by name, texts, parameters, sounds, actions.
#include "gui/comp/GuiBridge.h"

#include <map>
#include "framework/Application.h"
#include "framework/MyUtils.h"

// Interfaces of the modules the panels keep pointers to. A module found by its
// instance name is converted to the interface stored under that name; the
// interfaces derive from velmo::TAppModule, so the conversion is a static one.
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "game/Bets.h"
#include "game/GameClient.h"
#include "station/JackpotClient.h"

namespace guicomp {

TBridgeHooks& Hooks() {
    static TBridgeHooks hooks;
    return hooks;
}

namespace {
std::map<std::string, std::function<void*(void*)>>& Casts() {
    static std::map<std::string, std::function<void*(void*)>> casts;
    return casts;
}

template <class T>
void* As(velmo::TAppModule* m) {
    return m ? static_cast<void*>(static_cast<T*>(m)) : nullptr;
}
}  // namespace

void RegisterModuleCast(const std::string& name, std::function<void*(void* module)> cast) {
    Casts()[name] = std::move(cast);
}

void* FindModule(const std::string& name) {
    if (Hooks().FindModule)
        return Hooks().FindModule(name);
    if (!velmo::pApp || name.empty())
        return nullptr;
    velmo::TAppModule* m = velmo::pApp->GetModuleByName(name);
    if (!m)
        return nullptr;
    auto registered = Casts().find(name);
    if (registered != Casts().end())
        return registered->second(m);  // the argument is the velmo::TAppModule*
    if (name == "GameClient1")
        return As<TGameClient>(m);
    if (name == "Bets1")
        return As<TBets>(m);
    if (name == "LangMessages1")
        return As<TLangMessages>(m);
    if (name == "GameDBSrv1")
        return As<TGameDBSrv>(m);
    if (name == "CounterSystem1")
        return As<TCounterSystem>(m);
    if (name == "JackpotClient1")
        return As<TJackpotClient>(m);
    // A module whose interface the panels do not know: leave the pointer
    // empty rather than hand out a pointer of the wrong type.
    return nullptr;
}

gcn::Image* LangImage(TLangMessages* lang, int id, int language) {
    if (Hooks().LangImage)
        return Hooks().LangImage(id, language);
    if (lang)
        return lang->GetImgMessage(id, language);
    return nullptr;
}

std::string LangText(TLangMessages* lang, int id, const std::string& text, int language) {
    if (Hooks().LangText)
        return Hooks().LangText(id, text, language);
    if (lang)
        return lang->GetMessage2(id, text, language);
    return text;
}

std::string StationParamFromDB(TGameDBSrv* db, const std::string& name) {
    if (Hooks().DBParam)
        return Hooks().DBParam(name);
    if (db)
        return db->GetParamStrForIP(AppParam("ClientIP"), name);
    return std::string();
}

std::string AppParam(const std::string& name) {
    if (Hooks().AppParam)
        return Hooks().AppParam(name);
    if (!velmo::pApp)
        return std::string();
    velmo::TAppParam* p = velmo::pApp->GetParam(name, false);
    return p ? p->AsString() : std::string();
}

void PlaySound(const std::string& file) {
    if (Hooks().PlaySound) {
        Hooks().PlaySound(file);
        return;
    }
    if (velmo::pApp && !file.empty())
        velmo::pApp->PlaySound(file.c_str(), -1);
}

void RaiseAction(const std::string& name, void* data) {
    if (Hooks().RaiseAction) {
        Hooks().RaiseAction(name, data);
        return;
    }
    if (velmo::pApp)
        velmo::pApp->GenerateAction(name, data);
}

uint32_t Ticks() {
    if (Hooks().Ticks)
        return Hooks().Ticks();
    return velmo::GetTicks();
}

std::string ToUpper(const std::string& text) {
    return MyUtils::ToUppercase(text);
}

}  // namespace guicomp

namespace guicomp {

void ResolveCaption(TLangMessages* lang, const std::string& text, int id, int language, gcn::Image** picture,
                    std::string* caption) {
    *picture = nullptr;
    if (id < 0) {
        caption->clear();
    } else if (id == 0) {
        *caption = text;
    } else if (gcn::Image* img = LangImage(lang, id, language)) {
        *picture = img;
    } else {
        std::string t = LangText(lang, id, text, language);
        *caption = t.empty() ? text : t;
    }
}

}  // namespace guicomp
