// glowsift/three's declarations as a TypeScript user of three.js reads them.
import { Scene, WebGLRenderer } from 'three';
import { KTX2Loader } from 'three/addons/loaders/KTX2Loader.js';
import { type LoadedBake, loadBake } from 'glowsift/three';

async function light(scene: Scene, renderer: WebGLRenderer): Promise<void> {
  const bake: LoadedBake = await loadBake('lighting/', { renderer });
  scene.environment = bake.environment;
  scene.background = bake.background;
  scene.add(bake.lightProbe, ...bake.lights);
  // A UASTC HDR bake, through three's own KTX2Loader.
  const ktx2Loader = new KTX2Loader().setTranscoderPath('basis/').detectSupport(renderer);
  scene.environment = (await loadBake('lighting/', { renderer, ktx2Loader })).environment;
  // @ts-expect-error: the renderer is required
  await loadBake('lighting/', {});
}

export { light };
