#include "WinRecorder.h"

#include <firebird/Interface.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Firebird;

namespace gm {

struct WinRecorder::Impl {
    IMaster* master = fb_get_master_interface();
    IProvider* provider = nullptr;
    IAttachment* attachment = nullptr;
};

namespace {

std::string StatusText(IMaster* master, const FbException& e) {
    char buf[512];
    master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    return buf;
}

// Writes an integer into a message field of whatever integer type the engine described.
void PutInt(IMessageMetadata* meta, ThrowStatusWrapper* st, unsigned i, unsigned char* buf, long long v) {
    unsigned off = meta->getOffset(st, i);
    unsigned nullOff = meta->getNullOffset(st, i);
    *reinterpret_cast<short*>(buf + nullOff) = 0;
    switch (meta->getType(st, i) & ~1u) {
    case SQL_SHORT: { short x = static_cast<short>(v); std::memcpy(buf + off, &x, sizeof x); break; }
    case SQL_LONG: { int x = static_cast<int>(v); std::memcpy(buf + off, &x, sizeof x); break; }
    default: { ISC_INT64 x = v; std::memcpy(buf + off, &x, sizeof x); break; }
    }
}

bool GetInt(IMessageMetadata* meta, ThrowStatusWrapper* st, unsigned i, const unsigned char* buf, long long* v) {
    if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(st, i))) return false;
    unsigned off = meta->getOffset(st, i);
    switch (meta->getType(st, i) & ~1u) {
    case SQL_SHORT: { short x; std::memcpy(&x, buf + off, sizeof x); *v = x; break; }
    case SQL_LONG: { int x; std::memcpy(&x, buf + off, sizeof x); *v = x; break; }
    default: { ISC_INT64 x; std::memcpy(&x, buf + off, sizeof x); *v = x; break; }
    }
    return true;
}

}  // namespace

WinRecorder::WinRecorder(const std::string& database, const std::string& user, const std::string& password)
    : impl_(new Impl), database_(database), user_(user), password_(password) {}

WinRecorder::~WinRecorder() {
    Disconnect();
    delete impl_;
}

bool WinRecorder::Connect() {
    if (impl_->attachment) return true;
    ThrowStatusWrapper st(impl_->master->getStatus());
    IXpbBuilder* dpb = nullptr;
    try {
        if (!impl_->provider) impl_->provider = impl_->master->getDispatcher();
        dpb = impl_->master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, user_.c_str());
        dpb->insertString(&st, isc_dpb_password, password_.c_str());
        impl_->attachment = impl_->provider->attachDatabase(&st, database_.c_str(), dpb->getBufferLength(&st),
                                                            dpb->getBuffer(&st));
        lastError_.clear();
    } catch (const FbException& e) {
        lastError_ = "cannot connect to " + database_ + ": " + StatusText(impl_->master, e);
        impl_->attachment = nullptr;
    }
    if (dpb) dpb->dispose();
    st.dispose();
    return impl_->attachment != nullptr;
}

void WinRecorder::Disconnect() {
    if (impl_->attachment) {
        ThrowStatusWrapper st(impl_->master->getStatus());
        try {
            impl_->attachment->detach(&st);
        } catch (const FbException&) {
            impl_->attachment->release();
        }
        st.dispose();
        impl_->attachment = nullptr;
    }
    if (impl_->provider) {
        impl_->provider->release();
        impl_->provider = nullptr;
    }
}

int WinRecorder::CallProcedure(const char* sql, long long gameId, int number, bool withNumber) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connect()) return -100;
        ThrowStatusWrapper st(impl_->master->getStatus());
        ITransaction* tra = nullptr;
        IStatement* stmt = nullptr;
        IMessageMetadata* in = nullptr;
        IMessageMetadata* out = nullptr;
        int result = -100;
        bool lostLink = false;
        try {
            tra = impl_->attachment->startTransaction(&st, 0, nullptr);
            stmt = impl_->attachment->prepare(&st, tra, 0, sql, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
            in = stmt->getInputMetadata(&st);
            out = stmt->getOutputMetadata(&st);
            std::vector<unsigned char> inBuf(in->getMessageLength(&st));
            std::vector<unsigned char> outBuf(out->getMessageLength(&st));
            PutInt(in, &st, 0, inBuf.data(), gameId);
            if (withNumber) PutInt(in, &st, 1, inBuf.data(), number);
            stmt->execute(&st, tra, in, inBuf.data(), out, outBuf.data());
            long long r = 0;
            result = GetInt(out, &st, 0, outBuf.data(), &r) ? static_cast<int>(r) : 0;
            tra->commit(&st);
            tra = nullptr;
            lastError_.clear();
        } catch (const FbException& e) {
            lastError_ = StatusText(impl_->master, e);
            const ISC_STATUS* s = e.getStatus()->getErrors();
            lostLink = s[1] == isc_network_error || s[1] == isc_net_read_err || s[1] == isc_net_write_err ||
                       s[1] == isc_shutdown || s[1] == isc_att_shutdown || s[1] == isc_lost_db_connection;
            result = -100;
            if (tra) {
                try { tra->rollback(&st); } catch (const FbException&) { tra->release(); }
                tra = nullptr;
            }
        }
        if (in) in->release();
        if (out) out->release();
        if (stmt) {
            try { stmt->free(&st); } catch (const FbException&) { stmt->release(); }
        }
        st.dispose();
        if (!lostLink) return result;
        // The server went away: connect again once and repeat the booking.
        if (impl_->attachment) {
            impl_->attachment->release();
            impl_->attachment = nullptr;
        }
    }
    return -100;
}

