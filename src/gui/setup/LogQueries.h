// Pieces shared by the log pages' SELECT texts: the station label mapping and
// this station's values, checked before they are put into a statement.
#pragma once

#include <cstddef>
#include <string>

class TDBGrid;
class TStyleLabel;

namespace logq {

// " when '192.168.0.254' then 'GAME Master'" ... " when '192.168.0.253' then 'REMOTE ADMIN'".
std::string StationLabels();
// This station's parameter when it is an address of digits and dots (or
// the number when digitsOnly), else the empty text, which matches no row.
std::string Checked(const std::string& name, bool digitsOnly);
inline std::string OwnAddress() {
    return Checked("ClientIP", false);
}
inline std::string TableAddress() {
    return Checked("RouletteIP", false);
}
inline std::string StationNumber() {
    return Checked("PLAYSTATION_NUMBER", true);
}
// Gives a page title the narrow font of the pages.
void SlimTitle(TStyleLabel* title);
// A language text with its default.
std::string Msg(int id, const std::string& fallback);

// A grid column with its title's message number and default caption.
struct TTitledColumn {
    int message;
    const char* caption;
    const char* field;
    int width;
    unsigned align;
};
// Adds the columns in order, their titles in the current language.
void AddColumns(TDBGrid* grid, const TTitledColumn* columns, size_t count);

}  // namespace logq
