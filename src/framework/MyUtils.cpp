// Small helpers for texts, numbers, time, hexadecimal and polygons.
#include "framework/MyUtils.h"

#include "framework/Seams.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace MyUtils {

namespace {
// A LastTime later than now is read as a wrap of the tick counter and pulled back to now. Due
// means strictly more than Interval has passed: LastTime 1000 and Interval 500 are not due at now
// 1500 but are at 1501. LastTime 0 is always due.
bool DueAt(Uint32& LastTime, Uint32 Interval, Uint32 now, bool UpdateLastTime) {
    if (LastTime > now) {
        printf("SDLGetTicks overflow detected\n");
        LastTime = now;
    }
    bool due = (Uint32)(LastTime + Interval) < now || LastTime == 0;
    if (due && UpdateLastTime)
        LastTime = now;
    return due;
}
}  // namespace

bool IsTime(Uint32& LastTime, Uint32 Interval, bool UpdateLastTime) {
    return DueAt(LastTime, Interval, velmo::GetTicks(), UpdateLastTime);
}

bool IsTimeAt(Uint32& LastTime, Uint32 Interval, Uint32 now, bool UpdateLastTime) {
    // Set after `now` was read (a timer restarted during a pass over the
    // tasks): not due yet, and no wrap of the tick.
    if (LastTime > now && LastTime - now < kLaterThanNowMs)
        return false;
    return DueAt(LastTime, Interval, now, UpdateLastTime);
}

// ---------------- numbers to text ----------------

std::string itoa(long val, int base) {
    // Only bases 2 to 16 are handled; others give an empty string.
    if (base < 2 || base > 16)
        return std::string();
    if (val == 0)
        return "0";
    static const char digits[] = "0123456789abcdef";
    // Work in unsigned so that the most negative value converts too.
    unsigned long u = val < 0 ? 0UL - (unsigned long)val : (unsigned long)val;
    char buf[80];
    int pos = sizeof(buf) - 1;
    buf[pos] = '\0';
    while (u != 0 && pos > 1) {
        buf[--pos] = digits[u % (unsigned)base];
        u /= (unsigned)base;
    }
    if (val < 0)
        buf[--pos] = '-';
    return std::string(buf + pos);
}

std::string itoa2(long val, int base) {
    return itoa(val, base);
}

// Result must hold 32 bytes, which are all zeroed first. A result longer than 31 characters, such
// as a base-2 form of a large long, leaves Result empty.
void itoa(long val, char* Result, int base) {
    if (!Result)
        return;
    std::string s = itoa(val, base);
    memset(Result, 0, 32);
    if (s.size() <= 31)
        memcpy(Result, s.data(), s.size());
}

std::string double2string(double value) {
    std::ostringstream os;
    // Twelve significant digits in the shortest form, so 0.1 prints as "0.1".
    os << std::setprecision(12) << value;
    return os.str();
}

std::string CurrencyToString(double value) {
    std::ostringstream os;
    // The classic locale makes the decimal mark a dot whatever the global locale is; two fixed
    // decimals, so 3.5 gives "3.50".
    os.imbue(std::locale::classic());
    os << std::fixed << std::setprecision(2) << value;
    return os.str();
}

std::string FloatToString(double value) {
    char buf[64];
    // Three significant digits, switching to exponent form for large values: 1234.5 gives
    // "1.23e+03".
    snprintf(buf, sizeof(buf), "%.3g", value);
    return buf;
}

double round(double n, unsigned int d) {
    double p = std::pow(10.0, (double)d);
    // Rounds half upward: round(3.14159, 2) computes floor(314.659) / 100 = 3.14, and round(-2.5,
    // 0) gives -2.
    return std::floor(n * p + 0.5) / p;
}

// ---------------- texts ----------------

std::string trim(std::string str) {
    trimString(str);
    return str;
}

void trimString(std::string& str) {
    // Only the space character is trimmed; tabs and newlines stay. A string of spaces alone
    // becomes empty.
    size_t b = str.find_first_not_of(' ');
    if (b == std::string::npos) {
        str.clear();
        return;
    }
    size_t e = str.find_last_not_of(' ');
    str = str.substr(b, e - b + 1);
}

