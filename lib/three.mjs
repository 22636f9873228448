// glowsift/three: a bake's folder as the three.js objects a scene takes.
// The environment is the bake's pmrem.ktx2, every mip already filtered at
// the roughness three.js reads it at, copied as it is into the kind of cube
// three's PMREMGenerator makes; nothing is filtered in the browser.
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
  read,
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
  vec3 rgb = texelFetch(faces, ivec3(gl_FragCoord.xy, face), 0).rgb;
  if (lights > 0) {
    vec3 d = direction();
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

// Uploads `ktx` (read() of pmrem.ktx2) into a new PMREM cube: each mip as a
// six-layer texture, copied face by face into the cube's mip; `lights`
// (manifest.json's) drawn into mip 0, the mirror.
function uploadPmrem(renderer, ktx, url, lights = []) {
  const upload = UPLOADS[ktx.vkFormat];
  if (!upload) throw new Error(`glowsift/three: ${url}: texel format ${ktx.vkFormat} is none a bake writes`);
  const size = ktx.pixelWidth;
  const target = pmremTarget(size, ktx.levels.length);
  const pass = copyPass();
  const before = {
    target: renderer.getRenderTarget(),
    face: renderer.getActiveCubeFace(),
    mip: renderer.getActiveMipmapLevel(),
  };
  ktx.levels.forEach(({ levelData }, mip) => {
    const mipSize = size >> mip;
    const texels = new upload.array(
      levelData.buffer,
      levelData.byteOffset,
      levelData.byteLength / upload.array.BYTES_PER_ELEMENT,
    );
    const faces = new DataArrayTexture(texels, mipSize, mipSize, 6);
    Object.assign(faces, { format: upload.format, type: upload.type, minFilter: NearestFilter, magFilter: NearestFilter });
    faces.generateMipmaps = false;
    faces.needsUpdate = true;
    const u = pass.material.uniforms;
    u.faces.value = faces;
    u.size.value = mipSize;
    u.lights.value = mip === 0 ? Math.min(lights.length, MOST_LIGHTS) : 0;
    lights.slice(0, MOST_LIGHTS).forEach(({ direction, color, angularDiameter }, k) => {
      u.lightDirection.value[k].set(...direction).normalize();
      u.lightColor.value[k].set(...color);
      u.lightRadius.value[k] = (angularDiameter * Math.PI) / 360; // degrees across to radians of radius
    });
    // The renderer draws into a mip through the target's viewport, unscaled.
    target.viewport.set(0, 0, mipSize, mipSize);
    for (let face = 0; face < 6; face++) {
      pass.material.uniforms.face.value = face;
      renderer.setRenderTarget(target, face, mip);
      renderer.render(pass.scene, pass.camera);
    }
    faces.dispose();
  });
  target.viewport.set(0, 0, size, size);
  renderer.setRenderTarget(before.target, before.face, before.mip);
  pass.dispose();
  return target.texture;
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
// `renderer`, a WebGLRenderer.
export async function loadBake(baseUrl, { renderer } = {}) {
  if (!renderer?.isWebGLRenderer) throw new TypeError('glowsift/three: loadBake(baseUrl, { renderer }) needs a WebGLRenderer');
  const base = new URL(String(baseUrl).endsWith('/') ? baseUrl : `${baseUrl}/`, globalThis.location?.href);
  const manifest = await (await fetched(new URL('manifest.json', base))).json();
  const entry = manifest.files.find((f) => f.kind === 'three.js PMREM');
  if (!entry) throw new Error(`glowsift/three: ${new URL('manifest.json', base)} lists no three.js PMREM (pmrem.ktx2)`);
  const url = new URL(entry.file, base);
  const ktx = read(new Uint8Array(await (await fetched(url)).arrayBuffer()));
  const environment = uploadPmrem(renderer, ktx, url);
  // A split bake's maps leave its lights out; its background shows them.
  const background = manifest.options.splitSun ? uploadPmrem(renderer, ktx, url, manifest.lights) : environment;
  return { environment, background, lightProbe: lightProbeOf(manifest), lights: lightsOf(manifest), manifest };
}
