#include "bake/encodings/exr.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfVersion.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

constexpr int64_t TEXELS_PER_TASK = int64_t{1} << 16;

// The library's input over a byte source: each stream its own position,
// so that every thread reads through one of its own. The library reads a
// header a byte and a chunk table an entry at a time: small reads come
// from a window read ahead, larger ones straight from the source.
class SourceStream final : public Imf::IStream {
 public:
  SourceStream(const ByteSource& source, const std::string& name)
      : Imf::IStream(name.c_str()), source_(source), size_(source.size()) {}

  bool read(char c[], int n) override {
    if (n < 0) throw Iex::InputExc("Unexpected end of file.");
    const auto count = static_cast<uint64_t>(n);
    // In the window, without sums that a seek far past the end would wrap.
    if (at_ >= windowStart_ && count <= window_.size() && at_ - windowStart_ <= window_.size() - count) {
      std::memcpy(c, window_.data() + (at_ - windowStart_), count);
    } else if (count >= WINDOW / 2) {
      if (source_.read(c, count, at_) != n) throw Iex::InputExc("Unexpected end of file.");
    } else {
      window_.resize(WINDOW);
      const int64_t got = source_.read(window_.data(), WINDOW, at_);
      window_.resize(got > 0 ? static_cast<size_t>(got) : 0);
      windowStart_ = at_;
      if (window_.size() < count) throw Iex::InputExc("Unexpected end of file.");
      std::memcpy(c, window_.data(), count);
    }
    at_ += count;
    return static_cast<int64_t>(at_) < size_;
  }
  uint64_t tellg() override { return at_; }
  void seekg(uint64_t to) override { at_ = to; }

 private:
  static constexpr size_t WINDOW = 65536;
  const ByteSource& source_;
  int64_t size_;
  uint64_t at_ = 0;
  std::vector<char> window_;
  uint64_t windowStart_ = 0;
};

enum class Colour : uint8_t { RGB, LUMINANCE, LUMINANCE_CHROMA };

// What the first part's header says, as the map takes it.
struct Layout {
  Imath::Box2i window;
  int32_t width = 0, height = 0;
  Colour colour = Colour::RGB;
  int32_t linesPerChunk = 1;  // scanlines a chunk holds, or a tile's height
  int64_t chunks = 0;         // of the full-resolution level
  Imf::Compression compression = Imf::NO_COMPRESSION;
  double leastUnpackedBytes = 0;
  double dataStart = 0;  // where the chunk table starts
};

int32_t linesPerChunk(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// The most a chunk of each compression can unpack to, per byte of it:
// exact when uncompressed; RLE's two bytes for a run of 128; zlib's 1032
// (ZIPS, ZIP; PXR24 unpacks 3 bytes of a float to 4); B44's 14 bytes for a
// 4 x 4 block of halves, B44A's 3; PIZ and DWA, whose run-length stages
// reach far beyond, bounded generously.
double mostExpansion(Imf::Compression compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION:
      return 1;
    case Imf::RLE_COMPRESSION:
      return 64;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
      return 1100;
    case Imf::PXR24_COMPRESSION:
      return 1100 * 4.0 / 3.0;
    case Imf::B44_COMPRESSION:
      return 32.0 / 14.0;
    case Imf::B44A_COMPRESSION:
      return 32.0 / 3.0;
    default:
      return 65536;
  }
}

// The channel names, as a list for a message.
std::string channelNames(const Imf::ChannelList& channels) {
  std::string names;
  for (auto c = channels.begin(); c != channels.end() && names.size() < 200; ++c)
    names += (names.empty() ? "" : ", ") + std::string(c.name());
  return names.empty() ? "no channels" : names;
}

// R, G and B; or Y, with RY and BY or alone. Refused when neither is
// there, or when a channel that is not chroma is subsampled.
Status readChannels(const Imf::ChannelList& channels, Layout& layout, Reporter& reporter) {
  double bytes = 0;
  for (auto c = channels.begin(); c != channels.end(); ++c) {
    const Imf::Channel& channel = c.channel();
    const std::string name = c.name();
    const bool colour = name == "R" || name == "G" || name == "B" || name == "Y";
    if (colour && (channel.xSampling != 1 || channel.ySampling != 1))
      return refuse(reporter, {MessageId::EXR_SUBSAMPLED, {}, name});
    const double samples = static_cast<double>(layout.width) * layout.height /
                           (std::max(channel.xSampling, 1) * static_cast<double>(std::max(channel.ySampling, 1)));
    bytes += samples * (channel.type == Imf::HALF ? 2 : 4);
  }
  layout.leastUnpackedBytes = bytes;
  const auto has = [&](const char* name) { return channels.findChannel(name) != nullptr; };
  if (has("R") && has("G") && has("B")) return Status::done();
  if (has("Y")) {
    layout.colour = has("RY") && has("BY") ? Colour::LUMINANCE_CHROMA : Colour::LUMINANCE;
    return Status::done();
  }
  return refuse(reporter, {MessageId::EXR_NO_COLOUR, {}, channelNames(channels)});
}

