// TString: growth rules, formatting, parsing, hex/BCD conversion and the
// process-wide lock for texts shared between threads.
#include "sas/TString.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex& safeMutex() {
    static std::mutex m;
    return m;
}
constexpr int kFormatArea = 16384;
}  // namespace

TString::TString(const TString& other) : pText(nullptr), Capacity(0), Length(0) {
    if (other.pText)
        SetValue(other.pText);
}

TString::TString(const char* text) : pText(nullptr), Capacity(0), Length(0) {
    SetValue(text ? text : "");
}

void TString::Init() {
    if (pText)
        free(pText);
    pText = nullptr;
    Capacity = 0;
    Length = 0;
}

void TString::Close() {
    if (pText)
        free(pText);
    pText = nullptr;
}

// Sizes are in characters without the terminator (each allocation adds one byte), and any request
// below 64 is raised to 64, so even an empty text gets a 64-character array.
char* TString::GetBuffer(int n) {
    if (n < 64)
        n = 64;
    if (!pText) {
        char* p = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
        if (!p)
            return nullptr;
        p[0] = 0;
        pText = p;
        Capacity = n;
        if (Length < 0 || Length > n)
            Length = 0;
        return pText;
    }
    if (Capacity >= n)
        return pText;
    // Growth adds 640 characters when the shortfall is under 640, which cuts reallocation during
    // repeated Append: capacity 64 asked for 100 becomes 740.
    if (n - Capacity < 640)
        n += 640;
    char* p = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (!p)
        return nullptr;
    // Length + 1 bytes are copied so the terminator moves along with the text.
    memcpy(p, pText, static_cast<size_t>(Length) + 1);
    free(pText);
    pText = p;
    Capacity = n;
    return pText;
}

int TString::SetValue(char const* text) {
    if (!text)
        text = "";
    int n = static_cast<int>(strlen(text));
    // Taking a tail of our own text, such as pText + 3, must not go through GetBuffer, which could
    // free the array being read; memmove handles the overlap.
    if (pText && text >= pText && text <= pText + Capacity) {
        // Copying from our own array: move within it.
        memmove(pText, text, static_cast<size_t>(n) + 1);
        Length = n;
        return 1;
    }
    if (!GetBuffer(n))
        return 0;
    memcpy(pText, text, static_cast<size_t>(n) + 1);
    Length = n;
    return 1;
}

TString& TString::operator=(char const* text) {
    SetValue(text);
    return *this;
}

TString& TString::operator=(const TString& other) {
    if (&other == this)
        return *this;
    SetValue(other.pText ? other.pText : "");
    return *this;
}

TString& TString::operator=(char c) {
    char t[2] = {c, 0};
    SetValue(t);
    return *this;
}

int TString::setFormatted(const char* fmt, ...) {
    // 64 bytes hold any formatted int, unsigned or unsigned long long with room to spare.
    char tmp[64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    return SetValue(tmp);
}

int TString::SetValue(int v) {
    return setFormatted("%d", v);
}
TString& TString::operator=(int v) {
    SetValue(v);
    return *this;
}
int TString::SetValue(unsigned int v) {
    return setFormatted("%u", v);
}
int TString::SetValue(unsigned long long v) {
    return setFormatted("%llu", v);
}
int TString::SetValue(unsigned char c) {
    char t[2] = {static_cast<char>(c), 0};
    return SetValue(t);
}

void TString::SetSafe(char const* text) {
    // Every TString shares this one process-wide mutex, so a SetSafe on one text waits for a
    // GetSafe on any other.
    std::lock_guard<std::mutex> lock(safeMutex());
    SetValue(text);
}

int TString::CreateSafeMutex() {
    (void)safeMutex();
    return 1;
}

TString TString::GetSafe() const {
    TString out;
    std::lock_guard<std::mutex> lock(safeMutex());
    // The copy is made under the lock and the caller keeps it, so later SetSafe calls cannot
    // change what it holds.
    out.SetValue(pText ? pText : "");
    return out;
}

int TString::FormatV(const char* fmt, va_list ap) {
    // Host texts can reach this: the work area is bounded and the text cut.
    char area[kFormatArea];
    // Output longer than 16383 characters is cut, but the returned n is vsnprintf's full would-be
    // length, so it can exceed Length; a negative n means an encoding error and leaves the text
    // empty.
    int n = vsnprintf(area, sizeof area, fmt ? fmt : "", ap);
    if (n < 0)
        area[0] = 0;
    SetValue(area);
    return n;
}

int TString::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = FormatV(fmt, ap);
    va_end(ap);
    return n;
}

int TString::Append(const char* text) {
    if (!text)
        return 1;
    int n = static_cast<int>(strlen(text));
    if (n == 0 && pText)
        return 1;
    // The text lies inside our own array, so it is copied first, because GetBuffer may free that
    // array before memcpy reads it.
    if (pText && text >= pText && text <= pText + Capacity) {
        TString copy(text);
        return Append(copy.pText);
    }
    if (!GetBuffer(Length + n))
        return 0;
    memcpy(pText + Length, text, static_cast<size_t>(n) + 1);
    Length += n;
    return 1;
}

