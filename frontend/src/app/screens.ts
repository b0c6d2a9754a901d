// The screen components the root shows, handed in so that each screen is built and tested on
// its own. The props are the ones the root gives each screen.
import type { ComponentType } from 'react';
import type { DirectoryNode, DirectoryServer } from '../directory/directory';
import type { DirectorySource } from '../directory/useDirectory';
import type { LibraryEntry } from '../instance/library';
import type { Updater } from './useUpdater';

export type PlayHandler = (loadoutId: string, tarnelOrigin: string | null | undefined, installed: boolean) => void;

export type AppScreens = {
  SignInScreen: ComponentType<{ onSignIn: () => void }>;
  ConfirmScreen: ComponentType<{
    loadoutId: string;
    tarnelOrigin: string | null | undefined;
    onInstall: () => void;
    onCancel: () => void;
  }>;
  LaunchController: ComponentType<{
    loadoutId: string;
    tarnelOrigin: string | null | undefined;
    onBack: () => void;
    onNeedSignIn: () => void;
  }>;
  BrowseView: ComponentType<{
    tarnels: DirectoryServer[];
    nodes: DirectoryNode[];
    source: DirectorySource;
    onRetry: () => void;
    library: LibraryEntry[];
    onPlay: PlayHandler;
  }>;
  LibraryView: ComponentType<{
    tarnels: DirectoryServer[];
    nodes: DirectoryNode[];
    library: LibraryEntry[];
    onPlay: (entry: LibraryEntry) => void;
    onOpenServer: (entry: LibraryEntry) => void;
    onBrowse: () => void;
  }>;
  ServerView: ComponentType<{
    entry: LibraryEntry;
    servers: DirectoryServer[];
    nodes: DirectoryNode[];
    onBack: () => void;
    onUninstalled: () => void;
    onPlay: () => void;
  }>;
  SettingsView: ComponentType<{ updater: Updater; onSignOut: () => void }>;
};
