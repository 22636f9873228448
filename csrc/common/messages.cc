#include "common/messages.h"

#include <cstdio>

namespace glowsift {
namespace {

// The texts are fixed byte for byte, misspellings and Chinese included:
// callers match them. `kinds` names each conversion: d an int, f a double.
struct MessageText {
  MessageId id;
  const char* format;
  const char* kinds;
};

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
};

static_assert(sizeof CATALOGUE / sizeof CATALOGUE[0] == static_cast<size_t>(MessageId::COUNT));

constexpr bool inIdOrder() {
  for (size_t k = 0; k < sizeof CATALOGUE / sizeof CATALOGUE[0]; ++k)
    if (CATALOGUE[k].id != static_cast<MessageId>(k)) return false;
  return true;
}
static_assert(inIdOrder(), "the catalogue lists the messages in the order of their ids");

const MessageText& textOf(MessageId id) { return CATALOGUE[static_cast<size_t>(id)]; }

int32_t integer(double value) { return static_cast<int32_t>(value); }

}  // namespace

const char* messageFormat(MessageId id) { return textOf(id).format; }

std::string formatMessage(const Message& message) {
  const MessageText& text = textOf(message.id);
  const std::string kinds = text.kinds;
  const auto& v = message.values;
  char line[512];
  // The few shapes the catalogue uses, each with its real argument types.
  if (kinds.empty()) return text.format;
  if (kinds == "d")
    std::snprintf(line, sizeof line, text.format, integer(v[0]));
  else if (kinds == "dd")
    std::snprintf(line, sizeof line, text.format, integer(v[0]), integer(v[1]));
  else if (kinds == "df")
    std::snprintf(line, sizeof line, text.format, integer(v[0]), v[1]);
  else if (kinds == "f")
    std::snprintf(line, sizeof line, text.format, v[0]);
  else
    std::snprintf(line, sizeof line, text.format, v[0], v[1], v[2]);
  return line;
}

Message rowProgress(int32_t row, int32_t rows) {
  const float percent = (static_cast<float>(row) * 100.0f) / static_cast<float>(rows);
  return {MessageId::ROW_PROGRESS, {static_cast<double>(row), static_cast<double>(percent)}};
}

}  // namespace glowsift
