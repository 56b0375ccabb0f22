#pragma once

#include <string>

namespace tavrelo {
namespace platform {

// The user's XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart); empty when the user has no home.
std::string GetAutostartFolder();

// Writes (replacing) a desktop entry that starts `target` without
// arguments, named and described by `name`. The file is written beside
// and renamed into place, so a reader never sees half of it.
bool WriteAutostartEntry(const std::string& file, const std::string& target, const std::string& name);

// The program an entry starts: the first word of its Exec line, unquoted.
bool ReadAutostartTarget(const std::string& file, std::string& target);

// The Exec value that starts `program` (quoted and escaped).
std::string QuoteExecProgram(const std::string& program);

}  // namespace platform
}  // namespace tavrelo
