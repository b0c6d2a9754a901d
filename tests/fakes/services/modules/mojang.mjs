// Mojang's version metadata, game files, libraries and asset objects of the fake launch world
// (tests/fakes/launch/README.md).
import { HOSTS, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

const hosts = [HOSTS.meta, HOSTS.data, HOSTS.libraries, HOSTS.resources];

export default {
  hosts,
  install(fake, options) {
    routeFiles(fake, launchWorld(worldOptions(options)), hosts);
  },
};
