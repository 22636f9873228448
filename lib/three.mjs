// glowsift/three: a bake's folder as the three.js objects a scene takes.
// The environment is the bake's pmrem.ktx2, every mip already filtered at
// the roughness three.js reads it at, copied as it is into the kind of cube
// three's PMREMGenerator makes, or, compressed (UASTC HDR), transcoded by
// three's own KTX2Loader and used as the compressed cube it makes; nothing
// is filtered in the browser.
import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DataArrayTexture,
  DirectionalLight,
  FloatType,
  GLSL3,
  HalfFloatType,
  LightProbe,
  LinearFilter,
  LinearMipmapLinearFilter,
  LinearSRGBColorSpace,
  Mesh,
  NearestFilter,
  OrthographicCamera,
  RawShaderMaterial,
  RGBAFormat,
  RGBFormat,
  Scene,
  SphericalHarmonics3,
  UnsignedInt5999Type,
  UnsignedInt101111Type,
  Vector3,
  WebGLCubeRenderTarget,
} from 'three';
import {
  KHR_SUPERCOMPRESSION_ZSTD,
  read,
  VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT,
  VK_FORMAT_B10G11R11_UFLOAT_PACK32,
  VK_FORMAT_E5B9G9R9_UFLOAT_PACK32,
  VK_FORMAT_R16G16B16A16_SFLOAT,
  VK_FORMAT_R32G32B32A32_SFLOAT,
} from 'ktx-parse';

// How each texel format of the bake is uploaded: three's format and type,
// and the array its texels are read into.
const UPLOADS = {
  [VK_FORMAT_R16G16B16A16_SFLOAT]: { format: RGBAFormat, type: HalfFloatType, array: Uint16Array },
  [VK_FORMAT_R32G32B32A32_SFLOAT]: { format: RGBAFormat, type: FloatType, array: Float32Array },
  [VK_FORMAT_E5B9G9R9_UFLOAT_PACK32]: { format: RGBFormat, type: UnsignedInt5999Type, array: Uint32Array },
  [VK_FORMAT_B10G11R11_UFLOAT_PACK32]: { format: RGBFormat, type: UnsignedInt101111Type, array: Uint32Array },
};

// Texel (x, y) of layer `face` to the same texel of the cube face drawn
// into; with lights (a split bake's background), each light's disc drawn
// over it: its colour, an irradiance, spread over a disc no narrower than
// a texel, so that a sun smaller than a texel still shows with its light.
const COPY_VERTEX = `in vec3 position;
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }`;
const MOST_LIGHTS = 8;
const COPY_FRAGMENT = `precision highp float;
precision highp sampler2DArray;
uniform sampler2DArray faces;
uniform samplerCube cube;
uniform bool fromCube;
uniform float lod;
uniform int face;
uniform float size;
uniform int lights;
uniform vec3 lightDirection[${MOST_LIGHTS}];
uniform vec3 lightColor[${MOST_LIGHTS}];
uniform float lightRadius[${MOST_LIGHTS}];
out vec4 color;
// The direction through this texel's centre, GL's cube face orientation.
vec3 direction() {
  vec2 st = 2.0 * gl_FragCoord.xy / size - 1.0;
  float s = st.x, t = st.y;
  vec3 d = face == 0 ? vec3(1.0, -t, -s) : face == 1 ? vec3(-1.0, -t, s) : face == 2 ? vec3(s, 1.0, t)
    : face == 3 ? vec3(s, -1.0, -t) : face == 4 ? vec3(s, -t, 1.0) : vec3(-s, -t, -1.0);
  return normalize(d);
}
void main() {
  vec3 d = direction();
  vec3 rgb = fromCube ? textureLod(cube, d, lod).rgb
    : texelFetch(faces, ivec3(gl_FragCoord.xy, face), 0).rgb;
  if (lights > 0) {
    float texel = 2.0 / size;
    for (int k = 0; k < ${MOST_LIGHTS}; k++) {
      if (k >= lights) break;
      float radius = max(lightRadius[k], 0.5 * texel);
      float angle = acos(clamp(dot(d, lightDirection[k]), -1.0, 1.0));
      float inside = clamp((radius - angle) / texel + 0.5, 0.0, 1.0);
      rgb += inside * lightColor[k] / (3.14159265 * radius * radius);
    }
  }
  color = vec4(rgb, 1.0);
}`;

async function fetched(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`glowsift/three: ${url}: ${response.status} ${response.statusText}`.trim());
  return response;
}

