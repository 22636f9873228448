// Spheres lit by a glowsift bake in WebGL2, from the bake's own files: the
// environment (specular.ktx2, mip 0) as background; two rows of spheres from
// roughness 0 to 1, metallic above and dielectric below, shaded with the
// split sum (the specular mip of their roughness, dfg.ktx2) and the diffuse
// light of sh.irradiance or irradiance.ktx2. Drag to orbit, wheel to zoom.
// URL parameters set the start: yaw and pitch (radians; pitch within
// +-1.45, as dragging keeps it), distance, exposure (stops), diffuse.
import { toHalf } from './half.mjs';
import { read as readKtx2 } from './ktx-parse.js';

const ROUGHNESS = [0, 0.2, 0.4, 0.6, 0.8, 1];
const RADIUS = 0.4;
const FOV_Y = (35 * Math.PI) / 180;
const VK = { RGBA16F: 97, RGBA32F: 109, RG16F: 83, B10G11R11: 122, E5B9G9R9: 123, ASTC_4x4_SFLOAT: 1000066000 };
const KHR_SUPERCOMPRESSION_ZSTD = 2;

const params = new URLSearchParams(location.search);
const number = (name, fallback) => (params.has(name) ? Number(params.get(name)) : fallback);
const MOST_PITCH = 1.45;
const clampPitch = (pitch) => Math.max(-MOST_PITCH, Math.min(MOST_PITCH, pitch));
const view = {
  yaw: number('yaw', 0.35),
  pitch: clampPitch(number('pitch', 0.15)),
  distance: number('distance', 7.5),
  exposure: number('exposure', 0),
  diffuse: params.get('diffuse') ?? 'sh',
};

// What the tests and a curious user can read: the scene as drawn.
const state = { ready: false, frames: 0, problem: null, camera: null, spheres: [], viewport: null };
window.glowsift = state;

const $ = (id) => document.getElementById(id);

function showProblem(text) {
  state.problem = text;
  $('panel').style.display = 'none';
  $('problem').style.display = 'grid';
  $('problem').textContent = text;
}

