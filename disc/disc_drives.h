// The drives of CD type as this machine has them, and the state of the disc
// in each: what the CD wizard lists, measures and writes to, and what the
// disc program formats and burns.
//
// A drive is a CdRecorder: the kernel's CD recorders, and the image
// recorders declared in the settings, which burn into an ISO image file
// instead of onto a medium. Each drive has a folder that stands for its disc:
// the disc program formats a drive by emptying that folder and writing the
// medium's capacity into the medium file beside it (the folder's path +
// ".medium"); from then on the free space of a path inside the folder is the
// capacity less what the folder holds. Without a medium file the drive holds
// no formatted disc and its free space is 0.
//
// Image recorders are declared under the key
//   Software\Trimora\Disc Drives\Image Recorder N      (N = 1, 2, ...; the
//                                                        first gap ends the list)
// of the machine's settings, then of the user's, with the text values
//   "Image"  the image file to write (required; a recorder without it is skipped)
//   "Name"   the name shown (default: the image file's name)
//   "Folder" the folder that stands for the disc (default: Image + ".disc")
//   "SizeMB" the capacity of its blank medium in MB (default 700)
//
// Where no drive is found that way, the machine's settings may offer one
// default image recorder in the user's own disc folder, under the key
//   Software\Trimora\Disc Drives\Default Image Recorder
// with the same values, "Image" and "Folder" being names inside the disc
// folder root (DiscFolderRoot()) unless they are absolute paths. An install
// declares it in its own settings file, so that an installed program always
// has a drive to write to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace trimora::disc {

inline constexpr const char* kImageRecorderKey = "Software\\Trimora\\Disc Drives\\Image Recorder ";
inline constexpr const char* kDefaultImageRecorderKey = "Software\\Trimora\\Disc Drives\\Default Image Recorder";
inline constexpr std::int64_t kDefaultImageSizeMB = 700;

// How long a burn waits for xorriso to report anything (a progress line, a
// note, a problem) before it stops xorriso and fails as a failed burn does:
// the text value "BurnSilenceSeconds" under
//   Software\Trimora\Disc Drives
// of the user's settings, then of the machine's; a whole number of seconds
// above 0, otherwise kDefaultBurnSilenceSeconds. xorriso reports a running
// write or check at least once a second, so the default is generous.
inline constexpr const char* kDiscDrivesKey = "Software\\Trimora\\Disc Drives";
inline constexpr int kDefaultBurnSilenceSeconds = 600;
int BurnSilenceSeconds(platform::SettingsStore& settings);

// The folder under which the kernel's recorders get their disc folders (one
// per recorder, named after it): $TRIMORA_DISC_DIR when set, otherwise
// $XDG_STATE_HOME/trimora/discs (XDG_STATE_HOME defaulting to
// HOME/.local/state, platform/user_folders.h); "" when the user has no home.
std::string DiscFolderRoot();

// The kernel's recorders (disc folder DiscFolderRoot()/NAME) followed by the
// image recorders of the settings, machine's first, each in its numbered
// order; when that finds none, the default image recorder, if the machine's
// settings declare one. The order is stable from one call to the next. With
// no disc folder root ("") neither the kernel's recorders nor the default
// one are listed: they have no folder for a disc.
std::vector<platform::CdRecorder> DiscDrives(platform::System& system, platform::SettingsStore& settings, const std::string& discFolderRoot);

// Why the disc program must not work with drive: an image recorder whose
// image or folder has a name that is not UTF-8 (the arguments of xorriso
// are text), whose image lies inside the folder that it empties, is one of
// its folder's marks, holds its folder, is named as a capture file, or is
// one whatever its name (it holds capture blocks, read through fs: a burn
// would replace a recording); named with the values of its setting; ""
// when nothing stands against it. Paths are compared by the files they
// name (platform/posix/identity.h).
std::string RecorderRefusal(platform::FileSystem& fs, const platform::CdRecorder& drive);
// Why drive, one of drives, must not work beside another of them: their
// folders are one or nest, or an image or mark of one is an image or mark
// of the other or lies in the other's folder; naming both; "" when nothing
// stands against it.
std::string SharedRefusal(const std::vector<platform::CdRecorder>& drives, const platform::CdRecorder& drive);

