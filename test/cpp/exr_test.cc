// OpenEXR reading against files the OpenEXR library itself writes: values
// the lossless compressions must give back exactly, and for every
// compression what the library's own reader gives for the same bytes.
#include "bake/encodings/exr.h"

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "recording_reporter.h"

namespace glowsift::bake {
namespace {

using Bytes = std::vector<char>;

// Collects in memory what the library writes. The library seeks back to fill in the chunk offsets
// once they are known, so a write lands at the cursor and may replace earlier bytes; the vector
// grows only when a write runs past its end.
class MemoryOut final : public Imf::OStream {
 public:
  MemoryOut() : Imf::OStream("fixture.exr") {}
  void write(const char c[], int n) override {
    if (bytes.size() < at + n) bytes.resize(at + n);
    std::memcpy(bytes.data() + at, c, n);
    at += n;
  }
  uint64_t tellp() override { return at; }
  void seekp(uint64_t to) override { at = to; }
  Bytes bytes;
  uint64_t at = 0;
};

// Feeds bytes back to the library's own reader. It keeps a reference, so the bytes must outlive
// the stream.
class MemoryIn final : public Imf::IStream {
 public:
  explicit MemoryIn(const Bytes& bytes) : Imf::IStream("fixture.exr"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    // The library expects a short read to throw. The check comes first so that memcpy never runs
    // past the end.
    if (at_ + n > bytes_.size()) throw std::runtime_error("past the end");
    std::memcpy(c, bytes_.data() + at_, n);
    at_ += n;
    // False tells the library that the last byte has been read, not that the read failed.
    return at_ < bytes_.size();
  }
  uint64_t tellg() override { return at_; }
  void seekg(uint64_t to) override { at_ = to; }