async function fetchBytes(name) {
  const response = await fetch(`bake/${name}`);
  if (!response.ok) throw new Error(`the bake's ${name} could not be read (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

// ---- the bake -------------------------------------------------------------

// A classic script's global, once the script at `src` has run.
function scriptGlobal(src, name) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = () => resolve(window[name]);
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.append(script);
  });
}

// What decodes a compressed bake: three.js's Basis transcoder and its
// Zstandard decoder, which the server hands out when three is installed.
const NEEDS_THREE = "the bake's cubes are compressed: the view decodes them with three.js's transcoder (npm install three)";
let basis = null;
function transcoder() {
  basis ??= scriptGlobal('basis_transcoder.js', 'BASIS')
    .then((factory) => factory({ locateFile: (name) => name }))
    .then((module) => {
      module.initializeBasis();
      return module;
    })
    .catch(() => {
      throw new Error(NEEDS_THREE);
    });
  return basis;
}

// `ktx` (read() of `bytes`) with plain texels: UASTC HDR decoded to half
// floats by the Basis transcoder, Zstandard-supercompressed levels inflated.
async function plainTexels(bytes, ktx) {
  if (ktx.vkFormat === VK.ASTC_4x4_SFLOAT) {
    const module = await transcoder();
    const file = new module.KTX2File(bytes);
    try {
      if (!file.isValid() || !file.startTranscoding()) throw new Error('the Basis transcoder refused a UASTC HDR file');
      const format = module.transcoder_texture_format.cTFRGBA_HALF.value;
      const levels = ktx.levels.map((_, level) => {
        const faces = Array.from({ length: ktx.faceCount }, (_, face) => {
          const out = new Uint8Array(file.getImageTranscodedSizeInBytes(level, 0, face, format));
          if (!file.transcodeImage(out, level, 0, face, format, 0, -1, -1)) throw new Error('a UASTC HDR face did not decode');
          return out;
        });
        const levelData = new Uint8Array(faces.reduce((sum, f) => sum + f.length, 0));
        faces.forEach((f, k) => levelData.set(f, k * f.length));
        return { levelData };
      });
      return { ...ktx, vkFormat: VK.RGBA16F, levels };
    } finally {
      file.close();
      file.delete();
    }
  }
  if (ktx.supercompressionScheme !== KHR_SUPERCOMPRESSION_ZSTD) return ktx;
  const { ZSTDDecoder } = await import('./zstddec.js').catch(() => {
    throw new Error(NEEDS_THREE);
  });
  const zstd = new ZSTDDecoder();
  await zstd.init();
  const levels = ktx.levels.map((l) => ({ ...l, levelData: zstd.decode(l.levelData, l.uncompressedByteLength) }));
  return { ...ktx, levels };
}
const readPlain = (bytes) => plainTexels(bytes, readKtx2(bytes));

// Nine RGB coefficients whose plain sum over the three.js basis at a
// normal n is E(n) / pi, as every bake's manifest gives them.
function irradianceSh(manifest) {
  return { coefficients: manifest.sh.irradiance.flat(), factors: manifest.sh.factors };
}

// Fractional mip of `roughness` in a chain whose mips have the roughnesses
// `levels`, clamped to the chain.
function mipOf(roughness, levels) {
  if (roughness <= levels[0]) return 0;
  for (let k = 1; k < levels.length; k++)
    if (roughness <= levels[k]) return k - 1 + (roughness - levels[k - 1]) / (levels[k] - levels[k - 1]);
  return levels.length - 1;
}

async function loadBake() {
  const info = await (await fetch('info.json')).json();
  if (info.problem) throw Object.assign(new Error(info.problem), { shown: true });
  const manifest = JSON.parse(new TextDecoder().decode(await fetchBytes('manifest.json')));
  const entry = (file) => manifest.files.find((f) => f.file === file);
  const [specular, dfg, irradiance] = await Promise.all([
    fetchBytes('specular.ktx2'),
    fetchBytes('dfg.ktx2'),
    entry('irradiance.ktx2') ? fetchBytes('irradiance.ktx2') : null,
  ]);
  return {
    dir: info.dir,
    manifest,
    specular: await readPlain(specular),
    specularRoughness: entry('specular.ktx2').levels.map((l) => l.roughness),
    dfg: readKtx2(dfg),
    irradiance: irradiance && (await readPlain(irradiance)),
    sh: irradianceSh(manifest),
    // A whole bake's maps hold its lights already; a split bake's do not.
    lights: manifest.options?.splitSun ? (manifest.lights ?? []).slice(0, MAX_LIGHTS) : [],
  };
}

// The lights' uniforms, the same in the background and on the spheres.
function setLights(gl, uniforms, lights) {
  gl.uniform1i(uniforms.lightCount, lights.length);
  if (lights.length === 0) return;
  gl.uniform3fv(uniforms.lightDirection, lights.flatMap((l) => l.direction));
  gl.uniform3fv(uniforms.lightColor, lights.flatMap((l) => l.color));
  gl.uniform1fv(uniforms.lightRadius, lights.map((l) => Math.acos(1 - l.solidAngle / (2 * Math.PI))));
}

// ---- WebGL ----------------------------------------------------------------

// The texel format of a KTX2 file in WebGL2 terms, and its level data as the
// typed array texImage2D takes. Float32 without linear filtering becomes half.
function formatOf(gl, ktx) {
  const floatLinear = gl.getExtension('OES_texture_float_linear');
  const kinds = {
    [VK.RGBA16F]: { internal: gl.RGBA16F, format: gl.RGBA, type: gl.HALF_FLOAT, channels: 4, half: true },
    [VK.RG16F]: { internal: gl.RG16F, format: gl.RG, type: gl.HALF_FLOAT, channels: 2, half: true },
    [VK.RGBA32F]: floatLinear
      ? { internal: gl.RGBA32F, format: gl.RGBA, type: gl.FLOAT, channels: 4, half: false }
      : { internal: gl.RGBA16F, format: gl.RGBA, type: gl.HALF_FLOAT, channels: 4, half: true, convert: true },
    // RGB packed in one 32-bit word a texel, as WebGL2 samples and filters them.
    [VK.E5B9G9R9]: { internal: gl.RGB9_E5, format: gl.RGB, type: gl.UNSIGNED_INT_5_9_9_9_REV, channels: 1, word: true },
    [VK.B10G11R11]: {
      internal: gl.R11F_G11F_B10F,
      format: gl.RGB,
      type: gl.UNSIGNED_INT_10F_11F_11F_REV,
      channels: 1,
      word: true,
    },
  };
  const kind = kinds[ktx.vkFormat];
  if (!kind) throw new Error(`a KTX2 format this page cannot show (vkFormat ${ktx.vkFormat})`);
  const texels = (bytes) => {
    if (kind.convert) {
      const floats = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
      return Uint16Array.from(floats, toHalf);
    }
    const copy = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    if (kind.word) return new Uint32Array(copy);
    return kind.half ? new Uint16Array(copy) : new Float32Array(copy);
  };
  return { ...kind, texels };
}

// A cube map with every mip of the file, faces in the file's (OpenGL) order.
function cubeTexture(gl, ktx) {
  const f = formatOf(gl, ktx);
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_CUBE_MAP, texture);
  ktx.levels.forEach((level, mip) => {
    const size = Math.max(1, ktx.pixelWidth >> mip);
    const all = f.texels(level.levelData);
    const perFace = size * size * f.channels;
    for (let face = 0; face < 6; face++)
      gl.texImage2D(
        gl.TEXTURE_CUBE_MAP_POSITIVE_X + face,
        mip,
        f.internal,
        size,
        size,
        0,
        f.format,
        f.type,
        all.subarray(face * perFace, (face + 1) * perFace),
      );
  });
  gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_MAX_LEVEL, ktx.levels.length - 1);
  gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
  gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  return texture;
}

function tableTexture(gl, ktx) {
  const f = formatOf(gl, ktx);
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  const { pixelWidth: w, pixelHeight: h } = ktx;
  gl.texImage2D(gl.TEXTURE_2D, 0, f.internal, w, h, 0, f.format, f.type, f.texels(ktx.levels[0].levelData));
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAX_LEVEL, 0);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return texture;
}

// The lights a split bake hands over, at most MAX_LIGHTS of them: their
// directions, irradiance and angular radii.
const MAX_LIGHTS = 8;

const COMMON = `#version 300 es
precision highp float;
uniform float exposure;
uniform int lightCount;
uniform vec3 lightDirection[${MAX_LIGHTS}];
uniform vec3 lightColor[${MAX_LIGHTS}];
uniform float lightRadius[${MAX_LIGHTS}];
out vec4 color;
// Exposure in stops, the ACES fit of Narkowicz, then the sRGB curve.
vec4 display(vec3 radiance) {
  vec3 x = radiance * exp2(exposure);
  vec3 mapped = clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
  vec3 srgb = mix(12.92 * mapped, 1.055 * pow(mapped, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, mapped));
  return vec4(srgb, 1.0);
}
`;

const BACKGROUND_VS = `#version 300 es
out vec2 ndc;
void main() {
  ndc = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
  gl_Position = vec4(ndc, 1.0, 1.0);
}`;

const BACKGROUND_FS = `${COMMON}
in vec2 ndc;
uniform mat4 inverseViewProjection;
uniform samplerCube environment;
void main() {
  vec4 far = inverseViewProjection * vec4(ndc, 1.0, 1.0);
  vec4 near = inverseViewProjection * vec4(ndc, -1.0, 1.0);
  vec3 direction = normalize(far.xyz / far.w - near.xyz / near.w);
  vec3 radiance = textureLod(environment, direction, 0.0).rgb;
  // A light's disc, at its mean radiance: its irradiance over its solid angle.
  for (int k = 0; k < lightCount; k++) {
    float r = lightRadius[k];
    if (dot(direction, lightDirection[k]) >= cos(r)) radiance += lightColor[k] / (6.2831853 * (1.0 - cos(r)));
  }
  color = display(radiance);
}`;

const SPHERE_VS = `#version 300 es
in vec3 position;
uniform mat4 viewProjection;
uniform vec3 center;
uniform float radius;
out vec3 normal;
out vec3 world;
void main() {
  normal = position;
  world = center + radius * position;
  gl_Position = viewProjection * vec4(world, 1.0);
}`;

// The split sum with the multiple-scattering term of Fdez-Aguera (2019):
// single scattering F0 A + B from the DFG table times the prefiltered
// radiance; the energy the single-scattering lobe loses (1 - A - B) comes
// back as a multiply scattered lobe lit by the irradiance, so that a white
// furnace stays white at every roughness; the dielectric's diffuse takes
// what the specular leaves.
const SPHERE_FS = `${COMMON}
in vec3 normal;
in vec3 world;
uniform vec3 eye;
uniform samplerCube specular;
uniform samplerCube irradianceCube;
uniform sampler2D dfg;
uniform float mip;
uniform float roughness;
uniform float metallic;
uniform vec3 baseColor;
uniform bool diffuseFromSh;
uniform vec3 sh[9];
// The basis's normalisations, as the manifest gives them.
uniform float shFactor[9];
const float PI = 3.14159265358979;

vec3 shIrradiance(vec3 d) {
  return sh[0] * shFactor[0] + sh[1] * (shFactor[1] * d.y) + sh[2] * (shFactor[2] * d.z) + sh[3] * (shFactor[3] * d.x)
       + sh[4] * (shFactor[4] * d.x * d.y) + sh[5] * (shFactor[5] * d.y * d.z)
       + sh[6] * (shFactor[6] * (3.0 * d.z * d.z - 1.0)) + sh[7] * (shFactor[7] * d.x * d.z)
       + sh[8] * (shFactor[8] * (d.x * d.x - d.y * d.y));
}

// A split-off light on the sphere: GGX with the height-correlated Smith
// term and Schlick's Fresnel for its specular part, its lobe widened by the
// disc (alpha^2 + r^2 / 4), so that a mirror shows the disc rather than a
// point; its diffuse part as the environment's, E (n.l) / pi times the same
// share.
vec3 lights(vec3 n, vec3 v, vec3 f0, vec3 diffuseShare) {
  vec3 sum = vec3(0.0);
  float nv = max(dot(n, v), 1e-4);
  float alpha = roughness * roughness;
  for (int k = 0; k < lightCount; k++) {
    vec3 l = lightDirection[k];
    float nl = dot(n, l);
    if (nl <= 0.0) continue;
    vec3 h = normalize(l + v);
    float nh = max(dot(n, h), 0.0);
    float a2 = alpha * alpha + 0.25 * lightRadius[k] * lightRadius[k];
    float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    float visibility = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2));
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(v, h), 0.0), 5.0);
    sum += (d * visibility * fresnel + diffuseShare / PI) * lightColor[k] * nl;
  }
  return sum;
}

