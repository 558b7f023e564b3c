// TString: the SAS stack's growable NUL-terminated text, with its BCD, hex
// and code-table helpers.
#pragma once

#include <cstdarg>
#include <cstdint>

class TString {
public:
    char* pText;
    int Capacity;
    int Length;

    // The stack calls Init before first use and Close after last use; the
    // constructor and destructor make forgotten calls harmless.
    TString() : pText(nullptr), Capacity(0), Length(0) {}
    TString(const TString& other);
    explicit TString(const char* text);
    ~TString() { Close(); }

    void Init();
    void Close();
    char* GetBuffer(int n);
    operator char const*() const { return pText; }
    operator char*() { return pText; }
    const char* c_str() const { return pText ? pText : ""; }

    int SetValue(char const* text);
    TString& operator=(char const* text);
    TString& operator=(const TString& other);
    TString& operator=(char c);
    int SetValue(int v);
    TString& operator=(int v);
    int SetValue(unsigned int v);
    int SetValue(unsigned long long v);
    int SetValue(unsigned char c);
    void SetSafe(char const* text);
    // printf-style; the result is cut to 16383 characters (counted in the
    // return value as formatted, cut or not).
    int Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char* fmt, va_list ap);

    int Append(const char* text);
    int Append(char c);
    int AppendToFront(const char* text, int count);

    int Compare(const char* text) const;
    int operator==(const char* text) const { return Compare(text) == 0; }
    int operator!=(const char* text) const { return Compare(text) != 0; }
    int operator==(TString& other) const;
    int operator!=(TString& other) const;

    int GetInt(int* out) const;
    int GetUnsignedInt(unsigned int* out) const;
    int GetUnsignedInt64(unsigned long long* out) const;
    int GetHexInt(unsigned int* out) const;
    int GetHexChar(unsigned char* out) const;
    int GetDouble(double* out) const;

    int Find(const char* pattern, int start) const;
    int Count(const char* pattern) const;
    TString Mid(int start, int count) const;
    int Subtract(const char* separator, TString* front);

    int ToHex(const char* data, int n, int oneDigit);
    int FromHex(char** out) const;
    int Get2HexAsChar(int pos, unsigned char* out) const;

    static int CreateSafeMutex();
    TString GetSafe() const;

private:
    int setFormatted(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void emptyText();
};

TString operator+(const TString& a, const TString& b);
TString operator+(const TString& a, const char* b);
TString operator+(const TString& a, char c);
TString operator+(const TString& a, unsigned int v);
TString operator+(const TString& a, int v);

// One row of a code-to-text table; a table ends with a row whose text is null.
struct Ips {
    int32_t code;
    const char* text;
};
char* FindMsg(const Ips* table, int code);

void StrToBCD(TString text, unsigned char* out, int n);
int BCDToStr(const char* data, int n, TString* out);
int SASHexDigitToInt(unsigned char c);
// A whole unsigned decimal text (no sign, no blank, no trailing text, no
// overflow): true and the value, else false.
bool ReadDecimal(const TString& t, unsigned long long* out);
