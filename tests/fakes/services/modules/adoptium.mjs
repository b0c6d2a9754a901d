// The Adoptium assets API (v3) of the fake launch world: /v3/assets/latest/{major}/hotspot answers
// one fake Temurin JRE for linux x64 (an empty list for any other platform); its link on
// github.com redirects to objects.githubusercontent.com, as the real release downloads do.
import { HOSTS, adoptiumReply, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

export default {
  hosts: [HOSTS.adoptium, HOSTS.github, HOSTS.githubObjects],
  install(fake, options) {
    const world = launchWorld(worldOptions(options));
    routeFiles(fake, world, [HOSTS.githubObjects]);
    fake.route({ method: 'GET', host: HOSTS.adoptium, path: /^\/v3\/assets\/latest\/\d+\/hotspot(\?|$)/ }, (request) => {
      const url = new URL(request.path, `https://${HOSTS.adoptium}`);
      const major = Number(url.pathname.split('/')[4]);
      const query = url.searchParams;
      if (query.get('os') !== 'linux' || query.get('architecture') !== 'x64' || (query.get('image_type') ?? 'jre') !== 'jre') return { json: [] };
      return { json: adoptiumReply(world, major).reply };
    });
    fake.route({ host: HOSTS.github, path: '/adoptium/*' }, (request) => {
      for (const runtime of world.runtimes.values()) {
        const link = new URL(runtime.link);
        if (request.path === link.pathname) return { status: 302, headers: { location: runtime.stored } };
        if (request.path === `${link.pathname}.sha256.txt`) {
          return { body: `${runtime.reply[0].binary.package.checksum}  ${runtime.reply[0].binary.package.name}\n` };
        }
      }
      return { status: 404, body: 'Not Found' };
    });
  },
};
