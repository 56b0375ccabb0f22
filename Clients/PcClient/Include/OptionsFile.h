#pragma once

#include <string>

// The options file: "options.txt" in the current folder. True when any of
// its blank-separated tokens is "ALLOWCLIENTUPDATES" in any letter case; a
// missing or unreadable file allows nothing.
constexpr const char* kOptionsFileName = "options.txt";

bool ReadAllowClientUpdates(const std::string& path);
