// The catalogues' transport in the page: the shell's HTTP fetch bridge in the desktop window (the
// catalogue APIs are inside its URL scope), the page's own fetch in the browser preview.
import { fetch as shellFetch } from '../../shell/http';
import { fetcherOver, type Fetcher } from './jsonClient';

export const catalogueFetch: Fetcher = fetcherOver((url, init) => shellFetch(url, init));
