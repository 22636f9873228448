/*
 * Runs a job's steps in order, folding each step's own row counts into one running fraction of the
 * total cost, and builds and runs the pieces that encode finished maps. The piece builders only
 * record pointers and references in closures; maps are read and outputs written once runPieces
 * calls them. Until it returns, the maps, output slots and counters must therefore stay where they
 * are. Small pieces run side by side, so each needs an output and a counter of its own.
 */
#include "bake/jobs/job_steps.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>

#include "bake/encodings/engine_chains.h"
#include "bake/encodings/png.h"
#include "bake/encodings/preview.h"
#include "bake/encodings/rgbe.h"
#include "bake/geometry/cube.h"

namespace glowsift::bake {
namespace {

// Hears a step's rows and tells the job's reporter the fraction of the whole
// job they stand for, as a count of PROGRESS_UNITS.
constexpr int32_t PROGRESS_UNITS = 1 << 24;
// Progress is the cost of the finished steps plus the running step's share. With steps costing 30
// and 10, halfway through the second is (30 + 5) / 40 = 0.875, told as row 14680064 of 16777216.
class JobProgress final : public Reporter {
 public:
  // A job whose costs sum to zero would divide 0 by 0 in report; a total of 1 keeps its fraction
  // at 0 until finish.
  JobProgress(Reporter& outer, double total) : outer_(outer), total_(total > 0 ? total : 1) {}
  void begin(double cost) {
    cost_ = cost;
    report(0.0);
  }
  void end() { done_ += cost_, cost_ = 0; }
  void note(const Message& message) override { outer_.note(message); }
  void rowStarted(int32_t row, int32_t rows) override { report(rows > 0 ? static_cast<double>(row) / rows : 0.0); }
  bool stopRequested() const override { return outer_.stopRequested(); }
  // Rounded sums, or costs of zero, can leave the last fraction short of 1, so the full count is
  // told outright.
  void finish() { outer_.rowStarted(PROGRESS_UNITS, PROGRESS_UNITS); }

