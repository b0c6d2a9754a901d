// The back end's commands by name, with their arguments and answers: every page module calls the
// back end through `call`, so a command's shape is written once, here.
import { invoke, isDesktopShell, listen } from './bridge';

/** The device-code sign-in's start and its polls. */
export type DeviceCodePrompt = {
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
  message: string | null;
};

export type DevicePollReply = {
  status: 'complete' | 'pending' | 'slow_down' | 'expired' | 'declined' | 'error';
  message?: string;
};

/** A file of an instance as `instance_fetch` reads it; `sizeBytes` and `sha512` travel along unread. */
export type ArtifactDto = {
  kind: string;
  /** Relative to the instance directory, "/"-separated. */
  path: string;
  url: string;
  sizeBytes: number;
  sha1?: string;
  sha512?: string;
};

/**
 * Who holds an instance's folder, as `instance_holder` answers: nobody, or a loader installer
 * (one a closed launcher may have left running). A running game fails the call with "a game is
 * already running in <dir>".
 */
export type InstanceHolder = 'installer' | null;

/** One file of an instance as `instance_list` answers it. */
export type InstanceFileEntry = { path: string; sizeBytes: number };

/** The `loader_install` request; `artifact.sizeBytes` is the page's own and is not read. */
export type LoaderInstallerSpecDto = {
  loader: string;
  minecraftVersion: string;
  loaderVersion: string;
  versionId: string;
  artifact: { kind: 'installer'; path: string; url: string; sizeBytes: number; sha1: string };
  profilePath: string;
};

/** What `launch_spawn` starts; `classpath` is sent along but the back end reads only the others. */
export type LaunchSpecDto = {
  javaPath: string;
  mainClass: string;
  classpath: string[];
  jvmArgs: string[];
  gameArgs: string[];
  gameDir: string;
};

export type LaunchHandleDto = { id: number; pid: number };
export type LauncherTargetDto = { os: string; arch: string };
/** The version profile an installer generated, as the back end read it back. */
export type InstalledProfile = Record<string, unknown>;

type LoadoutArgs = { loadoutId: string };

export type ResizeDirection =
  | 'North'
  | 'South'
  | 'East'
  | 'West'
  | 'NorthEast'
  | 'NorthWest'
  | 'SouthEast'
  | 'SouthWest';

/** An offered update; `rid` is the shell's handle of it, used to install it. */
export type UpdateInfo = { version: string; notes?: string | null; rid: number };

export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: null };

/** The request the fetch bridge sends: method, URL, header pairs and the body in base64. */
export type FetchClientConfig = Record<string, unknown>;

/** The fetch bridge's reply head; `rid` names its body for the reads. */
export type FetchAnswer = {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
};

export type BodyChunk = { data: string; done: boolean };

type Rid = { rid: number };

