// Byte-level building blocks of the fake launch world: deterministic filler, digests, and
// minimal ZIP (jar) and tar.gz writers. Everything here is pure: the same input gives the same
// bytes, so a world built twice serves the same digests.
import { createCipheriv, createHash } from 'node:crypto';
import { crc32, deflateRawSync, gzipSync } from 'node:zlib';

export const sha1 = (bytes) => createHash('sha1').update(bytes).digest('hex');
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** `size` pseudo-random bytes that depend only on `seed` (AES-128-CTR over zeros: fast). */
export function fillerBytes(seed, size) {
  const key = createHash('sha256').update(String(seed)).digest();
  const cipher = createCipheriv('aes-128-ctr', key.subarray(0, 16), key.subarray(16, 32));
  return Buffer.concat([cipher.update(Buffer.alloc(size)), cipher.final()]);
}

/** A number in [low, high] that depends only on `seed`. */
export function seededInt(seed, low, high) {
  const n = createHash('sha1').update(String(seed)).digest().readUInt32BE(0);
  return low + (n % (high - low + 1));
}

// Jars repeat the same manifest and class files: deflate each content once.
const deflated = new Map();
function deflateOnce(raw) {
  const key = sha1(raw);
  if (!deflated.has(key)) deflated.set(key, deflateRawSync(raw));
  return deflated.get(key);
}

const DOS_DATE = (2023 - 1980) << 9 | 6 << 5 | 12; // a fixed timestamp: deterministic archives
const DOS_TIME = 12 << 11;

/**
 * A ZIP archive. `entries`: [{ name, data?, deflate?, mode? }]; a name ending in "/" is a folder.
 * Stored entries keep filler incompressible data at its size; `deflate` compresses.
 */
export function zipArchive(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, 'utf8');
    const raw = entry.name.endsWith('/') ? Buffer.alloc(0) : Buffer.from(entry.data ?? Buffer.alloc(0));
    const method = entry.deflate && raw.length > 0 ? 8 : 0;
    const packed = method === 8 ? deflateOnce(raw) : raw;
    const crc = crc32(raw) >>> 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(method, 8);
    local.writeUInt16LE(DOS_TIME, 10);
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(raw.length, 22);
    local.writeUInt16LE(name.length, 26);
    locals.push(local, name, packed);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4); // made by Unix, so the mode below is read
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt16LE(DOS_TIME, 12);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(name.length, 28);
    const mode = entry.mode ?? (entry.name.endsWith('/') ? 0o40755 : 0o100644);
    central.writeUInt32LE((mode << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/** A jar: a manifest first, then the entries. `mainClass` adds a Main-Class line. */
export function jarArchive(entries, { mainClass } = {}) {
  const manifest = ['Manifest-Version: 1.0', 'Created-By: tarnel fake world', ...(mainClass ? [`Main-Class: ${mainClass}`] : []), '', ''].join('\r\n');
  return zipArchive([{ name: 'META-INF/' }, { name: 'META-INF/MANIFEST.MF', data: Buffer.from(manifest), deflate: true }, ...entries]);
}

/**
 * A jar of about `size` bytes (never below its real entries): the entries plus one stored filler
 * resource at the top level, which belongs to no package (so the jar also works as an automatic module).
 */
export function paddedJar(seed, size, entries = [], options = {}) {
  const bare = jarArchive(entries, options);
  const fillerName = 'META-INF/tarnel-filler.bin';
  const overhead = 30 + 46 + 2 * fillerName.length;
  const fill = Math.max(0, size - bare.length - overhead);
  if (fill === 0) return bare;
  return jarArchive([...entries, { name: fillerName, data: fillerBytes(seed, fill) }], options);
}

function tarHeader(name, size, mode, type, linkName = '') {
  const header = Buffer.alloc(512);
  if (Buffer.byteLength(name) > 100) throw new Error(`tar name too long: ${name}`);
  header.write(name, 0, 100, 'utf8');
  header.write(`${mode.toString(8).padStart(7, '0')}\0`, 100);
  header.write('0000000\0', 108);
  header.write('0000000\0', 116);
  header.write(`${size.toString(8).padStart(11, '0')}\0`, 124);
  header.write(`${(1_690_000_000).toString(8).padStart(11, '0')}\0`, 136);
  header.write('        ', 148);
  header.write(type, 156);
  header.write(linkName, 157, 100, 'utf8');
  header.write('ustar\0', 257);
  header.write('00', 263);
  let sum = 0;
  for (const byte of header) sum += byte;
  header.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
  return header;
}

/** A gzip-compressed tar. `entries`: [{ name, data?, mode?, link? }]; a name ending in "/" is a folder. */
export function tarGz(entries) {
  const parts = [];
  for (const entry of entries) {
    if (entry.name.endsWith('/')) {
      parts.push(tarHeader(entry.name, 0, entry.mode ?? 0o755, '5'));
    } else if (entry.link !== undefined) {
      parts.push(tarHeader(entry.name, 0, 0o777, '2', entry.link));
    } else {
      const data = Buffer.from(entry.data ?? Buffer.alloc(0));
      parts.push(tarHeader(entry.name, data.length, entry.mode ?? 0o644, '0'), data, Buffer.alloc((512 - (data.length % 512)) % 512));
    }
  }
  parts.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(parts), { level: 6 });
}
