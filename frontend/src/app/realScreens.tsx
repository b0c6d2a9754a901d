// The launcher's own screens, adapted to the props the root gives each one.
import { BrowseView } from '../directory/BrowseView';
import { ConfirmScreen } from '../launch/ConfirmScreen';
import { GlobeView } from '../directory/GlobeView';
import { LaunchController } from '../launch/LaunchController';
import { LibraryView } from '../library/LibraryView';
import { ServerView } from '../library/ServerView';
import { SettingsView } from './SettingsView';
import { SignInScreen } from '../auth/SignInScreen';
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
