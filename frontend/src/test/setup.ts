import { vi } from 'vitest';
import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// `waitFor` and `findBy…` wait for what the page shows; on a loaded machine a round trip through
// the command test driver can take seconds, so their deadline only ends a test that would never pass.
configure({ asyncUtilTimeout: 30000 });

// Each file loads the page's own modules afresh, so module-level state (the data folder's cache,
// the sign-out generation...) never carries from one file to the next.
vi.resetModules();