 private:
  void report(double within) {
    const double fraction = std::min(1.0, (done_ + cost_ * within) / total_);
    outer_.rowStarted(static_cast<int32_t>(fraction * PROGRESS_UNITS), PROGRESS_UNITS);
  }
  Reporter& outer_;
  double total_, done_ = 0, cost_ = 0;
};

}  // namespace

Status runSteps(const std::vector<Step>& steps, std::vector<double>& milliseconds, Reporter& reporter) {
  double total = 0;
  for (const Step& s : steps) total += s.about.cost;
  JobProgress progress(reporter, total);
  for (const Step& s : steps) {
    // Some steps ignore their reporter, so a stop asked for while they run takes effect only here,
    // before the next one.
    if (reporter.stopRequested()) return Status::cancelled();
    progress.begin(s.about.cost);
    const auto start = std::chrono::steady_clock::now();
    const Status status = s.work(progress);
    // A failed step adds no time and leaves finish uncalled, so entry i of an initially empty
    // `milliseconds` belongs to step i.
    if (!status.ok()) return status;
    milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    progress.end();
  }
  progress.finish();
  return Status::done();
}

// Labels are moved out of the by-value copy and the work is dropped uncalled. bakeSteps relies on
// that: its job has a null panorama.
std::vector<BakeStep> stepsAbout(std::vector<Step> steps) {
  std::vector<BakeStep> about;
  for (Step& s : steps) about.push_back(std::move(s.about));
  return about;
}

std::string sizeLabel(const char* what, int32_t width, int32_t height) {
  return std::string(what) + " " + std::to_string(width) + " x " + std::to_string(height);
}

std::string levelLabel(const char* chain, int level, float roughness) {
  char text[96];
  std::snprintf(text, sizeof text, "%s level %d (roughness %.2f)", chain, level, roughness);
  return text;
}

void runPieces(const std::vector<Piece>& pieces) {
  std::vector<const Piece*> small;
  for (const Piece& piece : pieces) {
    // Pooled pieces run right here, before any small one starts. Packing a 512 cube weighs 8 * 6 *
    // 512 * 512 = 12582912 and is pooled; a 128 cube weighs 786432 and waits in `small`.
    if (piece.pools && piece.texels >= POOLED_PIECE)
      piece.work(Spread::POOL);
    else
      small.push_back(&piece);
  }
  // The largest first, so that the threads finish together (the pool hands
  // the pieces out in order): the last to start is the shortest.
  std::stable_sort(small.begin(), small.end(), [](const Piece* a, const Piece* b) { return a->texels > b->texels; });
  // Each row is one piece, and CALLER keeps its loops on the thread that took it.
  forEachRow(static_cast<int32_t>(small.size()), 1, 1,
             [&](int32_t k, int32_t, int32_t) { small[k]->work(Spread::CALLER); });
}

// The size is a weight for runPieces: a 4096 x 2048 map counts 524288 plus the tile's own area,
// which even a tiny map has to fill.
Piece tilePiece(const Rgb* map, int32_t width, int32_t height, Bytes& out) {
  return {static_cast<int64_t>(width) * height / 16 + TILE_WIDTH * TILE_HEIGHT,
          [map, width, height, &out](Spread spread) { out = tileOf(map, width, height, spread); }};
}

Piece scanlinesPiece(const Rgb* map, int32_t width, int32_t height, Bytes& out) {
  return {static_cast<int64_t>(width) * height,
          [map, width, height, &out](Spread spread) { encodeRgbe(map, width, height, out, spread); }};
}

Piece packedPiece(const Rgb* texels, int64_t count, ChannelType type, Bytes& out, int64_t& saturated) {
  return {8 * count, [texels, count, type, &out, &saturated](Spread spread) {
            out = packedTexels(texels, count, type, saturated, spread);
          }};
}

namespace {

// The pieces that lay `cube` out for Babylon.js as six RGBD PNG files, into
// out[0..5]: a piece a face, so that the deflates run side by side.
void babylonPieces(ChainCube cube, Bytes* out, std::vector<Piece>& pieces) {
  for (int f = 0; f < FACES; ++f)
    // A PNG's deflate costs about as much as packing three times its texels,
    // on one thread.
    pieces.push_back({3 * static_cast<int64_t>(cube.size) * cube.size,
                      [cube, f, out](Spread) {
                        const int64_t texels = static_cast<int64_t>(cube.size) * cube.size;
                        // Scratch of its own for each face, as the six may run at once.
                        Texels laidOut(texels);
                        laidOutFace(cube.faces, cube.size, BABYLON_FACES[f], laidOut.data());
                        out[f] = pngFile(rgbdTexels(laidOut.data(), texels).data(), cube.size, cube.size, 4);
                      },
                      false});
}

}  // namespace

void chainPieces(const std::vector<ChainCube>& three, const std::vector<ChainCube>& babylon, ChainCube irradiance,
                 ChannelType type, EncodedTexels& t, std::vector<int64_t>& saturated, std::vector<Piece>& pieces) {
  // Every output vector gets its final size before pieces point into it; a later resize could
  // leave them writing to freed memory.
  t.threeLevels.resize(three.size());
  saturated.assign(three.size(), 0);
  for (size_t m = 0; m < three.size(); ++m)
    pieces.push_back(packedPiece(three[m].faces, FACES * static_cast<int64_t>(three[m].size) * three[m].size, type,
                                 t.threeLevels[m], saturated[m]));
  t.babylonFaces.resize(FACES * babylon.size());
  // Mip 2 starts at slot 12, so its face 3 lands in slot 15.
  for (size_t m = 0; m < babylon.size(); ++m) babylonPieces(babylon[m], &t.babylonFaces[FACES * m], pieces);
  // Babylon.js uploads only cubes of a power-of-two face.
  if (babylon.empty() || irradiance.size <= 0 || !std::has_single_bit(static_cast<uint32_t>(irradiance.size))) return;
  t.babylonIrradiance.resize(FACES);
  t.babylonIrradianceSize = irradiance.size;
  babylonPieces(irradiance, t.babylonIrradiance.data(), pieces);
}

// The table holds two floats a texel, hence half its size as the count.
Bytes packedDfg(const std::vector<float>& table, Spread spread) {
  const int64_t texels = static_cast<int64_t>(table.size() / 2);
  Bytes out(static_cast<size_t>(texels) * texelBytes(ChannelType::HALF, 2));
  packTexels(table.data(), texels, 2, 2, ChannelType::HALF, out.data(), spread);
  return out;
}

Bytes tileOf(const Rgb* map, int32_t width, int32_t height, Spread spread) {
  Bytes pixels(static_cast<size_t>(TILE_WIDTH) * TILE_HEIGHT * 3);
  previewTile(map, width, height, pixels.data(), spread);
  return pixels;
}

Bytes packedTexels(const Rgb* texels, int64_t count, ChannelType type, int64_t& saturated, Spread spread) {
  Bytes out(static_cast<size_t>(count) * texelBytes(type, 4));
  // Reads the texels as one flat run of floats, three in and four channels out, so Rgb must stay
  // three floats without padding. The count replaces `saturated` rather than adding to it; callers
  // sum over their pieces.
  saturated = packTexels(&texels[0].r, count, 3, 4, type, out.data(), spread);
  return out;
}

}  // namespace glowsift::bake
