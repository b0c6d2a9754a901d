// The files a vanilla install of one version fetches from the fake launch world, as the launcher's
// planner lists them for linux x64: the client, the libraries and natives that the rules allow,
// the asset index and its objects once per hash. The benchmark fetches exactly this list.

const TARGET = { os: 'linux', arch: 'x64' };

function ruleMatches(rule, target) {
  if (rule.features && Object.keys(rule.features).length > 0) return false;
  if (rule.os?.name !== undefined && rule.os.name !== target.os) return false;
  if (rule.os?.arch !== undefined && rule.os.arch !== target.arch) return false;
  return true;
}

function rulesAllow(rules, target) {
  if (!rules || rules.length === 0) return true;
  let allowed = false;
  for (const rule of rules) if (ruleMatches(rule, target)) allowed = rule.action === 'allow';
  return allowed;
}

const artifact = (kind, path, node) => ({ kind, path, url: node.url, sizeBytes: node.size, sha1: node.sha1 });

/** [{kind, path, url, sizeBytes, sha1}] of a vanilla install of `minecraftVersion` from `world`. */
export function vanillaDownloads(world, minecraftVersion, target = TARGET) {
  const version = world.versions[minecraftVersion]?.json;
  if (!version) throw new Error(`the fake launch world serves no Minecraft ${minecraftVersion}`);
  const list = [artifact('client', 'client.jar', version.downloads.client)];
  for (const library of version.libraries) {
    if (!rulesAllow(library.rules, target)) continue;
    const classifier = library.name.split('@')[0].split(':')[3] ?? '';
    const artifactNode = library.downloads?.artifact;
    if (artifactNode) list.push(artifact(classifier.startsWith('natives') ? 'natives' : 'library', `libraries/${artifactNode.path}`, artifactNode));
    const nativesName = library.natives?.[target.os]?.replace('${arch}', target.arch === 'x86' ? '32' : '64');
    const classified = nativesName && library.downloads?.classifiers?.[nativesName];
    if (classified) list.push(artifact('natives', `libraries/${classified.path}`, classified));
  }
  const indexNode = version.assetIndex;
  list.push(artifact('asset', `assets/indexes/${indexNode.id}.json`, indexNode));
  const seen = new Set();
  for (const { hash, size } of Object.values(world.documents.get(indexNode.url).objects)) {
    if (seen.has(hash)) continue;
    seen.add(hash);
    const path = `${hash.slice(0, 2)}/${hash}`;
    list.push({ kind: 'asset', path: `assets/objects/${path}`, url: `https://resources.download.minecraft.net/${path}`, sizeBytes: size, sha1: hash });
  }
  return list;
}
