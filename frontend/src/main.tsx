import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './shell/stores';
import { App } from './App';
import { KitPage } from './ui/kit/KitPage';
import { kitPageRequested } from './ui/kit/kitRoute';
import './styles.css';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Launcher root element #root not found');

createRoot(rootElement).render(
  <StrictMode>
    {kitPageRequested() ? <KitPage /> : <App />}
  </StrictMode>,
);
