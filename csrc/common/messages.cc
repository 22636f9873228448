/*
 * Turns a message id and its values into the exact line to print. The id is a direct index into a
 * constant table, whose size and order are checked at compile time. formatMessage walks the format
 * found there, copying literal text and passing each conversion to snprintf with an argument of
 * the matching type. rowProgress prepares the values of the progress line.
 */
#include "common/messages.h"

#include <cctype>
#include <cstdio>

namespace glowsift {
namespace {

// The texts are fixed byte for byte, misspellings and Chinese included:
// callers match them. `kinds` names each conversion: d an int, f a double.
struct MessageText {
  MessageId id;
  const char* format;
  // An s takes Message::text and uses up no slot of `values`: "dds" reads values[0], values[1],
  // then the text. The letters must follow the format's conversions in order, with at most three d
  // and f together, as `values` holds three.
  const char* kinds;
};

// A new message goes at the same position here and in MessageId, or the build stops at the
// assertions below.
constexpr MessageText CATALOGUE[] = {
    {MessageId::PARAM_NEED_ARRAY_BUFFER, "param %d error, need ArrayBuffer\n", "d"},
    {MessageId::PARAM_INBUFF, "param 1 error:inbuff {ArrayBuffer}\n", ""},
    {MessageId::PARAM_IBUFF, "param 0 error: ibuff {ArrayBuffer}\n", ""},
    {MessageId::PARAM_WIDTH_1, "param 1 error: width {number}\n", ""},
    {MessageId::PARAM_WIDTH_2, "param 2 error: width {number}\n", ""},
    {MessageId::PARAM_HEIGHT_2, "param 2 error: height {number}\n", ""},
    {MessageId::PARAM_HEIGHT_3, "param 3 error: height {number}\n", ""},
    {MessageId::PARAM_ROUGHNESS_4, "param 4 error: roughness {number}\n", ""},
    {MessageId::PARAM_DIR_3, "param 3 error: dir{number}\n", ""},
    {MessageId::PARAM_OBUFF_4, "param 4 error: obuff {ArrayBuffer}\n", ""},
    {MessageId::PARAM_OBUFF_5, "param 5 error: obuff {ArrayBuffer}\n", ""},
    {MessageId::PARAM_ARG_WIDTH, "param ##arg## error: width {number}\n", ""},
    {MessageId::IMAGE_TOO_LARGE, "image size %d x %d too large\n", "dd"},
    {MessageId::IMAGE_TOO_SMALL, "image size %d x %d too small\n", "dd"},
    {MessageId::IN_BUFFER_TOO_SMALL, "in buffer size [%d] too small! should %d \n", "dd"},
    {MessageId::MAP_BUFFER_TOO_SMALL, "map buffer size [%d] too small! should %d \n", "dd"},
    {MessageId::OUT_BUFFER_TOO_SMALL, "out buffer size [%d] too small! should %d \n", "dd"},
    {MessageId::OUT_OF_MEMORY, "out of memory\n", ""},
    {MessageId::WIDTH_ODD, "width [%d] eror\n", "d"},
    {MessageId::HEIGHT_ODD, "height [%d] error\n", "d"},
    {MessageId::LEVEL_OUT_BUFFER_TOO_SMALL, "out buffer size [%d] too small, should:%d\n", "dd"},
    {MessageId::FACE_BUFFER_NOT_TEXELS, "out buffer size error，%d, 应该是2的倍数把最起码。\n", "d"},
    {MessageId::FACE_SIZE_OUT_OF_RANGE, "cubmap的宽度不能超过1024，不能小于8,要求的是 %d\n", "d"},
    {MessageId::FACE_BUFFER_TOO_SMALL, "[c++ err] buffer too small %d need %d\n", "dd"},
    {MessageId::FACE_NOT_IMPLEMENTED, "not implement!\n", ""},
    {MessageId::SH_COEFFICIENTS_TOO_SMALL, "error buffer too small! %d:%d\n", "dd"},
    {MessageId::SH_MATRICES_TOO_SMALL, "buffer too small :%d:%d\n", "dd"},
    {MessageId::SH_BAND_1_ORDER, "error!\n", ""},
    {MessageId::SH_BAND_2_ORDER, "lv 2 m error\n", ""},
    {MessageId::SH_BAND, "error1\n", ""},
    {MessageId::ROW_PROGRESS, "y=%d %f%%\n", "df"},
    {MessageId::SCALE, "scale=%f\n", "f"},
    {MessageId::COMPLETE, "complete!\n", ""},
    {MessageId::COMPLETE_MAXIMA, "complete! max={%f,%f,%f}\n", "fff"},
    {MessageId::HDR_TRUNCATED, "truncated .hdr data (scanline %d)", "d"},
    {MessageId::HDR_WRONG_LENGTH, "corrupt .hdr data (scanline %d has the wrong length)", "d"},
    {MessageId::HDR_RUN_OVERFLOW, "corrupt .hdr data (run overflows scanline %d)", "d"},
    {MessageId::EXR_UNREADABLE, "unreadable OpenEXR file (%s)", "s"},
    {MessageId::EXR_CHUNK, "unreadable OpenEXR file (chunk %d of %d: %s)", "dds"},
    {MessageId::EXR_TOO_SHORT, "truncated OpenEXR file (%d x %d texels cannot unpack from its %.0f bytes)", "ddf"},
    {MessageId::EXR_DEEP, "deep OpenEXR data, with no single value per texel, is not read", ""},
    {MessageId::EXR_NO_COLOUR, "no R, G and B or Y channels in the OpenEXR file's first part (it has %s)", "s"},
    {MessageId::EXR_CHROMA, "luminance-chroma OpenEXR (Y with RY and BY) is not read: save the file as RGB", ""},
    {MessageId::EXR_SUBSAMPLED, "the OpenEXR file's channel %s is subsampled, which is not read", "s"},
};

// Needed beside the order check, which looks only at the rows present and would accept a table
// that ends early.
static_assert(sizeof CATALOGUE / sizeof CATALOGUE[0] == static_cast<size_t>(MessageId::COUNT));

constexpr bool inIdOrder() {
  for (size_t k = 0; k < sizeof CATALOGUE / sizeof CATALOGUE[0]; ++k)
    if (CATALOGUE[k].id != static_cast<MessageId>(k)) return false;
  return true;
}
static_assert(inIdOrder(), "the catalogue lists the messages in the order of their ids");

// No bounds check: the assertions above cover every id below COUNT, and COUNT itself has no row.
const MessageText& textOf(MessageId id) { return CATALOGUE[static_cast<size_t>(id)]; }

// A %d must be given an int, while Message stores doubles; a double holds every 32-bit integer
// exactly, so nothing is lost on the way back.
int32_t integer(double value) { return static_cast<int32_t>(value); }

}  // namespace

const char* messageFormat(MessageId id) { return textOf(id).format; }

std::string formatMessage(const Message& message) {
  const MessageText& text = textOf(message.id);
  std::string line;
  size_t value = 0;
  const char* kind = text.kinds;
  // Each conversion formatted on its own, with its real argument type.
  for (const char* at = text.format; *at;) {
    // Literal text: an ordinary character, a "%%" (one percent sign written, two characters
    // skipped), or whatever is left once `kinds` runs out. UTF-8 Chinese passes through byte by
    // byte, since no byte of it equals '%'.
    if (at[0] != '%' || at[1] == '%' || !*kind) {
      line += *at;
      at += at[0] == '%' && at[1] == '%' ? 2 : 1;
      continue;
    }
    const char* end = at + 1;
    while (*end && !std::isalpha(static_cast<unsigned char>(*end))) ++end;
    // The conversion runs from '%' to the first letter, so "%.0f" is taken whole. A length
    // modifier such as the l of "%ld" would end it too early, so the table's formats must do
    // without them.
    const std::string conversion(at, end + 1);
    // snprintf cuts a longer piece to 511 characters, which bounds a long %s text; the rest of the
    // format still follows it.
    char piece[512];
    if (*kind == 's')
      std::snprintf(piece, sizeof piece, conversion.c_str(), message.text.c_str());
    else if (*kind == 'd')
      std::snprintf(piece, sizeof piece, conversion.c_str(), integer(message.values[value++]));
    else
      std::snprintf(piece, sizeof piece, conversion.c_str(), message.values[value++]);
    line += piece;
    ++kind;
    at = end + 1;
  }
  return line;
}

Message rowProgress(int32_t row, int32_t rows) {
  // Float arithmetic, multiplying first, decides the printed digits: row 1 of 3 prints as
  // 33.333332, where double would give 33.333333. `rows` must not be 0. Rows count from 0, so the
  // last of 4 reads 75, not 100.
  const float percent = (static_cast<float>(row) * 100.0f) / static_cast<float>(rows);
  return {MessageId::ROW_PROGRESS, {static_cast<double>(row), static_cast<double>(percent)}};
}

}  // namespace glowsift