// A file's bytes read in order, through the library's own stream (and
// its window), without the library's parsing.
class Cursor {
 public:
  Cursor(const ByteSource& source, uint64_t at) : stream_(source, ""), size_(source.size()) { stream_.seekg(at); }

  // The next byte, or -1 past the end.
  int next() {
    if (static_cast<int64_t>(stream_.tellg()) >= size_) return -1;
    char byte = 0;
    stream_.read(&byte, 1);
    return static_cast<uint8_t>(byte);
  }
  // A little-endian int32, or -1 past the end.
  int64_t int32() {
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const int byte = next();
      if (byte < 0) return -1;
      value |= static_cast<uint32_t>(byte) << (8 * k);
    }
    return static_cast<int32_t>(value);
  }
  // A zero-terminated name of at most 255 bytes; false when there is none.
  bool name(std::string& out) {
    out.clear();
    for (int byte = next(); byte != 0; byte = next()) {
      if (byte < 0 || out.size() == 255) return false;
      out += static_cast<char>(byte);
    }
    return true;
  }
  int peek() {
    const uint64_t at = stream_.tellg();
    const int byte = next();
    stream_.seekg(at);
    return byte;
  }
  bool skip(int64_t count) {
    const uint64_t at = stream_.tellg();
    if (count < 0 || static_cast<int64_t>(at) + count > size_) return false;
    stream_.seekg(at + static_cast<uint64_t>(count));
    return true;
  }

 private:
  SourceStream stream_;
  int64_t size_;
};

// Every attribute of every header inside the file, and each part's
// chunkCount a table the file can hold, before the library reads them: it
// allocates what an attribute's size and a chunk count claim.
Status checkHeaders(const ByteSource& file, bool multiPart, Reporter& reporter) {
  const auto damaged = [&] { return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, "truncated or damaged header"}); };
  Cursor cursor(file, 8);
  std::string name, type;
  do {
    while (true) {
      if (!cursor.name(name)) return damaged();
      if (name.empty()) break;
      const int64_t size = cursor.name(type) ? cursor.int32() : -1;
      if (size < 0) return damaged();
      if (name == "chunkCount" && size == 4) {
        if (8 * cursor.int32() > file.size()) return damaged();
      } else if (!cursor.skip(size)) {
        return damaged();
      }
    }
    // A multi-part file's headers end with an empty one.
  } while (multiPart && cursor.peek() != 0);
  return Status::done();
}

// The first part's layout from its header alone, before the library
// allocates what the header claims (its chunk table among them).
Status readLayout(const ByteSource& source, SourceStream& stream, Layout& layout, Reporter& reporter) {
  char magic[4];
  int version = 0;
  stream.read(magic, 4);
  stream.read(reinterpret_cast<char*>(&version), 4);
  if (!Imf::isImfMagic(magic)) return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, "no OpenEXR magic number"});
  if (!Imf::supportsFlags(Imf::getFlags(version)))
    return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, "unknown version flags"});
  const bool multiPart = Imf::isMultiPart(version);
  const Status bounded = checkHeaders(source, multiPart, reporter);
  if (!bounded.ok()) return bounded;
  Imf::Header header;
  header.readFrom(stream, version);
  if ((multiPart || Imf::isNonImage(version)) && header.hasType() && Imf::isDeepData(header.type()))
    return refuse(reporter, {MessageId::EXR_DEEP});
  const bool tiled = multiPart && header.hasType() ? Imf::isTiled(header.type()) : Imf::isTiled(version);
  header.sanityCheck(tiled, multiPart);
  layout.window = header.dataWindow();
  const int64_t width = int64_t{layout.window.max.x} - layout.window.min.x + 1;
  const int64_t height = int64_t{layout.window.max.y} - layout.window.min.y + 1;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
    return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, "an empty or vast data window"});
  layout.width = static_cast<int32_t>(width), layout.height = static_cast<int32_t>(height);
  // The library buffers a tile, and a row of tiles as wide as the image:
  // tiles that dwarf the image would make those buffers dwarf the map.
  if (tiled) {
    const double least = std::max(static_cast<double>(width) * static_cast<double>(height), 1048576.0);
    const double tileWidth = header.tileDescription().xSize, tileHeight = header.tileDescription().ySize;
    if (tileWidth * tileHeight > least || tileHeight * static_cast<double>(width) > least)
      return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, "tiles far larger than the image"});
  }
  layout.compression = header.compression();
  layout.linesPerChunk =
      tiled ? static_cast<int32_t>(header.tileDescription().ySize) : linesPerChunk(layout.compression);
  const int64_t across =
      tiled ? (layout.width + header.tileDescription().xSize - 1) / header.tileDescription().xSize : 1;
  layout.chunks = across * ((layout.height + layout.linesPerChunk - 1) / layout.linesPerChunk);
  const Status channels = readChannels(header.channels(), layout, reporter);
  if (!channels.ok()) return channels;
  layout.dataStart = static_cast<double>(stream.tellg());
  return Status::done();
}

