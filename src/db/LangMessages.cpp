// "LangMessages1": translated texts and picture texts by message number.
#include "db/LangMessages.h"

#include <cstdint>
#include <cstdio>

#include <guichan.hpp>

#include "db/GameDBSrv.h"
#include "framework/Application.h"

// Set by TLangMessages::Load and used by TLangDescriptor::GetMessage2 to write missing
// base-language texts back to the database; it stays null until a Load finds the database service.
TGameDBSrv* tmpDBSrv = nullptr;

namespace {
// The failure mark of a picture-cache entry.
gcn::Image* const kNoImage = reinterpret_cast<gcn::Image*>(static_cast<intptr_t>(-1));

}  // namespace

// ---------------------------------------------------------------- descriptor

TLangDescriptor::~TLangDescriptor() {
    // The descriptor owns its messages and deletes each one here.
    for (TLangMessage* m : Messages)
        delete m;
    LangID = -1;
    LangCaption.clear();
    // Swapping with an empty vector gives back the storage itself, which clear() alone would keep.
    std::vector<TLangMessage*>().swap(Messages);
}

// A linear scan that returns the first match, so an earlier entry hides any later entry with the
// same number.
const TLangMessage* TLangDescriptor::Find(int id) const {
    for (const TLangMessage* m : Messages)
        if (m->MsgID == id)
            return m;
    return nullptr;
}

std::string TLangDescriptor::GetMessage(int id) {
    if (id < 0)
        return std::string();
    const TLangMessage* m = Find(id);
    // A stored text of "?" is returned as it is, so callers cannot tell it apart from a missing
    // message.
    return m ? m->Message : std::string("?");
}

std::string TLangDescriptor::GetMessage2(int id, std::string text) {
    if (id < 0)
        return std::string();
    const TLangMessage* m = Find(id);
    // A stored "?" counts as no translation, so the caller's text is used instead.
    if (m && m->Message != "?")
        return m->Message;
    // Only a message missing from the base language is added; a message stored as "?" is left
    // alone.
    if (LangID == DEF_BASE_LANGUAGE && !m) {
        // Added once: the text is kept in memory as well, so the next lookup (the
        // lock banner asks every frame) finds it without touching the database.
        if (tmpDBSrv)
            tmpDBSrv->tmpInsertLangMessage(id, text);
        AddLangMessage(id, 0, text);
    }
    return text;
}

int TLangDescriptor::AddLangMessage(int id, int subId, std::string text) {
    Messages.push_back(new TLangMessage(id, subId, std::move(text)));
    return 0;
}

// ---------------------------------------------------------------- module

TLangMessages::TLangMessages() {
    // A null entry means "not tried yet"; kNoImage means a load already failed.
    for (auto& row : ImgCache)
        for (auto& e : row)
            e = nullptr;
}

TLangMessages::~TLangMessages() {
    for (TLangDescriptor* d : Descriptors)
        delete d;
    // kNoImage is only a mark, not an image, so it is skipped when deleting.
    for (auto& row : ImgCache)
        for (auto& e : row)
            if (e && e != kNoImage)
                delete e;
}

int TLangMessages::Load(void*) {
    CurrentLangID = -1;
    for (TLangDescriptor* d : Descriptors)
        delete d;
    Descriptors.clear();
    // Without the "GameDBSrv1" module, Load returns -1 with no descriptors and CurrentLangID left
    // at -1.
    pGameDBSrv = pApplication ? dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1")) : nullptr;
    if (!pGameDBSrv)
        return -1;
    LoadLangDescriptions();
    LoadLangMessages();
    std::string own = pApplication->GetParam("ClientIP")->AsString();
    if (auto* srv = dynamic_cast<TGameDBSrvObject*>(pGameDBSrv))
        own = srv->OwnAddress();
    // The start language is the DEF_LANGUAGE value stored for this terminal's address, taken from
    // the database object when it is a TGameDBSrvObject and from the ClientIP parameter otherwise.
    CurrentLangID = pGameDBSrv->GetParamIntForIP(own, "DEF_LANGUAGE");
    for (auto& row : ImgCache)
        for (auto& e : row)
            e = nullptr;
    tmpDBSrv = pGameDBSrv;
    return 0;
}

int TLangMessages::Unload() {
    return 0;
}

int TLangMessages::LoadLangDescriptions() {
    if (!pGameDBSrv)
        return -1;
    pGameDBSrv->LoadLangDesc(this);
    return 0;
}

