// trimora-cli sample OUTPUT [options]: writes a sample capture file,
// deterministic by seed, in any directory layout (see tools/sample_writer.h).
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/format.h"
#include "cli/commands.h"
#include "platform/utf8.h"
#include "tools/sample_writer.h"

namespace trimora::cli {
namespace {

struct SampleArgs {
  std::string output;
  std::int32_t blocks = 4;
  std::int32_t cameras = 0;  // 0: all the layout has (16, or 32 for six-byte)
  std::uint32_t seed = 1;
  std::string kind;          // "" : from OUTPUT's name
  std::string layout = "four-byte";
  std::string typeByte;      // "" : 0x10 for the titled layout
  bool pal = false;
  bool sparse = false;
  std::int32_t imagesPerBlock = 40;
  std::vector<std::int32_t> burstCameras;  // 1-based
  std::string start;                        // "" : the writer's default
};

// Turns the arguments into writer options; throws CLI::ValidationError for
// combinations that make no readable source.
tools::SampleOptions ToOptions(const SampleArgs& a) {
  using capture::DirectoryLayout;
  tools::SampleOptions o;
  const bool nameIs20D = capture::IsKind20D(a.output);
  o.is20D = a.kind.empty() ? nameIs20D : a.kind == "20D";
  if (o.is20D != nameIs20D)
    throw CLI::ValidationError("--kind", o.is20D ? "a 20D sample needs an OUTPUT name ending in 20D"
                                                 : "a 60D sample cannot have an OUTPUT name ending in 20D");
  o.layout = a.layout == "six-byte" ? DirectoryLayout::SixByte
             : a.layout == "titled" ? DirectoryLayout::Titled
                                    : DirectoryLayout::FourByte;
  if (o.is20D && o.layout != DirectoryLayout::FourByte)
    throw CLI::ValidationError("--layout", "a 20D file has the four-byte directory only");
  switch (o.layout) {
    case DirectoryLayout::SixByte: o.typeByte = 0x20; break;
    case DirectoryLayout::Titled: o.typeByte = a.typeByte == "0x00" ? 0x00 : 0x10; break;
    default: o.typeByte = o.is20D ? 0x60 : 0x30; break;
  }
  if (!a.typeByte.empty() && o.layout != DirectoryLayout::Titled)
    throw CLI::ValidationError("--type-byte", "only the titled layout has a choice of type byte");
  const std::int32_t maxCameras = capture::CameraSlots(o.is20D, o.typeByte);
  o.cameras = a.cameras == 0 ? maxCameras : a.cameras;
  if (o.cameras > maxCameras)
    throw CLI::ValidationError("--cameras", "this layout has at most " + std::to_string(maxCameras) + " cameras");
  o.blocks = a.blocks;
  o.seed = a.seed;
  o.pal = a.pal;
  o.sparse = a.sparse;
  o.imagesPerBlock = a.imagesPerBlock;
  if (!a.start.empty()) {
    const std::optional<capture::DateTime> t = capture::ParseIsoDateTime(a.start);
    if (!t || t->seconds < 0 || t->seconds > std::numeric_limits<std::int32_t>::max())
      throw CLI::ValidationError("--start", "\"" + a.start + "\" is not a time \"YYYY-MM-DD HH:MM:SS\" from 1960 on");
    o.startSeconds = static_cast<std::int32_t>(t->seconds);
  }
  for (std::int32_t c : a.burstCameras) {
    if (c > o.cameras)
      throw CLI::ValidationError("--burst-cameras", "camera " + std::to_string(c) + " does not take part");
    o.burstCameras |= 1u << (c - 1);
  }
  return o;
}

}  // namespace

void AddSampleCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<SampleArgs>();
  auto* sub = app.add_subcommand("sample", "Write a sample capture file, the same bytes for the same options");
  sub->add_option("OUTPUT", args->output, "File to write (a name ending in 20D makes a 20D file)")->required();
  sub->add_option("--blocks", args->blocks, "Number of 2 MiB blocks (at least 2)")
      ->check(CLI::Range(2, std::numeric_limits<std::int32_t>::max()))
      ->capture_default_str();
  sub->add_option("--cameras", args->cameras, "Cameras 1..N take part (default 16, 32 for six-byte)")
      ->check(CLI::Range(1, 32));
  sub->add_option("--seed", args->seed, "Seed of the generator")->capture_default_str();
  sub->add_option("--kind", args->kind, "File kind (default: from OUTPUT's name)")
      ->check(CLI::IsMember({"60D", "20D"}));
  sub->add_option("--layout", args->layout, "Directory layout (60D only: six-byte, titled)")
      ->check(CLI::IsMember({"four-byte", "six-byte", "titled"}));
  sub->add_option("--type-byte", args->typeByte, "Type byte of the titled layout (default 0x10)")
      ->check(CLI::IsMember({"0x00", "0x10"}));
  sub->add_flag("--pal", args->pal, "Mark the recording as PAL");
  sub->add_flag("--sparse", args->sparse, "Write only the block directories (data areas left as holes)");
  sub->add_option("--images-per-block", args->imagesPerBlock, "Images per block, roughly (capped by the layout)")
      ->check(CLI::Range(1, 1000));
  sub->add_option("--burst-cameras", args->burstCameras,
                  "Cameras that record in bursts, 1-based: \"2,5\" (runs of blocks with images, runs without)")
      ->delimiter(',')
      ->check(CLI::Range(1, 32));
  sub->add_option("--start", args->start, "Time stamp of the first image, \"YYYY-MM-DD HH:MM:SS\" (2023-05-18 03:33:20)");
  sub->callback([args, &status] {
    tools::SampleOptions options = ToOptions(*args);
    try {
      tools::SampleSummary summary = tools::WriteSample(args->output, options);
      std::cout << "Wrote " << options.blocks << " blocks (" << static_cast<std::int64_t>(options.blocks) * 2
                << " MB), " << summary.images.size() << " images.\n";
      status = 0;
    } catch (const std::invalid_argument& e) {
      throw CLI::ValidationError(e.what());
    } catch (const std::exception& e) {
      std::cerr << platform::Utf8Escaped(e.what()) << "\n";
      status = 1;
    }
  });
}

}  // namespace trimora::cli
