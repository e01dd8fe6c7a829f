// The subagent's column names against SWMGMT-MIB itself: each name's
// number as the MIB gives it, every column of each table named, kFirst and
// kLast the first and last accessible columns; and a row's cells built by
// name land in their columns' places.

#include "plumbing/columns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the column enums against the MIB text, which is parsed at run time, so that the expected
// numbers come from the MIB and not from a second list in the test. mib_columns turns the text
// into a map from object name to MibColumn, and expect_table compares one table's part of that map
// with a hand-written list of names and enum values. The second test leaves the MIB aside and
// checks how a row's cells are laid out from the first accessible column on.
struct MibColumn {
    std::string entry;
    unsigned number = 0;
    bool accessible = false;
};

// Every OBJECT-TYPE of the MIB that lies in a table's entry, by name.
std::map<std::string, MibColumn> mib_columns() {
    // A file that cannot be opened leaves the text empty and so the map too; expect_table then
    // fails on the column count rather than passing with nothing compared.
    std::ifstream in(SYSMGRCMI_SOURCE_DIR "/mibs/SWMGMT-MIB.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The matches below hold iterators into this string, not copies, so it has to stay alive and
    // unchanged until the map is filled.
    const std::string mib = text.str();
    // Each object's text runs from its name to the next object's.
    const std::regex name(R"((\w+)\s+OBJECT-TYPE)");
    const std::regex access(R"(MAX-ACCESS\s+([\w-]+))");
    // Takes the parent entry and the column number from the closing assignment: "::= { coreEntry 3
    // }" gives "coreEntry" and "3".
    const std::regex place(R"(::=\s*\{\s*(\w+Entry)\s+(\d+)\s*\})");
    std::vector<std::smatch> names(
        std::sregex_iterator(mib.begin(), mib.end(), name),
        std::sregex_iterator());
    std::map<std::string, MibColumn> out;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto from = names[i][0].second;
        const auto to =
            i + 1 < names.size() ? names[i + 1][0].first : mib.end();
        std::smatch a, p;
        // Objects whose parent's name does not end in "Entry", such as a table or the entry object
        // beneath it, find no match for place and are left out.
        if (!std::regex_search(from, to, a, access) ||
            !std::regex_search(from, to, p, place))
            continue;
        // Any access other than not-accessible counts as accessible, read-only and read-write
        // alike.
        out[names[i][1]] = {p[1], static_cast<unsigned>(std::stoul(p[2])),
                            a[1] != "not-accessible"};
    }
    return out;
}

// Column is named explicitly by each caller, because it cannot be deduced from a braced list of
// pairs.
template <typename Column>
void expect_table(const std::map<std::string, MibColumn> &mib,
                  const std::string &entry,
                  const std::vector<std::pair<std::string, Column>> &names) {
    SCOPED_TRACE(entry);
    unsigned columns = 0, first = 0, last = 0;
    for (const auto &[name, c] : mib) {
        if (c.entry != entry) continue;
        ++columns;
        // 0 stands for "none found yet", which works because column numbers in a MIB table start
        // at 1. The map runs in name order, not number order, so both ends are tracked as a
        // minimum and a maximum.
        if (c.accessible && (first == 0 || c.number < first)) first = c.number;
        if (c.accessible && c.number > last) last = c.number;
    }
    // The count catches a MIB column missing from the list, and the lookups below catch a listed
    // name that the MIB lacks or puts in another table.
    EXPECT_EQ(names.size(), columns) << "every column named";
    for (const auto &[name, column] : names) {
        auto it = mib.find(name);
        // This has to be an assertion that stops, since the next lines dereference it. It leaves
        // only this call of expect_table; the caller goes on to the next table.
        ASSERT_NE(it, mib.end()) << name;
        EXPECT_EQ(it->second.entry, entry) << name;
        EXPECT_EQ(agentx::column_number(column), it->second.number) << name;
    }
    EXPECT_EQ(agentx::column_number(Column::kFirst), first);
    EXPECT_EQ(agentx::column_number(Column::kLast), last);
}

