// The back end's commands by name, with their arguments and answers: every page module calls the
// back end through `call`, so a command's shape is written once, here.
import { invoke, isDesktopShell } from './bridge';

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
};

export type CommandName = keyof CommandSpecs;
type ArgsOf<K extends CommandName> = CommandSpecs[K]['args'];

/** Calls a back-end command; rejects with the command's message string. */
export function call<K extends CommandName>(
  name: K,
  ...args: ArgsOf<K> extends undefined ? [] : [ArgsOf<K>]
): Promise<CommandSpecs[K]['answer']> {
  return invoke<CommandSpecs[K]['answer']>(name, args[0] as Record<string, unknown> | undefined);
}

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