 private:
  const Bytes& bytes_;
  uint64_t at_ = 0;
};

// Values every pixel type holds exactly (quarters below 2048 for halves,
// whole numbers for uint), different in every texel and channel.
float valueAt(int x, int y, int c, Imf::PixelType type) {
  // For x = 36, y = 20, c = 2 this gives 36 + 2000 + 20000 = 22036 as uint and 9.25 + 40 + 128 =
  // 177.25 otherwise.
  return type == Imf::UINT ? static_cast<float>(x + 100 * y + 10000 * c) : (x + 1) * 0.25f + y * 2.0f + c * 64.0f;
}

struct Image {
  int width, height;
  std::vector<float> rgb;  // row 0 at the top
};

Image pattern(int width, int height, Imf::PixelType type) {
  Image image{width, height, std::vector<float>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = valueAt(x, y, c, type);
  return image;
}

// A data window of `image`'s size at (-3, 5), inside a larger display window.
Imf::Header headerFor(const Image& image, Imf::Compression compression) {
  const Imath::Box2i display({0, 0}, {image.width + 10, image.height + 10});
  // Window corners are inclusive: width 37 spans columns -3 to 33, height 21 rows 5 to 25. A
  // reader that took the display window for the image's size would fail on these files.
  const Imath::Box2i data({-3, 5}, {image.width - 4, image.height + 4});
  Imf::Header header(display, data);
  header.compression() = compression;
  return header;
}

// The frame buffer of `image` in the file's own pixel type (`store` holds it).
Imf::FrameBuffer frameOf(const Image& image, const Imath::Box2i& window, Imf::PixelType type, const char* const names[],
                         std::vector<char>& store) {
  const size_t texels = static_cast<size_t>(image.width) * image.height;
  // Four bytes a channel is room for the widest type; halves fill only the first half. The slices
  // returned point into `store`, so it must live until the pixels are written.
  store.assign(texels * 3 * 4, 0);
  for (size_t k = 0; k < texels * 3; ++k) {
    const float v = image.rgb[k];
    if (type == Imf::HALF)
      reinterpret_cast<half*>(store.data())[k] = half(v);
    else if (type == Imf::UINT)
      reinterpret_cast<uint32_t*>(store.data())[k] = static_cast<uint32_t>(v);
    else
      reinterpret_cast<float*>(store.data())[k] = v;
  }
  const size_t element = type == Imf::HALF ? 2 : 4;
  Imf::FrameBuffer frame;
  // Make takes the address of the window's first texel and works out where (0, 0) would lie, so
  // the pixels can be packed from the start of `store` although the window begins at (-3, 5).
  for (int c = 0; c < 3; ++c)
    frame.insert(names[c], Imf::Slice::Make(type, store.data() + c * element, window, 3 * element,
                                            3 * element * static_cast<size_t>(image.width)));
  return frame;
}

const char* const RGB[] = {"R", "G", "B"};

// Returns the finished file. The output file lives in an inner block because its destructor writes
// the final chunk offsets, which must happen before the bytes are returned.
Bytes writeFile(const Image& image, Imf::Compression compression, Imf::PixelType type, bool tiled) {
  Imf::Header header = headerFor(image, compression);
  for (const char* name : RGB) header.channels().insert(name, Imf::Channel(type));
  std::vector<char> store;
  const Imf::FrameBuffer frame = frameOf(image, header.dataWindow(), type, RGB, store);
  MemoryOut out;
  if (tiled) {
    // Tiles of 16 x 8 do not divide 37 x 21: the file has 3 x 3 of them, the last column 5 texels
    // wide and the last row 5 high. The description must be in the header before the file is
    // opened.
    header.setTileDescription(Imf::TileDescription(16, 8, Imf::ONE_LEVEL));
    Imf::TiledOutputFile file(out, header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(out, header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  }
  return out.bytes;
}

// What the library's own reader gives for `bytes`, as floats.
std::vector<float> libraryRead(const Bytes& bytes) {
  MemoryIn in(bytes);
  Imf::InputFile file(in);
  const Imath::Box2i window = file.header().dataWindow();
  const size_t width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
  std::vector<float> rgb(width * height * 3);
  // FLOAT slices make the library convert halves and uints itself; 12 bytes lead from one texel to
  // the next.
  Imf::FrameBuffer frame;
  for (int c = 0; c < 3; ++c)
    frame.insert(RGB[c], Imf::Slice::Make(Imf::FLOAT, rgb.data() + c, window, 12, 12 * width));
  file.setFrameBuffer(frame);
  file.readPixels(window.min.y, window.max.y);
  return rgb;
}

// What one decode leaves behind. If the header or the opening is refused, the sides stay 0 and
// `rgb` stays empty.
struct Decoded {
  Status status;
  int32_t width = 0, height = 0;
  std::vector<float> rgb;
  NonFinite nonFinite;
  testing::RecordingReporter reporter;
};

// Runs readHeader, open and decode in that order, each only after the one before succeeded; the
// status is that of the last step run.
void decode(const Bytes& bytes, Decoded& out, bool repair = false) {
  const MemoryBytes source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ExrFile file(source, "fixture.exr");
  out.status = file.readHeader(out.reporter);
  if (out.status.ok()) out.status = file.open(out.reporter);
  if (!out.status.ok()) return;
  out.width = file.width(), out.height = file.height();
  // A texel that the decode never wrote would stay -1, a value pattern() does not make.
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, -1.0f);
  out.status = file.decode(repair, reinterpret_cast<Rgb*>(out.rgb.data()), out.nonFinite, out.reporter);
}

// Whether written values come back unchanged. PXR24 drops bits only from 32-bit floats, B44 and
// B44A pack only halves, and of the types tried here the DWA pair keeps only uint exact.
bool lossless(Imf::Compression compression, Imf::PixelType type) {
  switch (compression) {
    case Imf::PXR24_COMPRESSION:
      return type != Imf::FLOAT;
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
      return type != Imf::HALF;
    case Imf::DWAA_COMPRESSION:
    case Imf::DWAB_COMPRESSION:
      return type == Imf::UINT;
    default:
      return true;
  }
}

TEST(Exr, EveryCompressionPixelTypeAndLayoutReadsAsTheLibraryReadsIt) {
  // Used for its sides only; the texels come from `written`, in the type under test.
  const Image image = pattern(37, 21, Imf::HALF);
  for (int compression = 0; compression < Imf::NUM_COMPRESSION_METHODS; ++compression) {
    for (const Imf::PixelType type : {Imf::HALF, Imf::FLOAT, Imf::UINT}) {
      for (const bool tiled : {false, true}) {
        SCOPED_TRACE("compression " + std::to_string(compression) + ", type " + std::to_string(type) +
                     (tiled ? ", tiled" : ", scanlines"));
        const Image written = pattern(37, 21, type);
        const Bytes bytes = writeFile(written, Imf::Compression(compression), type, tiled);
        Decoded read;
        decode(bytes, read);
        ASSERT_TRUE(read.status.ok()) << read.reporter.text();
        EXPECT_EQ(read.width, image.width);
        EXPECT_EQ(read.height, image.height);
        // Lossless files are held against the source values, so a mistake shared with the library
        // would still show. For lossy ones the library's reading is the only reference.
        const std::vector<float> expected =
            lossless(Imf::Compression(compression), type) ? written.rgb : libraryRead(bytes);
        EXPECT_EQ(read.rgb, expected);
      }
    }
  }
}

TEST(Exr, LargeImagesReadInSeveralTasksReportedInOrder) {
  const Image image = pattern(1100, 1000, Imf::HALF);
  for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::DWAB_COMPRESSION}) {
    const Bytes bytes = writeFile(image, compression, Imf::HALF, false);
    Decoded read;
    decode(bytes, read);
    ASSERT_TRUE(read.status.ok()) << read.reporter.text();
    EXPECT_EQ(read.rgb, libraryRead(bytes));
    // Without this check an image read as one task would pass the order test below trivially. The
    // loop expects the start reports as 0, 1, 2 and so on.
    ASSERT_GT(read.reporter.rowCount, 1);
    for (int32_t k = 0; k < read.reporter.rowCount; ++k) EXPECT_EQ(read.reporter.rowsStarted.at(k), k);
  }
}

TEST(Exr, LuminanceAloneReadsAsGreyAndWithChromaAsTheLibraryConvertsIt) {
  const Image image = pattern(40, 20, Imf::FLOAT);
  Imf::Header header = headerFor(image, Imf::ZIP_COMPRESSION);
  header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
  std::vector<float> luminance(static_cast<size_t>(image.width) * image.height);
  for (size_t k = 0; k < luminance.size(); ++k) luminance[k] = image.rgb[k * 3];
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, luminance.data(), header.dataWindow(), 4, 4 * image.width));
  MemoryOut grey;
  {
    // The block closes the file, which completes `grey` before it is decoded.
    Imf::OutputFile file(grey, header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  }
  Decoded read;
  decode(grey.bytes, read);
  ASSERT_TRUE(read.status.ok()) << read.reporter.text();
  for (size_t k = 0; k < luminance.size(); ++k)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(read.rgb[k * 3 + c], luminance[k]) << k;

  // Chroma subsampled 2 x 2, over several tasks: the same as one whole read.
  const int width = 1200, height = 900;
  std::vector<Imf::Rgba> rgba(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba[static_cast<size_t>(y) * width + x] = Imf::Rgba(half(1.0f + x % 7), half(0.5f + y % 5), half(2.0f), 1.0f);
  MemoryOut chroma;
  {
    Imf::RgbaOutputFile file(chroma, Imf::Header(width, height), Imf::WRITE_YC);
    file.setFrameBuffer(rgba.data(), 1, width);
    file.writePixels(height);
  }
  MemoryIn in(chroma.bytes);
  Imf::RgbaInputFile whole(in);
  // The colours written are replaced here by what the library's reader makes of the file.
  // Subsampling loses colour detail, so the originals could not serve as the expected values.
  whole.setFrameBuffer(rgba.data(), 1, width);
  whole.readPixels(0, height - 1);
  Decoded converted;
  decode(chroma.bytes, converted);
  ASSERT_TRUE(converted.status.ok()) << converted.reporter.text();
  // Full-size chroma is rebuilt from neighbouring rows as well, so only a split decode shows that
  // each task reads enough of them.
  ASSERT_GT(converted.reporter.rowCount, 1);
  for (size_t k = 0; k < rgba.size(); ++k) {
    ASSERT_EQ(converted.rgb[k * 3], float(rgba[k].r)) << k;
    ASSERT_EQ(converted.rgb[k * 3 + 1], float(rgba[k].g)) << k;
    ASSERT_EQ(converted.rgb[k * 3 + 2], float(rgba[k].b)) << k;
  }
}

TEST(Exr, TheFirstPartAndTheFullResolutionLevelAreRead) {
  const Image first = pattern(24, 12, Imf::HALF);
  Image second = first;
  // The second part differs by 1000 in every value, so reading it by mistake cannot pass.
  for (float& v : second.rgb) v += 1000.0f;
  std::vector<Imf::Header> headers(2, headerFor(first, Imf::PIZ_COMPRESSION));
  for (int p = 0; p < 2; ++p) {
    for (const char* name : RGB) headers[p].channels().insert(name, Imf::Channel(Imf::HALF));
    // A multi-part file needs a unique name and a type in each part's header.
    headers[p].setName(p == 0 ? "beauty" : "other");
    headers[p].setType(Imf::SCANLINEIMAGE);
  }
  MemoryOut parts;
  {
    Imf::MultiPartOutputFile file(parts, headers.data(), 2);
    // The slices point into these stores, so they are declared outside the loop that writes the
    // parts.
    std::vector<char> stores[2];
    for (int p = 0; p < 2; ++p) {
      Imf::OutputPart part(file, p);
      part.setFrameBuffer(frameOf(p == 0 ? first : second, headers[p].dataWindow(), Imf::HALF, RGB, stores[p]));
      part.writePixels(first.height);
    }
  }
  Decoded read;
  decode(parts.bytes, read);
  ASSERT_TRUE(read.status.ok()) << read.reporter.text();
  EXPECT_EQ(read.rgb, first.rgb);

  Imf::Header header = headerFor(first, Imf::ZIP_COMPRESSION);
  for (const char* name : RGB) header.channels().insert(name, Imf::Channel(Imf::HALF));
  header.setTileDescription(Imf::TileDescription(8, 8, Imf::MIPMAP_LEVELS));
  MemoryOut mipmapped;
  {
    Imf::TiledOutputFile file(mipmapped, header);
    std::vector<char> store;
    file.setFrameBuffer(frameOf(first, header.dataWindow(), Imf::HALF, RGB, store));
    // The last argument is the level: 0, the full size, where 24 x 12 texels take 3 x 2 tiles.
    file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0);
    // The smaller levels hold other values: they must not be read.
    for (int level = 1; level < file.numLevels(); ++level) {
      // 24 x 12 shrinks to 12 x 6, 6 x 3, 3 x 1 and 1 x 1, and each level needs slices made for
      // its own window.
      const Imath::Box2i window = file.dataWindowForLevel(level);
      Image small = pattern(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1, Imf::HALF);
      for (float& v : small.rgb) v = -v;
      std::vector<char> levelStore;
      file.setFrameBuffer(frameOf(small, window, Imf::HALF, RGB, levelStore));
      file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    }
  }
  Decoded level0;
  decode(mipmapped.bytes, level0);
  ASSERT_TRUE(level0.status.ok()) << level0.reporter.text();
  EXPECT_EQ(level0.rgb, first.rgb);
}

TEST(Exr, NonFiniteValuesAreCountedAndRepairedWhenAsked) {
  Image image = pattern(30, 15, Imf::FLOAT);
  // Indices of floats, not texels: row 2, column 3, green is 190; row 9, column 10, blue is 842.
  // The rows fall in different tiles of 8 rows, and the lower index must be reported as the first
  // whichever tile is decoded sooner.
  const size_t nan = (2 * 30 + 3) * 3 + 1, infinity = (9 * 30 + 10) * 3 + 2;
  image.rgb[nan] = std::numeric_limits<float>::quiet_NaN();
  image.rgb[infinity] = -std::numeric_limits<float>::infinity();
  const Bytes bytes = writeFile(image, Imf::ZIP_COMPRESSION, Imf::FLOAT, true);
  for (const bool repair : {false, true}) {
    Decoded read;
    decode(bytes, read, repair);
    ASSERT_TRUE(read.status.ok()) << read.reporter.text();
    EXPECT_EQ(read.nonFinite.count, 2);
    EXPECT_EQ(read.nonFinite.first, static_cast<int64_t>(nan));
    EXPECT_EQ(std::isnan(read.rgb[nan]), !repair);
    EXPECT_EQ(std::isinf(read.rgb[infinity]), !repair);
    if (repair) {
      EXPECT_EQ(read.rgb[nan] + read.rgb[infinity], 0.0f);
    }
  }
}

// Writes 4 x 4 deep pixels with one depth sample each. A deep slice takes a pointer to the samples
// of each pixel, so `pointers` stands between the frame and `depths`.
Bytes deepFile() {
  Imf::Header header(4, 4);
  header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  header.setType(Imf::DEEPSCANLINE);
  header.compression() = Imf::ZIPS_COMPRESSION;
  std::vector<unsigned> counts(16, 1);
  std::vector<float> depths(16, 1.0f);
  std::vector<float*> pointers(16);
  for (size_t k = 0; k < 16; ++k) pointers[k] = &depths[k];
  MemoryOut out;
  Imf::DeepScanLineOutputFile file(out, header);
  Imf::DeepFrameBuffer frame;
  frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 16));
  frame.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers.data()), sizeof(float*),
                                   4 * sizeof(float*), sizeof(float)));
  file.setFrameBuffer(frame);
  file.writePixels(4);
  return out.bytes;
}

