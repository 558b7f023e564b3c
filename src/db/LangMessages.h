// "LangMessages1": every text shown to players and operators, by message
// number and language, read once from the central database at Load and then
// answered from memory; picture texts (PNG per number and language) beside
// them. The base language 11 is the fallback for every missing text; a text
// the base language lacks is added to the database once with the caller's
// default.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "framework/AppModule.h"

namespace gcn {
class Image;
}
class TGameDBSrv;

#define DEF_BASE_LANGUAGE 11

class TLangMessage {
public:
    int MsgID;
    int MsgSubID;
    std::string Message;
    TLangMessage(int id, int subId, std::string text) : MsgID(id), MsgSubID(subId), Message(std::move(text)) {}
    ~TLangMessage() {
        MsgID = -1;
        MsgSubID = -1;
        Message.clear();
    }
};

class TLangDescriptor {
public:
    int LangID;
    std::string LangCaption;
    std::vector<TLangMessage*> Messages;

    TLangDescriptor(int id, std::string caption) : LangID(id), LangCaption(std::move(caption)) {}
    ~TLangDescriptor();

    std::string GetMessage(int id);
    // Like GetMessage with the default where GetMessage gives "?"; in the base
    // language a missing text is added to the database (once per process).
    std::string GetMessage2(int id, std::string text);
    int AddLangMessage(int id, int subId, std::string text);

private:
    const TLangMessage* Find(int id) const;
};

// The service through which the base language inserts missing texts.
extern TGameDBSrv* tmpDBSrv;

class TLangMessages : public velmo::TAppModule {
public:
    int CurrentLangID = -1;
    TGameDBSrv* pGameDBSrv = nullptr;
    std::vector<TLangDescriptor*> Descriptors;
    enum { IMG_ROWS = 10, IMG_COLS = 1200 };
    gcn::Image* ImgCache[IMG_ROWS][IMG_COLS];

    TLangMessages();
    ~TLangMessages() override;

    int Load(void* pInitData) override;
    int Unload() override;

    std::string GetMessage(int id, int language = -1);
    std::string GetMessage2(int id, std::string text, int language = -1);
    gcn::Image* GetImgMessage(int id, int language = -1);
    TLangDescriptor* GetDescriptor(int langId);
    std::string GetLangCaption(int language = -1);
    int NextLanguage();
    int GetNextLangID();
    int AddDescriptor(int langId, std::string caption);
    int LoadLangDescriptions();
    int LoadLangMessages();

    // Where picture texts are looked up (the "ImageDir" parameter when empty).
    std::string ImageDir;
};