int WinRecorder::OpenGame(long long gameId) {
    return CallProcedure("SELECT RESULT FROM G_OPEN_GAME(?)", gameId, 0, false);
}

int WinRecorder::SetWinNumber(long long gameId, int number) {
    return CallProcedure("SELECT RESULT FROM G_SET_WIN_NUM(?, ?)", gameId, number, true);
}

int WinRecorder::JackpotStatus(const std::string& jackpotId, int* potCents, std::string* status) {
    if (!Connect()) return -100;
    ThrowStatusWrapper st(impl_->master->getStatus());
    ITransaction* tra = nullptr;
    IStatement* stmt = nullptr;
    IMessageMetadata* in = nullptr;
    IMessageMetadata* out = nullptr;
    int result = -100;
    bool lostLink = false;
    try {
        tra = impl_->attachment->startTransaction(&st, 0, nullptr);
        stmt = impl_->attachment->prepare(&st, tra, 0,
                                          "SELECT RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS, RES_RESULT FROM J_STATUS(?)",
                                          SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        in = stmt->getInputMetadata(&st);
        out = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> inBuf(in->getMessageLength(&st));
        std::vector<unsigned char> outBuf(out->getMessageLength(&st));
        // The id as the VARCHAR the procedure declares, cut to its length.
        unsigned cap = in->getLength(&st, 0);
        if ((in->getType(&st, 0) & ~1u) != SQL_VARYING) throw std::runtime_error("unexpected J_STATUS parameter");
        std::string id = jackpotId.substr(0, cap);
        unsigned short len = static_cast<unsigned short>(id.size());
        std::memcpy(inBuf.data() + in->getOffset(&st, 0), &len, sizeof len);
        std::memcpy(inBuf.data() + in->getOffset(&st, 0) + sizeof len, id.data(), id.size());
        *reinterpret_cast<short*>(inBuf.data() + in->getNullOffset(&st, 0)) = 0;
        stmt->execute(&st, tra, in, inBuf.data(), out, outBuf.data());
        long long pot = 0, res = -1;
        bool havePot = GetInt(out, &st, 0, outBuf.data(), &pot);
        GetInt(out, &st, 2, outBuf.data(), &res);
        std::string text;
        if (!*reinterpret_cast<const short*>(outBuf.data() + out->getNullOffset(&st, 1)) &&
            (out->getType(&st, 1) & ~1u) == SQL_VARYING) {
            unsigned short n;
            std::memcpy(&n, outBuf.data() + out->getOffset(&st, 1), sizeof n);
            text.assign(reinterpret_cast<const char*>(outBuf.data() + out->getOffset(&st, 1) + sizeof n), n);
        }
        tra->commit(&st);
        tra = nullptr;
        result = res == 0 && havePot ? 0 : -1;
        if (result == 0) {
            *potCents = static_cast<int>(pot);
            *status = text;
        }
        lastError_.clear();
    } catch (const FbException& e) {
        lastError_ = StatusText(impl_->master, e);
        const ISC_STATUS* s = e.getStatus()->getErrors();
        lostLink = s[1] == isc_network_error || s[1] == isc_net_read_err || s[1] == isc_net_write_err ||
                   s[1] == isc_shutdown || s[1] == isc_att_shutdown || s[1] == isc_lost_db_connection;
        result = -100;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        result = -100;
    }
    if (tra) {
        try { tra->rollback(&st); } catch (const FbException&) { tra->release(); }
    }
    if (in) in->release();
    if (out) out->release();
    if (stmt) {
        try { stmt->free(&st); } catch (const FbException&) { stmt->release(); }
    }
    st.dispose();
    if (lostLink && impl_->attachment) {
        impl_->attachment->release();  // connect again on the next call
        impl_->attachment = nullptr;
    }
    return result;
}

long long WinRecorder::LastGameId() {
    if (!Connect()) return -1;
    ThrowStatusWrapper st(impl_->master->getStatus());
    ITransaction* tra = nullptr;
    IResultSet* rs = nullptr;
    IStatement* stmt = nullptr;
    IMessageMetadata* out = nullptr;
    long long last = -1;
    try {
        tra = impl_->attachment->startTransaction(&st, 0, nullptr);
        stmt = impl_->attachment->prepare(&st, tra, 0, "SELECT CAST(COALESCE(MAX(GAME_ID), 0) AS BIGINT) FROM GAMES",
                                                      SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        out = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buf(out->getMessageLength(&st));
        rs = stmt->openCursor(&st, tra, nullptr, nullptr, out, 0);
        if (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            long long v = 0;
            last = GetInt(out, &st, 0, buf.data(), &v) ? v : 0;
        }
        rs->close(&st);
        rs = nullptr;
        stmt->free(&st);
        stmt = nullptr;
        tra->commit(&st);
        tra = nullptr;
    } catch (const FbException& e) {
        lastError_ = StatusText(impl_->master, e);
        last = -1;
        if (rs) rs->release();
        if (stmt) stmt->release();
        if (tra) {
            try { tra->rollback(&st); } catch (const FbException&) { tra->release(); }
        }
    }
    if (out) out->release();
    st.dispose();
    return last;
}

}  // namespace gm
