import { createRoot } from 'react-dom/client';
import '../../src/styles.css';
import { LaunchHarness } from './LaunchHarness';

createRoot(document.getElementById('root')!).render(<LaunchHarness />);
