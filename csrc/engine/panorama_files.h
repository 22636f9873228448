#pragma once
// The engine's operations on panorama files: OpenEXR read whole, .hdr
// scanlines decoded and encoded.
#include "engine/task.h"

namespace glowsift::engine {

// decodeExr(fd, name, maxTexels, repair, control): the OpenEXR file open
// at `fd` (which the operation keeps its own copy of), resolved to
// { width, height } alone when its texels are more than maxTexels, else to
// { width, height, data, nonFinite, firstNonFinite }; `name` is what the
// refusals call it.
napi_value decodeExr(napi_env env, napi_callback_info info);
// decodeRgbe(bytes, width, height, alongRows, rowsDown, columnsRight,
// exposure, control): resolved to { data, lost, unread }: the texels, the
// count of values lost and of the bytes after the last scanline.
napi_value decodeRgbe(napi_env env, napi_callback_info info);
// encodeRgbe(map, width, height, control): resolved to the scanlines.
napi_value encodeRgbe(napi_env env, napi_callback_info info);

}  // namespace glowsift::engine
