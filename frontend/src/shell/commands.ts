// The back end's commands by name, with their arguments and answers: every page module calls the
// back end through `call`, so a command's shape is written once, here.
import { invoke } from './bridge';

export type CommandSpecs = {
  launcher_platform: { args: undefined; answer: string };
  launcher_target: { args: undefined; answer: { os: string; arch: string } };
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
