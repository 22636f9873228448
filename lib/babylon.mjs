// glowsift/babylon: a bake's folder loaded into a Babylon.js scene. The
// environment is the bake's environment.env, every mip already filtered at
// the roughness Babylon reads it at, and its diffuse light in Babylon's own
// convention; nothing is filtered in the browser. A split bake's lights
// become DirectionalLights in Babylon's axes and units.
import { Color3 } from '@babylonjs/core/Maths/math.color.js';
import { Vector3 } from '@babylonjs/core/Maths/math.vector.js';
import { CubeTexture } from '@babylonjs/core/Materials/Textures/cubeTexture.js';
import { DirectionalLight } from '@babylonjs/core/Lights/directionalLight.js';

async function manifestAt(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`glowsift/babylon: ${url}: ${response.status} ${response.statusText}`.trim());
  return response.json();
}

function environmentOf(url, scene) {
  return new Promise((resolve, reject) => {
    const texture = new CubeTexture(
      url,
      scene,
      null,
      false,
      null,
      () => resolve(texture),
      (message) => reject(new Error(`glowsift/babylon: ${url}: ${message ?? 'cannot load'}`)),
    );
  });
}

// A light the bake hands over: `direction` points toward it in the bake's
// axes, where Babylon's direction q is the bake's (q.z, q.y, q.x), and
// Babylon's direction is the way the light travels; `color` is its
// irradiance at normal incidence, which a DirectionalLight's intensity is
// in Babylon's physical units (diffuse = albedo / pi x intensity x n.l).
function directionalLight({ direction: [x, y, z], color, angularDiameter }, k, scene) {
  const light = new DirectionalLight(`glowsift light ${k}`, new Vector3(-z, -y, -x), scene);
  const peak = Math.max(...color);
  light.intensity = peak;
  light.diffuse = new Color3(...color.map((c) => (peak > 0 ? c / peak : 0)));
  light.specular = light.diffuse.clone();
  light.radius = (angularDiameter * Math.PI) / 360; // its angular radius
  return light;
}

// Loads the bake in folder `baseUrl` (where its manifest.json is) into
// `scene`: scene.environmentTexture, and for a split bake a DirectionalLight
// for each of its lights.
export async function loadBake(baseUrl, scene) {
  if (!scene?.getEngine) throw new TypeError('glowsift/babylon: loadBake(baseUrl, scene) needs a Babylon.js Scene');
  const base = new URL(String(baseUrl).endsWith('/') ? baseUrl : `${baseUrl}/`, globalThis.location?.href);
  const manifestUrl = new URL('manifest.json', base);
  const manifest = await manifestAt(manifestUrl);
  const entry = manifest.files.find((f) => f.kind === 'Babylon.js environment');
  if (!entry) throw new Error(`glowsift/babylon: ${manifestUrl} lists no Babylon.js environment (environment.env)`);
  const environment = await environmentOf(new URL(entry.file, base).href, scene);
  scene.environmentTexture = environment;
  const lights = manifest.options.splitSun ? manifest.lights.map((l, k) => directionalLight(l, k, scene)) : [];
  return { environment, lights, manifest };
}
