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

struct mdlFileProcessing {
  explicit mdlFileProcessing(platform::FileSystem& fs) : fs(fs) {}

  platform::FileSystem& fs;

  // Shared by every reader of the source; each opens, uses and closes it
  // within one call.
  std::unique_ptr<platform::File> gSourceHandle;
  Bytes gReadBuffer;             // re-created, zero-filled, before every read
  std::int32_t gBytesRead = 0;   // what the last read delivered
  std::int32_t gFieldOffset = 0; // block offset of the field being read

  // The loaded source and its block time index (written by the scan).
  bool gIs20D = false;
  std::int32_t gBlockCount = 0;
  std::vector<std::int32_t> gBlockStartSeconds;  // [1..gBlockCount]
  std::vector<std::int32_t> gBlockEndSeconds;
  std::vector<DateTime> gBlockStartTimes;
  std::vector<DateTime> gBlockEndTimes;
  std::uint8_t gBlockType = 0;  // type byte of the last block

  // Camera presence of the range last checked: element k is the k-th block
  // of that range (1-based). High: cameras 17 to 32 of a 32-camera source.
  std::vector<std::int32_t> gBlockCameraMask;
  std::vector<std::int32_t> gBlockCameraMaskHigh;

  // Takes over the loaded source and its block time index from other, which
  // checked it (CheckSourceFile); the camera presence is left to be checked
  // anew.
  void TakeLoadedSource(mdlFileProcessing& other);

  // Opens path for reading into gSourceHandle (null when it cannot be opened).
  void OpenSource(const std::string& path);
  void CloseSource();
  // Moves gSourceHandle to block (0-based) and offset; nothing when closed.
  void SeekBlockPosition(std::int32_t block, std::int32_t offset);
  // Re-creates gReadBuffer as n zero bytes and reads into it from the
  // current position; the count goes to gBytesRead (0 when no file is open).
  void ReadSource(std::int32_t n);

  // Reads the directory header of every block into the time index and keeps
  // the last block's type byte. Returns 1 for a valid source, 0 otherwise.
  // Precondition: gIs20D is set for path.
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
// name and the scan must find a valid type byte. True when the source is
// loaded into state; false for "This file is not a valid source file!".
bool CheckSourceFile(mdlFileProcessing& state, const std::string& path);

}  // namespace trimora::capture
