// glowsift/three: a bake's folder as the three.js objects a scene takes.
import type { DirectionalLight, LightProbe, Loader, Texture, WebGLRenderer } from 'three';

export interface LoadedBake {
  /**
   * pmrem.ktx2 as three's own PMREM cube (isPMREMTexture): for scene.environment or a material's envMap; three
   * filters it no further. A UASTC HDR bake's is the CompressedCubeTexture three's KTX2Loader makes of it.
   */
  environment: Texture;
  /** The same cube for scene.background (a split bake's with its lights drawn into the sharpest mip, as the panorama shows them); scene.backgroundBlurriness picks a rougher mip. */
  background: Texture;
  /** The bake's SH9 radiance (manifest.sh.radiance) as a light probe. */
  lightProbe: LightProbe;
  /** A directional light for each entry of manifest.lights when the bake split them off (--split-sun); otherwise none, as its maps hold them. */
  lights: DirectionalLight[];
  /** The bake's manifest.json. */
  manifest: Record<string, unknown>;
}

export interface LoadBakeOptions {
  renderer: WebGLRenderer;
  /**
   * three's KTX2Loader (three/addons/loaders/KTX2Loader.js), its transcoder path set and detectSupport(renderer)
   * called: needed for a UASTC HDR bake (--format uastc-hdr), which it transcodes to ASTC HDR, BC6H or half floats.
   */
  ktx2Loader?: Loader & { parse(buffer: ArrayBuffer, onLoad: (texture: Texture) => void, onError: (error: unknown) => void): void };
}

/** Loads the bake whose manifest.json is in `baseUrl` and uploads its PMREM for `renderer`. */
export function loadBake(baseUrl: string | URL, options: LoadBakeOptions): Promise<LoadedBake>;

