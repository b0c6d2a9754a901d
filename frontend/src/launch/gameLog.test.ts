import { describe, expect, it } from 'vitest';
import { classifyLogLine, exitText, keepLastLines } from './gameLog';
import { detailLabel, downloadLine, stepStates } from './launchSteps';

describe('log lines', () => {
  it.each([
    ['[12:00:01] [Render thread/WARN]: Missing sound', 'warn'],
    ['[12:00:01] [Render thread/ERROR]: Could not load', 'error'],
    ['[main/FATAL] boom', 'error'],
    ['SEVERE: old style', 'error'],
    ['\tat net.minecraft.client.Main.main(Main.java:10)', 'error'],
    ['Caused by: java.io.IOException: no', 'error'],
    ['java.lang.IllegalStateException', 'error'],
    ['Error: Could not find or load main class x', 'error'],
    ['Error occurred during initialization of VM', 'error'],
    ['Loaded 3 Exceptions handlers', 'info'],
    ['[main/INFO]: WARNINGS are fine, ERRORS too', 'info'],
    ['an error in lower case', 'info'],
    ['at the start without a blank before', 'info'],
    ['[WARNING] low memory', 'warn'],
  ])('%j is %s', (line, expected) => {
    expect(classifyLogLine(line)).toBe(expected);
  });

  it('keeps the last lines of a batch appended to the shown ones; an empty batch changes nothing', () => {
    const shown = ['a', 'b'];
    expect(keepLastLines(shown, [])).toBe(shown);
    expect(keepLastLines(shown, ['c', 'd'], 3)).toEqual(['b', 'c', 'd']);
    const many = Array.from({ length: 1000 }, (_, i) => `line ${i}`);
    const kept = keepLastLines([], many);
    expect(kept).toHaveLength(600);
    expect(kept[0]).toBe('line 400');
  });

  it('words the exit code', () => {
    expect(exitText(0)).toBe('Minecraft closed.');
    expect(exitText(-1073741819)).toBe('Minecraft exited unexpectedly (code -1073741819).');
  });
});

describe('launch steps', () => {
  it('marks the steps before the phase done, its own active, the rest pending', () => {
    const at = (phase: Parameters<typeof stepStates>[0]) => stepStates(phase).join(' ');
    expect(at(null)).toBe('active pending pending pending pending');
    expect(at({ phase: 'plan', completedBytes: 0, totalBytes: 0 })).toBe('active pending pending pending pending');
    expect(at({ phase: 'java', completedBytes: 0, totalBytes: 0 })).toBe('done done active pending pending');
    expect(at({ phase: 'done', completedBytes: 0, totalBytes: 0 })).toBe('done done done done done');
  });

  it.each([
    ['assets/objects/ab/abcd', 'Game assets'],
    ['libraries/org/lwjgl/lwjgl.jar', 'Libraries'],
    ['client.jar', 'Minecraft client'],
    ['mods/sodium.jar', 'sodium.jar'],
    ['mods/', 'mods/'],
  ])('labels %s as %s', (path, label) => {
    expect(detailLabel(path)).toBe(label);
  });

  it('writes the download line with both sizes and a capped percentage', () => {
    const MiB = 1024 * 1024;
    expect(downloadLine({ phase: 'download', completedBytes: 5 * MiB, totalBytes: 20 * MiB, detail: 'client.jar' })).toBe(
      'Minecraft client · 5.0 MB / 20 MB · 25%',
    );
    expect(downloadLine({ phase: 'download', completedBytes: 30, totalBytes: 20 })).toBe('0.0 MB / 0.0 MB · 100%');
  });
});