export type CommandSpecs = {
  data_dir: { args: undefined; answer: string };
  launcher_platform: { args: undefined; answer: string };
  launcher_target: { args: undefined; answer: LauncherTargetDto };
  updater_supported: { args: undefined; answer: boolean };
  open_external: { args: { url: string }; answer: null };
  reveal_data_dir: { args: undefined; answer: null };
  remove_all_data: { args: undefined; answer: null };
  settings_read: { args: undefined; answer: unknown };
  settings_write: { args: { settings: unknown }; answer: null };
  library_read: { args: undefined; answer: unknown };
  library_write: { args: { library: unknown }; answer: null };
  instance_dir: { args: LoadoutArgs; answer: string };
  instance_fetch: { args: LoadoutArgs & { artifact: ArtifactDto }; answer: null };
  instance_list: { args: LoadoutArgs; answer: InstanceFileEntry[] };
  instance_holder: { args: LoadoutArgs; answer: InstanceHolder };
  instance_remove: { args: LoadoutArgs & { path: string }; answer: null };
  instance_delete: { args: LoadoutArgs; answer: null };
  instance_clear_cache: { args: LoadoutArgs; answer: null };
  reveal_instance_dir: { args: LoadoutArgs; answer: null };
  game_options_sync: { args: LoadoutArgs; answer: null };
  server_list_seed: { args: LoadoutArgs & { name: string; address: string }; answer: null };
  java_ensure: { args: { major: number; preferBundled: boolean }; answer: string };
  loader_install: {
    args: LoadoutArgs & { javaPath: string; spec: LoaderInstallerSpecDto };
    answer: InstalledProfile;
  };
  loader_install_cancel: { args: LoadoutArgs; answer: null };
  launch_spawn: { args: { spec: LaunchSpecDto }; answer: LaunchHandleDto };
  launch_wait: { args: { id: number }; answer: number };
  launch_kill: { args: { id: number }; answer: null };
  launch_log_tail: { args: { id: number }; answer: string[] };
  auth_device_start: { args: { clientId: string; scope: string }; answer: DeviceCodePrompt };
  auth_device_poll: { args: { clientId: string }; answer: DevicePollReply };
  auth_acquire_access_token: { args: { clientId: string; scope: string }; answer: string | null };
  auth_has_token: { args: undefined; answer: boolean };
  auth_sign_out: { args: undefined; answer: null };
  tarnel_session_get: { args: { origin: string }; answer: string | null };
  tarnel_session_set: { args: { origin: string; token: string }; answer: null };
  tarnel_session_clear: { args: { origin: string }; answer: null };
  'plugin:window|minimize': { args: undefined; answer: null };
  'plugin:window|toggle_maximize': { args: undefined; answer: null };
  'plugin:window|close': { args: undefined; answer: null };
  'plugin:window|start_dragging': { args: undefined; answer: null };
  'plugin:window|start_resize_dragging': { args: { value: ResizeDirection }; answer: null };
  'plugin:app|name': { args: undefined; answer: string };
  'plugin:app|version': { args: undefined; answer: string };
  'plugin:deep-link|get_current': { args: undefined; answer: string[] | null };
  'plugin:process|restart': { args: undefined; answer: null };
  'plugin:process|exit': { args: { code: number }; answer: null };
  'plugin:updater|check': { args: undefined; answer: UpdateInfo | null };
  'plugin:updater|download_and_install': { args: Rid; answer: null };
  'plugin:http|fetch': { args: { clientConfig: FetchClientConfig }; answer: number };
  'plugin:http|fetch_send': { args: Rid; answer: FetchAnswer };
  'plugin:http|fetch_read_body': { args: Rid; answer: BodyChunk };
  'plugin:http|fetch_cancel': { args: Rid; answer: null };
  'plugin:http|fetch_cancel_body': { args: Rid; answer: null };
};

export type CommandName = keyof CommandSpecs;
type ArgsOf<K extends CommandName> = CommandSpecs[K]['args'];

/** Calls a back-end command; rejects with a `CommandError`. */
export function call<K extends CommandName>(
  name: K,
  ...args: ArgsOf<K> extends undefined ? [] : [ArgsOf<K>]
): Promise<CommandSpecs[K]['answer']> {
  return invoke<CommandSpecs[K]['answer']>(name, args[0] as Record<string, unknown> | undefined);
}

/** Outside the shell the window has no native side: window operations do nothing there. */
function windowOperation(operation: () => Promise<unknown>): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  return operation().then(() => undefined);
}

export const appWindow = {
  minimize: () => windowOperation(() => call('plugin:window|minimize')),
  toggleMaximize: () => windowOperation(() => call('plugin:window|toggle_maximize')),
  close: () => windowOperation(() => call('plugin:window|close')),
  startDragging: () => windowOperation(() => call('plugin:window|start_dragging')),
  startResizeDragging: (direction: ResizeDirection) =>
    windowOperation(() => call('plugin:window|start_resize_dragging', { value: direction })),
};

export const app = {
  getName: () => call('plugin:app|name'),
  getVersion: () => call('plugin:app|version'),
};

export const deepLink = {
  /** The links the process was started with, or null. */
  getCurrent: () => call('plugin:deep-link|get_current'),
};

export const appProcess = {
  restart: () => call('plugin:process|restart').then(() => undefined),
  exit: (code: number) => call('plugin:process|exit', { code }).then(() => undefined),
};

export const UPDATER_PROGRESS_EVENT = 'updater://progress';

/** Downloads, verifies and installs an offered update, reporting its progress events. */
async function downloadAndInstall(update: UpdateInfo, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const unlisten = await listen<UpdateDownloadEvent & { rid: number }>(UPDATER_PROGRESS_EVENT, ({ payload }) => {
    if (payload && payload.rid === update.rid) onEvent(payload);
  });
  try {
    await call('plugin:updater|download_and_install', { rid: update.rid });
  } finally {
    unlisten();
  }
}

export const updater = {
  check: () => call('plugin:updater|check'),
  downloadAndInstall,
};

export const updaterSupported = () => call('updater_supported');

/** Opens a web address in the system's browser; never fails. */
export async function openInBrowser(address: string): Promise<void> {
  if (!isDesktopShell()) {
    window.open(address, '_blank', 'noopener,noreferrer');
    return;
  }
  try {
    await call('open_external', { url: address });
  } catch (failure) {
    console.error('[tarnel-launcher] external open failed', failure);
  }
}