// Writes an 8 x 4 file with the named channels, each subsampled in both directions by the number
// beside its name.
Bytes fileWithChannels(const std::vector<std::pair<const char*, int>>& channels) {
  Imf::Header header(8, 4);
  for (const auto& [name, sampling] : channels)
    header.channels().insert(name, Imf::Channel(Imf::HALF, sampling, sampling));
  // All channels share these 32 ones. Steps of 2 * sampling and 16 * sampling bytes keep a
  // subsampled channel inside them.
  std::vector<half> values(32, half(1.0f));
  Imf::FrameBuffer frame;
  for (const auto& [name, sampling] : channels)
    frame.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(values.data()), 2 * sampling, 16 * sampling,
                                  sampling, sampling));
  MemoryOut out;
  Imf::OutputFile file(out, header);
  file.setFrameBuffer(frame);
  file.writePixels(4);
  return out.bytes;
}

// Where the size of attribute `name` of type `type` is in `bytes`.
size_t attributeSizeAt(const Bytes& bytes, const std::string& name, const std::string& type) {
  // An attribute is stored as its name and its type, each closed by a zero byte, then a 4-byte
  // size and the value. The position just behind the key is therefore that of the size; the
  // attribute must be present.
  const std::string key = name + '\0' + type + '\0';
  return std::string(bytes.begin(), bytes.end()).find(key) + key.size();
}

