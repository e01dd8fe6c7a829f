// The core table's tie-breaks: which number tells apart archives that share
// entity index, process name and pid.  An archive is given, when a reading
// first shows it, the lowest number from 1 that no other archive of its
// group holds, and keeps it as long as the readings show it; archives first
// shown together are numbered in the order of their identities (their
// names).  So an archive alone of its group has 1, whatever comes and goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace agentx {

// The numbers given so far, kept from one reading to the next.
class TieBreaks {
public:
    // An archive as a reading shows it: which group it is of (entity index,
    // process name, pid) and how it is told apart from the others of the
    // group (its name, or, without a path, its time and place).
    struct Archive {
        std::string group;
        std::pair<int, std::string> identity;
    };
    // The tie-break of each archive.  A whole reading's archives are all
    // there are: numbers of archives it does not show are freed; a reading
    // cut short keeps them.
    std::vector<uint32_t> assign(const std::vector<Archive> &archives,
                                 bool whole);

private:
    using Given = std::map<std::pair<int, std::string>, uint32_t>;
    std::map<std::string, Given> given_;
};

}  // namespace agentx
