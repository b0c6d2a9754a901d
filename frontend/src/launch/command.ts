// The game's command line from a finished plan: placeholders filled from the player and the
// instance, the memory limit first, the player's own JVM arguments last, then window and join
// arguments. Pure: no I/O, nothing kept.
import type { ServerAddress } from '../directory/loadoutManifest';
import { compareVersions } from '../instance/modEntry';
import type { LaunchSpecDto } from '../shell/commands';
import type { LaunchArgument, LaunchPlan } from './plan';

/** The signed-in player as the game is told about it. */
export type LaunchIdentity = { username: string; uuid: string; accessToken: string };

export type LaunchCommandInput = {
  resolved: LaunchPlan;
  instanceDir: string;
  javaPath: string;
  identity: LaunchIdentity;
  maxMemoryMib: number;
  classpathSeparator: string;
  extraJvmArgs: readonly string[];
  windowWidth?: number | null;
  windowHeight?: number | null;
  formatServerAddress: (address: ServerAddress) => string;
};

const PLACEHOLDER = /\$\{([A-Za-z0-9_]+)\}/g;

function placeholderValues(input: LaunchCommandInput, classpath: string[]): Record<string, string> {
  const { resolved, instanceDir, identity, classpathSeparator } = input;
  return {
    auth_player_name: identity.username,
    auth_uuid: identity.uuid,
    auth_access_token: identity.accessToken,
    auth_xuid: '',
    clientid: '',
    user_type: 'msa',
    // The older version form passes this through to the game, which parses it as JSON.
    user_properties: '{}',
    version_name: resolved.versionName,
    version_type: 'release',
    game_directory: instanceDir,
    assets_root: `${instanceDir}/assets`,
    assets_index_name: resolved.assetIndexId,
    natives_directory: `${instanceDir}/natives`,
    library_directory: `${instanceDir}/libraries`,
    classpath: classpath.join(classpathSeparator),
    classpath_separator: classpathSeparator,
    launcher_name: 'tarnel',
    launcher_version: '0.0.0',
  };
}

// One left-to-right pass: inserted values are never scanned again, and "$" in them is plain text.
function substitute(argument: LaunchArgument, values: Record<string, string>): string {
  if (typeof argument !== 'string') {
    throw new Error(`The loader profile has a launch argument that is not text: ${JSON.stringify(argument)}`);
  }
  return argument.replace(PLACEHOLDER, (_whole, name: string) => (Object.hasOwn(values, name) ? values[name]! : ''));
}

const isPositiveInteger = (value: number | null | undefined): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value > 0;

function joinArguments(input: LaunchCommandInput): string[] {
  const server = input.resolved.server;
  if (!server) return [];
  const order = compareVersions(input.resolved.minecraft.version, '1.20');
  if (order === null || order >= 0) return ['--quickPlayMultiplayer', input.formatServerAddress(server)];
  return ['--server', server.host, '--port', String(server.port)];
}

export function buildLaunchCommand(input: LaunchCommandInput): LaunchSpecDto {
  const { resolved, instanceDir } = input;
  const classpath = resolved.classpath.map((entry) => `${instanceDir}/${entry}`);
  const values = placeholderValues(input, classpath);
  const fill = (argument: LaunchArgument) => substitute(argument, values);

  const jvmArgs = [`-Xmx${input.maxMemoryMib}M`, ...resolved.jvmArgs.map(fill), ...input.extraJvmArgs];
  const gameArgs = resolved.gameArgs.map(fill);
  if (isPositiveInteger(input.windowWidth) && isPositiveInteger(input.windowHeight)) {
    gameArgs.push('--width', String(input.windowWidth), '--height', String(input.windowHeight));
  }
  gameArgs.push(...joinArguments(input));

  return { javaPath: input.javaPath, mainClass: resolved.mainClass, classpath, jvmArgs, gameArgs, gameDir: instanceDir };
}
