// Compiles the fake game and the fake loader installer with the machine's JDK, once per process.
// The fake game is entered through small classes named like the real main classes
// (net.minecraft.client.main.Main, the loaders' launchers), each calling tarnel.fakegame.FakeGame.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const sources = path.join(path.dirname(fileURLToPath(import.meta.url)), 'java');

/** The JDK to compile with and to run the fake runtime on: JAVA_HOME, then javac on PATH. */
export function findJdk() {
  const candidates = [process.env.TARNEL_FAKE_JAVA_HOME, process.env.JAVA_HOME, '/usr/lib/jvm/java-17-openjdk-amd64'];
  for (const home of candidates) if (home && existsSync(path.join(home, 'bin', 'javac'))) return home;
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const javac = path.join(dir, 'javac');
    if (dir && existsSync(javac)) return path.dirname(path.dirname(realpathSync(javac)));
  }
  return null;
}

function entrySource(mainClass) {
  const dot = mainClass.lastIndexOf('.');
  const pkg = dot < 0 ? '' : `package ${mainClass.slice(0, dot)};\n`;
  const name = mainClass.slice(dot + 1);
  return `${pkg}public final class ${name} {\n  public static void main(String[] args) throws Exception {\n    tarnel.fakegame.FakeGame.run("${mainClass}", args);\n  }\n}\n`;
}

function classFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push({ name: path.relative(root, full).split(path.sep).join('/'), data: readFileSync(full) });
    }
  };
  walk(root);
  return out.sort((a, b) => (a.name < b.name ? -1 : 1));
}

const compiled = new Map();

// javac of the sources into `out`.
function compileInto(jdk, mainClasses, out) {
  const work = mkdtempSync(path.join(tmpdir(), 'tarnel-fake-java-src-'));
  try {
    const files = [path.join(sources, 'FakeGame.java'), path.join(sources, 'FakeLoaderInstaller.java')];
    mainClasses.forEach((mainClass, i) => {
      const dir = path.join(work, String(i), ...mainClass.split('.').slice(0, -1));
      mkdirSync(dir, { recursive: true });
      const file = path.join(dir, `${mainClass.split('.').pop()}.java`);
      writeFileSync(file, entrySource(mainClass));
      files.push(file);
    });
    execFileSync(path.join(jdk, 'bin', 'javac'), ['--release', '17', '-encoding', 'UTF-8', '-d', out, ...files], { stdio: ['ignore', 'ignore', 'pipe'] });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The class files, compiled once per machine for these sources, JDK and entry classes: javac
// takes seconds, and every test process builds the world.
function cachedClasses(jdk, mainClasses) {
  const digest = createHash('sha1').update(jdk).update(mainClasses.join(','));
  for (const name of ['FakeGame.java', 'FakeLoaderInstaller.java']) digest.update(readFileSync(path.join(sources, name)));
  const cache = path.join(tmpdir(), `tarnel-fake-java-${digest.digest('hex').slice(0, 16)}`);
  if (!existsSync(cache)) {
    const out = mkdtempSync(`${cache}.tmp-`);
    compileInto(jdk, mainClasses, out);
    try {
      renameSync(out, cache);
    } catch {
      rmSync(out, { recursive: true, force: true }); // another process got there first
    }
  }
  return classFiles(cache);
}

/**
 * Class files for the fake game entered through each of `mainClasses`, and for the installer.
 * Answers { jdk, game(mainClass) -> [{name, data}], installer -> [{name, data}] }.
 */
export function compileFakes(mainClasses) {
  const sorted = [...mainClasses].sort();
  const key = sorted.join(',');
  if (compiled.has(key)) return compiled.get(key);
  const jdk = findJdk();
  if (!jdk) throw new Error('the fake launch world needs a JDK (javac): set JAVA_HOME');
  const all = cachedClasses(jdk, sorted);
  const fakeGame = all.filter((f) => f.name.startsWith('tarnel/fakegame/'));
  const classOf = (mainClass) => `${mainClass.replaceAll('.', '/')}.class`;
  const result = {
    jdk,
    game: (mainClass) => [...all.filter((f) => f.name === classOf(mainClass)), ...fakeGame],
    installer: all.filter((f) => f.name.startsWith('FakeLoaderInstaller')),
  };
  compiled.set(key, result);
  return result;
}
