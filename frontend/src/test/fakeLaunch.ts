// A launch world on a fake shell, for the launch controller's tests and the launch harness: the
// back end's launch commands and the documents a launch reads through the fetch bridge (the
// loadout's manifest, Mojang's version manifest, version file and asset index, a Fabric profile,
// the account chain of a signed-in player). The instance holds only the asset index and the files
// the world does not name, so a launch downloads exactly `files`, whose sizes make its download
// line. A download, the Java runtime and the game's start answer once `pace` lets them; `hold()`
// keeps every download after it until the test finishes or fails it by its path.
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { manifestUrl } from '../directory/manifestUrl';
import type { LaunchHandle } from '../launch/adapters';
import { FABRIC_META_BASE, MOJANG_VERSION_MANIFEST_URL } from '../launch/services';
import type { InstanceFileEntry } from '../shell/commands';
import { deferred, FakeShell, type Deferred } from './fakeShell';
import { answerAccountChain } from './fakeSignIn';

export type LaunchWorld = {
  tarnelOrigin: string;
  loadoutId: string;
  manifest: LoadoutManifest;
  /** The files the launch downloads ("client.jar", "libraries/…", "assets/objects/<xx>/<hash>") by size. */
  files: Record<string, number>;
};

export type LaunchStep = 'manifest' | 'download' | 'java' | 'spawn';

export type FakeLaunchOptions = {
  shell?: FakeShell;
  /** Waited for before each answer of a step; `detail` is the downloaded file's path. */
  pace?: (step: LaunchStep, detail?: string) => Promise<void> | void;
  /** The game `launch_spawn` starts; by default one that runs until it is stopped. */
  game?: () => LaunchHandle | Promise<LaunchHandle>;
  /** Where the world writes what the back end was asked: "download <path>", "java", "game started", "recorded". */
  log?: string[];
};

const VERSION_URL = 'https://piston-meta.mojang.com/v1/packages/fake/version.json';
const ASSET_INDEX_URL = 'https://piston-meta.mojang.com/v1/packages/fake/assets.json';
const FILES_BASE = 'https://files.example.net';
const ASSET_INDEX: InstanceFileEntry = { path: 'assets/indexes/fake.json', sizeBytes: 512 };

function runningGame(): LaunchHandle {
  const exit = deferred<number>();
  return { id: 1, pid: 4242, wait: () => exit.promise, kill: async () => exit.resolve(143) };
}

export class FakeLaunch {
  readonly shell: FakeShell;
  readonly log: string[];
  private readonly world: LaunchWorld;
  private readonly pace: NonNullable<FakeLaunchOptions['pace']>;
  private readonly games = new Map<number, LaunchHandle>();
  private readonly held = new Map<string, Deferred<null>>();
  private holding = false;

  constructor(world: LaunchWorld, options: FakeLaunchOptions = {}) {
    this.world = world;
    this.log = options.log ?? [];
    this.pace = options.pace ?? (() => undefined);
    const startGame = options.game ?? runningGame;
    const game = (args: unknown) => this.games.get((args as { id: number }).id)!;
    this.shell = (options.shell ?? new FakeShell())
      .on('auth_acquire_access_token', () => 'fake-microsoft-token')
      .on('tarnel_session_get', () => null)
      .on('launcher_target', () => ({ os: 'linux', arch: 'x64' }))
      .on('instance_dir', (args) => `/home/steve/.local/share/tarnel/instances/${(args as { loadoutId: string }).loadoutId}`)
      .on('instance_holder', () => null)
      .on('game_options_sync', () => null)
      .on('server_list_seed', () => null)
      .on('instance_list', () => this.listing())
      .on('instance_fetch', (args) => this.download((args as { artifact: { path: string } }).artifact.path))
      .on('java_ensure', async () => {
        this.log.push('java');
        await this.pace('java');
        return '/usr/lib/jvm/java-17/bin/java';
      })
      .on('launch_spawn', async () => {
        await this.pace('spawn');
        const handle = await startGame();
        this.games.set(handle.id, handle);
        this.log.push('game started');
        return { id: handle.id, pid: handle.pid };
      })
      .on('launch_wait', (args) => game(args).wait())
      .on('launch_kill', async (args) => (await game(args).kill(), null))
      .on('library_write', () => (this.log.push('recorded'), null))
      .serveHttp((url) => this.answer(url));
  }

  /** Every download from now on waits for `finish` or `fail` of its path. */
  hold(): this {
    this.holding = true;
    return this;
  }

  finish(path: string): void {
    this.heldDownload(path).resolve(null);
  }

  /** The back end's refusal of that download, with its message. */
  fail(path: string, message: string): void {
    this.heldDownload(path).reject(message);
  }

  private heldDownload(path: string): Deferred<null> {
    const download = this.held.get(path);
    if (!download) throw new Error(`${path} is not being downloaded`);
    this.held.delete(path);
    return download;
  }

  private async download(path: string): Promise<null> {
    this.log.push(`download ${path}`);
    await this.pace('download', path);
    if (!this.holding) return null;
    const download = deferred<null>();
    this.held.set(path, download);
    return download.promise;
  }

  // The asset index, and the planned files the world does not download at the size they are planned.
  private listing(): InstanceFileEntry[] {
    const listed = [ASSET_INDEX];
    if (!('client.jar' in this.world.files)) listed.push({ path: 'client.jar', sizeBytes: 0 });
    return listed;
  }

  private async answer(url: string): Promise<Response> {
    const { manifest } = this.world;
    if (url === manifestUrl(this.world)) {
      await this.pace('manifest');
      return Response.json(manifest);
    }
    if (url === MOJANG_VERSION_MANIFEST_URL) {
      return Response.json({ versions: [{ id: manifest.mcVersion, type: 'release', url: VERSION_URL }] });
    }
    if (url === VERSION_URL) return Response.json(this.versionFile());
    if (url === ASSET_INDEX_URL) return Response.json({ objects: this.assetObjects() });
    if (url.startsWith(`${FABRIC_META_BASE}/versions/loader/`)) {
      return Response.json({ id: 'fabric-loader', mainClass: 'net.fabricmc.loader.impl.launch.knot.KnotClient', libraries: [] });
    }
    return answerAccountChain(url);
  }

  private versionFile(): Record<string, unknown> {
    const { manifest, files } = this.world;
    const libraries = Object.entries(files).filter(([path]) => path.startsWith('libraries/'));
    return {
      id: manifest.mcVersion,
      mainClass: 'net.minecraft.client.main.Main',
      downloads: { client: { url: `${FILES_BASE}/client.jar`, size: files['client.jar'] ?? 0 } },
      libraries: libraries.map(([path, size]) => {
        const relative = path.slice('libraries/'.length);
        return { name: `fake:${relative}:1`, downloads: { artifact: { path: relative, url: `${FILES_BASE}/${path}`, size } } };
      }),
      assetIndex: { id: 'fake', url: ASSET_INDEX_URL, size: ASSET_INDEX.sizeBytes },
      javaVersion: { majorVersion: 17 },
      arguments: { game: ['--username', '${auth_player_name}'], jvm: ['-cp', '${classpath}'] },
    };
  }

  private assetObjects(): Record<string, { hash: string; size: number }> {
    const assets = Object.entries(this.world.files).filter(([path]) => path.startsWith('assets/objects/'));
    return Object.fromEntries(assets.map(([path, size]) => [path, { hash: path.slice(path.lastIndexOf('/') + 1), size }]));
  }
}