int TLangMessages::LoadLangMessages() {
    std::string currency = pApplication ? pApplication->GetParam("BILL_CURRENCY")->AsString() : std::string();
    for (TLangDescriptor* d : Descriptors) {
        if (pGameDBSrv)
            pGameDBSrv->LoadLangMsgs(d->LangID, this);
        // Message 2 holds the BILL_CURRENCY text in every language; because it is appended after
        // the database rows, a database row with number 2 is found first.
        d->AddLangMessage(2, 0, currency);
    }
    return 0;
}

int TLangMessages::AddDescriptor(int langId, std::string caption) {
    Descriptors.push_back(new TLangDescriptor(langId, std::move(caption)));
    return 0;
}

TLangDescriptor* TLangMessages::GetDescriptor(int langId) {
    for (TLangDescriptor* d : Descriptors)
        if (d->LangID == langId)
            return d;
    return nullptr;
}

std::string TLangMessages::GetMessage(int id, int language) {
    if (CurrentLangID == -1)
        CurrentLangID = DEF_BASE_LANGUAGE;
    if (language == -1)
        language = CurrentLangID;
    TLangDescriptor* d = GetDescriptor(language);
    if (!d)
        return "?";
    // Number 3 is reserved for the language caption and is never looked up in the messages.
    if (id == 3)
        return d->LangCaption;
    std::string s = d->GetMessage(id);
    if (s != "?")
        return s;
    // Falls back to the base language; for example, if language 5 lacks message 40, the base text
    // for 40 is returned, or "?" if the base lacks it too.
    TLangDescriptor* base = GetDescriptor(DEF_BASE_LANGUAGE);
    return base ? base->GetMessage(id) : std::string("?");
}

std::string TLangMessages::GetMessage2(int id, std::string text, int language) {
    if (CurrentLangID == -1)
        CurrentLangID = DEF_BASE_LANGUAGE;
    if (language == -1)
        language = CurrentLangID;
    TLangDescriptor* d = GetDescriptor(language);
    if (!d)
        return text;
    if (id == 3)
        return d->LangCaption;
    // Negative numbers are only rejected after the missing-descriptor and caption checks, so with
    // no descriptor the caller's text still comes back.
    if (id < 0)
        return std::string();
    std::string s = d->GetMessage(id);
    if (s != "?")
        return s;
    TLangDescriptor* base = GetDescriptor(DEF_BASE_LANGUAGE);
    // The base descriptor may store the caller's text as a new message here.
    return base ? base->GetMessage2(id, text) : text;
}

std::string TLangMessages::GetLangCaption(int language) {
    if (language == -1)
        language = CurrentLangID;
    TLangDescriptor* d = GetDescriptor(language);
    return d ? d->LangCaption : std::string();
}

gcn::Image* TLangMessages::GetImgMessage(int id, int language) {
    if (CurrentLangID == -1)
        CurrentLangID = DEF_BASE_LANGUAGE;
    if (language == -1)
        language = CurrentLangID;
    if (id > IMG_COLS - 1 || id < 0 || language < 0)
        return nullptr;
    // The row is the language modulo IMG_ROWS, so languages whose IDs differ by a multiple of
    // IMG_ROWS share one row of cached pictures.
    gcn::Image*& e = ImgCache[language % IMG_ROWS][id];
    if (e == kNoImage)
        return nullptr;
    if (e)
        return e;
    std::string dir = ImageDir;
    if (dir.empty() && pApplication)
        dir = pApplication->GetParam("ImageDir")->AsString();
    const std::string path = dir + "/TextImages/" + std::to_string(language) + "/" + std::to_string(id) + ".png";
    try {
        e = gcn::Image::load(path, true);
    } catch (...) {
        e = nullptr;
    }
    if (!e) {
        std::printf("Can not load: %s\n", path.c_str());
        // The failure is remembered so the file is not tried again and the message is printed only
        // once.
        e = kNoImage;
        return nullptr;
    }
    return e;
}

int TLangMessages::NextLanguage() {
    // Before Load has set a language, nothing changes and -1 is returned.
    if (CurrentLangID == -1)
        return -1;
    if (Descriptors.empty())
        return 0;
    CurrentLangID = GetNextLangID();
    return 0;
}

int TLangMessages::GetNextLangID() {
    if (CurrentLangID == -1)
        return -1;
    if (Descriptors.empty())
        return CurrentLangID;
    // Steps through Descriptors in load order and wraps around; with IDs 0, 1, 4 and current 4,
    // index 2 gives (2+1)%3 = 0, so the next ID is 0.
    for (size_t i = 0; i < Descriptors.size(); ++i)
        if (Descriptors[i]->LangID == CurrentLangID)
            return Descriptors[(i + 1) % Descriptors.size()]->LangID;
    // A current ID that matches no descriptor moves to the first one.
    return Descriptors.front()->LangID;
}
