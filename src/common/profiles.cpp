// Validation profiles: the words for an id that names none.
#include <iterator>
#include <string>

#include "common.hpp"

namespace ovra {

std::string unknown_profile_error(std::string_view id) {
    std::string out = "Unknown validation flavour \"" + std::string(id) + "\" (expected ";
    const std::size_t n = std::size(kProfiles);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += "\"" + std::string(kProfiles[i].id) + "\"";
    }
    return out + ")";
}

}  // namespace ovra
