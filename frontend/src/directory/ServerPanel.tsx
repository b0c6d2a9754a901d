// The selected server's details and its one-click actions.
import { regionLabel, type DirectoryNode, type DirectoryServer } from './directory';
import { openInBrowser } from '../shell/commands';
import { serverPageUrl } from './homeService';
import { cachePseudoPack } from './pseudoLoadoutCache';
import { vanillaLoadoutId, vanillaPack } from './pseudoLoadouts';
import type { LibraryEntry } from '../instance/library';
import { IconSet } from '../ui';
import { resolvePanelStatus, type PanelStatus } from './serverPanelStatus';
import { useLoad } from '../lib/useLoad';

export type PlayAction = (loadoutId: string, tarnelOrigin: string, installed: boolean) => void;

export type ServerPanelProps = {
  tarnel: DirectoryServer;
  nodes: readonly DirectoryNode[];
  installedEntry: LibraryEntry | null;
  onBack: () => void;
  onPlay: PlayAction;
};

const WEB_TITLES = {
  unsupported: "This server's loadout is not launchable yet",
  unavailable: 'This server has no one-click Tarnel loadout',
} as const;
const WEB_NOTES = {
  unsupported: 'Not one-click yet in the launcher — open the server page to join.',
  unavailable: 'No one-click loadout — open the server page to join.',
} as const;

function placeOf(server: DirectoryServer): string {
  return [server.serverLocation.locality, server.serverLocation.countryCode].filter((part) => !!part).join(', ');
}

function usePanelStatus(server: DirectoryServer, installed: boolean): PanelStatus {
  const probed = useLoad(installed ? null : server, (signal) => resolvePanelStatus(server, signal));
  if (installed) return { status: 'installed' };
  return probed.status === 'ready' && probed.value ? probed.value : { status: 'resolving' };
}

export function ServerPanel({ tarnel, nodes, installedEntry, onBack, onPlay }: ServerPanelProps) {
  const status = usePanelStatus(tarnel, installedEntry !== null);
  const place = placeOf(tarnel);
  const ingest = nodes.find((node) => node.code === tarnel.lastIngestNode) ?? null;
  const lit = tarnel.isOnline !== false;

  const installAndPlay = () => {
    if (status.status !== 'play' || !tarnel.publicUrl) return;
    const { target } = status;
    if (target.loadoutId === vanillaLoadoutId(tarnel)) {
      const manifest = vanillaPack(tarnel, target);
      if (!manifest) return;
      cachePseudoPack({ tarnelOrigin: tarnel.publicUrl, loadoutId: target.loadoutId }, manifest);
    }
    onPlay(target.loadoutId, tarnel.publicUrl, false);
  };

  return (
    <section className="server-panel" aria-label={tarnel.name}>
      <button type="button" className="btn btn-ghost sm sp-back" onClick={onBack}>
        ‹ All servers
      </button>
      <h2 className="sp-name">{tarnel.name}</h2>
      <p className="muted sp-vibe">{tarnel.vibe}</p>
      <div className="sp-facts">
        <span className="online">
          <span className={lit ? 'dot on' : 'dot'} data-testid="panel-dot" />
          {tarnel.online} / {tarnel.cap} online
        </span>
        {tarnel.joinPolicy === 'open' && <span className="chip">Open access</span>}
        {place !== '' && <span className="chip">{place}</span>}
        <span className="chip">{regionLabel(tarnel.serverLocation.region)}</span>
        {installedEntry && (
          <span className="chip accent">
            <IconSet.check size={12} /> Installed
          </span>
        )}
      </div>
      {ingest && (
        <p className="tele text-2xs sp-ingest">
          INGEST · <b>{ingest.code.toUpperCase()}</b> {ingest.locality}
        </p>
      )}
      <div className="sp-actions">
        {status.status === 'installed' && installedEntry && (
          <button
            type="button"
            className="btn btn-primary lg"
            onClick={() => onPlay(installedEntry.loadoutId, installedEntry.tarnelOrigin, true)}
          >
            <IconSet.play size={16} /> Play
          </button>
        )}
        {status.status === 'resolving' && (
          <button type="button" className="btn btn-primary lg" disabled title="Checking for a Tarnel loadout…">
            <IconSet.spinner className="spin" size={16} /> Play
          </button>
        )}
        {status.status === 'play' && (
          <button type="button" className="btn btn-primary lg" disabled={!tarnel.publicUrl} onClick={installAndPlay}>
            <IconSet.download size={16} /> Install & Play
          </button>
        )}
        <button
          type="button"
          className={status.status === 'web' ? 'btn btn-primary lg' : 'btn lg'}
          title={status.status === 'web' ? WEB_TITLES[status.reason] : undefined}
          onClick={() => void openInBrowser(serverPageUrl(tarnel.id))}
        >
          <IconSet.external size={16} /> Server page
        </button>
      </div>
      {status.status === 'play' && (
        <p className="sp-note ok">
          <IconSet.check size={14} />
          {status.target.loader === 'vanilla'
            ? 'Tarnel installs Minecraft and prefills this server.'
            : "Tarnel syncs this server's loadout before joining."}
        </p>
      )}
      {status.status === 'web' && (
        <p className="sp-note warn">
          <IconSet.info size={14} />
          {WEB_NOTES[status.reason]}
        </p>
      )}
    </section>
  );
}
