// Switches the whole process to German number formatting (decimal comma) for one test. The locale is
// generated into the build tree and found through LOCPATH, which the test registration sets.
#pragma once

#include <clocale>
#include <stdexcept>
#include <string>

namespace ovra::testsupport {

class GermanLocale {
public:
    GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            throw std::runtime_error("the de_DE.UTF-8 locale is missing (LOCPATH not set to the generated locales?)");
    }
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    static std::string decimal_point() { return std::localeconv()->decimal_point; }

private:
    std::string previous_;
};

}  // namespace ovra::testsupport
