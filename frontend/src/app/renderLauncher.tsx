// Renders the launcher into the page's root element. The library and settings stores start
// their reads when this module is evaluated, before anything renders.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../instance/stores';
import { AppRoot } from './AppRoot';
import '../styles.css';

export function renderLauncher(): void {
  createRoot(pageRoot()).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}

export function pageRoot(): HTMLElement {
  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Launcher root element #root not found');
  return rootElement;
}
