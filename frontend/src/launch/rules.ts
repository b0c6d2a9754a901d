// The rules of version files and loader profiles: which libraries and arguments apply to the
// platform the game runs on.
import { isRecord, type JsonObject } from '../lib/json';

/** The platform rules are evaluated for: what `launcher_target` reports. */
export type LauncherTarget = { os: string; arch: string };


// A rule with a feature condition never matches: the launcher offers none of those features
// (demo mode, custom resolution, quick play), whatever the rule's action.
function ruleMatches(rule: JsonObject, target: LauncherTarget): boolean {
  if (isRecord(rule.features) && Object.keys(rule.features).length > 0) return false;
  const os = rule.os;
  if (isRecord(os)) {
    if (os.name !== undefined && os.name !== target.os) return false;
    if (os.arch !== undefined && os.arch !== target.arch) return false;
  }
  return true;
}

/** No rules allow; otherwise the last matching rule decides, and none matching disallows. */
export function rulesAllow(rules: unknown, target: LauncherTarget): boolean {
  if (!Array.isArray(rules) || rules.length === 0) return true;
  let allowed = false;
  for (const rule of rules) {
    if (isRecord(rule) && ruleMatches(rule, target)) allowed = rule.action === 'allow';
  }
  return allowed;
}

/** The arguments of a version file's list: plain strings, and the values whose rules allow. */
export function collectArguments(list: unknown, target: LauncherTarget): string[] {
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  for (const element of list) {
    if (typeof element === 'string') {
      out.push(element);
    } else if (isRecord(element) && rulesAllow(element.rules, target)) {
      const value = element.value;
      if (typeof value === 'string') out.push(value);
      else if (Array.isArray(value)) out.push(...value.filter((item): item is string => typeof item === 'string'));
    }
  }
  return out;
}

/**
 * The relative file path of a Maven coordinate group:artifact:version[:classifier][@extension].
 * The extension is the text up to a second "@"; an empty classifier is left out.
 */
export function mavenPath(name: string): string {
  const [coordinate = '', extension = 'jar'] = name.split('@');
  const [group = '', artifact = '', version = '', classifier = ''] = coordinate.split(':');
  const suffix = classifier === '' ? '' : `-${classifier}`;
  return `${group.replaceAll('.', '/')}/${artifact}/${version}/${artifact}-${version}${suffix}.${extension}`;
}

/** The arguments of a one-line command-line form, split at blanks. */
export function splitAtBlanks(line: string): string[] {
  return line.split(' ').filter((part) => part !== '');
}
