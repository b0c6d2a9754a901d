import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// `waitFor` and `findBy…` wait for what the page shows; on a loaded machine a round trip through
// the command test driver can take seconds, so their deadline only ends a test that would never pass.
configure({ asyncUtilTimeout: 30000 });
