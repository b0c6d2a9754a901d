// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DirectoryServer } from './directory';
import { cachedPseudoPack } from './pseudoLoadoutCache';
import { vanillaLoadoutId } from './pseudoLoadouts';
import type { Fetcher } from '../shell/http';
import { BrowseView, type BrowseViewProps } from './BrowseView';
import { directoryServer, libraryEntry } from '../test/records';

function server(id: string, extra: Partial<DirectoryServer> = {}): DirectoryServer {
  return directoryServer(id, {
    name: id.toUpperCase(), vibe: `${id} vibe`, publicUrl: `https://${id}.example`, online: 5, color: '#ff8800',
    serverLocation: { region: 'eu', locality: 'Berlin', countryCode: 'DE' }, lat: 52, lon: 13, ...extra,
  });
}

const SERVERS = [
  server('alpha', { online: 9, lastIngestNode: 'fra' }),
  server('beta', { online: 3, cap: 60, serverLocation: { region: 'na' }, isOnline: false, mcVersion: '1.21.4' }),
  server('gamma', { online: 1, mcVersion: 'latest' }),
];
const NODES = [{ code: 'fra', locality: 'Frankfurt', lat: 50, lon: 8 }];

const offline: Fetcher = () => Promise.reject(new Error('unreachable'));
const playTarget = (loadoutId: string, launchable = true, mcVersion = '1.21.1') =>
  vi.fn<Fetcher>(() => Promise.resolve(new Response(JSON.stringify({
    loadoutId, name: 'Pack', summary: null, loader: 'fabric', mcVersion, launchable, shared: true,
  }), { headers: { 'content-type': 'application/json' } })));

/** The view outside the shell, where the page's fetch is the browser's: `probe` answers the servers'
 *  play endpoints, and nothing else answers. */
function renderBrowse({ probe = offline, ...props }: Partial<BrowseViewProps> & { probe?: Fetcher } = {}) {
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) =>
    input.endsWith('/api/play') ? probe(input, init) : Promise.reject(new TypeError(`nothing answers ${input}`)));
  const onPlay = vi.fn();
  const view = render(<BrowseView tarnels={SERVERS} nodes={NODES} source="live" onRetry={() => {}} library={[]} onPlay={onPlay} {...props} />);
  return { ...view, onPlay };
}

const rows = () => screen.queryAllByRole('button').filter((button) => button.classList.contains('browse-row'));

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('BrowseView list', () => {
  it('is its own scrolling content area beside the sidebar, as the other main views are', () => {
    const { container } = renderBrowse();
    const scroll = container.querySelector(':scope > .lw-content > .content-scroll.browse');
    expect(scroll?.querySelector('.page-head h1')?.textContent).toBe('Browse servers');
  });

  it('sorts online servers first by players, and counts the results under the globe', () => {
    renderBrowse();
    expect(rows().map((row) => row.textContent)).toEqual([
      expect.stringContaining('ALPHA'), expect.stringContaining('GAMMA'), expect.stringContaining('BETA'),
    ]);
    expect(screen.getByTestId('result-count').textContent).toBe('3 servers');
    // an offline server's dot is unlit
    expect(within(rows()[2]!).getByTestId('row-dot').className).toBe('dot');
    fireEvent.change(screen.getByLabelText('Region'), { target: { value: 'na' } });
    expect(screen.getByTestId('result-count').textContent).toBe('1 server');
    fireEvent.change(screen.getByLabelText('Search servers'), { target: { value: 'nothing like it' } });
    expect(screen.getByTestId('result-count').textContent).toBe('0 servers');
    expect(screen.getByText('No servers match.')).toBeInTheDocument();
  });

  it('offers only the regions present, and sorts by capacity', () => {
    renderBrowse();
    expect([...screen.getByLabelText('Region').querySelectorAll('option')].map((option) => option.textContent)).toEqual([
      'All regions', 'North America', 'Europe',
    ]);
    fireEvent.change(screen.getByLabelText('Sort'), { target: { value: 'biggest' } });
    expect(rows()[0]!.textContent).toContain('BETA');
  });

  it('shows a skeleton while loading, and Retry while offline', () => {
    const onRetry = vi.fn();
    const { rerender } = renderBrowse({ source: 'loading', tarnels: [] });
    expect(screen.getByText(/Connecting to Quorl/)).toBeInTheDocument();
    expect(screen.getByTestId('browse-skeleton').children).toHaveLength(7);
    rerender(<BrowseView tarnels={[]} nodes={[]} source="offline" onRetry={onRetry} library={[]} onPlay={() => {}} />);
    expect(screen.getByTitle('Quorl is unreachable').textContent).toBe('Directory offline');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onRetry).toHaveBeenCalledOnce();
    expect(screen.getByText('No servers match.')).toBeInTheDocument();
  });
});

