// glowsift/babylon's declarations as a TypeScript user of Babylon.js reads them.
import type { Scene } from '@babylonjs/core/scene.js';
import { type LoadedBake, loadBake } from 'glowsift/babylon';

async function light(scene: Scene): Promise<void> {
  const bake: LoadedBake = await loadBake('lighting/', scene);
  scene.environmentTexture = bake.environment;
  for (const sun of bake.lights) sun.intensity *= 1;
  // @ts-expect-error: the scene is required
  await loadBake('lighting/');
}

export { light };