int TString::Append(char c) {
    if (c == 0)
        return 1;
    char t[2] = {c, 0};
    return Append(t);
}

int TString::AppendToFront(const char* text, int count) {
    if (count <= 0 || !text)
        return 1;
    int k = static_cast<int>(strlen(text));
    // The prefix is text repeated count times: "7" with "0" and count 3 becomes "0007".
    int add = count * k;
    if (!GetBuffer(Length + add + 1))
        return 0;
    memmove(pText + add, pText, static_cast<size_t>(Length) + 1);
    for (int i = 0; i < count; i++)
        memcpy(pText + i * k, text, static_cast<size_t>(k));
    Length += add;
    return 1;
}

int TString::Compare(const char* text) const {
    return strcmp(c_str(), text ? text : "");
}
int TString::operator==(TString& other) const {
    // GetBuffer(0) gives other an array when it had none, so an empty operand compares as ""
    // instead of a null pointer.
    return Compare(other.GetBuffer(0)) == 0;
}
int TString::operator!=(TString& other) const {
    return Compare(other.GetBuffer(0)) != 0;
}

int TString::GetInt(int* out) const {
    int v;
    // sscanf skips leading blanks and ignores trailing text: "12abc" yields 12, and only text with
    // no leading number fails.
    if (sscanf(c_str(), "%d", &v) != 1)
        return 0;
    *out = v;
    return 1;
}
int TString::GetUnsignedInt(unsigned int* out) const {
    unsigned int v;
    if (sscanf(c_str(), "%u", &v) != 1)
        return 0;
    *out = v;
    return 1;
}
int TString::GetUnsignedInt64(unsigned long long* out) const {
    unsigned long long v;
    if (sscanf(c_str(), "%llu", &v) != 1)
        return 0;
    *out = v;
    return 1;
}
int TString::GetHexInt(unsigned int* out) const {
    unsigned int v;
    if (sscanf(c_str(), "%x", &v) != 1)
        return 0;
    *out = v;
    return 1;
}
int TString::GetHexChar(unsigned char* out) const {
    // At most two characters are accepted, so "1F" gives 0x1F while "100" is refused instead of
    // being cut.
    if (Length > 2)
        return 0;
    unsigned int v;
    if (sscanf(c_str(), "%2x", &v) != 1)
        return 0;
    *out = static_cast<unsigned char>(v);
    return 1;
}
int TString::GetDouble(double* out) const {
    double v;
    if (sscanf(c_str(), "%lg", &v) != 1)
        return 0;
    *out = v;
    return 1;
}

int TString::Find(const char* pattern, int start) const {
    // A start at or past Length returns -1, so an empty text never matches, not even an empty
    // pattern.
    if (start < 0 || start >= Length || !pText || !pattern)
        return -1;
    const char* p = strstr(pText + start, pattern);
    return p ? static_cast<int>(p - pText) : -1;
}

int TString::Count(const char* pattern) const {
    if (!pattern || !*pattern || !pText)
        return 0;
    int n = 0;
    size_t k = strlen(pattern);
    // The search moves past each whole match, so matches never overlap: "aaa" holds "aa" once.
    for (const char* p = strstr(pText, pattern); p; p = strstr(p + k, pattern))
        n++;
    return n;
}

TString TString::Mid(int start, int count) const {
    TString out;
    out.GetBuffer(0);
    out.Length = 0;
    // A negative start counts as 0, and a count of -1 or one running past the end is cut to the
    // rest: Mid(2, -1) of "abcde" is "cde".
    if (start < 0)
        start = 0;
    if (count == -1 || count > Length - start)
        count = Length - start;
    if (count < 1 || !pText)
        return out;
    if (!out.GetBuffer(count))
        return out;
    memcpy(out.pText, pText + start, static_cast<size_t>(count));
    out.pText[count] = 0;
    out.Length = count;
    return out;
}

void TString::emptyText() {
    // A string that has an array keeps it and only gets its terminator reset, with no
    // reallocation.
    if (Capacity < 1 || !pText) {
        SetValue("");
    } else {
        pText[0] = 0;
        Length = 0;
    }
}

// Splits off the text before the first separator into front and keeps the rest here, skipping the
// one character at the match: "12~cash~0" with "~" leaves front "12" and this "cash~0". With no
// separator the whole text moves to front and 1 is still returned; only an empty text returns 0,
// which ends a loop that peels off fields.
int TString::Subtract(const char* separator, TString* front) {
    if (front)
        front->emptyText();
    int p = Find(separator, 0);
    if (p < 0) {
        if (Length <= 0)
            return 0;
        if (front)
            front->SetValue(pText);
        emptyText();
        return 1;
    }
    if (front) {
        TString head = Mid(0, p);
        front->SetValue(head.pText);
    }
    TString rest = Mid(p + 1, -1);
    SetValue(rest.pText);
    return 1;
}

