// glowsift/babylon: a bake's folder loaded into a Babylon.js scene.
import type { CubeTexture } from '@babylonjs/core/Materials/Textures/cubeTexture.js';
import type { DirectionalLight } from '@babylonjs/core/Lights/directionalLight.js';
import type { Scene } from '@babylonjs/core/scene.js';

export interface LoadedBake {
  /** environment.env as a prefiltered CubeTexture, set as scene.environmentTexture; Babylon filters it no further. */
  environment: CubeTexture;
  /** A DirectionalLight in the scene for each entry of manifest.lights when the bake split them off (--split-sun); otherwise none, as its maps hold them. */
  lights: DirectionalLight[];
  /** The bake's manifest.json. */
  manifest: Record<string, unknown>;
}

/** Loads the bake whose manifest.json is in `baseUrl` into `scene`: its environment texture and, for a split bake, its lights. */
export function loadBake(baseUrl: string | URL, scene: Scene): Promise<LoadedBake>;
