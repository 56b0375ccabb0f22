#pragma once

#include <istream>
#include <memory>
#include <string>

namespace tavrelo {

struct FileEntry;

// The folder in which the program keeps its data, without a trailing '/':
// <data root>/<company or "Tavrelo">[/<user name>][/<application>][/<sub-folder>].
// The data root is the user's XDG data folder, or $VANTORRA_DATA_ROOT when
// that is set (see PlatformFolders.h). '\' in the arguments becomes '/'.
// With create set the folders are made (failures are not reported: the path
// is returned anyway).
std::string BuildDataFolderPath(const std::string& company, const std::string& application,
                                const std::string& subFolder, bool create, bool perUser);

// Creates every folder along the path; true when it is a folder afterwards.
bool MakeDirectories(const std::string& path);
bool DirectoryExists(const std::string& path);
// True for an existing file or folder.
bool FileExists(const std::string& path);
// True for a regular file (symbolic links followed): not a folder, FIFO,
// socket or device.
bool IsRegularFile(const std::string& path);
// Opens a regular file for reading in binary mode without ever blocking: a
// FIFO or device is refused rather than opened. The stream is in a failed
// state, as an unopened std::ifstream is, when the path is no readable
// regular file; `error`, when given, is then the errno of the failure
// (EMFILE or ENFILE when no descriptor was free, EINVAL when the path names
// something that is no regular file), else 0.
std::unique_ptr<std::istream> OpenRegularFile(const std::string& path, int* error = nullptr);
// Renames a file or folder unless `to` exists already; 0, or the errno of the
// failure (EEXIST when `to` exists, ENOENT when `from` does not), with
// nothing changed.
int RenameWithoutReplacing(const std::string& from, const std::string& to);
// Deletes a file (never a folder); true only when it was deleted.
bool DeleteFileAtPath(const std::string& path);
// Deletes the entry's folder followed directly by its name.
bool DeleteFileEntry(const FileEntry& entry);
// True when both paths exist and name the same file (hard links, other
// spellings of the path and symbolic links count as the same). Paths are
// UTF-8, as everywhere on this platform.
bool IsSameFile(const std::string& pathA, const std::string& pathB);
// UTF-16 code units of UTF-8 text.
std::wstring ToWideString(const std::string& text);

}  // namespace tavrelo
