// Reads the settings document `count` times for each [size, count] of `rounds`, with a padding
// of `size` characters in it, 50 calls at a time; the document is put back afterwards.
// Resolves to [{size, count, bad}], `bad` counting answers that were not the document written.
async function answerSoak(invoke, rounds) {
  const original = await invoke('settings_read');
  const results = [];
  try {
    for (const [size, count] of rounds) {
      const padding = 'p'.repeat(size);
      await invoke('settings_write', { settings: { ...(original ?? {}), soakPadding: padding } });
      let bad = 0;
      for (let done = 0; done < count; done += 50) {
        const calls = Array.from({ length: Math.min(50, count - done) }, () => invoke('settings_read'));
        for (const answer of await Promise.all(calls)) if (answer?.soakPadding !== padding) bad++;
      }
      results.push({ size, count, bad });
    }
  } finally {
    await invoke('settings_write', { settings: original ?? {} });
  }
  return results;
}