std::string ToUppercase(std::string Input) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (auto& c : Input)
        c = (char)toupper((unsigned char)c);
    return Input;
}

// Copies the leading digits into only_number and stops at the first other character or when
// capacity leaves room only for the terminator; "12a3" gives "12" and returns 2. A null number
// gives an empty result.
int ValidateNumber(const char* number, char* only_number, size_t capacity) {
    if (!only_number || capacity == 0)
        return 0;
    int n = 0;
    if (number) {
        while (number[n] >= '0' && number[n] <= '9' && (size_t)n + 1 < capacity) {
            only_number[n] = number[n];
            n++;
        }
    }
    only_number[n] = '\0';
    return n;
}

namespace {
const char* const kOnes[10] = {"", "ONE ", "TWO ", "THREE ", "FOUR ", "FIVE ", "SIX ", "SEVEN ", "EIGHT ", "NINE "};
const char* const kTeens[10] = {"TEN ",     "ELEVEN ",  "TWELVE ",    "THIRTEEN ", "FOURTEEN ",
                                "FIFTEEN ", "SIXTEEN ", "SEVENTEEN ", "EIGHTEEN ", "NINETEEN "};
const char* const kTens[10] = {"",       "",       "TWENTY ",  "THIRTY ", "FOURTY ",
                               "FIFTY ", "SIXTY ", "SEVENTY ", "EIGHTY ", "NINETY "};
// Scale word of the group whose units digit stands d digits from the right
// end (d = 4, 7, ... 64).
const char* const kScale[21] = {
    "THOUNSAND ",     "MILLION ",        "BILLION ",           "TRILLION ",      "QUADRILLION ",  "QUINTILLION ",
    "SEXTILLION ",    "SEPTILLION ",     "OCTILLION ",         "NONILLION ",     "DECILLION ",    "UNDECILLION ",
    "DUODECILLION ",  "TREDECILLION ",   "QUATTUORDECILLION ", "QUINDECILLION ", "SEXDECILLION ", "SEPTENDECILLION ",
    "OCTODECILLION ", "NOVEMDECILLION ", "VIGINTILLION "};

// A character that is not a digit reads as 0, so it adds no word.
int DigitAt(const std::string& s, size_t i) {
    char c = s[i];
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}
}  // namespace

// d is a digit's position from the right end. For "1234", the 1 at d 4 gives ONE and the thousands
// scale word; then come TWO HUNDRED, THIRTY and FOUR. An empty string or all zeros gives an empty
// string.
std::string NumberToText(const std::string& only_number) {
    std::string out;
    const size_t n = only_number.size();
    bool groupHasWord = false;
    for (size_t i = 0; i < n; i++) {
        size_t d = n - i;
        int k = DigitAt(only_number, i);
        switch (d % 3) {
            case 0:  // hundreds
                // Each three-digit group's flag resets at its hundreds digit, so an all-zero group
                // such as the middle of "1000000" adds no scale word.
                groupHasWord = false;
                if (k != 0) {
                    out += kOnes[k];
                    out += "HUNDRED ";
                    groupHasWord = true;
                }
                break;
            case 2:  // tens
                if (k == 1) {
                    out += kTeens[DigitAt(only_number, i + 1)];
                    groupHasWord = true;
                    i++;  // the units digit goes with the teen word
                    // d is recomputed for the skipped units digit, so "15000" still gets its scale
                    // word after FIFTEEN at d 4.
                    d = n - i;
                } else if (k >= 2) {
                    out += kTens[k];
                    groupHasWord = true;
                }
                break;
            default:  // units
                if (k != 0) {
                    out += kOnes[k];
                    groupHasWord = true;
                }
                break;
        }
        // Positions past 64 digits get no scale word, since kScale ends there.
        if (d % 3 == 1 && d >= 4 && d <= 64 && groupHasWord)
            out += kScale[(d - 4) / 3];
    }
    return out;
}

