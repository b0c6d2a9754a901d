// Where the launch reads its outside documents: the product's hosts (the test hooks route these
// names to loopback fakes, so tests use them unchanged). The two installer bases are the same
// values the back end checks installer URLs against.

export const MOJANG_VERSION_MANIFEST_URL = 'https://piston-meta.mojang.com/mc/game/version_manifest_v2.json';
export const ASSET_OBJECTS_BASE = 'https://resources.download.minecraft.net';
export const FABRIC_META_BASE = 'https://meta.fabricmc.net/v2';
export const QUILT_META_BASE = 'https://meta.quiltmc.org/v3';
/** The base of a Fabric or Quilt profile library that names none. */
export const FABRIC_MAVEN_BASE = 'https://maven.fabricmc.net/';
export const FORGE_MAVEN_BASE = 'https://maven.minecraftforge.net';
export const NEOFORGE_MAVEN_BASE = 'https://maven.neoforged.net/releases';