// A pass that draws one triangle over the whole target.
function copyPass() {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array([-1, -1, 0, 3, -1, 0, -1, 3, 0]), 3));
  const material = new RawShaderMaterial({
    glslVersion: GLSL3,
    vertexShader: COPY_VERTEX,
    fragmentShader: COPY_FRAGMENT,
    uniforms: {
      faces: { value: null },
      cube: { value: null },
      fromCube: { value: false },
      lod: { value: 0 },
      face: { value: 0 },
      size: { value: 1 },
      lights: { value: 0 },
      lightDirection: { value: Array.from({ length: MOST_LIGHTS }, () => new Vector3()) },
      lightColor: { value: Array.from({ length: MOST_LIGHTS }, () => new Vector3()) },
      lightRadius: { value: new Array(MOST_LIGHTS).fill(0) },
    },
    depthTest: false,
    depthWrite: false,
  });
  const mesh = new Mesh(geometry, material);
  mesh.frustumCulled = false;
  const scene = new Scene();
  scene.add(mesh);
  return {
    scene,
    camera: new OrthographicCamera(),
    material,
    dispose() {
      geometry.dispose();
      material.dispose();
    },
  };
}

// The cube three's shaders sample as a PMREM: half floats, every mip
// allocated, flagged so that three filters nothing, and a render target, so
// that three reads its faces in the GL orientation the bake wrote.
function pmremTarget(size, mips) {
  const target = new WebGLCubeRenderTarget(size, {
    type: HalfFloatType,
    format: RGBAFormat,
    colorSpace: LinearSRGBColorSpace,
    generateMipmaps: false,
    minFilter: LinearMipmapLinearFilter,
    magFilter: LinearFilter,
    depthBuffer: false,
  });
  for (let mip = 0; mip < mips; mip++) target.texture.mipmaps.push({ width: size >> mip, height: size >> mip });
  target.texture.name = 'PMREM';
  target.texture.isPMREMTexture = true;
  return target;
}

// Sets the copy pass's lights to `lights` (manifest.json's).
function setLights(uniforms, lights) {
  uniforms.lights.value = Math.min(lights.length, MOST_LIGHTS);
  lights.slice(0, MOST_LIGHTS).forEach(({ direction, color, angularDiameter }, k) => {
    uniforms.lightDirection.value[k].set(...direction).normalize();
    uniforms.lightColor.value[k].set(...color);
    uniforms.lightRadius.value[k] = (angularDiameter * Math.PI) / 360; // degrees across to radians of radius
  });
}

// A new PMREM cube of `size` with `mips` mips, each drawn face by face from
// what `sourceOf(uniforms, mip, mipSize)` sets in the copy pass (it returns
// what to dispose of after), `lights` drawn into mip 0, the mirror.
function drawPmrem(renderer, size, mips, sourceOf, lights) {
  const target = pmremTarget(size, mips);
  const pass = copyPass();
  const u = pass.material.uniforms;
  const before = {
    target: renderer.getRenderTarget(),
    face: renderer.getActiveCubeFace(),
    mip: renderer.getActiveMipmapLevel(),
  };
  for (let mip = 0; mip < mips; mip++) {
    const mipSize = size >> mip;
    const source = sourceOf(u, mip, mipSize);
    u.size.value = mipSize;
    setLights(u, mip === 0 ? lights : []);
    // The renderer draws into a mip through the target's viewport, unscaled.
    target.viewport.set(0, 0, mipSize, mipSize);
    for (let face = 0; face < 6; face++) {
      u.face.value = face;
      renderer.setRenderTarget(target, face, mip);
      renderer.render(pass.scene, pass.camera);
    }
    source?.dispose();
  }
  target.viewport.set(0, 0, size, size);
  renderer.setRenderTarget(before.target, before.face, before.mip);
  pass.dispose();
  return target.texture;
}

// Uploads `ktx` (read() of pmrem.ktx2, its levels inflated) into a new PMREM
// cube: each mip as a six-layer texture, copied face by face into the
// cube's mip; `lights` drawn into mip 0.
function uploadPmrem(renderer, ktx, url, lights = []) {
  const upload = UPLOADS[ktx.vkFormat];
  if (!upload) throw new Error(`glowsift/three: ${url}: texel format ${ktx.vkFormat} is none a bake writes`);
  const layers = (uniforms, mip, mipSize) => {
    const { levelData } = ktx.levels[mip];
    const texels = new upload.array(
      levelData.buffer,
      levelData.byteOffset,
      levelData.byteLength / upload.array.BYTES_PER_ELEMENT,
    );
    const faces = new DataArrayTexture(texels, mipSize, mipSize, 6);
    Object.assign(faces, { format: upload.format, type: upload.type, minFilter: NearestFilter, magFilter: NearestFilter });
    faces.generateMipmaps = false;
    faces.needsUpdate = true;
    uniforms.faces.value = faces;
    uniforms.fromCube.value = false;
    return faces;
  };
  return drawPmrem(renderer, ktx.pixelWidth, ktx.levels.length, layers, lights);
}

