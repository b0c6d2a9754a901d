// The confirm screen: what a loadout will install (client, loader, mods, size, folder) with the
// result of the mod compatibility check, and "Install & Play", which leaves for the launch.
import { useMemo, useState, type ReactNode } from 'react';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { useLoadoutManifest } from '../directory/useLoadoutManifest';
import { useCompatibility, type CompatibilityState } from '../instance/catalogue/useCompatibility';
import { modKey } from '../instance/modEntry';
import { useDataDir } from '../instance/dataFolder';
import { useSettings } from '../instance/stores';
import { shortenPath } from '../ui/text';
import { EyebrowDot, IconSet, hostOf } from '../ui';
import { confirmBanner, downloadSizeText, installButton, loaderText, modsCountText } from './confirmModel';
import { FlowFrame } from '../ui/FlowFrame';
import { GlobeView } from '../directory/GlobeView';
import { ModList } from '../library/ModList';
import './confirm.css';
import { messageOf } from '../lib/failure';

export type ConfirmScreenProps = {
  loadoutId: string;
  tarnelOrigin: string;
  onInstall: () => void;
  onCancel: () => void;
};

const LOAD_FAILED = 'Could not load this loadout.';

/** The turning globe beside the details, with no servers on it. */
function ConfirmGlobe() {
  return (
    <div className="cf-globe gh-globe" aria-hidden="true">
      <GlobeView height={460} />
    </div>
  );
}

function Eyebrow() {
  return (
    <div className="fl-eyebrow">
      <EyebrowDot />
      Joining via Tarnel
    </div>
  );
}

const BANNER_LOOK = {
  checking: { className: 'cf-banner is-checking', role: 'status', icon: <IconSet.spinner size={15} className="spin" /> },
  blockers: { className: 'cf-banner is-blocked', role: 'alert', icon: <IconSet.info size={15} /> },
  fixes: { className: 'cf-banner is-fixed', role: 'status', icon: <IconSet.check size={15} /> },
  unchecked: { className: 'cf-banner is-unchecked', role: 'status', icon: <IconSet.info size={15} /> },
} as const;

function Banner({ manifest, check }: { manifest: LoadoutManifest; check: CompatibilityState }) {
  const banner = confirmBanner(manifest, check);
  if (!banner) return null;
  const look = BANNER_LOOK[banner.kind];
  return (
    <div className={look.className} role={look.role}>
      {look.icon}
      {'text' in banner ? (
        <span>{banner.text}</span>
      ) : (
        <span>
          <b>{banner.bold}</b>
          <span className="cf-banner-line">{banner.line}</span>
        </span>
      )}
    </div>
  );
}

function SummaryRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="cf-row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function ReadyDetails({
  manifest,
  origin,
  onInstall,
  onCancel,
}: {
  manifest: LoadoutManifest;
  origin: string;
  onInstall: () => void;
  onCancel: () => void;
}) {
  const policy = useSettings().modUpdatePolicy;
  const check = useCompatibility({ pack: manifest, policy });
  const dataDir = useDataDir();
  const [expanded, setExpanded] = useState(false);
  const results = useMemo(
    () => new Map(check.status === 'ready' ? check.report.results.map((result) => [modKey(result.original), result]) : []),
    [check],
  );
  const mods = modsCountText(manifest);
  const button = installButton(check);

  return (
    <>
      <h1 className="fl-title">{manifest.name}</h1>
      {manifest.summary && <p className="fl-sub">{manifest.summary}</p>}
      <p className="cf-host mono">{hostOf(origin)}</p>
      <Banner manifest={manifest} check={check} />
      <dl className="cf-summary">
        <SummaryRow label="Minecraft client">{manifest.mcVersion}</SummaryRow>
        <SummaryRow label="Mod loader">{loaderText(manifest)}</SummaryRow>
        <SummaryRow label="Mods">
          {mods === null ? (
            'None'
          ) : (
            <button type="button" className="cf-mods-toggle" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
              <span className="tnum">{mods}</span>
              <IconSet.chevron size={14} className={expanded ? 'cf-chev is-open' : 'cf-chev'} />
            </button>
          )}
        </SummaryRow>
        {expanded && mods !== null && (
          <div className="cf-mods">
            <ModList mods={manifest.mods} compatibility={results} />
          </div>
        )}
        <SummaryRow label="Download size">
          <span className="tnum">{downloadSizeText(manifest)}</span>
        </SummaryRow>
        <SummaryRow label="Install to">
          <span className="mono">{dataDir ? shortenPath(dataDir) : 'Tarnel data folder'}</span>
        </SummaryRow>
      </dl>
      <div className="cf-actions">
        <button type="button" className="btn btn-primary lg" disabled={button.disabled} onClick={onInstall}>
          {button.busy ? <IconSet.spinner className="spin" /> : <IconSet.download />}
          {button.label}
        </button>
        <button type="button" className="btn lg" onClick={onCancel}>
          Cancel
        </button>
      </div>
      <p className="cf-note">
        <IconSet.refresh size={13} /> Tarnel checks Minecraft compatibility and keeps this loadout in sync automatically.
      </p>
    </>
  );
}

export function ConfirmScreen({
  loadoutId,
  tarnelOrigin,
  onInstall,
  onCancel,
}: ConfirmScreenProps) {
  const [retry, setRetry] = useState(0);
  const loading = useLoadoutManifest({ tarnelOrigin, loadoutId }, retry);

  if (!tarnelOrigin || !loadoutId) {
    return (
      <FlowFrame className="flow-confirm">
        <div className="cf-left">
          <Eyebrow />
          <h1 className="fl-title">Nothing to install</h1>
          <p className="fl-sub">This server has no Tarnel link to resolve. Open it on the web to install and join.</p>
          <div className="cf-actions">
            <button type="button" className="btn lg" onClick={onCancel}>
              Back to library
            </button>
          </div>
        </div>
      </FlowFrame>
    );
  }

  return (
    <FlowFrame className="flow-confirm" aside={<ConfirmGlobe />}>
      <div className="cf-left">
        <Eyebrow />
        {loading.status === 'loading' && (
          <p className="cf-loading" role="status">
            <IconSet.spinner size={15} className="spin" />
            Resolving this loadout from {hostOf(tarnelOrigin)}…
          </p>
        )}
        {loading.status === 'error' && (
          <>
            <h1 className="fl-title">Could not load this loadout</h1>
            <p className="cf-error" role="alert">
              {messageOf(loading.failure, LOAD_FAILED)}
            </p>
            <div className="cf-actions">
              <button type="button" className="btn btn-primary lg" onClick={() => setRetry((count) => count + 1)}>
                <IconSet.refresh /> Try again
              </button>
              <button type="button" className="btn lg" onClick={onCancel}>
                Cancel
              </button>
            </div>
          </>
        )}
        {loading.status === 'ready' && (
          <ReadyDetails
            manifest={loading.value}
            origin={tarnelOrigin}
            onInstall={onInstall}
            onCancel={onCancel}
          />
        )}
      </div>
    </FlowFrame>
  );
}