void main() {
  vec3 n = normalize(normal);
  vec3 v = normalize(eye - world);
  float nv = clamp(dot(n, v), 0.0, 1.0);
  vec3 radiance = textureLod(specular, reflect(-v, n), mip).rgb;
  vec3 irradiance = diffuseFromSh ? max(shIrradiance(n), 0.0) : texture(irradianceCube, n).rgb;
  vec2 ab = texture(dfg, vec2(nv, roughness)).rg;
  vec3 f0 = mix(vec3(0.04), baseColor, metallic);
  vec3 single = f0 * ab.x + ab.y;
  float ess = ab.x + ab.y;
  float ems = 1.0 - ess;
  vec3 fAverage = f0 + (1.0 - f0) / 21.0;
  vec3 multiple = single * fAverage / (1.0 - ems * fAverage);
  vec3 diffuse = baseColor * (1.0 - metallic) * (1.0 - single - multiple * ems);
  color = display(single * radiance + (multiple * ems + diffuse) * irradiance + lights(n, v, f0, multiple * ems + diffuse));
}`;

function program(gl, vertex, fragment) {
  const p = gl.createProgram();
  for (const [type, source] of [
    [gl.VERTEX_SHADER, vertex],
    [gl.FRAGMENT_SHADER, fragment],
  ]) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
    gl.attachShader(p, shader);
  }
  gl.bindAttribLocation(p, 0, 'position');
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
  const uniforms = {};
  for (let i = 0; i < gl.getProgramParameter(p, gl.ACTIVE_UNIFORMS); i++) {
    const { name } = gl.getActiveUniform(p, i);
    uniforms[name.replace('[0]', '')] = gl.getUniformLocation(p, name);
  }
  return { p, uniforms };
}

// A unit sphere: rings of latitude, as triangles.
function sphereMesh(gl, rings = 48, segments = 96) {
  const positions = [];
  for (let i = 0; i <= rings; i++) {
    const theta = (Math.PI * i) / rings;
    for (let j = 0; j <= segments; j++) {
      const phi = (2 * Math.PI * j) / segments;
      positions.push(Math.sin(theta) * Math.cos(phi), Math.cos(theta), Math.sin(theta) * Math.sin(phi));
    }
  }
  const indices = [];
  for (let i = 0; i < rings; i++)
    for (let j = 0; j < segments; j++) {
      const a = i * (segments + 1) + j;
      const b = a + segments + 1;
      indices.push(a, b, a + 1, a + 1, b, b + 1);
    }
  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(positions), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 0, 0);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint32Array(indices), gl.STATIC_DRAW);
  return { vao, count: indices.length };
}

// ---- camera ---------------------------------------------------------------

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a) => a.map((x) => x / Math.hypot(...a));

// Column-major 4 x 4 matrices, as WebGL takes them.
function multiply(a, b) {
  const out = new Float32Array(16);
  for (let c = 0; c < 4; c++)
    for (let r = 0; r < 4; r++) for (let k = 0; k < 4; k++) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return out;
}

function invert(m) {
  // Gauss-Jordan on the 4 x 4, rows of [m | I].
  const a = Array.from({ length: 4 }, (_, r) => [
    ...Array.from({ length: 4 }, (_, c) => m[c * 4 + r]),
    ...[0, 1, 2, 3].map((c) => (c === r ? 1 : 0)),
  ]);
  for (let c = 0; c < 4; c++) {
    let pivot = c;
    for (let r = c + 1; r < 4; r++) if (Math.abs(a[r][c]) > Math.abs(a[pivot][c])) pivot = r;
    [a[c], a[pivot]] = [a[pivot], a[c]];
    const p = a[c][c];
    a[c] = a[c].map((x) => x / p);
    for (let r = 0; r < 4; r++) if (r !== c) a[r] = a[r].map((x, k) => x - a[r][c] * a[c][k]);
  }
  const out = new Float32Array(16);
  for (let r = 0; r < 4; r++) for (let c = 0; c < 4; c++) out[c * 4 + r] = a[r][c + 4];
  return out;
}

function camera(aspect) {
  const target = [0, 0, 0];
  const { yaw, pitch, distance } = view;
  const eye = [
    distance * Math.cos(pitch) * Math.sin(yaw),
    distance * Math.sin(pitch),
    distance * Math.cos(pitch) * Math.cos(yaw),
  ];
  const up = [0, 1, 0];
  const back = unit(sub(eye, target));
  const right = unit(cross(up, back));
  const trueUp = cross(back, right);
  // biome-ignore format: matrices read best in their rows
  const viewMatrix = new Float32Array([
    right[0], trueUp[0], back[0], 0,
    right[1], trueUp[1], back[1], 0,
    right[2], trueUp[2], back[2], 0,
    -dot(right, eye), -dot(trueUp, eye), -dot(back, eye), 1,
  ]);
  const near = 0.1;
  const far = 100;
  const f = 1 / Math.tan(FOV_Y / 2);
  // biome-ignore format: matrices read best in their rows
  const projection = new Float32Array([
    f / aspect, 0, 0, 0,
    0, f, 0, 0,
    0, 0, (far + near) / (near - far), -1,
    0, 0, (2 * far * near) / (near - far), 0,
  ]);
  const viewProjection = multiply(projection, viewMatrix);
  return { eye, target, up, fovY: FOV_Y, viewProjection };
}

function project(viewProjection, point, width, height) {
  const [x, y, z] = point;
  const m = viewProjection;
  const w = m[3] * x + m[7] * y + m[11] * z + m[15];
  const px = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
  const py = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
  return [((px + 1) / 2) * width, ((1 - py) / 2) * height];
}

// ---- the scene ------------------------------------------------------------

function spheres() {
  const out = [];
  for (const [row, metallic] of [
    [0, 1],
    [1, 0],
  ])
    ROUGHNESS.forEach((roughness, i) => {
      out.push({ center: [(i - 2.5) * 1.0, row === 0 ? 0.55 : -0.55, 0], radius: RADIUS, roughness, metallic });
    });
  return out;
}

function start(gl, bake) {
  const background = program(gl, BACKGROUND_VS, BACKGROUND_FS);
  const sphere = program(gl, SPHERE_VS, SPHERE_FS);
  const mesh = sphereMesh(gl);
  const specular = cubeTexture(gl, bake.specular);
  const irradiance = bake.irradiance && cubeTexture(gl, bake.irradiance);
  const dfg = tableTexture(gl, bake.dfg);
  state.spheres = spheres().map((s) => ({ ...s, mip: mipOf(s.roughness, bake.specularRoughness) }));
  const labels = state.spheres.map((s) => {
    const label = document.createElement('div');
    label.className = 'label';
    label.textContent = `${s.metallic ? 'metal' : 'dielectric'} r ${s.roughness.toFixed(1)}`;
    $('labels').append(label);
    return label;
  });
  const lastRoughness = bake.specularRoughness.at(-1);
  if (lastRoughness < 1)
    $('note').textContent = `specular.ktx2 reaches roughness ${lastRoughness}: rougher spheres show that level`;

  const draw = () => {
    const canvas = gl.canvas;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(canvas.clientWidth * dpr);
    canvas.height = Math.round(canvas.clientHeight * dpr);
    gl.viewport(0, 0, canvas.width, canvas.height);
    const cam = camera(canvas.width / canvas.height);
    state.camera = { eye: cam.eye, target: cam.target, up: cam.up, fovY: cam.fovY };
    state.viewport = { width: canvas.width, height: canvas.height };

    gl.disable(gl.DEPTH_TEST);
    gl.useProgram(background.p);
    gl.uniformMatrix4fv(background.uniforms.inverseViewProjection, false, invert(cam.viewProjection));
    gl.uniform1f(background.uniforms.exposure, view.exposure);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_CUBE_MAP, specular);
    gl.uniform1i(background.uniforms.environment, 0);
    setLights(gl, background.uniforms, bake.lights);
    gl.drawArrays(gl.TRIANGLES, 0, 3);

    gl.enable(gl.DEPTH_TEST);
    gl.clear(gl.DEPTH_BUFFER_BIT);
    gl.useProgram(sphere.p);
    const u = sphere.uniforms;
    gl.uniformMatrix4fv(u.viewProjection, false, cam.viewProjection);
    gl.uniform3fv(u.eye, cam.eye);
    gl.uniform1f(u.exposure, view.exposure);
    gl.uniform1i(u.specular, 0);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_CUBE_MAP, irradiance ?? specular);
    gl.uniform1i(u.irradianceCube, 1);
    gl.activeTexture(gl.TEXTURE2);
    gl.bindTexture(gl.TEXTURE_2D, dfg);
    gl.uniform1i(u.dfg, 2);
    gl.uniform1i(u.diffuseFromSh, view.diffuse === 'sh' || !irradiance ? 1 : 0);
    gl.uniform3fv(u.sh, new Float32Array(bake.sh.coefficients));
    gl.uniform1fv(u.shFactor, new Float32Array(bake.sh.factors));
    gl.uniform3fv(u.baseColor, [1, 1, 1]);
    setLights(gl, u, bake.lights);
    gl.bindVertexArray(mesh.vao);
    state.spheres.forEach((s, i) => {
      gl.uniform3fv(u.center, s.center);
      gl.uniform1f(u.radius, s.radius);
      gl.uniform1f(u.mip, s.mip);
      gl.uniform1f(u.roughness, s.roughness);
      gl.uniform1f(u.metallic, s.metallic);
      gl.drawElements(gl.TRIANGLES, mesh.count, gl.UNSIGNED_INT, 0);
      const below = [s.center[0], s.center[1] - s.radius * 1.08, s.center[2]];
      const [x, y] = project(cam.viewProjection, below, canvas.clientWidth, canvas.clientHeight);
      Object.assign(labels[i].style, { left: `${x}px`, top: `${y}px` });
    });
    state.frames += 1;
    state.ready = true;
  };
  let queued = false;
  const redraw = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      draw();
    });
  };
  controls(gl.canvas, redraw, Boolean(irradiance));
  window.addEventListener('resize', redraw);
  draw();
}

function controls(canvas, redraw, hasIrradianceCube) {
  const exposure = $('exposure');
  const diffuse = $('diffuse');
  exposure.value = String(view.exposure);
  const showExposure = () => {
    $('ev').textContent = `${view.exposure.toFixed(1)} EV`;
  };
  showExposure();
  exposure.addEventListener('input', () => {
    view.exposure = Number(exposure.value);
    showExposure();
    redraw();
  });
  diffuse.querySelector('option[value=cube]').disabled = !hasIrradianceCube;
  diffuse.value = hasIrradianceCube ? view.diffuse : 'sh';
  diffuse.addEventListener('change', () => {
    view.diffuse = diffuse.value;
    redraw();
  });
  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    view.yaw -= (e.clientX - drag.x) * 0.006;
    view.pitch = clampPitch(view.pitch + (e.clientY - drag.y) * 0.006);
    drag = { x: e.clientX, y: e.clientY };
    redraw();
  });
  canvas.addEventListener('pointerup', () => {
    drag = null;
  });
  canvas.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      view.distance = Math.max(2, Math.min(30, view.distance * Math.exp(e.deltaY * 0.001)));
      redraw();
    },
    { passive: false },
  );
}

async function main() {
  let bake;
  try {
    bake = await loadBake();
  } catch (error) {
    showProblem(error.shown ? error.message : `The bake could not be loaded: ${error.message}`);
    return;
  }
  const { input, options } = bake.manifest;
  $('about').title = bake.dir;
  $('about').textContent = `${bake.dir.split(/[\\/]/).pop()}: ${input.source}, ${input.width} x ${input.height}; ${options.exact ? 'exact' : 'default'} bake, ${bake.specular.levels.length} specular mips`;
  const gl = $('view').getContext('webgl2', { antialias: true });
  if (!gl) {
    showProblem('This browser has no WebGL2, which the view needs.');
    return;
  }
  start(gl, bake);
}

main();
