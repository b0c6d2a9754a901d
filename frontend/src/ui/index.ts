// The UI kit: class merging, small components, icons, formatting rules and the window skin.
export { mergeClassNames, type ClassValue } from './classNames';
export { MonoLabel, PixelLogo, PlayerFace, ServerTile, StatusDot, type StatusDotSize, type StatusTone } from './components';
export { BlinkText, EyebrowDot, PulseBeam } from './Blink';
export { AccountAvatar, useSkinProbe, type SkinUrlOf } from './AccountAvatar';
export { IconSet, MicrosoftLogo, type Icon, type IconName, type IconProps } from './icons';
export { capitalize, counted, formatBytes, hostOf, monogram, nameHue, plural, tileColors, timeAgo } from './format';
export { frameClassName, guessDesktopOs, layerClassName, pickWindowSkin, windowSkin, type WindowSkin } from './skin';
