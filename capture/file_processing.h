// The source-file module: the state every reader of the loaded source shares
// (the open handle, the read buffer, the block time index, the camera masks)
// and the procedures that fill it. One object per loaded source; tests make
// a fresh one to start from a clean state.
//
// Per-block arrays are numbered as the main window's sliders are: element b
// is block b of the file (1-based); element 0 is unused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/format.h"
#include "platform/files.h"

namespace trimora::capture {

inline constexpr const char* kNotValidSourceMessage = "This file is not a valid source file!";

// The block time index of a scanned source: per block (1-based) its start
// and end time stamp, as seconds and as date-time values, and the type byte
// of the file's last block.
struct BlockTimeIndex {
  std::int32_t gBlockCount = 0;
  std::vector<std::int32_t> gBlockStartSeconds;  // [1..gBlockCount]
  std::vector<std::int32_t> gBlockEndSeconds;
  std::vector<DateTime> gBlockStartTimes;
  std::vector<DateTime> gBlockEndTimes;
  std::uint8_t gBlockType = 0;  // type byte of the last block
};

// What judging a file as a source found.
struct SourceScan {
  std::int16_t verdict = 0;  // 1: a valid source; 0: not
  bool is20D = false;        // the file's kind, from its name
  // What the scan read; filled also for a file refused by its type byte.
  // A file refused by its size has only gBlockCount (whole blocks in it).
  BlockTimeIndex index;
  // What the system answered when the file could not be opened or measured.
  platform::Error error;
};

// The module state; its block time index is the loaded source's (written
// by ScanSourceFile, CheckSourceFile and Load).
struct mdlFileProcessing : BlockTimeIndex {
  explicit mdlFileProcessing(platform::FileSystem& fs) : fs(fs) {}

  platform::FileSystem& fs;

  // Shared by every reader of the source; each opens, uses and closes it
  // within one call.
  std::unique_ptr<platform::File> gSourceHandle;
  Bytes gReadBuffer;             // re-created, zero-filled, before every read
  std::int32_t gBytesRead = 0;   // what the last read delivered
  std::int32_t gFieldOffset = 0; // block offset of the field being read

  // The loaded source's kind.
  bool gIs20D = false;

  // Camera presence of the range last checked: element k is the k-th block
  // of that range (1-based). High: cameras 17 to 32 of a 32-camera source.
  std::vector<std::int32_t> gBlockCameraMask;
  std::vector<std::int32_t> gBlockCameraMaskHigh;

  // Makes the source found (CheckSource) the loaded one: its kind and its
  // block time index; the camera presence is left to be checked anew.
  void Load(SourceScan found);

  // Opens path for reading into gSourceHandle (null when it cannot be opened).
  void OpenSource(const std::string& path);
  void CloseSource();
  // Moves gSourceHandle to block (0-based) and offset; nothing when closed.
  void SeekBlockPosition(std::int32_t block, std::int32_t offset);
  // Re-creates gReadBuffer as n zero bytes and reads into it from the
  // current position; returns the count read, which also goes to gBytesRead
  // (0 when no file is open).
  std::int32_t ReadSource(std::int32_t n);

  // Reads the directory header of every block, through the readers above,
  // and returns the time index it read, the last block's type byte and the
  // verdict; the module's own index is left as it was. Precondition:
  // gIs20D is set for path.
  SourceScan ScanSource(const std::string& path);
  // ScanSource, with the index it read kept as the module's. Returns 1 for a
  // valid source, 0 otherwise.
  std::int16_t ScanSourceFile(const std::string& path);

  // Fills gBlockCameraMask (and gBlockCameraMaskHigh for a 32-camera source)
  // for blocks first..last (1-based, inclusive).
  void CheckCameraAvailability(const std::string& path, std::int32_t first, std::int32_t last);

  // Cameras (bit c = camera c + 1, 32 bits) with images in any block of the
  // range last checked.
  std::uint32_t AvailableCameras() const;
};

// Asks the system to read the directories of the file's first blocks
// (0-based 0 .. blocks - 1) ahead, all at once, so that the reads of a scan
// that follows wait for the device's queue rather than for each read in
// turn. Nothing for a null file.
void ReadAheadDirectories(platform::File* file, bool is20D, std::int32_t blocks);

// The source checks, the same for the window and the command line: the file
// opens, is a whole number of blocks, at least 2; then gIs20D is set from the
// name and the scan must find a valid type byte. Returns what they found;
// reads through state's readers and leaves its index as it was.
SourceScan CheckSource(mdlFileProcessing& state, const std::string& path);

// CheckSource, with the index found kept as state's. True when the source
// is loaded into state; false for "This file is not a valid source file!".
bool CheckSourceFile(mdlFileProcessing& state, const std::string& path);

}  // namespace trimora::capture
