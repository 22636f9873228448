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

// Texel (x, y) of layer `face` to the same texel of the cube face drawn into.
const COPY_VERTEX = `in vec3 position;
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }`;
const COPY_FRAGMENT = `precision highp float;
precision highp sampler2DArray;
uniform sampler2DArray faces;
uniform int face;
out vec4 color;
void main() { color = vec4(texelFetch(faces, ivec3(gl_FragCoord.xy, face), 0).rgb, 1.0); }`;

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
    uniforms: { faces: { value: null }, face: { value: 0 } },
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
// six-layer texture, copied face by face into the cube's mip.
function uploadPmrem(renderer, ktx, url) {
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
    pass.material.uniforms.faces.value = faces;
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
  return { environment, background: environment, lightProbe: lightProbeOf(manifest), lights: lightsOf(manifest), manifest };
}