// Each byte becomes two lowercase hex digits, so {0x0A, 0xFF} becomes "0aff"; the old array is
// freed and the capacity set exactly to the new length.
int TString::ToHex(const char* data, int n, int oneDigit) {
    if (n <= 0 || !data)
        return 0;
    int k = oneDigit ? 1 : 2;
    char* p = static_cast<char*>(malloc(static_cast<size_t>(n) * k + 1));
    if (!p)
        return 0;
    for (int i = 0; i < n; i++) {
        char tmp[8];
        snprintf(tmp, sizeof tmp, k == 2 ? "%02x" : "%1x", static_cast<unsigned char>(data[i]));
        memcpy(p + i * k, tmp, static_cast<size_t>(k));
    }
    p[n * k] = 0;
    if (pText)
        free(pText);
    pText = p;
    Capacity = n * k;
    Length = n * k;
    return 1;
}

bool ReadDecimal(const TString& t, unsigned long long* out) {
    const char* s = t.c_str();
    if (!*s)
        return false;
    unsigned long long v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            return false;
        // Overflow shows when dividing by ten does not give back the old value, so
        // "18446744073709551616" is refused instead of wrapping; empty text and any non-digit also
        // return false.
        unsigned long long next = v * 10 + static_cast<unsigned>(*s - '0');
        if (next / 10 != v)
            return false;
        v = next;
    }
    *out = v;
    return true;
}

int SASHexDigitToInt(unsigned char c) {
    c = static_cast<unsigned char>(tolower(c));
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // A character that is not a hex digit reads as 0, so "g1" parses as 0x01 and no error is
    // reported.
    return 0;
}

int TString::Get2HexAsChar(int pos, unsigned char* out) const {
    if (pos < 0 || pos + 2 > Length || !pText)
        return 0;
    *out = static_cast<unsigned char>(SASHexDigitToInt(pText[pos]) * 16 + SASHexDigitToInt(pText[pos + 1]));
    return 1;
}

int TString::FromHex(char** out) const {
    // An odd length drops the last digit; the caller owns the malloc'd bytes in *out and must free
    // them, and *out is null when the allocation fails.
    int n = Length / 2;
    char* p = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    *out = p;
    if (!p)
        return 0;
    for (int i = 0; i < n; i++) {
        unsigned char b = 0;
        Get2HexAsChar(2 * i, &b);
        p[i] = static_cast<char>(b);
    }
    p[n] = 0;
    return 1;
}

namespace {
TString joined(const TString& a, const char* b) {
    TString out;
    out.SetValue(a.c_str());
    out.Append(b);
    return out;
}
}  // namespace

TString operator+(const TString& a, const TString& b) {
    return joined(a, b.c_str());
}
TString operator+(const TString& a, const char* b) {
    return joined(a, b ? b : "");
}
TString operator+(const TString& a, char c) {
    char t[2] = {c, 0};
    return joined(a, t);
}
TString operator+(const TString& a, unsigned int v) {
    char t[16];
    snprintf(t, sizeof t, "%u", v);
    return joined(a, t);
}
TString operator+(const TString& a, int v) {
    char t[16];
    snprintf(t, sizeof t, "%d", v);
    return joined(a, t);
}

char* FindMsg(const Ips* table, int code) {
    static thread_local char txtTmp[256];
    // The table ends at a row whose text is null; a code that is not found is written into a
    // thread-local buffer that the next miss on the same thread overwrites.
    for (const Ips* row = table; row && row->text; row++)
        if (row->code == code)
            return const_cast<char*>(row->text);
    snprintf(txtTmp, sizeof txtTmp, "INVALID TEXT NUM %d", code);
    return txtTmp;
}

void StrToBCD(TString text, unsigned char* out, int n) {
    for (int i = 0; i < n; i++) {
        // Digits are read from the right and packed right-aligned, with missing digits as 0:
        // "1234" into 3 bytes gives 00 12 34; each character is masked to its low four bits.
        int p = text.Length - 1 - 2 * i;
        int lo = p >= 0 ? (text.pText[p] - '0') & 0x0F : 0;
        int hi = p - 1 >= 0 ? (text.pText[p - 1] - '0') & 0x0F : 0;
        out[n - 1 - i] = static_cast<unsigned char>(hi << 4 | lo);
    }
}

int BCDToStr(const char* data, int n, TString* out) {
    out->SetValue("");
    // n below 1 returns 0 and leaves out empty; otherwise each nibble becomes one character, so
    // {0x12, 0x34} gives "1234".
    if (n < 1)
        return 0;
    for (int i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        out->Append(static_cast<char>('0' + (b >> 4)));
        out->Append(static_cast<char>('0' + (b & 0x0F)));
    }
    return 1;
}