// The file opened through the library for one thread, its frame buffer
// over the whole map once it is given one (luminance in R; luminance-chroma
// through the library's RGBA reader, a range at a time).
struct Reader {
  Reader(const ByteSource& source, const std::string& name) : stream(source, name) {}
  SourceStream stream;
  std::unique_ptr<Imf::InputFile> file;
  std::unique_ptr<Imf::RgbaInputFile> rgba;
  const Rgb* framed = nullptr;
};

std::unique_ptr<Reader> openReader(const ByteSource& source, const std::string& name, const Layout& layout) {
  auto reader = std::make_unique<Reader>(source, name);
  // The library's own thread pool stays unused: the chunks run on ours.
  if (layout.colour == Colour::LUMINANCE_CHROMA)
    reader->rgba = std::make_unique<Imf::RgbaInputFile>(reader->stream, 0);
  else
    reader->file = std::make_unique<Imf::InputFile>(reader->stream, 0);
  return reader;
}

void frameReader(Reader& reader, const Layout& layout, Rgb* texels) {
  reader.framed = texels;
  if (!reader.file) return;
  Imf::FrameBuffer frame;
  const char* names[] = {"R", "G", "B"};
  for (int c = 0; c < (layout.colour == Colour::RGB ? 3 : 1); ++c)
    frame.insert(layout.colour == Colour::RGB ? names[c] : "Y",
                 Imf::Slice::Make(Imf::FLOAT, &texels[0].r + c, layout.window, sizeof(Rgb),
                                  sizeof(Rgb) * static_cast<size_t>(layout.width)));
  reader.file->setFrameBuffer(frame);
}

// Readers left by the tasks that are done, for the next ones to take.
class Readers {
 public:
  std::unique_ptr<Reader> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return nullptr;
    std::unique_ptr<Reader> reader = std::move(idle_.back());
    idle_.pop_back();
    return reader;
  }
  void give(std::unique_ptr<Reader> reader) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(reader));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> idle_;
};

// NaN and infinities of rows [first, end) counted (and set to 0 with
// `repair`).
NonFinite findNonFinite(Rgb* texels, int32_t width, int32_t first, int32_t end, bool repair) {
  NonFinite found;
  float* values = &texels[0].r;
  for (int64_t k = int64_t{first} * width * 3; k < int64_t{end} * width * 3; ++k) {
    if (std::isfinite(values[k])) continue;
    if (found.first < 0) found.first = k;
    ++found.count;
    if (repair) values[k] = 0;
  }
  return found;
}

// How one task's rows decoded.
struct TaskOutcome {
  bool ran = false;
  std::string failure;  // what the library said, empty when it read them
  NonFinite nonFinite;
};

}  // namespace

struct ExrFile::Reading {
  Reading(const ByteSource& bytes, std::string fileName) : source(bytes), name(std::move(fileName)) {}
  const ByteSource& source;
  std::string name;
  Layout layout;
  Readers readers;
};

ExrFile::ExrFile(const ByteSource& file, const std::string& name) : reading_(std::make_unique<Reading>(file, name)) {}
ExrFile::~ExrFile() = default;
int32_t ExrFile::width() const { return reading_->layout.width; }
int32_t ExrFile::height() const { return reading_->layout.height; }

Status ExrFile::readHeader(Reporter& reporter) {
  try {
    SourceStream stream(reading_->source, reading_->name);
    return readLayout(reading_->source, stream, reading_->layout, reporter);
  } catch (const std::exception& failure) {
    return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, failure.what()});
  }
}

