import { describe, expect, it } from 'vitest';
import {
  filterServers,
  readDirectory,
  regionsPresent,
  sortServers,
  DEFAULT_FILTERS,
  type DirectoryServer,
} from './directory';
import { homeUrl } from '../auth/config';
import { isTrustedBroker, serverPageUrl, skinUrl } from './homeService';
import { directoryServer } from '../test/records';

function server(fields: Partial<DirectoryServer> & { id: string }): DirectoryServer {
  return directoryServer(fields.id, fields);
}

describe('reading the directory reply', () => {
  it('keeps good entries, drops bad ones and fills what the views need', () => {
    const reply = readDirectory({
      tarnels: [
        { id: 'a', name: 'Alpha', vibe: 'v', online: '7', cap: 30, serverLocation: { region: 'asia', locality: 'Seoul' }, lat: 1 },
        null,
        { name: 'no id' },
        { id: 'b', serverLocation: { region: 'mars' }, isOnline: false, lat: 2, lon: 3 },
      ],
    });
    expect(reply.nodes).toEqual([]);
    expect(reply.tarnels).toEqual([
      server({ id: 'a', name: 'Alpha', vibe: 'v', online: 0, cap: 30, color: '', joinPolicy: '',
        serverLocation: { region: 'asia', locality: 'Seoul' }, communityLocation: { region: 'other' } }),
      server({ id: 'b', cap: 0, color: '', joinPolicy: '', isOnline: false, lat: 2, lon: 3,
        serverLocation: { region: 'other' }, communityLocation: { region: 'other' } }),
    ]);
  });

  it.each([null, [], { nodes: [] }, { tarnels: {} }])('fails a reply without a server list: %j', (reply) => {
    expect(() => readDirectory(reply)).toThrow('Quorl directory reply has no server list');
  });

  it('drops nodes without a code or a position', () => {
    const nodes = readDirectory({ tarnels: [], nodes: [{ code: 'fra', locality: 'F', lat: 1, lon: 2 }, { code: 'x' }, 5] }).nodes;
    expect(nodes).toEqual([{ code: 'fra', locality: 'F', lat: 1, lon: 2 }]);
  });
});

describe('filters, sorts and regions', () => {
  const servers = [
    server({ id: 'a', name: 'Oak Hollow', cap: 16, serverLocation: { region: 'na' } }),
    server({ id: 'b', name: 'Pine', vibe: 'cozy OAKS', cap: 17, serverLocation: { region: 'eu' } }),
    server({ id: 'c', name: 'Birch', cap: 40, serverLocation: { region: 'asia', locality: 'Soak City' } }),
    server({ id: 'd', name: 'Elm', cap: 41, serverLocation: { region: 'na' } }),
  ];
  const ids = (list: DirectoryServer[]) => list.map((s) => s.id);

  it.each([
    [{ query: '   ' }, ['a', 'b', 'c', 'd']],
    [{ query: ' oA ' }, ['a', 'b', 'c']],
    [{ query: 'oa', region: 'na' as const }, ['a']],
    [{ size: 'small' as const }, ['a']],
    [{ size: 'medium' as const }, ['b', 'c']],
    [{ size: 'big' as const }, ['d']],
  ])('filter %j', (filters, expected) => {
    expect(ids(filterServers(servers, { ...DEFAULT_FILTERS, ...filters }))).toEqual(expected);
  });

  it('sorts online servers first, then by players, keeping ties in directory order', () => {
    const list = [
      server({ id: 'down', online: 90, isOnline: false }),
      server({ id: 'empty', online: 0 }),
      server({ id: 'busy', online: 5, isOnline: true }),
      server({ id: 'empty2', online: 0 }),
    ];
    expect(ids(sortServers(list, 'online'))).toEqual(['busy', 'empty', 'empty2', 'down']);
    expect(ids(list)).toEqual(['down', 'empty', 'busy', 'empty2']);
    expect(ids(sortServers(servers, 'biggest'))).toEqual(['d', 'c', 'b', 'a']);
    expect(ids(sortServers(servers, 'az'))).toEqual(['c', 'd', 'a', 'b']);
    expect(ids(sortServers(servers, 'other'))).toEqual(['a', 'b', 'c', 'd']);
  });

  it('lists the regions present in table order', () => {
    expect(regionsPresent([server({ id: 'x', serverLocation: { region: 'asia' } }), server({ id: 'y', serverLocation: { region: 'na' } })]))
      .toEqual(['na', 'asia']);
  });
});

describe('home service addresses and the trusted broker', () => {
  it('builds the home addresses', () => {
    expect(homeUrl('/terms')).toBe('https://tarnel-mc.io/terms');
    expect(skinUrl('a b/c')).toBe('https://tarnel-mc.io/api/skin/a%20b%2Fc');
    expect(serverPageUrl('oak-hollow')).toBe('https://tarnel-mc.io/b/oak-hollow');
  });

  it.each([
    ['https://tarnel-mc.io', 'https://members.example.net', true],
    ['https://tarnel-mc.io/api/anything', 'https://members.example.net', true],
    ['https://tarnel-mc.io:8443', 'https://members.example.net', false],
    ['http://tarnel-mc.io', 'https://members.example.net', false],
    ['https://auth.tarnel-mc.io', 'https://members.example.net', false],
    ['not a url', 'http://localhost:4000', false],
    // Loopback brokers serve local development only: the server must be on loopback too.
    ['http://localhost:3100', 'https://members.example.net', false],
    ['http://127.0.0.1:9', 'https://evil.example', false],
    ['http://LOCALHOST:5173', 'http://localhost:4000', true],
    ['http://[::1]:3100', 'http://127.0.0.1:4000', true],
  ])('broker %s named by %s: %s', (issuer, serverOrigin, trusted) => {
    expect(isTrustedBroker(issuer, serverOrigin)).toBe(trusted);
  });
});
