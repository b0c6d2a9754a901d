import { renderLauncher } from './app/renderLauncher';

renderLauncher();