Status ExrFile::open(Reporter& reporter) {
  const Layout& layout = reading_->layout;
  const double fileBytes = static_cast<double>(reading_->source.size());
  const double room = fileBytes - layout.dataStart;
  if (8.0 * static_cast<double>(layout.chunks) > room ||
      layout.leastUnpackedBytes > room * mostExpansion(layout.compression))
    return refuse(reporter, {MessageId::EXR_TOO_SHORT,
                             {static_cast<double>(layout.width), static_cast<double>(layout.height), fileBytes}});
  try {
    // The library's own checks of the chunk table, once, here; the reader
    // serves the first task.
    reading_->readers.give(openReader(reading_->source, reading_->name, layout));
  } catch (const std::exception& failure) {
    return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, failure.what()});
  }
  return Status::done();
}

namespace {

// Rows of about 65536 texels a task, whole chunks each (a task costs a few
// microseconds beyond its chunks): the same tasks on any number of
// threads, so a damaged file's refusal is the same too.
int32_t rowsPerTask(const Layout& layout) {
  const int64_t chunkTexels = int64_t{layout.width} * layout.linesPerChunk;
  return static_cast<int32_t>(std::max<int64_t>(1, TEXELS_PER_TASK / chunkTexels) * layout.linesPerChunk);
}

// Rows [first, end) of the map through `reader`.
void readRows(Reader& reader, const Layout& layout, int32_t first, int32_t end, Rgb* texels) {
  const int32_t y0 = layout.window.min.y + first, y1 = layout.window.min.y + end - 1;
  if (reader.rgba) {
    std::vector<Imf::Rgba> rows(static_cast<size_t>(end - first) * layout.width);
    reader.rgba->setFrameBuffer(rows.data() - (int64_t{y0} * layout.width + layout.window.min.x), 1, layout.width);
    reader.rgba->readPixels(y0, y1);
    Rgb* out = texels + int64_t{first} * layout.width;
    for (size_t k = 0; k < rows.size(); ++k) out[k] = {rows[k].r, rows[k].g, rows[k].b};
    return;
  }
  reader.file->readPixels(y0, y1);
  if (layout.colour == Colour::RGB) return;
  for (int64_t k = int64_t{first} * layout.width; k < int64_t{end} * layout.width; ++k)
    texels[k].g = texels[k].b = texels[k].r;
}

}  // namespace

Status ExrFile::decode(bool repair, Rgb* texels, NonFinite& nonFinite, Reporter& reporter) const {
  const Layout& layout = reading_->layout;
  const int32_t step = rowsPerTask(layout);
  const auto tasks = static_cast<int32_t>((int64_t{layout.height} + step - 1) / step);
  std::vector<TaskOutcome> outcomes(static_cast<size_t>(tasks));
  const auto run = [&](int32_t task) {
    TaskOutcome& outcome = outcomes[task];
    outcome.ran = true;
    const int32_t first = task * step,
                  end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + step, layout.height));
    try {
      std::unique_ptr<Reader> reader = reading_->readers.take();
      if (!reader) reader = openReader(reading_->source, reading_->name, layout);
      if (reader->framed != texels) frameReader(*reader, layout, texels);
      readRows(*reader, layout, first, end, texels);
      reading_->readers.give(std::move(reader));
      outcome.nonFinite = findNonFinite(texels, layout.width, first, end, repair);
    } catch (const std::exception& failure) {
      outcome.failure = failure.what();
      if (outcome.failure.empty()) outcome.failure = "damaged data";
    }
  };
  std::atomic<bool> failed{false};
  forEachRow(
      tasks, 1, 1,
      [&](int32_t task, int32_t, int32_t) {
        run(task);
        if (!outcomes[task].failure.empty()) failed.store(true, std::memory_order_relaxed);
      },
      [&](int32_t task) { reporter.rowStarted(task, tasks); },
      [&] { return failed.load(std::memory_order_relaxed) || reporter.stopRequested(); });
  if (reporter.stopRequested()) return Status::cancelled();
  // The lowest task that failed, with every task before it run.
  for (int32_t task = 0; task < tasks && failed.load(); ++task) {
    if (!outcomes[task].ran) run(task);
    if (!outcomes[task].failure.empty())
      return refuse(reporter, {MessageId::EXR_UNREADABLE, {}, outcomes[task].failure});
  }
  nonFinite = {};
  for (const TaskOutcome& outcome : outcomes) {
    if (outcome.nonFinite.count == 0) continue;
    if (nonFinite.first < 0) nonFinite.first = outcome.nonFinite.first;
    nonFinite.count += outcome.nonFinite.count;
  }
  return Status::done();
}

}  // namespace glowsift::bake