// Whether a and b are one drive: both image recorders or both kernel
// recorders, with one device or Image and one Folder, known by the files
// they name (platform/posix/identity.h), not by their spelling or their
// place in a list.
bool SameDrive(const platform::CdRecorder& a, const platform::CdRecorder& b);

// The drive whose disc folder is path or holds it (path given as the wizard
// forms it: the folder, or the folder + "/" + a name); nullptr when none.
const platform::CdRecorder* DriveOfPath(const std::vector<platform::CdRecorder>& drives, const std::string& path);

// The marks a disc folder has beside it, each the folder's path (a trailing
// "/" ignored) + a suffix. A mark is the program's own only when its text
// says so: it starts with its kind's line, names the folder's identity
// (device and inode, as the file system has them when the mark is read) and
// carries the disc's token. A file of a mark's name that is not the
// program's own is never read as one, overwritten or removed.
//   FOLDER.medium   the drive holds a formatted disc, and its capacity
//   FOLDER.burning  the medium file, renamed while the disc is burned and
//                   checked: no copy onto the disc is made meanwhile
//   FOLDER.closing  the disc was burned and checked; the entries listed in
//                   it are on the disc and go from the folder (FinishClosing)
std::string MediumFile(const std::string& discFolder);
std::string BurningFile(const std::string& discFolder);
std::string ClosingFile(const std::string& discFolder);

enum class MarkState { Missing, Own, Foreign };
// Whether the mark at path is missing, the program's own mark of discFolder,
// or something else under its name (also: a link, a folder, a mark of
// another folder, or one that cannot be read).
MarkState StateOfMark(platform::FileSystem& fs, const std::string& path, const std::string& discFolder);
// The identity of discFolder as marks name it ("DEVICE:INODE"); "" when it
// is no folder.
std::string FolderIdentity(platform::FileSystem& fs, const std::string& discFolder);

// The medium mark's text for a disc of capacity bytes in discFolder, with a
// new token; "" when the folder is missing.
std::string MediumText(platform::FileSystem& fs, const std::string& discFolder, std::int64_t capacity);
// The first lines of the closing mark of discFolder, for the disc of token;
// the entries follow (see burn.h). "" when the folder is missing.
std::string ClosingHeader(platform::FileSystem& fs, const std::string& discFolder, const std::string& token);
// Records that the drive of discFolder (which must exist) holds a formatted
// disc of capacity bytes: the medium file written anew under a working name,
// flushed, and given its name in one step. False on any failure, and when
// something that is not the program's own mark has the name.
bool WriteMedium(platform::FileSystem& fs, const std::string& discFolder, std::int64_t capacity);
// True while the disc of discFolder is being burned or closed (the
// program's own burning or closing mark is there): nothing is to be copied
// onto it.
bool BeingClosed(platform::FileSystem& fs, const std::string& discFolder);
// The capacity the medium file of discFolder records; nothing when the drive
// holds no formatted disc (no medium file, one that is not the program's
// own, or one that cannot be read).
std::optional<std::int64_t> MediumCapacity(platform::FileSystem& fs, const std::string& discFolder);
// The value of key ("capacity", "token") in the mark at path; "" when
// missing.
std::string MarkValue(platform::FileSystem& fs, const std::string& path, const std::string& key);

// Writes text as the new file path, flushed, given its name in one step
// (replacing a regular file of the name only when replace is true). False
// on any failure.
bool WriteMark(platform::FileSystem& fs, const std::string& path, const std::string& text, bool replace = false);

// Bytes the disc of discFolder has taken: every regular file below the
// folder counted in whole 2,048-byte sectors, and one sector per folder.
// Nothing when the folder cannot be listed.
std::optional<std::int64_t> DiscBytesUsed(platform::FileSystem& fs, const std::string& discFolder);

// The free space in MB (of 1,048,576 bytes) for a file at path. On a drive:
// the capacity less the bytes used, no more than the free space of the
// volume that holds the folder, 0 when the drive holds no formatted disc or
// its folder is missing. Elsewhere: the free space of path's volume.
double DiscFreeSpaceMB(platform::FileSystem& fs, const std::vector<platform::CdRecorder>& drives, const std::string& path);

}  // namespace trimora::disc
