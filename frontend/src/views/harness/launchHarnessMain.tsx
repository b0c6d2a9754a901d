import { createRoot } from 'react-dom/client';
import '../../styles.css';
import { LaunchHarness } from './LaunchHarness';

createRoot(document.getElementById('root')!).render(<LaunchHarness />);
