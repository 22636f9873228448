#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace glowsift {

// Every line the six exports can print and the bake's own refusals, by
// name. The texts themselves live in one table (messages.cc).
enum class MessageId : uint8_t {
  // Arguments.
  PARAM_NEED_ARRAY_BUFFER,
  PARAM_INBUFF,
  PARAM_IBUFF,
  PARAM_WIDTH_1,
  PARAM_WIDTH_2,
  PARAM_HEIGHT_2,
  PARAM_HEIGHT_3,
  PARAM_ROUGHNESS_4,
  PARAM_DIR_3,
  PARAM_OBUFF_4,
  PARAM_OBUFF_5,
  PARAM_ARG_WIDTH,
  // Sizes and resources.
  IMAGE_TOO_LARGE,
  IMAGE_TOO_SMALL,
  IN_BUFFER_TOO_SMALL,
  MAP_BUFFER_TOO_SMALL,
  OUT_BUFFER_TOO_SMALL,
  OUT_OF_MEMORY,
  // nextlevel.
  WIDTH_ODD,
  HEIGHT_ODD,
  LEVEL_OUT_BUFFER_TOO_SMALL,
  // getCubmap.
  FACE_BUFFER_NOT_TEXELS,
  FACE_SIZE_OUT_OF_RANGE,
  FACE_BUFFER_TOO_SMALL,
  FACE_NOT_IMPLEMENTED,
  // calcSH9 and its basis.
  SH_COEFFICIENTS_TOO_SMALL,
  SH_MATRICES_TOO_SMALL,
  SH_BAND_1_ORDER,
  SH_BAND_2_ORDER,
  SH_BAND,
  // Progress and results.
  ROW_PROGRESS,
  SCALE,
  COMPLETE,
  COMPLETE_MAXIMA,
  // The bake's .hdr scanlines.
  HDR_TRUNCATED,
  HDR_WRONG_LENGTH,
  HDR_RUN_OVERFLOW,
  // The bake's OpenEXR files.
  EXR_UNREADABLE,
  EXR_CHUNK,
  EXR_TOO_SHORT,
  EXR_DEEP,
  EXR_NO_COLOUR,
  EXR_CHROMA,
  EXR_SUBSAMPLED,
  COUNT,
};

// A message and its values, in the order of its format's conversions: %d
// values are 32-bit integers held exactly, %f values doubles; a %s is the
// text (what a library said), after them.
struct Message {
  MessageId id;
  std::array<double, 3> values{};
  std::string text{};
};

// The format of a message, as printf takes it.
const char* messageFormat(MessageId id);

// The line a message stands for, formatted as printf would.
std::string formatMessage(const Message& message);

// The progress line of `row` of `rows`: the row and (row x 100) / rows in float.
Message rowProgress(int32_t row, int32_t rows);

}  // namespace glowsift
