// The demo table's texts: every message number the terminal looks up has a text in English and German.
#include "SchemaTest.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace rttest {
namespace {

// Every message number the terminal looks up, with where it is shown.
const std::map<int, const char*> kMessageNumbers = {
    // log pages: column captions and titles; money kinds by their conversion id
    {805, "log page: Credit type"},
    {807, "log page: Client"},
    {808, "log page: Message"},
    {809, "log page: Started"},
    {810, "log page: Bets closed"},
    {811, "log page: Finished"},
    {812, "log page: Win"},
    {813, "log page: Status"},
    {814, "log page: Money val."},
    {815, "log page: Currency"},
    {816, "log page: Asigned credit"},
    {817, "log page: Total bet"},
    {818, "log page: Total win"},
    {819, "log page: Total payin"},
    {820, "log page: Total payout"},
    {821, "log page: Profit"},
    {822, "log page: Date"},
    {823, "log page: Tr. made by"},
    {824, "log page: Tr. type"},
    {825, "log page: Transaction type"},
    {826, "wheel control: Reset SA again"},
    {905, "log page: Parameter changes log"},
    {906, "log page: Playstation day totals log"},
    {908, "log page: Event log"},
    {923, "log page: Roulette day totals log"},
    {924, "log page: Old games log"},
    {930, "log page: SAS log"},
    {931, "log page: Ticket log"},
    {932, "log page: Operator activity log"},
    {1001, "log page: AdminKey Restricted"},
    {1002, "log page: AdminKey Cashable"},
    {1003, "log page: AFT Restricted"},
    {1004, "log page: AFT Cashable"},
    {1005, "log page: Ticket Restricted"},
    {1006, "log page: Ticket Cashable"},

    // game phases: the message line shows the phase's text
    {10, "phase: table starting"},
    {20, "phase: new game"},
    {21, "phase: bets open"},
    {22, "phase: bets open"},
    {23, "phase: last bets"},
    {24, "phase: start pressed"},
    {30, "phase: bets closed"},
    {31, "phase: ball spinning"},
    {35, "phase: winning number"},
    {40, "phase: waiting for the next game"},
    {51, "phase: database repair"},
    {52, "phase: database repair; transaction error box"},
    {53, "phase: database repair"},
    {71, "phase: no link to the table"},
    {100, "phase and box: roulette restart"},
    {101, "phase and box: playstation restart"},
    {102, "phase: power saving"},
    {103, "phase: power saving"},
    {106, "phase and box: roulette shut-down"},
    {107, "operator menu: hard restart sent"},
    {110, "phase: database service"},
    {120, "phase: money collection"},
    {121, "phase: money collection"},
    // message boxes and captions
    {201, "no credit"},
    {204, "wins (bound, not shown)"},
    {206, "not enough credit"},
    {207, "lock banner, locked"},
    {210, "bets saved"},
    {211, "bets loaded"},
    {213, "bet limit"},
    {214, "raised to the table minimum"},
    {221, "bets closed"},
    {222, "bet type not allowed"},
    {601, "counters: counter"},
    {602, "counters: total"},
    {603, "wheel control: close"},
    {604, "wheel control: open"},
    {607, "continue"},
    {608, "setup: exit"},
    {609, "OK key"},
    {610, "clear key"},
    {611, "log pages: refresh"},
    {612, "cash-out: cancel"},
    {629, "wheel control: game resume"},
    {630, "wheel control: game pause"},
    {633, "playboard setup: defaults key"},
    {634, "playboard setup: save for the table"},
    {635, "setup: save"},
    {636, "operator menu: setup"},
    {637, "operator menu: pay-in"},
    {638, "operator menu: game history"},
    {639, "operator menu: pay-out"},
    {645, "operator menu: power"},
    {655, "power menu: undo"},
    {656, "wheel control: MS"},
    {657, "wheel control: stop"},
    {658, "wheel control: swallow"},
    {659, "wheel control: blow"},
    {661, "wheel control: reset"},
    {663, "wheel control: GPRS on"},
    {664, "wheel control: GPRS off"},
    {665, "wheel control: network restart"},
    {666, "wheel control: GPRS info"},
    {667, "wheel control: network info"},
    {668, "wheel control: ping"},
    {675, "operator menu: jackpot reset"},
    {701, "operator menu: key"},
    {703, "playboard setup: pay-in alarm"},
    {704, "playboard setup: pay-out alarm"},
    {705, "setup: restart the playboard"},
    {706, "setup: restart all playboards"},
    {707, "setup: to take effect"},
    {708, "cash-out: money"},
    {709, "credit (denomination)"},
    {710, "cash-out: all"},
    {713, "lock again"},
    {714, "counters: reset"},
    {719, "counters: last reset"},
    {720, "counters: reset again"},
    {721, "cash-out: confirm"},
    {722, "cash-out: cashable credit"},
    {723, "cash-out: cashable money"},
    {724, "cash-out: playable credit"},
    {725, "cash-out: playable money"},
    {727, "power menu: restart again"},
    {734, "setup: next game"},
    {738, "setup: saved"},
    {739, "game setup: ball out"},
    {740, "game setup: blow times"},
    {741, "game setup: random addition"},
    {742, "game setup: bet time"},
    {743, "game setup: endless demo"},
    {744, "game setup: game time"},
    {745, "game setup: demo time"},
    {751, "roulette setup: text language"},
    {752, "roulette setup: speech language"},
    {753, "roulette setup: language by player"},
    {754, "roulette setup: no"},
    {755, "roulette setup: yes"},
    {756, "roulette setup: volume"},
    {757, "conversion"},
    {759, "operator menu: unlock"},
    {763, "paid in"},
    {764, "paid out"},
    {765, "malfunction notice"},
    {768, "game label"},
    {769, "power menu: after the game"},
    {770, "power menu: undo hint"},
    {771, "power menu: uptime"},
    {779, "game paused"},
    {780, "game error"},
    {781, "registration error"},
    {782, "unregistration error"},
    {783, "game id error"},
    {784, "database repair"},
    {786, "bets recovered"},
    {787, "please wait"},
    {788, "call attendant"},
    {792, "roulette setup: speech version"},
    {794, "money collection"},
    {795, "roulette setup: attendant pay-in maximum"},
    {796, "roulette setup: denomination change while playing"},
    {797, "denomination"},
    {798, "roulette setup: balance unit"},
    {801, "time"},
    {802, "game id"},
    {803, "transaction error, row 3"},
    {804, "transaction error, row 1"},
    {806, "value"},
    {901, "counters: lifetime"},
    {902, "counters: custom"},
    {903, "credit log"},
    {904, "money log"},
    {918, "game setup: title"},
    {921, "roulette setup: title"},
    {922, "playboard setup: title"},
    {925, "pay-in manager"},
    {926, "pay-out manager"},
    {927, "power menu title"},
    {934, "jackpot setup: title"},
    {935, "bonus-spin setup: title"},
    {1010, "last win"},
    {1011, "credit"},
    {1012, "win"},
    {1013, "bet"},
    {1014, "last bet"},
    {1016, "max win"},
    {1512, "win calculation tilt"},
};

// Accepts a number that is a key of kMessageNumbers, or any number from 54 to 99 as a block
// without listing each. For example, 60 is accepted through the range and 53 through the map. The
// seed test below adds the same range, so the numbers checked there are the numbers accepted here.
bool InList(int n) {
    // Every game error phase (54 to 99) has the game error text.
    return kMessageNumbers.count(n) || (n >= 54 && n <= 99);
}

// The whole file is streamed into one string. A file that cannot be opened gives an empty string,
// so the scans find nothing in it rather than failing.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Walks the tree depth first and appends the path of every .cpp or .h file to out. The order is
// whatever readdir returns. A directory that cannot be opened adds nothing and reports nothing.
void ListSources(const std::string& dir, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Without this skip the recursion would descend into the directory itself and its parent
        // without end.
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        // Subdirectories are scanned with the same out vector, so nested files join one flat list.
        if (e->d_type == DT_DIR)
            ListSources(path, out);
        else if (name.size() > 4 && (name.substr(name.size() - 4) == ".cpp" || name.substr(name.size() - 2) == ".h"))
            out->push_back(path);
    }
    // Each level of the recursion closes only its own handle.
    closedir(d);
}