bool IsEmailAddressValid(const char* address) {
    if (!address)
        return false;
    static const char* const specials = "()<>@,;:\\\"[]";
    auto bad = [](unsigned char ch) { return ch <= ' ' || ch == 127; };
    auto special = [](unsigned char ch) { return ch != 0 && strchr(specials, ch) != nullptr; };

    const char* c = address;
    // local part
    for (; *c; c++) {
        // A quoted run may open at the start, after a dot or after a quote. Inside it, a backslash
        // followed by a space is allowed, while a bare space, control byte or DEL rejects the
        // address. After the closing quote must come '@' or '.'.
        if (*c == '"' && (c == address || c[-1] == '.' || c[-1] == '"')) {
            c++;
            while (*c && *c != '"') {
                if (*c == '\\' && c[1] == ' ') {
                    c += 2;
                    continue;
                }
                if (bad((unsigned char)*c))
                    return false;
                c++;
            }
            if (!*c)
                return false;  // unterminated quoted run
            c++;               // past the closing quote
            if (*c == '@')
                break;
            if (*c != '.')
                return false;
            continue;
        }
        if (*c == '@')
            break;
        if (bad((unsigned char)*c) || special((unsigned char)*c))
            return false;
    }
    if (*c != '@')
        return false;  // no domain at all
    // The local part may not be empty or end in a dot.
    if (c == address || c[-1] == '.')
        return false;
    const char* domain = ++c;
    if (!*domain)
        return false;
    int dots = 0;
    for (; *c; c++) {
        if (*c == '.') {
            if (c == domain || c[-1] == '.')
                return false;
            dots++;
        }
        if (bad((unsigned char)*c) || special((unsigned char)*c))
            return false;
    }
    return dots >= 1;
}

// ---------------- time ----------------

static struct tm LocalNow() {
    time_t t = velmo::Now();
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    // A failed localtime_r leaves the zeroed struct.
    localtime_r(&t, &tmv);
    return tmv;
}

