// Station label mapping and checked station values of the log pages.
#include "gui/setup/LogQueries.h"

#include <cstdio>

#include "framework/MyUtils.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/PanelBase.h"
#include "gui/comp/StyleLabel.h"
#include "gui/dbwidgets/DBGrid.h"
#include "gui/setup/PageServices.h"

namespace logq {

// Builds only the WHEN branches; the caller writes the CASE head and the ELSE and END around them.
// The numbered stations 1 to 20 sit between the two fixed leading entries and the trailing one.
std::string StationLabels() {
    std::string s = " when '192.168.0.254' then 'GAME Master' when 'DB' then 'DATABASE'";
    for (int n = 1; n <= 20; ++n)
        s += " when '192.168.0." + std::to_string(n) + "' then 'PLAYBOARD " + std::to_string(n) + "'";
    return s + " when '192.168.0.253' then 'REMOTE ADMIN'";
}

// The value is trimmed and must be 1 to 40 characters of digits, plus dots unless digitsOnly is
// set. For example, " 7 " gives "7", while "7x" logs a line and gives "". An unset parameter gives
// "" without a log line.
std::string Checked(const std::string& name, bool digitsOnly) {
    const std::string v = MyUtils::trim(pages::Param(name));
    bool ok = !v.empty() && v.size() <= 40;
    for (char c : v)
        ok = ok && ((c >= '0' && c <= '9') || (!digitsOnly && c == '.'));
    if (!ok && !v.empty())
        std::printf("Log page: %s is not %s; no row is selected by it\n", name.c_str(),
                    digitsOnly ? "a number" : "an address");
    return ok ? v : std::string();
}

void SlimTitle(TStyleLabel* title) {
    if (gcn::Font* f = pages::SlimFont())
        if (title)
            title->setFont(f);
}

// An empty translation falls back to the default as well.
std::string Msg(int id, const std::string& fallback) {
    const std::string t = guicomp::LangText(TPanelBase::pLangMessages, id, fallback, -1);
    return t.empty() ? fallback : t;
}

void AddColumns(TDBGrid* grid, const TTitledColumn* columns, size_t count) {
    for (size_t i = 0; i < count; ++i)
        grid->AddTitleColumn(Msg(columns[i].message, columns[i].caption), columns[i].field, columns[i].width,
                             columns[i].align);
}

}  // namespace logq
