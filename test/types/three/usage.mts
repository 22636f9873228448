// glowsift/three's declarations as a TypeScript user of three.js reads them.
import { Scene, WebGLRenderer } from 'three';
import { type LoadedBake, loadBake } from 'glowsift/three';

async function light(scene: Scene, renderer: WebGLRenderer): Promise<void> {
  const bake: LoadedBake = await loadBake('lighting/', { renderer });
  scene.environment = bake.environment;
  scene.background = bake.background;
  scene.add(bake.lightProbe, ...bake.lights);
  // @ts-expect-error: the renderer is required
  await loadBake('lighting/', {});
}

export { light };
