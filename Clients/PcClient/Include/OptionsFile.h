#pragma once

#include <string>

// The options file, in the current folder.
constexpr const char* kOptionsFileName = "options.txt";

// True when any blank-separated token of the file is "ALLOWCLIENTUPDATES"
// in any letter case; a missing or unreadable file allows nothing.
bool ReadAllowClientUpdates(const std::string& path);
