// @vitest-environment jsdom
// The add-mods dialog with the page's own Modrinth provider over the real fetch bridge (the
// command test driver) against the fake Modrinth: the recorded search, and a made-up catalogue
// where the hit needs one library that is new and one the loadout already has.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogue, serveCatalogue } from '../../../tests/fakes/services/modules/modrinth.mjs';
import chunkySearch from '../../../tests/fixtures/modrinth-v2-search-chunky.json';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { AddModsDialog } from './AddModsDialog';

const driver = findTestDriver();
// The page's providers wait for each answer as long as the tests do.
vi.mock('../instance/catalogue/providers', async (real) => (await import('../test/patientProviders')).patientProviders(real));

describe.skipIf(!driver)('adding mods against the fake Modrinth', () => {
  const run = useDriverWithFakes(driver!, ['modrinth']);
  afterEach(cleanup);

  it('searches, picks the hit\'s fitting build and adds it with its new dependency', async () => {
    const made = catalogue([
      { id: 'fALzjamp', slug: 'chunky', title: 'Chunky', versions: [{ id: 'chunky-2', dependencies: [{ projectId: 'lib-new' }, { projectId: 'lib-have' }] }, { id: 'chunky-1' }] },
      { id: 'lib-new', title: 'New Library', versions: [{ id: 'lib-new-1' }] },
      { id: 'lib-have', title: 'Present Library', versions: [{ id: 'lib-have-1' }] },
    ]);
    serveCatalogue(run.fake, { ...made, search: chunkySearch });
    const onAdd = vi.fn();
    render(
      <AddModsDialog serverName="Alpha" loader="fabric" mcVersion="1.21.1" addedKeys={new Set(['lib-have'])} onAdd={onAdd} onClose={vi.fn()} />,
    );
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'chunky' } });
    expect(await screen.findByText('Chunky', {}, { timeout: 30000 })).toBeInTheDocument();
    expect(run.fake.requests({ path: '/v2/search*' })).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Add' })[0]!));
    expect(await screen.findByRole('status', {}, { timeout: 30000 })).toHaveTextContent('Also added New Library — required by Chunky.');
    const added = onAdd.mock.calls[0]![0] as { projectId: string; versionId: string }[];
    expect(added.map((mod) => [mod.projectId, mod.versionId])).toEqual([
      ['fALzjamp', 'chunky-2'],
      ['lib-new', 'lib-new-1'],
    ]);
  });
});
