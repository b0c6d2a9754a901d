// The launching screen's five steps, which one a progress report makes active, and the text of
// the download line.
import { formatBytes } from '../ui/format';
import type { LaunchPhase, LaunchProgress } from './adapters';

export type StepState = 'done' | 'active' | 'pending';

export const LAUNCH_STEPS: readonly { label: string; phases: readonly LaunchPhase[] }[] = [
  { label: 'Preparing', phases: ['resolve', 'plan'] },
  { label: 'Downloading files', phases: ['download'] },
  { label: 'Java runtime', phases: ['java'] },
  { label: 'Mod loader', phases: ['loader'] },
  { label: 'Starting the game', phases: ['spawn'] },
];

/** The step a phase makes active; "done" stands after the last step. */
export function stepOfPhase(phase: LaunchPhase): number {
  const index = LAUNCH_STEPS.findIndex((step) => step.phases.includes(phase));
  return index === -1 ? LAUNCH_STEPS.length : index;
}

export function stepStates(progress: LaunchProgress | null): StepState[] {
  const current = stepOfPhase(progress?.phase ?? 'resolve');
  return LAUNCH_STEPS.map((_, index) => (index < current ? 'done' : index === current ? 'active' : 'pending'));
}

export function downloadPercent(progress: LaunchProgress): number {
  if (progress.totalBytes <= 0) return 0;
  return Math.min(100, Math.round((progress.completedBytes / progress.totalBytes) * 100));
}

/** A bar with a fill only while downloading something; every other active step is indeterminate. */
export function hasDownloadBar(progress: LaunchProgress | null): progress is LaunchProgress {
  return progress !== null && progress.phase === 'download' && progress.totalBytes > 0;
}

/** The loader step's status line while another installer of this instance holds its folder. */
export const WAITING_FOR_INSTALLER = 'Waiting for another installer of this instance…';

export function statusLine(progress: LaunchProgress | null): string | null {
  return progress?.phase === 'loader' && progress.waitingForInstaller ? WAITING_FOR_INSTALLER : null;
}

export function detailLabel(path: string): string {
  if (path.startsWith('assets/')) return 'Game assets';
  if (path.startsWith('libraries/')) return 'Libraries';
  if (path === 'client.jar') return 'Minecraft client';
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last === '' ? path : last;
}

export function downloadLine(progress: LaunchProgress): string {
  const label = progress.detail === undefined ? '' : `${detailLabel(progress.detail)} · `;
  return `${label}${formatBytes(progress.completedBytes)} / ${formatBytes(progress.totalBytes)} · ${downloadPercent(progress)}%`;
}