// The message numbers written as literals in text lookups, message boxes and
// caption tables of the sources.
std::map<int, std::string> NumbersInTheCode() {
    // Static, so the patterns are compiled once per process. Every capture group in every pattern
    // is a message number, and all of them are read below. The -? in the ShowMessage and binding
    // patterns lets -1 and -2 match, so a row left empty does not stop the whole call from
    // matching. The caption and label patterns require three or four digits so that small numbers
    // in other brace tables are not taken as message numbers.
    static const std::regex patterns[] = {
        std::regex(R"(\bMsg\(\s*(\d+)\s*,)"),
        std::regex(R"(LangText\([^,()]+,\s*(\d+)\s*,)"),
        std::regex(R"(GetMessage2?\(\s*(\d+)\s*,)"),
        std::regex(R"(setCaption\(\s*"[^"]*"\s*,\s*(\d+)\s*\))"),
        // ShowMessage(line1, line2, line3, ms, id1, id2, id3)
        std::regex(R"(ShowMessage\([^;]*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*\)\s*;)"),
        // message bindings {"Action", id1, id2, id3, ms}
        std::regex(R"(\{\s*"\w+"\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*\d+\s*\})"),
        // lock banners {"line 2", id2, "line 3", id3}
        std::regex(R"(\{\s*"[^"]*"\s*,\s*(\d+)\s*,\s*"[^"]*"\s*,\s*(\d+)\s*\})"),
        // caption rows {slot, id, "default", ...}
        std::regex(R"(\{\s*\d\s*,\s*(\d{3,4})\s*,\s*")"),
        // label rows {id, "default", ...} and key rows {"btnName", id, "default", ...}
        std::regex(R"(\{\s*(\d{3,4})\s*,\s*")"),
        std::regex(R"(\{\s*"btn\w*"\s*,\s*(\d{3,4})\s*,\s*")"),
    };
    std::vector<std::string> files;
    // Only the src tree under RT_SOURCE_ROOT is scanned, so tests and other folders do not add
    // numbers.
    ListSources(std::string(RT_SOURCE_ROOT) + "/src", &files);
    // emplace keeps the first path seen for a number, so the reported place is the first file in
    // scan order that uses it.
    std::map<int, std::string> found;
    for (const std::string& path : files) {
        const std::string text = ReadFile(path);
        for (const std::regex& re : patterns) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
                // Group 0 is the whole match and is skipped. it->size() counts it too, so a
                // ShowMessage match yields three numbers and a lock banner yields two.
                for (size_t g = 1; g < it->size(); ++g) {
                    // Every group in these patterns must match, so the string is never empty,
                    // though it may be negative.
                    const int n = std::stoi((*it)[g].str());
                    // For example, ShowMessage(..., 786, -1, -1); records only 786.
                    if (n > 3)  // 0: a plain text, -1/-2: no row, 2 and 3: currency and caption
                        found.emplace(n, path.substr(std::string(RT_SOURCE_ROOT).size() + 1));
                }
            }
        }
    }
    return found;
}