// `ktx` with its levels inflated, when Zstandard supercompressed them.
async function inflated(ktx) {
  if (ktx.supercompressionScheme !== KHR_SUPERCOMPRESSION_ZSTD) return ktx;
  const { ZSTDDecoder } = await import('three/examples/jsm/libs/zstddec.module.js');
  const zstd = new ZSTDDecoder();
  await zstd.init();
  const levels = ktx.levels.map((level) => ({
    ...level,
    levelData: zstd.decode(level.levelData, level.uncompressedByteLength),
  }));
  return { ...ktx, levels };
}

// A UASTC HDR pmrem.ktx2 (`bytes`, its own buffer) as the compressed cube
// three's KTX2Loader makes of it (transcoded to what the GPU takes: ASTC
// HDR, BC6H or half floats), flagged as a PMREM so that three filters
// nothing. Three samples a cube it did not render at the direction mirrored
// in x (skybox images' convention); the bake's faces are in the GL
// orientation for the world's axes, as a cube three renders, so once
// uploaded it is marked as one.
async function compressedPmrem(renderer, ktx2Loader, bytes, url) {
  if (typeof ktx2Loader?.parse !== 'function')
    throw new TypeError(
      `glowsift/three: ${url} is UASTC HDR: loadBake(baseUrl, { renderer, ktx2Loader }) needs three's KTX2Loader, its transcoder path set and detectSupport(renderer) called`,
    );
  const cube = await new Promise((resolve, reject) => ktx2Loader.parse(bytes.buffer, resolve, reject));
  cube.name = 'PMREM';
  cube.isPMREMTexture = true;
  renderer.initTexture(cube);
  cube.isRenderTargetTexture = true;
  return cube;
}

// A split bake's background from its compressed cube: every mip copied,
// the lights drawn into mip 0.
function backgroundOf(renderer, cube, lights) {
  const mips = cube.image[0].mipmaps.length;
  const fromCube = (uniforms, mip) => {
    uniforms.cube.value = cube;
    uniforms.fromCube.value = true;
    uniforms.lod.value = mip;
    return null;
  };
  return drawPmrem(renderer, cube.image[0].width, mips, fromCube, lights);
}

const lightProbeOf = (manifest) =>
  new LightProbe(new SphericalHarmonics3().fromArray(manifest.sh.radiance.flat()));

// A directional light for each compact source a split bake left out of its
// maps; a whole bake's maps hold them already.
function lightsOf(manifest) {
  if (!manifest.options.splitSun) return [];
  return manifest.lights.map(({ direction, color }) => {
    const peak = Math.max(...color);
    const light = new DirectionalLight(new Color(...color.map((c) => (peak > 0 ? c / peak : 0))), peak);
    light.position.set(...direction); // toward the light; the target stays at the origin
    return light;
  });
}

// Loads the bake in folder `baseUrl` (where its manifest.json is) for
// `renderer`, a WebGLRenderer; a compressed bake through `ktx2Loader`.
export async function loadBake(baseUrl, { renderer, ktx2Loader } = {}) {
  if (!renderer?.isWebGLRenderer) throw new TypeError('glowsift/three: loadBake(baseUrl, { renderer }) needs a WebGLRenderer');
  const base = new URL(String(baseUrl).endsWith('/') ? baseUrl : `${baseUrl}/`, globalThis.location?.href);
  const manifest = await (await fetched(new URL('manifest.json', base))).json();
  const entry = manifest.files.find((f) => f.kind === 'three.js PMREM');
  if (!entry) throw new Error(`glowsift/three: ${new URL('manifest.json', base)} lists no three.js PMREM (pmrem.ktx2)`);
  const url = new URL(entry.file, base);
  const bytes = new Uint8Array(await (await fetched(url)).arrayBuffer());
  const ktx = read(bytes);
  // A split bake's maps leave its lights out; its background shows them.
  const lights = manifest.options.splitSun ? manifest.lights : [];
  let environment, background;
  if (ktx.vkFormat === VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT) {
    environment = await compressedPmrem(renderer, ktx2Loader, bytes, url);
    background = lights.length > 0 ? backgroundOf(renderer, environment, lights) : environment;
  } else {
    const levels = await inflated(ktx);
    environment = uploadPmrem(renderer, levels, url);
    background = lights.length > 0 ? uploadPmrem(renderer, levels, url, lights) : environment;
  }
  return { environment, background, lightProbe: lightProbeOf(manifest), lights: lightsOf(manifest), manifest };
}