describe('BrowseView selection', () => {
  it('a filter that excludes the selection closes the panel; clearing it shows the panel again', () => {
    renderBrowse();
    fireEvent.click(rows()[0]!);
    expect(screen.getByRole('heading', { name: 'ALPHA' })).toBeInTheDocument();
    expect(screen.getByText('FRA').parentElement?.textContent).toBe('INGEST · FRA Frankfurt');
    const search = screen.getByLabelText('Search servers');
    fireEvent.change(search, { target: { value: 'gamma' } });
    expect(screen.queryByRole('heading', { name: 'ALPHA' })).toBeNull();
    fireEvent.change(search, { target: { value: '' } });
    expect(screen.getByRole('heading', { name: 'ALPHA' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '‹ All servers' }));
    expect(rows()).toHaveLength(3);
  });

  it('Escape in the search field keeps the panel, Escape on the page closes it', () => {
    renderBrowse();
    fireEvent.click(rows()[1]!);
    fireEvent.keyDown(screen.getByLabelText('Search servers'), { key: 'Escape' });
    expect(screen.getByRole('heading', { name: 'GAMMA' })).toBeInTheDocument();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('heading', { name: 'GAMMA' })).toBeNull();
  });
});

describe('ServerPanel actions', () => {
  it('an installed server shows Installed and Play without asking the server', () => {
    const probe = vi.fn<Fetcher>(offline);
    const entry = libraryEntry({ loadoutId: 'alpha-pack', tarnelOrigin: 'https://alpha.example/', name: 'A', lastPlayedAt: 1 });
    const { onPlay } = renderBrowse({ library: [entry], probe });
    fireEvent.click(rows()[0]!);
    expect(screen.getByText('Installed')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    expect(onPlay).toHaveBeenCalledWith('alpha-pack', 'https://alpha.example/', true);
    expect(probe).not.toHaveBeenCalled();
  });

  it('a launchable loadout offers Install & Play with the raw public address', async () => {
    const probe = playTarget('alpha-pack');
    const { onPlay } = renderBrowse({ probe });
    fireEvent.click(rows()[0]!);
    expect(screen.getByRole('button', { name: 'Play' })).toBeDisabled();
    const install = await screen.findByRole('button', { name: 'Install & Play' });
    expect(probe.mock.calls[0]![0]).toBe('https://alpha.example/api/play');
    expect(screen.getByText("Tarnel syncs this server's loadout before joining.")).toBeInTheDocument();
    fireEvent.click(install);
    expect(onPlay).toHaveBeenCalledWith('alpha-pack', 'https://alpha.example', false);
  });

  it('without a launchable loadout, an explicit release falls back to plain Minecraft', async () => {
    const { onPlay } = renderBrowse({ probe: playTarget('beta-pack', false) });
    fireEvent.click(rows()[2]!);
    expect(screen.getByTestId('panel-dot').className).toBe('dot');
    fireEvent.click(await screen.findByRole('button', { name: 'Install & Play' }));
    expect(screen.getByText('Tarnel installs Minecraft and prefills this server.')).toBeInTheDocument();
    const id = vanillaLoadoutId(SERVERS[1]!);
    expect(onPlay).toHaveBeenCalledWith(id, 'https://beta.example', false);
    expect(cachedPseudoPack({ tarnelOrigin: 'https://beta.example', loadoutId: id })).toMatchObject({
      mcVersion: '1.21.1', loader: 'vanilla',
    });
  });

  it.each([
    ['no answer', offline, 'No one-click loadout — open the server page to join.', 'This server has no one-click Tarnel loadout'],
    ['an unlaunchable answer without a release', playTarget('gamma-pack', false, 'latest'),
      'Not one-click yet in the launcher — open the server page to join.', "This server's loadout is not launchable yet"],
  ])('with %s and no explicit release only the server page is offered', async (_, probe, note, title) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    renderBrowse({ probe });
    fireEvent.click(rows()[1]!);
    expect(await screen.findByText(note)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Play/ })).toBeNull();
    const page = screen.getByRole('button', { name: 'Server page' });
    expect(page).toHaveClass('btn-primary');
    expect(page).toHaveAttribute('title', title);
    fireEvent.click(page);
    expect(open).toHaveBeenCalledWith('https://tarnel-mc.io/b/gamma', '_blank', 'noopener,noreferrer');
  });

  it('an answer for a server no longer shown is ignored', async () => {
    let answer: (response: Response) => void = () => {};
    const slow: Fetcher = () => new Promise((resolve) => (answer = resolve));
    renderBrowse({ probe: slow });
    fireEvent.click(rows()[0]!);
    fireEvent.click(screen.getByRole('button', { name: '‹ All servers' }));
    fireEvent.click(rows()[1]!);
    await act(async () => answer(new Response('{}')));
    await waitFor(() => expect(screen.getByText('No one-click loadout — open the server page to join.')).toBeInTheDocument());
    expect(screen.getByRole('heading', { name: 'GAMMA' })).toBeInTheDocument();
  });
});
