// Small helpers for texts, numbers, time, hexadecimal and polygons.
#pragma once

#include <SDL.h>
#include <cstddef>
#include <string>

namespace MyUtils {

// ---- interval test on the millisecond tick (velmo::GetTicks) ----
// Due when LastTime + Interval (unsigned 32-bit, may wrap) < now, or when
// LastTime is 0.  A LastTime ahead of now is reported and set to now.
bool IsTime(Uint32& LastTime, Uint32 Interval, bool UpdateLastTime);
// The same at a given tick (one tick for a whole pass over the tasks). A
// LastTime up to kLaterThanNowMs ahead of now was set after now was read:
// not due, and kept.
constexpr Uint32 kLaterThanNowMs = 60000;
bool IsTimeAt(Uint32& LastTime, Uint32 Interval, Uint32 now, bool UpdateLastTime);

// ---- numbers to text ----
std::string itoa(long val, int base = 10);   // digits "0123456789abcdef", base 2..16
std::string itoa2(long val, int base = 10);  // same text
// Writes into a caller buffer of 32 bytes (zero-filled after the digits).
// A text that would not fit in 31 characters leaves the empty text.
void itoa(long val, char* Result, int base);
std::string double2string(double value);     // precision 12, general notation
std::string CurrencyToString(double value);  // fixed, two decimals, classic locale
std::string FloatToString(double value);     // "%.3g"
double round(double n, unsigned int d);      // floor(n*10^d+0.5)/10^d

// ---- texts ----
std::string trim(std::string str);  // blanks (32) only
void trimString(std::string& str);
std::string ToUppercase(std::string Input);
// Copies the leading decimal digits of number into only_number (at most
// capacity-1 of them, then a terminator); returns how many were copied.
int ValidateNumber(const char* number, char* only_number, size_t capacity = 100);
// The number (a text of decimal digits) in upper-case English words, each
// word followed by one blank, as printed on tickets ("FOURTY", "THOUNSAND").
std::string NumberToText(const std::string& only_number);
bool IsEmailAddressValid(const char* address);

// ---- time (local time of velmo::Now()) ----
std::string GetCurrentTimeString();       // "%02d:%02d:%02d"
std::string GetCurrentTimeStampString();  // "%02d:%02d:%02d %04d-%02d-%02d"

// ---- hexadecimal ----
char* BinHexToASCIIHex(const unsigned char* Data, char* pDestination, unsigned int* DataLength);
unsigned char* ASCIIHexToBinHex(const char* pString, unsigned char* pResult, unsigned int* HexLength);

// ---- polygons (a polygon of n vertices is n+1 points, V[n] == V[0]) ----
struct TPoint {
    int x;
    int y;
};

int isLeft(TPoint P0, TPoint P1, TPoint P2);
int wn_PnPoly(TPoint P, const TPoint* V, int n);
// The signed-area centroid in integer arithmetic. The board's hot spots start
// the area sum at 1 (areaStart), which places a rectangle's chip on the
// board's own pixel; geometry in general starts it at 0.
TPoint compute2DPolygonCentroid(const TPoint* vertices, int vertexCount, long long areaStart = 0);
int PolygonBlit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* dstrect, const TPoint* pPolygonEdges,
                int PolygonEdgesCount);

}  // namespace MyUtils
