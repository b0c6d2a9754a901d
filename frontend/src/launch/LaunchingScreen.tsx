// The launch at work: five steps, the download bar and Cancel.
import type { LaunchProgress } from './adapters';
import { downloadLine, downloadPercent, hasDownloadBar, LAUNCH_STEPS, statusLine, stepStates } from './launchSteps';
import { IconSet, mergeClassNames, PixelLogo, PulseBeam } from '../ui';
import { FlowFrame } from '../ui/FlowFrame';
import './launch.css';

export type LaunchingScreenProps = {
  serverName?: string | null;
  progress: LaunchProgress | null;
  onBack: () => void;
};

export function LaunchingScreen({ serverName, progress, onBack }: LaunchingScreenProps) {
  const states = stepStates(progress);
  const status = statusLine(progress);
  return (
    <FlowFrame className="launch-flow">
      <div className="flow-center">
        <div className="launch-column">
          <div className="launch-tarnel">
            <PulseBeam />
            <PixelLogo size={56} />
          </div>
          <p className="launch-eyebrow">Launching</p>
          <h1 className="launch-title">{serverName ?? 'Getting things ready'}</h1>
          <p className="launch-line">{serverName ? 'Setting up your client so you can play.' : 'Resolving this loadout…'}</p>
          <ol className="launch-steps" aria-label="Launch steps">
            {LAUNCH_STEPS.map((step, index) => {
              const state = states[index]!;
              const withBar = state === 'active' && index === 1 && hasDownloadBar(progress);
              return (
                <li key={step.label} className={mergeClassNames('lstep', `is-${state}`)} data-state={state}>
                  <span className="lstep-mark" aria-hidden="true">
                    {state === 'done' && <IconSet.check size={13} />}
                    {state === 'active' && <IconSet.spinner size={13} className="spin" />}
                  </span>
                  <div className="lstep-body">
                    <span className="lstep-label">{step.label}</span>
                    {state === 'active' &&
                      (withBar ? (
                        <>
                          <div
                            className="lbar"
                            role="progressbar"
                            aria-valuemin={0}
                            aria-valuemax={100}
                            aria-valuenow={downloadPercent(progress!)}
                          >
                            <i style={{ width: `${downloadPercent(progress!)}%` }} />
                          </div>
                          <span className="lstep-detail tele">{downloadLine(progress!)}</span>
                        </>
                      ) : (
                        <>
                          <div className="indet" role="progressbar" aria-label={step.label} />
                          {status !== null && <span className="lstep-detail tele">{status}</span>}
                        </>
                      ))}
                  </div>
                </li>
              );
            })}
          </ol>
          <p className="launch-tip">
            <IconSet.info size={13} /> First launch downloads the client, mods, and (if needed) a Java runtime. Forge and
            NeoForge also prepare their loader profile once. Next time it’s instant.
          </p>
          <div className="launch-actions">
            <button type="button" className="btn" onClick={onBack}>
              Cancel
            </button>
          </div>
        </div>
      </div>
    </FlowFrame>
  );
}