TEST(MessageNumbers, EveryNumberTheCodeLooksUpIsInTheList) {
    const auto found = NumbersInTheCode();
    // The scan itself must see the lookups, or it proves nothing.
    for (int n : {201, 213, 221, 709, 786, 788, 1013, 1512})
        ASSERT_TRUE(found.count(n)) << "the scan does not see the lookup of " << n;
    // EXPECT rather than ASSERT, so every unlisted number is reported in one run.
    for (const auto& [n, where] : found)
        EXPECT_TRUE(InList(n)) << "message " << n << " looked up in " << where << " is not in the list";
}

// The fixture comes from SchemaTest, which supplies db_.
class TextsSeedTest : public SchemaTest {};

TEST_F(TextsSeedTest, EveryListedNumberHasATextInBothLanguages) {
    // Keyed by (language id, message number). Languages 11 and 12 are checked below, and the
    // caption test reads 11 as English.
    std::map<std::pair<int, int>, std::string> texts;
    bool ok = false;
    // The ids are cast to INTEGER so that stoi can parse them. Only rows with sub id 0 are read.
    for (const SqlRow& r : db_->Query("select cast(LANG_ID as INTEGER) as L, cast(LANG_MSG_ID as INTEGER) as N, "
                                      "LANG_MESSAGE as T from LANG_MESSAGES where LANG_MSG_SUB_ID = 0;",
                                      &ok))
        texts[{std::stoi(r["L"]), std::stoi(r["N"])}] = r["T"];
    // Checked after the loop because a failed query may simply yield no rows, which would
    // otherwise show up later as a list of missing texts.
    ASSERT_TRUE(ok);
    // The checked set mirrors InList: all map keys plus 54 to 99. A number in both, such as 71, is
    // simply checked twice.
    std::vector<int> numbers;
    for (const auto& e : kMessageNumbers)
        numbers.push_back(e.first);
    for (int n = 54; n <= 99; ++n)
        numbers.push_back(n);
    for (int lang : {11, 12}) {
        for (int n : numbers) {
            auto it = texts.find({lang, n});
            // ASSERT, because the next line dereferences it and would be invalid at end().
            ASSERT_TRUE(it != texts.end()) << "language " << lang << " has no text " << n;
            // A text fails if it is empty or reads exactly "?" or "<null>".
            EXPECT_FALSE(it->second.empty() || it->second == "?" || it->second == "<null>")
                << "language " << lang << " text " << n << ": '" << it->second << "'";
        }
    }
    // A German text that merely repeats the English one is a missing translation,
    // but for the words both languages use.
    const std::set<int> same = {609, 636, 656, 668};  // "OK", "Setup", "MS", "PING"
    // Every (11, n) and (12, n) pair was proven present above, so operator[] here never inserts.
    for (int n : numbers)
        if (!same.count(n)) {
            // The comparison is exact, so a German text that differs from the English one only in
            // case counts as translated.
            EXPECT_NE(texts[std::make_pair(11, n)], texts[std::make_pair(12, n)])
                << "text " << n << " is not translated";
        }
}