TEST(Columns, NamedAsTheMibNumbersThem) {
    const std::map<std::string, MibColumn> mib = mib_columns();
    using agentx::CoreColumn, agentx::CoreProcessColumn,
        agentx::CoreSignatureColumn, agentx::DirColumn, agentx::FabricColumn;
    expect_table<DirColumn>(
        mib, "dirEntry",
        {{"dirIndex", DirColumn::kIndex}, {"dirPath", DirColumn::kPath}});
    // The order of the pairs is free, as each is looked up by name.
    expect_table<CoreColumn>(mib, "coreEntry",
                             {{"coreEntityIndex", CoreColumn::kEntityIndex},
                              {"coreProcessName", CoreColumn::kProcessName},
                              {"coreInstance", CoreColumn::kInstance},
                              {"coreModule", CoreColumn::kModule},
                              {"corePid", CoreColumn::kPid},
                              {"coreTaken", CoreColumn::kTaken},
                              {"corePath", CoreColumn::kPath},
                              {"coreProcessText", CoreColumn::kProcessText},
                              {"corePidIndex", CoreColumn::kPidIndex},
                              {"coreTieBreak", CoreColumn::kTieBreak},
                              {"coreArchiveSize", CoreColumn::kArchiveSize},
                              {"coreSignature", CoreColumn::kSignature}});
    expect_table<CoreSignatureColumn>(
        mib, "coreSignatureEntry",
        {{"coreSigSignature", CoreSignatureColumn::kSignature},
         {"coreSigCount", CoreSignatureColumn::kCount},
         {"coreSigProcesses", CoreSignatureColumn::kProcesses},
         {"coreSigFirstTaken", CoreSignatureColumn::kFirstTaken},
         {"coreSigLastTaken", CoreSignatureColumn::kLastTaken},
         {"coreSigTopFrame", CoreSignatureColumn::kTopFrame},
         {"coreSigLooping", CoreSignatureColumn::kLooping}});
    expect_table<CoreProcessColumn>(
        mib, "coreProcessEntry",
        {{"coreProcEntityIndex", CoreProcessColumn::kEntityIndex},
         {"coreProcName", CoreProcessColumn::kName},
         {"coreProcModule", CoreProcessColumn::kModule},
         {"coreProcText", CoreProcessColumn::kText},
         {"coreProcCount", CoreProcessColumn::kCount},
         {"coreProcSize", CoreProcessColumn::kSize},
         {"coreProcFirstTaken", CoreProcessColumn::kFirstTaken},
         {"coreProcLastTaken", CoreProcessColumn::kLastTaken},
         {"coreProcLooping", CoreProcessColumn::kLooping}});
    expect_table<FabricColumn>(
        mib, "fabricEntry",
        {{"fabricPosition", FabricColumn::kPosition},
         {"fabricWwn", FabricColumn::kWwn},
         {"fabricAddressType", FabricColumn::kAddressType},
         {"fabricAddress", FabricColumn::kAddress},
         {"fabricLocal", FabricColumn::kLocal},
         {"fabricValid", FabricColumn::kValid},
         {"fabricReasonCode", FabricColumn::kReasonCode},
         {"fabricResultCode", FabricColumn::kResultCode},
         {"fabricReasonText", FabricColumn::kReasonText},
         {"fabricWwnIndex", FabricColumn::kWwnIndex},
         {"fabricWwnTwin", FabricColumn::kWwnTwin}});
}

TEST(Columns, CellsBuiltByNameLandInTheirPlaces) {
    using agentx::CoreColumn, agentx::Value;
    agentx::Row row;
    // The cells are given out of column order on purpose, so that their places must come from the
    // column names and not from their position in the list.
    row.cells = agentx::cells_of<CoreColumn>(
        {{CoreColumn::kArchiveSize, Value::unsigned32(9)},
         {CoreColumn::kInstance, Value::unsigned32(3)},
         {CoreColumn::kPath, Value::octets("/p")}});
    // coreInstance (3) .. coreSignature (12), one cell each.
    ASSERT_EQ(row.cells.size(), 10u);
    // A cell's index is its column number less 3, the first accessible column: coreInstance 3 is
    // at 0, corePath 7 at 4 and coreArchiveSize 11 at 8. The 3 expected here is the value given
    // above, not the column number.
    EXPECT_EQ(row.cells[0].number, 3u);
    EXPECT_EQ(row.cells[4].bytes, "/p");
    EXPECT_EQ(row.cells[8].number, 9u);
    // Looking the cell up by name must reach the same one as index 8 does.
    EXPECT_EQ(agentx::cell(row, CoreColumn::kArchiveSize).number, 9u);
    // The columns not given, the two index columns between among them,
    // are not accessible.
    EXPECT_FALSE(agentx::cell(row, CoreColumn::kPidIndex).accessible());
    EXPECT_FALSE(agentx::cell(row, CoreColumn::kTieBreak).accessible());
    EXPECT_FALSE(agentx::cell(row, CoreColumn::kModule).accessible());
    EXPECT_FALSE(agentx::cell(row, CoreColumn::kSignature).accessible());
}

}  // namespace
