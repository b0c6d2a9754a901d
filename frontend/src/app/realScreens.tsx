// The launcher's own screens, adapted to the props the root gives each one.
import { BrowseView } from '../views/BrowseView';
import { ConfirmScreen } from '../views/ConfirmScreen';
import { GlobeView } from '../views/GlobeView';
import { LaunchController } from '../views/LaunchController';
import { LibraryView } from '../views/LibraryView';
import { ServerView } from '../views/ServerView';
import { SettingsView } from '../views/SettingsView';
import { SignInScreen } from '../views/SignInScreen';
import type { AppScreens } from './screens';

export const realScreens: AppScreens = {
  SignInScreen,
  ConfirmScreen: ({ tarnelOrigin, ...props }) => <ConfirmScreen {...props} tarnelOrigin={tarnelOrigin ?? ''} />,
  LaunchController,
  BrowseView,
  LibraryView: (props) => <LibraryView {...props} Globe={GlobeView} />,
  ServerView: ({ onPlay, ...props }) => <ServerView {...props} onPlay={() => onPlay()} />,
  SettingsView,
};
