// The page's entry in the dev server and the test-hook build: the kit page when the address asks
// for it (?kit), the launcher otherwise. A release build starts from src/main.tsx instead.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { pageRoot, renderLauncher } from '../../src/app/renderLauncher';
import { KitPage } from './KitPage';
import { kitPageRequested, recordKitProblems } from './kitRoute';

if (kitPageRequested()) {
  recordKitProblems();
  createRoot(pageRoot()).render(
    <StrictMode>
      <KitPage />
    </StrictMode>,
  );
} else {
  renderLauncher();
}
