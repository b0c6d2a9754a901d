// The back end's commands by name, with their arguments and answers: every page module calls the
// back end through `call`, so a command's shape is written once, here.
import { invoke } from './bridge';
import type { DeviceCodePrompt, DevicePollReply } from '../auth/deviceSignIn';

export type CommandSpecs = {
  launcher_platform: { args: undefined; answer: string };
  launcher_target: { args: undefined; answer: { os: string; arch: string } };
  auth_device_start: { args: { clientId: string; scope: string }; answer: DeviceCodePrompt };
  auth_device_poll: { args: { clientId: string }; answer: DevicePollReply };
  auth_acquire_access_token: { args: { clientId: string; scope: string }; answer: string | null };
  auth_has_token: { args: undefined; answer: boolean };
  auth_sign_out: { args: undefined; answer: null };
  tarnel_session_get: { args: { origin: string }; answer: string | null };
  tarnel_session_set: { args: { origin: string; token: string }; answer: null };
  tarnel_session_clear: { args: { origin: string }; answer: null };
  open_external: { args: { url: string }; answer: null };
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
