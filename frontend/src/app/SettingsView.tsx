// The settings page: every setting (stored at once on change), the data folder, removal of all
// data, the launcher's own updates and the signed-in account.
import { useEffect } from 'react';
import type { Updater } from './useUpdater';
import { AccountBlock } from './Sidebar';
import { restoreProfile } from '../auth/identity';
import { useProfile } from '../auth/profileStore';
import { dataFolder } from '../instance/dataFolder';
import { clearLibrary, reloadLibrary, reloadSettings, resetSettings, updateSettings, useSettings } from '../instance/stores';
import { shortenPath } from '../ui/text';
import type { ModUpdatePolicy } from '../instance/settings';
import { IconSet } from '../ui';
import { MemoryStick, Segmented, UpdaterControl, WindowSizeEditor } from './settingsControls';
import './settings.css';
import { messageOf } from '../lib/failure';

export const REMOVE_ALL_QUESTION =
  'Remove all Tarnel data? This deletes every downloaded runtime, instance, mod, and world save, and signs you out. This cannot be undone.';

const POLICY_TEXT: Record<ModUpdatePolicy, string> = {
  latest: 'Use the newest stable mod build compatible with each server.',
  loadout: "Use the host's exact versions; an incompatible loadout stops before launch.",
  compatible: 'Keep working versions and replace only builds incompatible with Minecraft.',
};

export type SettingsViewProps = {
  updater: Updater;
  onSignOut: () => void;
};

function Row({ title, description, children, stacked }: { title: string; description: string; children: React.ReactNode; stacked?: boolean }) {
  return (
    <div className={stacked ? 'set-row set-row-stacked' : 'set-row'}>
      <div className="set-label">
        <b>{title}</b>
        <span>{description}</span>
      </div>
      {children}
    </div>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="set-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export const REMOVAL_FAILED = 'Some Tarnel data could not be removed';

/**
 * Removes every file of the launcher and signs out, also when the removal failed. After a removal
 * the stores are reset; after a failed one (a running game refuses it, say) the documents may
 * still be on disk, so the stores read them again: emptying them would make the next write drop
 * every entry and setting the files still hold. A failure is reported first: signing out leaves
 * this page, so it could not be shown here.
 */
export async function removeEverything(onSignOut: () => void, report: (message: string) => void): Promise<void> {
  let failure: string | null = null;
  try {
    await dataFolder.removeAllData();
  } catch (error) {
    failure = messageOf(error, String(error));
  }
  if (failure === null) {
    resetSettings();
    clearLibrary();
  } else {
    reloadSettings();
    reloadLibrary();
    report(`${REMOVAL_FAILED}: ${failure}`);
  }
  onSignOut();
}

function DataFolderRow() {
  const dir = dataFolder.useDataDir();
  return (
    <Row title="Data folder" description="Java, game files, mods, and saves all live here.">
      <div className="set-dir">
        <input className="field set-dir-field" readOnly value={dir ? shortenPath(dir) : '…'} title={dir ?? ''} aria-label="Data folder" />
        <button type="button" className="btn" disabled={!dir} onClick={() => void dataFolder.revealDataDir().catch(() => {})}>
          Open
        </button>
      </div>
    </Row>
  );
}

export function SettingsView({ updater, onSignOut }: SettingsViewProps) {
  const settings = useSettings();
  const profile = useProfile();

  useEffect(() => {
    void restoreProfile();
  }, []);

  const removeAll = () => {
    if (!window.confirm(REMOVE_ALL_QUESTION)) return;
    void removeEverything(onSignOut, (message) => window.alert(message));
  };

  return (
    <div className="lw-content">
      <div className="content-scroll set-scroll">
        <div className="page-head">
          <h1>Settings</h1>
        </div>
        <Section title="Game">
          <Row title="Java runtime" description="Tarnel bundles a tested runtime, or use your own.">
            <Segmented
              label="Java runtime"
              value={settings.javaRuntime}
              options={[
                ['bundled', 'Bundled'],
                ['system', 'System'],
              ]}
              onChange={(javaRuntime) => updateSettings({ javaRuntime })}
            />
          </Row>
          <Row title="Memory" description="RAM allocated to the game.">
            <MemoryStick value={settings.memoryGb} onChange={(memoryGb) => updateSettings({ memoryGb })} />
          </Row>
          <Row
            title="Minecraft options"
            description="Keep video, audio, and control settings the same on every server, or let each server keep its own."
          >
            <Segmented
              label="Minecraft options"
              value={settings.syncGameOptions ? 'shared' : 'own'}
              options={[
                ['shared', 'Shared'],
                ['own', 'Per server'],
              ]}
              onChange={(choice) => updateSettings({ syncGameOptions: choice === 'shared' })}
            />
          </Row>
          <Row title="Mod versions" description={POLICY_TEXT[settings.modUpdatePolicy] ?? POLICY_TEXT.compatible}>
            <Segmented
              label="Default mod version policy"
              value={settings.modUpdatePolicy}
              options={[
                ['compatible', 'Compatible'],
                ['latest', 'Latest'],
                ['loadout', 'Loadout'],
              ]}
              onChange={(modUpdatePolicy) => updateSettings({ modUpdatePolicy })}
            />
          </Row>
        </Section>
        <Section title="Advanced">
          <Row title="Window size" description="Open the game at a fixed size, or let Minecraft pick its own.">
            <WindowSizeEditor value={settings.windowSize} onChange={(windowSize) => updateSettings({ windowSize })} />
          </Row>
          <Row
            stacked
            title="JVM arguments"
            description="Extra flags passed to Java, after Tarnel's own. For tuning only. A bad flag can stop the game from starting."
          >
            <input
              className="field set-jvm-field"
              aria-label="JVM arguments"
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              placeholder="-XX:+UseG1GC -Dfile.encoding=UTF-8"
              value={settings.jvmArgs}
              onChange={(event) => updateSettings({ jvmArgs: event.currentTarget.value })}
            />
          </Row>
        </Section>
        <Section title="Data">
          <DataFolderRow />
          <Row title="Remove all data" description="Delete every downloaded runtime, instance, and setting, and sign out.">
            <button type="button" className="btn btn-ghost set-signout" onClick={removeAll}>
              <IconSet.trash size={14} /> Remove…
            </button>
          </Row>
        </Section>
        <Section title="Updates">
          <Row
            title="Launcher version"
            description={
              updater.supported
                ? 'Tarnel checks for updates automatically and installs them when you restart.'
                : 'Updates are managed by the installed app.'
            }
          >
            <UpdaterControl updater={updater} />
          </Row>
        </Section>
        <Section title="Account">
          <div className="set-account">
            <AccountBlock username={profile?.username} uuid={profile?.uuid} />
            <button type="button" className="btn btn-ghost set-signout" onClick={onSignOut}>
              <IconSet.lock size={14} /> Sign out
            </button>
          </div>
        </Section>
      </div>
    </div>
  );
}
