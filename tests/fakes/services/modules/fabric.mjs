// Fabric meta (v2 loader profiles) and the Fabric Maven of the fake launch world.
import { HOSTS, launchWorld, routeFiles, worldOptions } from '../../launch/world.mjs';

const hosts = [HOSTS.fabricMeta, HOSTS.fabricMaven];

export default {
  hosts,
  install(fake, options) {
    routeFiles(fake, launchWorld(worldOptions(options)), hosts);
  },
};
