import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './instance/stores';
import { App } from './App';
import { realScreens } from './app/realScreens';
import { KitPage } from '../dev/kit/KitPage';
import { kitPageRequested, recordKitProblems } from '../dev/kit/kitRoute';
import './styles.css';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Launcher root element #root not found');

const showKit = kitPageRequested();
if (showKit) recordKitProblems();

createRoot(rootElement).render(
  <StrictMode>
    {showKit ? <KitPage /> : <App screens={realScreens} />}
  </StrictMode>,
);
