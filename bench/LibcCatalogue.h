#pragma once

// The C library's own catalogue lookup, the reference of the catalogue
// benchmarks.

#include <libintl.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

// Binds `domain` to <folder>/<language>/LC_MESSAGES/<domain>.mo for
// dcgettext. The C library translates only outside the "C" locale; LANGUAGE
// picks the catalogue folder.
inline bool BindLibcCatalogue(const std::string& folder, const std::string& language, const char* domain)
{
    setenv("LANGUAGE", language.c_str(), 1);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::fprintf(stderr, "no C.UTF-8 locale\n");
        return false;
    }
    bindtextdomain(domain, folder.c_str());
    return true;
}
