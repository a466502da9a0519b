// Test support: the process locale set, for as long as the object lives, to
// one whose decimal point is "," (none may be installed: set() says), and
// set back afterwards. For tests that reading and writing numbers ignore it.
#pragma once

#include <clocale>
#include <string>

class CommaLocale {
public:
    CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_ALL, name)) {
                set_ = true;
                break;
            }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool set() const { return set_; }

private:
    std::string previous_;
    bool set_ = false;
};