// A log page's column caption {id, "default", "COLUMN_KEY", ...} has a number of
// its own: the English seed text says what the default says (spaces and case
// aside), so no caption reads as a message box's text.
TEST_F(TextsSeedTest, LogColumnCaptionsReadTheirOwnTextsInTheSeed) {
    // English texts only (LANG_ID 11), keyed by message number.
    std::map<int, std::string> english;
    bool ok = false;
    for (const SqlRow& r : db_->Query("select cast(LANG_MSG_ID as INTEGER) as N, LANG_MESSAGE as T from LANG_MESSAGES "
                                      "where LANG_MSG_SUB_ID = 0 and LANG_ID = 11;",
                                      &ok))
        english[std::stoi(r["N"])] = r["T"];
    ASSERT_TRUE(ok);
    // Drops spaces only, not tabs, and lowercases. For example, "Total Bet" and "total bet" both
    // become "totalbet". The cast to unsigned char keeps tolower defined for bytes above 127.
    const auto loose = [](const std::string& t) {
        std::string out;
        for (char c : t)
            if (c != ' ')
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // Group 1 is the number and group 2 is the quoted default. The third field must be an
    // upper-case key, which keeps label rows without a key out. The custom raw delimiter is needed
    // because the pattern itself contains )".
    static const std::regex caption(R"re(\{\s*(\d{3,4})\s*,\s*"([^"]*)"\s*,\s*"[A-Z_0-9]+")re");
    std::vector<std::string> files;
    // Only the setup GUI folder is scanned, where the log pages' caption tables are.
    ListSources(std::string(RT_SOURCE_ROOT) + "/src/gui/setup", &files);
    int seen = 0;
    for (const std::string& path : files) {
        const std::string text = ReadFile(path);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), caption); it != std::sregex_iterator(); ++it) {
            const int n = std::stoi((*it)[1].str());
            // Counted before the asserts, so the guard at the end sees every match.
            ++seen;
            // ASSERT, so english[n] on the next line never inserts an empty text.
            ASSERT_TRUE(english.count(n)) << "caption " << n << " in " << path << " has no text";
            EXPECT_EQ(loose((*it)[2].str()), loose(english[n])) << "caption " << n << " in " << path;
        }
    }
    // More than 20 matches are required. An empty or broken scan would otherwise pass with nothing
    // compared.
    ASSERT_GT(seen, 20) << "the scan does not see the log pages' caption tables";
}

}  // namespace
}  // namespace rttest
