// The content security policy of the page: the desktop shell and the test host send this same header,
// so the browser tests see what the window enforces.
#pragma once

#include <string_view>

namespace ovra {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'";

}  // namespace ovra