std::string GetCurrentTimeString() {
    struct tm t = LocalNow();
    char buf[64];
    snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string GetCurrentTimeStampString() {
    struct tm t = LocalNow();
    char buf[96];
    // The order is time first, then date: "HH:MM:SS YYYY-MM-DD".
    snprintf(buf, sizeof(buf), "%02d:%02d:%02d %04d-%02d-%02d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday);
    return buf;
}

// ---------------- hexadecimal ----------------

char* BinHexToASCIIHex(const unsigned char* Data, char* pDestination, unsigned int* DataLength) {
    // pDestination must hold 2 * *DataLength + 1 bytes; on return *DataLength is the count of hex
    // characters, without the terminator.
    if (!Data || !pDestination || !DataLength)
        return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    unsigned int n = *DataLength;
    for (unsigned int i = 0; i < n; i++) {
        pDestination[2 * i] = hex[(Data[i] >> 4) & 0x0F];
        pDestination[2 * i + 1] = hex[Data[i] & 0x0F];
    }
    pDestination[2 * n] = '\0';
    *DataLength = 2 * n;
    return pDestination;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// *HexLength goes in as the room in pResult and comes out as the bytes written. A trailing odd
// character is ignored, and "0aFz" gives one byte, 0x0A, because 'z' stops the pass.
unsigned char* ASCIIHexToBinHex(const char* pString, unsigned char* pResult, unsigned int* HexLength) {
    if (!pString || !pResult || !HexLength)
        return nullptr;
    size_t pairs = strlen(pString) / 2;
    unsigned int count = *HexLength < pairs ? *HexLength : (unsigned int)pairs;
    unsigned int written = 0;
    for (unsigned int i = 0; i < count; i++) {
        int hi = HexValue(pString[2 * i]);
        int lo = HexValue(pString[2 * i + 1]);
        if (hi < 0 || lo < 0)
            break;  // stop at the first character that is no hex digit
        pResult[written++] = (unsigned char)((hi << 4) | lo);
    }
    *HexLength = written;
    return pResult;
}

// ---------------- polygons ----------------

int isLeft(TPoint P0, TPoint P1, TPoint P2) {
    // Twice the signed area of the triangle: positive when P2 lies left of the line from P0 to P1,
    // negative when right, 0 when on it.
    return (P1.x - P0.x) * (P2.y - P0.y) - (P2.x - P0.x) * (P1.y - P0.y);
}

// Winding number of P. Each upward edge with P on its left adds 1, each downward edge with P on
// its right subtracts 1, and 0 means outside. V[i + 1] is read for every i, so the array must also
// hold V[n] as the end of the last edge.
int wn_PnPoly(TPoint P, const TPoint* V, int n) {
    if (!V || n <= 0)
        return 0;
    int wn = 0;
    for (int i = 0; i < n; i++) {
        if (V[i].y <= P.y) {
            if (V[i + 1].y > P.y && isLeft(V[i], V[i + 1], P) > 0)
                ++wn;
        } else {
            if (V[i + 1].y <= P.y && isLeft(V[i], V[i + 1], P) < 0)
                --wn;
        }
    }
    return wn;
}

TPoint compute2DPolygonCentroid(const TPoint* vertices, int vertexCount, long long areaStart) {
    TPoint c = {0, 0};
    if (!vertices || vertexCount <= 0)
        return c;
    // A sums the cross products, twice the signed area, on top of areaStart. For the square (0,0),
    // (2,0), (2,2), (0,2), A is 8 and cx and cy are 24, so the centroid is 24 / 24 = (1, 1).
    long long cx = 0, cy = 0, A = areaStart;
    for (int i = 0; i < vertexCount; i++) {
        const TPoint& p0 = vertices[i];
        const TPoint& p1 = vertices[(i + 1) % vertexCount];
        long long a = (long long)p0.x * p1.y - (long long)p1.x * p0.y;
        A += a;
        cx += (long long)(p0.x + p1.x) * a;
        cy += (long long)(p0.y + p1.y) * a;
    }
    if (A == 0)
        A = 1;
    c.x = (int)(cx / (3 * A));
    c.y = (int)(cy / (3 * A));
    return c;
}

int PolygonBlit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* dstrect, const TPoint* pPolygonEdges,
                int PolygonEdgesCount) {
    if (!src || !dst || !pPolygonEdges || PolygonEdgesCount <= 0)
        return -1;
    int minX = pPolygonEdges[0].x, maxX = minX, minY = pPolygonEdges[0].y, maxY = minY;
    for (int i = 1; i < PolygonEdgesCount; i++) {
        if (pPolygonEdges[i].x < minX)
            minX = pPolygonEdges[i].x;
        if (pPolygonEdges[i].x > maxX)
            maxX = pPolygonEdges[i].x;
        if (pPolygonEdges[i].y < minY)
            minY = pPolygonEdges[i].y;
        if (pPolygonEdges[i].y > maxY)
            maxY = pPolygonEdges[i].y;
    }
    int result = -1;
    // Scans the bounding box from min up to but not including max in each direction, and copies
    // each pixel with a nonzero winding number. dstrect places the box's top-left corner; without
    // it, pixels keep their own coordinates. The result is the last blit's, or -1 when no pixel
    // lies inside.
    for (int x = minX; x < maxX; x++) {
        for (int y = minY; y < maxY; y++) {
            TPoint p = {x, y};
            if (wn_PnPoly(p, pPolygonEdges, PolygonEdgesCount) == 0)
                continue;
            SDL_Rect s = {(Sint16)x, (Sint16)y, 1, 1};
            SDL_Rect d;
            if (dstrect) {
                d.x = (Sint16)(dstrect->x + x - minX);
                d.y = (Sint16)(dstrect->y + y - minY);
            } else {
                d.x = (Sint16)x;
                d.y = (Sint16)y;
            }
            d.w = 1;
            d.h = 1;
            result = SDL_BlitSurface(src, &s, dst, &d);
        }
    }
    return result;
}

}  // namespace MyUtils
