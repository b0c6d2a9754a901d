// The page of one installed loadout: the server's identity and live numbers, the loadout's mods
// with the player's choices, the player's own add-ons, and play, reinstall, folder and uninstall.
import { useState } from 'react';
import { regionLabel, type DirectoryNode, type DirectoryServer } from '../directory/directory';
import { directoryServerFor } from '../directory/directoryEntries';
import { serverPageUrl } from '../directory/homeService';
import { openInBrowser } from '../shell/commands';
import { isDesktopShell } from '../shell/bridge';
import type { LibraryEntry } from '../instance/library';
import { capitalize, formatBytes, hostOf, IconSet, monogram, ServerTile, tileColors, timeAgo } from '../ui';
import { AddOnsSection } from './AddOnsSection';
import { LoadoutSection } from './LoadoutSection';
import { ManageSection } from './ManageSection';
import { useInstalledBytes, useManifestState } from './serverModel';
import './serverView.css';

export type ServerViewProps = {
  entry: LibraryEntry;
  servers: DirectoryServer[];
  nodes: DirectoryNode[];
  onBack: () => void;
  onPlay: (entry: LibraryEntry) => void;
  onUninstalled: () => void;
};

function Stat({ icon: Icon, label, value, mono }: { icon: (typeof IconSet)[keyof typeof IconSet]; label: string; value: string; mono?: boolean }) {
  return (
    <div className="sd-stat">
      <Icon size={15} />
      <span className="sd-stat-label">{label}</span>
      <span className={mono ? 'tele' : 'tnum'} title={value}>
        {value}
      </span>
    </div>
  );
}

export function ServerView({
  entry,
  servers,
  nodes,
  onBack,
  onPlay,
  onUninstalled,
}: ServerViewProps) {
  const [retry, setRetry] = useState(0);
  const [sizeReload, setSizeReload] = useState(0);
  const manifestState = useManifestState(entry, retry);
  const bytes = useInstalledBytes(entry.loadoutId, sizeReload);
  const shell = isDesktopShell();
  const server = directoryServerFor(entry, servers);
  const node = server ? (nodes.find((candidate) => candidate.code === server.lastIngestNode) ?? null) : null;
  const manifest = manifestState.status === 'ready' ? manifestState.manifest : null;
  const loader = manifest?.loader ?? entry.loader;
  const mcVersion = manifest?.mcVersion ?? entry.mcVersion;

  const onDisk = bytes === undefined ? '…' : bytes > 0 ? formatBytes(bytes) : 'Not installed';
  return (
    <div className="lw-content">
      <div className="content-scroll sd-scroll">
        <button type="button" className="sd-back" onClick={onBack}>
          <IconSet.chevron size={16} className="sd-back-chev" /> Servers
        </button>

        <section className="sd-hero">
          <ServerTile className="sd-hero-icon" monogram={monogram(entry.name)} colors={tileColors(entry.loadoutId)} />
          <div className="sd-hero-main">
            <h1 className="sd-name">{entry.name}</h1>
            <div className="sd-host tele" title={entry.tarnelOrigin}>
              {hostOf(entry.tarnelOrigin)}
            </div>
            <div className="sd-chips">
              {loader && <span className="chip loader">{capitalize(loader)}</span>}
              {mcVersion && <span className="chip ver">{mcVersion}</span>}
              {server && (
                <span className="online sd-online">
                  <span className={server.isOnline === false ? 'dot' : 'dot on'} /> {server.online} / {server.cap} online
                </span>
              )}
            </div>
            {entry.summary && <p className="sd-summary">{entry.summary}</p>}
          </div>
          <div className="sd-hero-actions">
            <button type="button" className="btn btn-primary lg" onClick={() => onPlay(entry)}>
              <IconSet.play size={16} /> Play
            </button>
            <button type="button" className="btn lg" onClick={() => void openInBrowser(server ? serverPageUrl(server.id) : entry.tarnelOrigin)}>
              <IconSet.external size={15} /> Server page
            </button>
          </div>
        </section>

        <div className="sd-stats">
          <Stat icon={IconSet.clock} label="Last played" value={timeAgo(entry.lastPlayedAt)} />
          <Stat icon={IconSet.people} label="Players" value={server ? `${server.online} / ${server.cap}` : '—'} />
          {shell && <Stat icon={IconSet.hdd} label="On disk" value={onDisk} />}
          <Stat icon={IconSet.compass} label="Region" value={server ? regionLabel(server.serverLocation.region) : 'Private'} />
          {manifest?.serverAddress && <Stat icon={IconSet.terminal} label="Address" value={manifest.serverAddress} mono />}
        </div>

        {node && (
          <div className="sd-ingest tele">
            INGEST · <b>{node.code.toUpperCase()}</b> {node.locality}
          </div>
        )}

        <div className="sd-sections">
          <LoadoutSection entry={entry} manifestState={manifestState} onRefresh={() => setRetry((count) => count + 1)} onUpdate={() => onPlay(entry)} />
          <AddOnsSection entry={entry} manifestState={manifestState} />
        </div>

        <ManageSection
          entry={entry}
          onBack={onBack}
          onCleared={() => setSizeReload((count) => count + 1)}
          onUninstalled={onUninstalled}
        />
      </div>
    </div>
  );
}
