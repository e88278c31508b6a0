// A case exported as one package onto an image recorder's ISO image, the
// way the disc program writes an image of a disc folder: the package is
// written into a new staged folder beside the image (IMAGE.disc, the image
// recorder's folder by default) that holds a medium of the given capacity,
// and disc::Burn writes it with xorriso, checks the session by its MD5,
// reads the image back itself and holds every file to the one staged. The
// image takes its name only then; the staged folder and its medium file go
// afterwards, whatever the outcome. A failure, a cancel or a kill leaves
// nothing under the image's name.
#pragma once

#include <cstdint>
#include <string>

#include "cases/package.h"

namespace trimora::cases {

// The folder an image export stages its package in.
inline std::string StagedFolderOf(const std::string& image) { return image + ".disc"; }
// The package's folder on the image: the image's name without ".iso".
std::string PackageNameOnImage(const std::string& image);

// Exports c, as planned, onto the new ISO image file image (no name of it
// or of its staged folder may exist; its folder must), on a medium of
// capacity bytes. Needs a Qt application (QCoreApplication at least): the
// burn runs in an event loop of its own, which progress.Yield serves too;
// progress.Stage tells the burn's steps. As ExportPackage otherwise.
PackageResult ExportPackageToImage(platform::FileSystem& fs, const Case& c, const CasePlan& plan,
                                   const std::string& image, std::int64_t capacity, const std::string& signKey,
                                   CaseProgress& progress, const extract::CancelToken& cancel = {},
                                   const PdfWriter& pdf = {});

}  // namespace trimora::cases