// `bytes` with its data window claiming width x height.
Bytes claiming(Bytes bytes, int32_t width, int32_t height) {
  // The box is stored as min x, min y, max x, max y, corners inclusive: 60000 x 30000 becomes 0,
  // 0, 59999, 29999. The + 4 below skips the size field.
  const int32_t window[4] = {0, 0, width - 1, height - 1};
  std::memcpy(bytes.data() + attributeSizeAt(bytes, "dataWindow", "box2i") + 4, window, sizeof window);
  return bytes;
}

// `bytes` with attribute `name`'s size claiming `size`.
Bytes sized(Bytes bytes, const std::string& name, const std::string& type, int32_t size) {
  std::memcpy(bytes.data() + attributeSizeAt(bytes, name, type), &size, 4);
  return bytes;
}

TEST(Exr, WhatCannotBeReadIsRefusedInOneMessage) {
  const Bytes good = writeFile(pattern(37, 21, Imf::HALF), Imf::ZIP_COMPRESSION, Imf::HALF, false);
  Bytes flipped = good;
  flipped[flipped.size() - 30] ^= 0x10;  // inside the last chunk's zlib stream
  Imf::Header header(8, 4);
  header.channels().insert("Y", Imf::Channel(Imf::HALF));
  header.insert("type", Imf::StringAttribute("scanlineimage"));
  MemoryOut out;
  { Imf::OutputFile file(out, header); }
  Bytes owned = out.bytes;
  // Bytes 0 to 3 are the magic number and byte 4 the version; 0x08 here is bit 11 of the 32-bit
  // version field.
  owned[5] |= 0x08;  // the non-image flag, under which the type is read first
  // `says` is a piece of the message, not the whole. It helps to tell apart the refusals that
  // share EXR_UNREADABLE.
  const struct {
    const char* what;
    Bytes bytes;
    MessageId id;
    const char* says;
  } cases[] = {
      {"not OpenEXR", Bytes(good.size(), 'x'), MessageId::EXR_UNREADABLE, "magic"},
      {"a cut header", Bytes(good.begin(), good.begin() + 40), MessageId::EXR_UNREADABLE, "damaged header"},
      // The library would make a string of the size claimed before reading it.
      {"an attribute larger than the file", sized(owned, "type", "string", INT32_MAX), MessageId::EXR_UNREADABLE,
       "damaged header"},
      {"cut chunks", Bytes(good.begin(), good.end() - 60), MessageId::EXR_UNREADABLE, ""},
      {"a damaged zlib stream", flipped, MessageId::EXR_UNREADABLE, ""},
      {"a vast claim", claiming(good, 60000, 30000), MessageId::EXR_TOO_SHORT, "60000 x 30000"},
      {"deep data", deepFile(), MessageId::EXR_DEEP, "deep"},
      {"no colour", fileWithChannels({{"Z", 1}, {"A", 1}}), MessageId::EXR_NO_COLOUR, "it has A, Z"},
      {"subsampled colour", fileWithChannels({{"R", 1}, {"G", 1}, {"B", 2}}), MessageId::EXR_SUBSAMPLED, "channel B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded read;
    decode(c.bytes, read);
    EXPECT_EQ(read.status.outcome, Outcome::REFUSED);
    EXPECT_EQ(read.reporter.messages.size(), 1u);
    // The count above is only an EXPECT, so a case without a message must be skipped here before
    // messages[0] is read; the remaining cases still run.
    if (read.reporter.messages.empty()) continue;
    EXPECT_EQ(read.reporter.messages[0].id, c.id);
    EXPECT_NE(read.reporter.text().find(c.says), std::string::npos) << read.reporter.text();
  }
}

TEST(Exr, AStopEndsTheDecode) {
  const Bytes bytes = writeFile(pattern(1100, 1000, Imf::HALF), Imf::ZIP_COMPRESSION, Imf::HALF, false);
  Decoded read;
  // A stop set before the decode starts must come back as CANCELLED, neither as success nor as a
  // refusal.
  read.reporter.stopAfterRows = 0;
  decode(bytes, read);
  EXPECT_EQ(read.status.outcome, Outcome::CANCELLED);
}

}  // namespace
}  // namespace glowsift::bake
